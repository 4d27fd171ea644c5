#include "interp/expression_parser.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "interp/expression_blocks.h"
#include "interp/expression_functions.h"

namespace dravone {

namespace {

constexpr std::string_view kBlanks = "Expression has blanks";
constexpr std::string_view kMissingClose = "Missing brackets in expression (\")\")";
constexpr std::string_view kMissingOpen = "Missing brackets in expression (\"(\")";
constexpr std::string_view kParseError = "Error parsing expression:";
constexpr std::string_view kTooDeep = "Expression contains too many nestings";
constexpr std::string_view kTooComplex = "Expression is too complex";
constexpr int kMaxNesting = 20;
constexpr int kMaxTerms = 50;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    c = Upper(c);
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back()))
    s.remove_suffix(1);
  return s;
}

std::string ParseMessage(std::string_view text) {
  std::string m(kParseError);
  m += '\r';
  m += text;
  return m;
}

std::string SplitMessage(std::string_view left, std::string_view right) {
  std::string m = ParseMessage(left);
  m += '\r';
  m += right;
  return m;
}

// A real literal: optional sign, digits with an optional decimal separator,
// optional exponent "E" with optional sign and digits.
bool ParseLiteral(std::string_view s, char separator, double &value) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  const bool negative = i < n && s[i] == '-';
  if (i < n && (s[i] == '+' || s[i] == '-'))
    ++i;
  std::string digits; // mantissa for from_chars, "." as separator
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < n && IsDigit(s[i])) {
    digits += s[i++];
    ++intDigits;
  }
  if (i < n && s[i] == separator) {
    ++i;
    digits += '.';
    while (i < n && IsDigit(s[i])) {
      digits += s[i++];
      ++fracDigits;
    }
  }
  if (intDigits + fracDigits == 0)
    return false;
  long long exponent = 0;
  if (i < n && s[i] == 'E') {
    ++i;
    bool expNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-'))
      expNegative = s[i++] == '-';
    std::size_t expDigits = 0;
    while (i < n && IsDigit(s[i])) {
      if (exponent < 100000000)
        exponent = exponent * 10 + (s[i] - '0');
      ++i;
      ++expDigits;
    }
    if (expDigits == 0)
      return false;
    if (expNegative)
      exponent = -exponent;
  }
  if (i != n)
    return false;
  if (digits.front() == '.')
    digits.insert(digits.begin(), '0');
  digits += 'e';
  digits += std::to_string(exponent);
  double v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small: decide by the decimal exponent of the leading
    // significant digit.
    const std::size_t mantissaEnd = digits.find('e');
    const std::size_t point = std::min(digits.find('.'), mantissaEnd);
    const std::size_t first = digits.find_first_of("123456789");
    long long lead = 0;
    if (first < point)
      lead = static_cast<long long>(point - first) - 1;
    else if (first < mantissaEnd)
      lead = -static_cast<long long>(first - point);
    v = (first < mantissaEnd && lead + exponent > 0) ? std::numeric_limits<double>::infinity()
                                                     : 0.0;
  } else if (ec != std::errc{} || end != digits.data() + digits.size()) {
    return false;
  }

  value = negative ? -v : v;
  return true;
}

// Character before an exponent sign: "E" closing a literal such as 1.5E-3.
bool IsExponentSign(std::string_view s, std::size_t i) {
  if (i < 2 || s[i - 1] != 'E')
    return false;
  std::size_t j = i - 1;
  bool digit = false;
  while (j > 0 && (IsDigit(s[j - 1]) || s[j - 1] == '.')) {
    digit = digit || IsDigit(s[j - 1]);
    --j;
  }
  if (!digit)
    return false;
  return j == 0 || !(IsLetter(s[j - 1]) || s[j - 1] == '_' || IsDigit(s[j - 1]));
}

bool IsOperator(char c) {
  return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == ',';
}

// Bracket depth beyond kMaxNesting, or more than kMaxTerms operands within
// one bracket level.
void CheckLimits(std::string_view s) {
  int depth = 0;
  for (char c : s) {
    depth += (c == '(') - (c == ')');
    if (depth > kMaxNesting)
      throw ParserError(std::string(kTooDeep));
  }
  std::vector<int> terms{1};
  char previous = '(';
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(') {
      terms.push_back(1);
    } else if (c == ')') {
      if (terms.size() > 1)
        terms.pop_back();
    } else if (c == '*' || c == '/' || c == '^' || c == ',') {
      ++terms.back();
    } else if ((c == '+' || c == '-') && previous != '(' && !IsOperator(previous) &&
               !IsExponentSign(s, i)) {
      ++terms.back();
    }
    if (terms.back() > kMaxTerms)
      throw ParserError(std::string(kTooComplex));
    previous = c;
  }
}

// What a text was recognised as; the split forms restrict their parts by it.
enum class Kind : std::uint8_t {
  Number,
  Variable,
  Unary,
  Sum,
  Difference,
  Product,
  Quotient,
  Power,
  Call1,
  Call2,
  Paren,
};
constexpr unsigned Bit(Kind k) { return 1u << static_cast<unsigned>(k); }
constexpr unsigned kAny = 0xFFFFu;
constexpr unsigned kOperand = Bit(Kind::Number) | Bit(Kind::Variable) | Bit(Kind::Paren) |
                              Bit(Kind::Call1) | Bit(Kind::Call2);
// What a unary minus may stand before (a literal takes its own sign).
constexpr unsigned kNegatable = (kOperand & ~Bit(Kind::Number)) | Bit(Kind::Power);

} // namespace

bool IsIdentifier(std::string_view name) {
  if (name.empty() || !(IsLetter(name[0]) || name[0] == '_'))
    return false;
  for (char c : name)
    if (!(IsLetter(c) || IsDigit(c) || c == '_'))
      return false;
  return true;
}

// Recognises a text by the term forms, tried in order, and emits the
// instruction list. Each substring is recognised once (memoised), which keeps
// the first-valid-split search polynomial.
class ExpressionParser::Compiler {
public:
  Compiler(ExpressionParser &parser, std::string_view text, char separator)
      : parser_(parser), text_(text), separator_(separator) {}

  std::shared_ptr<Program> compile();

private:
  enum class NodeOp : std::uint8_t {
    Const,
    Var,
    Neg,
    Add,
    Sub,
    Mul,
    Div,
    PowInt,
    Pow,
    Call1,
    Call2
  };
  struct Node {
    NodeOp op;
    double value = 0; // constant, or the exponent of PowInt
    double *var = nullptr;
    Function1 f1 = nullptr;
    Function2 f2 = nullptr;
    int left = -1;
    int right = -1;
  };
  // A recognition failure: the message, the length of text it points at, and
  // whether it is about an empty part (less telling than a misplaced term).
  struct Failure {
    std::string_view left; // views into the compiled text
    std::string_view right;
    bool split = false;
    bool emptyPart = false;
    std::size_t focus = 0;

    static Failure Whole(std::string_view text, bool empty = false) {
      return {text, {}, false, empty, text.size()};
    }
    static Failure Split(std::string_view left, std::string_view right) {
      return {left, right, true, left.empty() || right.empty(), left.size() + right.size()};
    }
    std::string message() const { return split ? SplitMessage(left, right) : ParseMessage(left); }
  };
  struct Failures {
    Failure best;
    bool any = false;
    void offer(const Failure &f) {
      if (!any || (best.emptyPart && !f.emptyPart) ||
          (best.emptyPart == f.emptyPart && f.focus < best.focus)) {
        best = f;
        any = true;
      }
    }
    void combine(std::string_view left, std::string_view right) {
      offer(Failure::Split(left, right));
    }
  };
  struct Result {
    bool ok = false;
    Kind kind = Kind::Number;
    int node = -1;
    Failure error;
  };
  // Where an instruction operand comes from before the pools are allocated.
  struct Operand {
    enum Source : std::uint8_t { Constant, Variable, Scratch } source;
    std::size_t index = 0;
    double *cell = nullptr;
  };
  struct Pending {
    Op op;
    Operand a, b, c, dst;
    Function1 f1 = nullptr;
    Function2 f2 = nullptr;
    std::int64_t n = 0;
  };

  const Result &recognise(std::size_t pos, std::size_t len);
  Result recogniseUncached(std::size_t pos, std::size_t len);
  bool tryNumber(std::string_view s, Result &r);
  bool trySplit(std::size_t pos, std::size_t len, char op, unsigned leftKinds, unsigned rightKinds,
                Kind kind, NodeOp nodeOp, bool skipFirst, Result &r, Failures &failures);
  bool tryCall(std::size_t pos, std::size_t len, Result &r, Failures &failures);

  std::size_t closing(std::size_t open) const { return match_[open]; }
  bool hasTopLevel(std::size_t pos, std::size_t len, std::string_view chars) const {
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (text_[i] == '(')
        i = closing(i);
      else if (chars.find(text_[i]) != std::string_view::npos)
        return true;
    }
    return false;
  }
  // A "+" or "-" at bracket depth 0 after the first character that is a
  // binary operator: not a sign after "*", "/", "^" nor in a literal's exponent.
  bool hasBinarySign(std::size_t pos, std::size_t len) const {
    for (std::size_t i = pos; i < pos + len; ++i) {
      const char c = text_[i];
      if (c == '(') {
        i = closing(i);
      } else if ((c == '+' || c == '-') && i > pos) {
        const char before = text_[i - 1];
        if (before != '*' && before != '/' && before != '^' && !IsExponentSign(text_, i))
          return true;
      }
    }
    return false;
  }
  bool enclosed(std::size_t pos, std::size_t len) const {
    return len >= 2 && text_[pos] == '(' && closing(pos) == pos + len - 1;
  }
  int addNode(Node n);
  int fold(int node);

  Operand emit(int node);
  Operand scratch();
  void release(const Operand &o);
  std::shared_ptr<Program> install(const Operand &result);

  ExpressionParser &parser_;
  std::string_view text_;
  char separator_;
  std::vector<std::size_t> match_;
  std::vector<Node> nodes_;
  std::unordered_map<std::uint64_t, Result> memo_;

  std::vector<Pending> pending_;
  std::vector<double> constants_;
  std::vector<std::size_t> freeScratch_;
  std::size_t scratchCount_ = 0;
};

int ExpressionParser::Compiler::addNode(Node n) {
  nodes_.push_back(n);
  return fold(static_cast<int>(nodes_.size()) - 1);
}

// Folds a node whose operands are all constants into a constant, computing it
// with the same routines as evaluation.
int ExpressionParser::Compiler::fold(int index) {
  Node &n = nodes_[static_cast<std::size_t>(index)];
  const auto isConst = [&](int i) {
    return i < 0 || nodes_[static_cast<std::size_t>(i)].op == NodeOp::Const;
  };
  if (n.op == NodeOp::Const || n.op == NodeOp::Var || !isConst(n.left) || !isConst(n.right))
    return index;
  if (n.op == NodeOp::Call1 && exprfn::IsVolatile(n.f1))
    return index;
  const double a = n.left >= 0 ? nodes_[static_cast<std::size_t>(n.left)].value : 0.0;
  const double b = n.right >= 0 ? nodes_[static_cast<std::size_t>(n.right)].value : 0.0;
  double v = 0;
  switch (n.op) {
  case NodeOp::Neg: v = -a; break;
  case NodeOp::Add: v = a + b; break;
  case NodeOp::Sub: v = a - b; break;
  case NodeOp::Mul: v = a * b; break;
  case NodeOp::Div: v = a / b; break;
  case NodeOp::PowInt: v = exprfn::IntPowerOf(a, n.value); break;
  case NodeOp::Pow: v = exprfn::PowerRule(a, b); break;
  case NodeOp::Call1: v = n.f1(a); break;
  case NodeOp::Call2: v = n.f2(a, b); break;
  case NodeOp::Const:
  case NodeOp::Var: break;
  }
  n = Node{NodeOp::Const};
  n.value = v;
  return index;
}

const ExpressionParser::Compiler::Result &ExpressionParser::Compiler::recognise(std::size_t pos,
                                                                                std::size_t len) {
  const std::uint64_t key = (static_cast<std::uint64_t>(pos) << 32) | len;
  if (auto it = memo_.find(key); it != memo_.end())
    return it->second;
  Result r = recogniseUncached(pos, len);
  return memo_.emplace(key, std::move(r)).first->second;
}

bool ExpressionParser::Compiler::tryNumber(std::string_view s, Result &r) {
  double v = 0;
  if (s == "PI")
    v = std::numbers::pi;
  else if (s == "-PI")
    v = -std::numbers::pi;
  else if (!ParseLiteral(s, separator_, v))
    return false;
  Node n{NodeOp::Const};
  n.value = v;
  r = Result{true, Kind::Number, addNode(n), {}};
  return true;
}

// Splits at each `op` at bracket depth 0, from the left, and takes the first
// split whose parts are recognised with allowed kinds.
bool ExpressionParser::Compiler::trySplit(std::size_t pos, std::size_t len, char op,
                                          unsigned leftKinds, unsigned rightKinds, Kind kind,
                                          NodeOp nodeOp, bool skipFirst, Result &r,
                                          Failures &failures) {
  const std::size_t end = pos + len;
  for (std::size_t i = pos; i < end; ++i) {
    const char c = text_[i];
    if (c == '(') {
      i = closing(i);
      continue;
    }
    if (c != op || (skipFirst && i == pos))
      continue;
    const std::string_view left = text_.substr(pos, i - pos);
    const std::string_view right = text_.substr(i + 1, end - i - 1);
    if (left.empty() || right.empty()) {
      failures.combine(left, right);
      continue;
    }
    // Skip, without recognising the parts, splits whose parts cannot be of an
    // allowed kind: no sum or difference may stand right of "-", "*", "/" or
    // on either side of "*", "/", "^"; nothing holding a top-level "*" or "/"
    // right of "/" or beside "^". This keeps long chains fast.
    const std::size_t rightPos = i + 1, rightLen = end - i - 1;
    const bool leftBad = ((op == '*' || op == '/' || op == '^') && hasBinarySign(pos, i - pos)) ||
                         (op == '^' && hasTopLevel(pos, i - pos, "*/^"));
    const bool rightBad = (op != '+' && hasBinarySign(rightPos, rightLen)) ||
                          (op == '/' && hasTopLevel(rightPos, rightLen, "*/")) ||
                          (op == '^' && hasTopLevel(rightPos, rightLen, "*/^"));
    if (leftBad || rightBad) {
      failures.combine(left, right);
      continue;
    }
    const Result &l = recognise(pos, i - pos);
    if (!l.ok) {
      failures.offer(l.error);
      continue;
    }
    const Kind leftKind = l.kind;
    const int leftNode = l.node;
    const Result &rr = recognise(i + 1, end - i - 1);
    if (!rr.ok) {
      failures.offer(rr.error);
      continue;
    }
    if (!(leftKinds & Bit(leftKind)) || !(rightKinds & Bit(rr.kind))) {
      failures.combine(left, right);
      continue;
    }
    Node n{nodeOp};
    n.left = leftNode;
    n.right = rr.node;
    if (nodeOp == NodeOp::Pow && rr.kind == Kind::Number) {
      // A literal integral exponent is applied by repeated multiplication.
      const double e = nodes_[static_cast<std::size_t>(rr.node)].value;
      if (std::isfinite(e) && std::trunc(e) == e) {
        n.op = NodeOp::PowInt;
        n.value = e;
        n.right = -1;
      }
    }
    r = Result{true, kind, addNode(n), {}};
    return true;
  }
  return false;
}

// NAME(argument) of table 1, or NAME(a,b) of table 2.
bool ExpressionParser::Compiler::tryCall(std::size_t pos, std::size_t len, Result &r,
                                         Failures &failures) {
  const std::string_view s = text_.substr(pos, len);
  const std::size_t open = s.find('(');
  if (open == 0 || open == std::string_view::npos || closing(pos + open) != pos + len - 1)
    return false;
  const std::string_view name = s.substr(0, open);
  const std::size_t argPos = pos + open + 1;
  const std::size_t argLen = len - open - 2;
  if (Function1 f = exprfn::Find1(name)) {
    if (argLen == 0) {
      failures.offer(Failure::Whole(s));
    } else if (const Result &a = recognise(argPos, argLen); !a.ok) {
      failures.offer(a.error);
    } else {
      Node n{NodeOp::Call1};
      n.f1 = f;
      n.left = a.node;
      r = Result{true, Kind::Call1, addNode(n), {}};
      return true;
    }
  }
  Function2 f = exprfn::Find2(name);
  if (f == nullptr)
    return false;
  const std::size_t argEnd = argPos + argLen;
  for (std::size_t i = argPos; i < argEnd; ++i) {
    if (text_[i] == '(') {
      i = closing(i);
      continue;
    }
    if (text_[i] != ',')
      continue;
    if (i == argPos || i + 1 == argEnd) {
      failures.combine(text_.substr(argPos, i - argPos), text_.substr(i + 1, argEnd - i - 1));
      continue;
    }
    const Result &a = recognise(argPos, i - argPos);
    if (!a.ok) {
      failures.offer(a.error);
      continue;
    }
    const int aNode = a.node;
    const Result &b = recognise(i + 1, argEnd - i - 1);
    if (!b.ok) {
      failures.offer(b.error);
      continue;
    }
    Node n{NodeOp::Call2};
    n.f2 = f;
    n.left = aNode;
    n.right = b.node;
    r = Result{true, Kind::Call2, addNode(n), {}};
    return true;
  }
  return false;
}

ExpressionParser::Compiler::Result ExpressionParser::Compiler::recogniseUncached(std::size_t pos,
                                                                                 std::size_t len) {
  const std::string_view s = text_.substr(pos, len);
  Result r;
  if (len == 0) {
    r.error = Failure::Whole(s, true);
    return r;
  }
  if (enclosed(pos, len)) {
    if (len == 2) {
      r.error = Failure::Whole(s, true);
      return r;
    }
    r = recognise(pos + 1, len - 2);
    r.kind = Kind::Paren;
    return r;
  }
  // a. number
  if (tryNumber(s, r))
    return r;
  // b. variable
  if (auto it = parser_.variables_.find(s); it != parser_.variables_.end()) {
    Node n{NodeOp::Var};
    n.var = &it->second;
    return Result{true, Kind::Variable, addNode(n), {}};
  }
  Failures failures;
  // c. unary minus before a bracket, variable, power or call
  if (s[0] == '-' && len > 1) {
    const Result &rest = recognise(pos + 1, len - 1);
    if (!rest.ok) {
      failures.offer(rest.error);
    } else if (!(kNegatable & Bit(rest.kind))) {
      failures.combine(s.substr(0, 1), s.substr(1));
    } else {
      Node n{NodeOp::Neg};
      n.left = rest.node;
      return Result{true, Kind::Unary, addNode(n), {}};
    }
  }
  const unsigned notSum = kAny & ~Bit(Kind::Sum);
  const unsigned factor = kOperand | Bit(Kind::Power) | Bit(Kind::Quotient);
  // d. sum, e. difference, f. product, g. quotient, h. power
  if (trySplit(pos, len, '+', notSum, kAny, Kind::Sum, NodeOp::Add, false, r, failures) ||
      trySplit(pos, len, '-', notSum, factor | Bit(Kind::Product), Kind::Difference, NodeOp::Sub,
               true, r, failures) ||
      trySplit(pos, len, '*', factor | Bit(Kind::Unary), factor | Bit(Kind::Product), Kind::Product,
               NodeOp::Mul, false, r, failures) ||
      trySplit(pos, len, '/', factor | Bit(Kind::Unary), kOperand | Bit(Kind::Power),
               Kind::Quotient, NodeOp::Div, false, r, failures) ||
      trySplit(pos, len, '^', kOperand, kOperand, Kind::Power, NodeOp::Pow, false, r, failures))
    return r;
  // i., j. function calls
  if (tryCall(pos, len, r, failures))
    return r;
  r = Result{};
  r.error = failures.any ? failures.best : Failure::Whole(s);
  return r;
}

ExpressionParser::Compiler::Operand ExpressionParser::Compiler::scratch() {
  Operand o{Operand::Scratch};
  if (!freeScratch_.empty()) {
    o.index = freeScratch_.back();
    freeScratch_.pop_back();
  } else {
    o.index = scratchCount_++;
  }
  return o;
}

void ExpressionParser::Compiler::release(const Operand &o) {
  if (o.source == Operand::Scratch)
    freeScratch_.push_back(o.index);
}

// Emits the instructions of a node and returns where its value will be.
ExpressionParser::Compiler::Operand ExpressionParser::Compiler::emit(int index) {
  const Node n = nodes_[static_cast<std::size_t>(index)];
  if (n.op == NodeOp::Const) {
    constants_.push_back(n.value);
    return Operand{Operand::Constant, constants_.size() - 1};
  }
  if (n.op == NodeOp::Var)
    return Operand{Operand::Variable, 0, n.var};

  Pending p{};
  const auto isMul = [&](int i) {
    return i >= 0 && nodes_[static_cast<std::size_t>(i)].op == NodeOp::Mul;
  };
  if ((n.op == NodeOp::Add || n.op == NodeOp::Sub) && isMul(n.left)) {
    // a*b+c and a*b-c in one step (rounded after each operation as usual)
    const Node &m = nodes_[static_cast<std::size_t>(n.left)];
    p.op = n.op == NodeOp::Add ? Op::MulAdd : Op::MulSub;
    p.a = emit(m.left);
    p.b = emit(m.right);
    p.c = emit(n.right);
    release(p.a), release(p.b), release(p.c);
  } else if (n.op == NodeOp::Add && isMul(n.right)) {
    const Node &m = nodes_[static_cast<std::size_t>(n.right)];
    p.op = Op::MulAdd;
    p.c = emit(n.left);
    p.a = emit(m.left);
    p.b = emit(m.right);
    release(p.a), release(p.b), release(p.c);
  } else {
    p.a = emit(n.left);
    if (n.right >= 0)
      p.b = emit(n.right);
    release(p.a);
    if (n.right >= 0)
      release(p.b);
    switch (n.op) {
    case NodeOp::Neg: p.op = Op::Neg; break;
    case NodeOp::Add: p.op = Op::Add; break;
    case NodeOp::Sub: p.op = Op::Sub; break;
    case NodeOp::Mul: p.op = Op::Mul; break;
    case NodeOp::Div: p.op = Op::Div; break;
    case NodeOp::Pow: p.op = Op::Pow; break;
    case NodeOp::Call1:
      // sqr() is the product of its argument with itself, inline.
      if (static const Function1 sqr = exprfn::Find1("SQR"); n.f1 == sqr) {
        p.op = Op::Sqr;
        break;
      }
      p.op = Op::Call1;
      p.f1 = n.f1;
      break;
    case NodeOp::Call2:
      p.op = Op::Call2;
      p.f2 = n.f2;
      break;
    case NodeOp::PowInt:
      if (n.value == 2) {
        p.op = Op::Sqr;
      } else if (n.value == 3) {
        p.op = Op::Cube;
      } else if (n.value == 4) {
        p.op = Op::Pow4;
      } else if (std::fabs(n.value) < 0x1.0p62) {
        p.op = Op::PowInt;
        p.n = static_cast<std::int64_t>(n.value);
      } else {
        constants_.push_back(n.value);
        p.op = Op::Call2;
        p.f2 = exprfn::IntPowerOf;
        p.b = Operand{Operand::Constant, constants_.size() - 1};
      }
      break;
    case NodeOp::Const:
    case NodeOp::Var: break;
    }
  }
  p.dst = scratch();
  pending_.push_back(p);
  return p.dst;
}

// Allocates the constant and scratch pools and points the instructions at them.
std::shared_ptr<ExpressionParser::Program>
ExpressionParser::Compiler::install(const Operand &result) {
  auto prog = std::make_shared<Program>();
  prog->separator = separator_;
  prog->constants = std::move(constants_);
  prog->scratch.assign(scratchCount_, 0.0);
  const auto cell = [&](const Operand &o) -> double * {
    switch (o.source) {
    case Operand::Constant: return &prog->constants[o.index];
    case Operand::Variable: return o.cell;
    case Operand::Scratch: return &prog->scratch[o.index];
    }
    return nullptr;
  };
  prog->code.reserve(pending_.size());
  for (const Pending &p : pending_) {
    Instr in{};
    in.op = p.op;
    in.a = cell(p.a);
    in.b = (p.op == Op::Call2 || p.op == Op::Pow || p.op == Op::Add || p.op == Op::Sub ||
            p.op == Op::Mul || p.op == Op::Div || p.op == Op::MulAdd || p.op == Op::MulSub)
               ? cell(p.b)
               : nullptr;
    if (p.op == Op::MulAdd || p.op == Op::MulSub)
      in.c = cell(p.c);
    else if (p.op == Op::Call1)
      in.f1 = p.f1;
    else if (p.op == Op::Call2)
      in.f2 = p.f2;
    else if (p.op == Op::PowInt)
      in.n = p.n;
    in.dst = cell(p.dst);
    prog->code.push_back(in);
  }
  prog->result = cell(result);
  return prog;
}

std::shared_ptr<ExpressionParser::Program> ExpressionParser::Compiler::compile() {
  // Bracket matching; a ")" before its "(" cannot be recognised at all.
  match_.assign(text_.size(), 0);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '(') {
      open.push_back(i);
    } else if (text_[i] == ')') {
      if (open.empty())
        throw ParserError(ParseMessage(text_));
      match_[open.back()] = i;
      match_[i] = open.back();
      open.pop_back();
    }
  }
  std::size_t pos = 0, len = text_.size();
  while (len > 2 && enclosed(pos, len)) {
    ++pos;
    len -= 2;
  }
  CheckLimits(text_.substr(pos, len));
  // An operator is followed at most by a sign, so three operator characters
  // in a row never fit any form; refusing them at once also bounds the work
  // on runs of signs, which the term limit does not count.
  int run = 0;
  for (char c : text_) {
    run = IsOperator(c) ? run + 1 : 0;
    if (run == 3)
      throw ParserError(ParseMessage(text_));
  }
  const Result r = recognise(pos, len);
  if (!r.ok)
    throw ParserError(r.error.message());
  return install(emit(r.node));
}

ExpressionParser::ExpressionParser() {
  for (char c : std::string_view("ABCDEMNOPQRSTUVWXYZ"))
    variables_.emplace(std::string(1, c), 0.0);
}

ExpressionParser::~ExpressionParser() = default;

void ExpressionParser::clearCompiled() { use(nullptr); }

void ExpressionParser::use(std::shared_ptr<Program> program) {
  program_ = std::move(program);
  if (program_) {
    first_ = program_->code.data();
    last_ = first_ + program_->code.size();
    result_ = program_->result;
  } else {
    first_ = last_ = nullptr;
    result_ = nullptr;
  }
}

void ExpressionParser::remember(std::string_view text, const std::shared_ptr<Program> &program) {
  if (cache_.size() >= kCachedForms)
    cache_.clear();
  cache_.insert_or_assign(std::string(text), program);
}

bool ExpressionParser::compile(std::string_view text) {
  expression_.assign(text);
  const char separator = DotNumberFormat ? '.' : *std::localeconv()->decimal_point;
  if (const auto it = cache_.find(text); it != cache_.end() && it->second->separator == separator) {
    use(it->second);
    return true;
  }
  clearCompiled();
  try {
    const std::string upper = UpperCase(text);
    const std::string_view trimmed = Trim(upper);
    if (trimmed.empty())
      return true;
    for (char c : trimmed)
      if (IsBlank(c))
        throw ParserError(std::string(kBlanks));
    int balance = 0;
    for (char c : trimmed)
      balance += (c == '(') - (c == ')');
    if (balance > 0)
      throw ParserError(std::string(kMissingClose));
    if (balance < 0)
      throw ParserError(std::string(kMissingOpen));
    use(Compiler(*this, trimmed, separator).compile());
    remember(text, program_);
    return true;
  } catch (const ParserError &e) {
    clearCompiled();
    if (!OnParserError)
      throw;
    OnParserError(e);
    return false;
  }
}

// Value of one instruction.
[[gnu::always_inline]] inline double ExpressionParser::compute(const Instr &in) {
  switch (in.op) {
  case Op::Add: return *in.a + *in.b;
  case Op::Sub: return *in.a - *in.b;
  case Op::Mul: return *in.a * *in.b;
  case Op::Div: return *in.a / *in.b;
  case Op::MulAdd: return *in.a * *in.b + *in.c;
  case Op::MulSub: return *in.a * *in.b - *in.c;
  case Op::Neg: return -*in.a;
  case Op::Sqr: return *in.a * *in.a;
  case Op::Cube: return *in.a * *in.a * *in.a;
  case Op::Pow4: {
    const double v = *in.a * *in.a;
    return v * v;
  }
  case Op::PowInt: return exprfn::IntPower(*in.a, in.n);
  case Op::Pow: return exprfn::PowerRule(*in.a, *in.b);
  case Op::Call1: return in.f1(*in.a);
  case Op::Call2: return in.f2(*in.a, *in.b);
  }
  __builtin_unreachable();
}

// Stores the values of all instructions before `last`. Kept apart so that
// the short path of run() needs no saved registers.
[[gnu::noinline]] void ExpressionParser::runUpTo(const Instr *in, const Instr *last) {
  for (; in != last; ++in)
    *in->dst = compute(*in);
}

double ExpressionParser::run() const {
  const Instr *const last = last_ - 1;
  if (first_ != last)
    runUpTo(first_, last);
  return compute(*last);
}

namespace {

using blocks::kBlockPoints;

// Where an instruction's values go: a block buffer, or the points of a
// destination, which take only the values within its bounds.
struct ToBuffer {
  double *p;
  void operator()(std::size_t k, double v) const { p[k] = v; }
};
struct ToPoints {
  double *p;
  std::size_t stride;
  double low, high;
  void operator()(std::size_t k, double v) const {
    if (v > low && v < high)
      p[k * stride] = v;
  }
};

} // namespace

// The block layout of a form for one set of column cells: the instructions
// that depend on a column, run over blocks of points with the buffers they
// use, and those that do not, run once per call from the variables' values
// of the moment. It holds on to the form, whose instructions it points at.
struct ExpressionParser::BlockPlan {
  // Where an operand's values come from: a cell read once per call (a
  // variable, a constant or the value of a fixed instruction), a column or
  // a buffer of instruction results.
  struct Source {
    enum Kind : std::uint8_t { Cell, Column, Buffer } kind = Cell;
    const double *cell = nullptr;
    std::size_t index = 0;
  };
  struct Step {
    const Instr *in;
    Source a, b, c;
    std::size_t dst; // buffer
  };
  // An instruction on no column, its operands bound to cells and to the
  // values of earlier fixed instructions; its value goes to fixedValues[slot].
  struct Fixed {
    Instr in;
    std::size_t slot;
  };

  std::shared_ptr<Program> program;
  std::vector<double *> cells; // of the columns, in order
  std::vector<Fixed> fixed;
  std::vector<double> fixedValues; // never reallocated once made
  std::vector<Step> steps;
  Source last;             // where the form's value comes from
  std::size_t buffers = 0; // the columns', then the steps'
  std::vector<bool> read;  // columns an instruction reads
  // Work areas of a call, kept for the next.
  std::vector<double> buffer;         // kBlockPoints per step buffer, and one more
  std::vector<BlockOperand> operands; // three per step
  std::vector<const double *> sources;
};

std::shared_ptr<ExpressionParser::BlockPlan>
ExpressionParser::planFor(std::span<const Column> columns) const {
  if (const auto &p = blockPlan_;
      p != nullptr && p->program == program_ &&
      std::equal(p->cells.begin(), p->cells.end(), columns.begin(), columns.end(),
                 [](const double *cell, const Column &c) { return cell == c.cell; }))
    return p;
  using Source = BlockPlan::Source;
  auto plan = std::make_shared<BlockPlan>();
  plan->program = program_;
  for (const Column &c : columns)
    plan->cells.push_back(c.cell);
  plan->read.assign(columns.size(), false);
  plan->fixedValues.reserve(static_cast<std::size_t>(last_ - first_));
  plan->buffers = columns.size();
  // The latest writer of each scratch cell, in program order: a cell reused
  // by the register allocation is read as the value it holds at that point.
  std::vector<std::pair<const double *, Source>> written;
  const auto resolve = [&](const double *cell) -> Source {
    for (auto it = written.rbegin(); it != written.rend(); ++it)
      if (it->first == cell)
        return it->second;
    // As with cells set one after the other, the last column of a cell wins.
    for (std::size_t n = columns.size(); n-- > 0;)
      if (columns[n].cell == cell) {
        plan->read[n] = true;
        return {Source::Column, nullptr, n};
      }
    return {Source::Cell, cell, 0};
  };
  if (first_ == last_)
    plan->last = resolve(result_);
  for (const Instr *in = first_; in != last_; ++in) {
    const bool two = in->b != nullptr;
    const bool three = in->op == Op::MulAdd || in->op == Op::MulSub;
    BlockPlan::Step step{in, resolve(in->a), two ? resolve(in->b) : Source{},
                         three ? resolve(in->c) : Source{}, 0};
    const auto varies = [](const Source &s) { return s.kind != Source::Cell; };
    // A routine whose value changes from call to call is called at every
    // point, as the scalar run does, even with a fixed argument.
    const bool perPoint = in->op == Op::Call1 && exprfn::IsVolatile(in->f1);
    Source out;
    if (perPoint || varies(step.a) || varies(step.b) || varies(step.c)) {
      // One buffer per scratch cell, as the scalar run uses one cell.
      out = {Source::Buffer, nullptr, plan->buffers};
      for (auto it = written.rbegin(); it != written.rend(); ++it)
        if (it->first == in->dst && it->second.kind == Source::Buffer) {
          out.index = it->second.index;
          break;
        }
      if (out.index == plan->buffers)
        ++plan->buffers;
      step.dst = out.index;
      plan->steps.push_back(step);
    } else {
      // Depends on no column: computed once per call, as the scalar run does.
      BlockPlan::Fixed f{*in, plan->fixedValues.size()};
      f.in.a = step.a.cell;
      if (two)
        f.in.b = step.b.cell;
      if (three)
        f.in.c = step.c.cell;
      plan->fixedValues.push_back(0.0);
      plan->fixed.push_back(f);
      out = {Source::Cell, &plan->fixedValues.back(), 0};
    }
    written.emplace_back(in->dst, out);
    plan->last = out;
  }
  plan->buffer.assign((plan->buffers + 1) * kBlockPoints, 0.0);
  plan->operands.resize(3 * plan->steps.size());
  plan->sources.assign(plan->buffers, nullptr);
  for (std::size_t b = columns.size(); b < plan->buffers; ++b)
    plan->sources[b] = plan->buffer.data() + b * kBlockPoints;
  blockPlan_ = plan;
  return plan;
}

void ExpressionParser::evaluateInBlocks(std::span<const Column> columns, std::size_t count,
                                        double *results, const Destination *to, BlockSink sink,
                                        const BlockFinal *final) const {
  if (count == 0)
    return;
  // Stores values[0, n) of the block at `start` into the destination.
  const auto store = [&](std::size_t start, std::size_t n, const double *values) {
    if (start >= to->count)
      return;
    const std::size_t kept = std::min(n, to->count - start);
    const ToPoints out{to->values + start * to->stride, to->stride, to->low, to->high};
    for (std::size_t k = 0; k < kept; ++k)
      out(k, values[k]);
  };
  // Hands the block at `start` on, once its values are in `values`.
  const auto handOver = [&](std::size_t start, std::size_t n, const double *values) {
    if (final != nullptr) {
      final->call(final->self, nullptr, values, start, n);
    } else if (to != nullptr) {
      store(start, n, values);
      sink.call(sink.self, start, n, nullptr);
    } else {
      sink.call(sink.self, start, n, values);
    }
  };
  // A value shared by every point.
  const auto fillAll = [&](double value) {
    if (results != nullptr) {
      std::fill_n(results, count, value);
      return;
    }
    const std::vector<double> block(std::min(count, kBlockPoints), value);
    for (std::size_t start = 0; start < count; start += kBlockPoints)
      handOver(start, std::min(kBlockPoints, count - start), block.data());
  };
  if (result_ == nullptr)
    return fillAll(0.0);

  // Held here: a plan made meanwhile for other columns must not free this one.
  const std::shared_ptr<BlockPlan> held = planFor(columns);
  BlockPlan &plan = *held;
  for (const BlockPlan::Fixed &f : plan.fixed)
    plan.fixedValues[f.slot] = compute(f.in);
  const auto operand = [&](const BlockPlan::Source &s) -> BlockOperand {
    switch (s.kind) {
    case BlockPlan::Source::Column: return {true, 0, s.index, columns[s.index].stride};
    case BlockPlan::Source::Buffer: return {true, 0, s.index, 1};
    case BlockPlan::Source::Cell: break;
    }
    return {false, s.cell != nullptr ? *s.cell : 0.0, 0, 1};
  };
  const BlockOperand last = operand(plan.last);
  if (!last.varying)
    return fillAll(last.value);
  const std::size_t steps = plan.steps.size();
  for (std::size_t s = 0; s < steps; ++s) {
    plan.operands[3 * s] = operand(plan.steps[s].a);
    plan.operands[3 * s + 1] = operand(plan.steps[s].b);
    plan.operands[3 * s + 2] = operand(plan.steps[s].c);
  }
  // One more buffer takes each block's values when they go to the sink.
  double *const sinkBlock = plan.buffer.data() + plan.buffers * kBlockPoints;
  const std::vector<const double *> &sources = plan.sources;
  for (std::size_t start = 0; start < count; start += kBlockPoints) {
    const std::size_t n = std::min(kBlockPoints, count - start);
    // Columns are read in place, with their stride.
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (plan.read[c])
        plan.sources[c] = columns[c].values + start * columns[c].stride;
    double *const out = results != nullptr ? results + start : sinkBlock;
    if (steps == 0) // the result is a column itself
      for (std::size_t k = 0; k < n; ++k)
        out[k] = sources[last.buffer][k * last.stride];
    // The caller's final store, or a block wholly within the destination,
    // gets its values straight from the last instruction; a block that is not
    // within still computes every point (a routine may count its calls) and
    // stores the part that fits.
    const bool handed = final != nullptr && steps > 0;
    const bool direct = to != nullptr && steps > 0 && start + n <= to->count;
    for (std::size_t s = 0; s < steps; ++s) {
      const BlockPlan::Step &st = plan.steps[s];
      const BlockOperand *op = &plan.operands[3 * s];
      const double *pa = sources[op[0].buffer], *pb = sources[op[1].buffer],
                   *pc = sources[op[2].buffer];
      const bool isLast = s + 1 == steps;
      if (isLast && handed) {
        const FinalStep step{st.in, &op[0], &op[1], &op[2], pa, pb, pc};
        final->call(final->self, &step, nullptr, start, n);
      } else if (isLast && direct) {
        runOverBlock(*st.in, op[0], pa, op[1], pb, op[2], pc,
                     ToPoints{to->values + start * to->stride, to->stride, to->low, to->high}, n);
      } else {
        double *dst = isLast ? out : plan.buffer.data() + st.dst * kBlockPoints;
        runOverBlock(*st.in, op[0], pa, op[1], pb, op[2], pc, ToBuffer{dst}, n);
      }
    }
    if (handed)
      continue;
    if (direct)
      sink.call(sink.self, start, n, nullptr);
    else if (results == nullptr)
      handOver(start, n, out);
  }
}

void ExpressionParser::assignVariable(std::string_view name, double value) {
  std::string key = UpperCase(name);
  if (auto it = variables_.find(key); it != variables_.end()) {
    it->second = value;
    return;
  }
  if (!IsIdentifier(key))
    throw ParserError(key);
  variables_.emplace(std::move(key), value);
  cache_.clear();
}

double ExpressionParser::variableValue(std::string_view name) const {
  const auto it = variables_.find(UpperCase(name));
  return it == variables_.end() ? 0.0 : it->second;
}

double *ExpressionParser::variableCell(std::string_view name) {
  const auto it = variables_.find(UpperCase(name));
  return it == variables_.end() ? nullptr : &it->second;
}

std::vector<std::string> ExpressionParser::variableNames() const {
  std::vector<std::string> names;
  names.reserve(variables_.size());
  for (const auto &[name, value] : variables_)
    names.push_back(name);
  return names;
}

std::vector<std::string> ExpressionParser::functionNames(int table) {
  std::vector<std::string> names;
  if (table == 1)
    for (const auto &e : exprfn::Table1())
      names.emplace_back(e.name);
  else if (table == 2)
    for (const auto &e : exprfn::Table2())
      names.emplace_back(e.name);
  return names;
}

} // namespace dravone
