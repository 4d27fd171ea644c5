// Every command of the table driven with hostile arguments (NaN, infinities,
// 0, negatives, 1e±300, values beyond the int range) and degenerate spectra
// (one point, one row or column, an empty axis, NaN, decreasing or equal
// coordinates). Nothing may crash, hang or allocate beyond the memory budget
// (the sanitizer build runs this program too), and an operation given an
// empty spectrum refuses it with a message: a "!! " log line, or an
// exception that the runner shows.
//
// The table is split into shards so that a parallel test run shares them out.
// Each argument of a command is described by a token of its signature:
//   S   a spectrum the command operates on: each kind below in turn; an empty
//       kind must be refused
//   s   a spectrum name the command only looks up, stores or writes out
//   R   a result name ("res"; once also the first source's own name)
//   N:v a number, v when another argument varies; Q a number that is only
//       taken 0 or below (a wait)
//   D   a workspace selector; F a file to read; W a file to write
//   T:x a text (x), V a program variable
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "interp/command_table.h"
#include "interp/runner.h"
#include "io/native_files.h"
#include "io/text.h"
#include "model/log.h"
#include "model/memory_budget.h"
#include "model/spectlist.h"

namespace dravone {
namespace {

constexpr std::size_t kBudget = std::size_t{256} << 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::vector<double> kHostile = {
    kNaN,   kInf,   -kInf, 0,          -1,           -0.5,        0.5,         1e300,
    -1e300, 1e-300, 3,     2147483647, -2147483648., 2147483648., 4294967296., 1e18};
// The values also tried together with every kind of spectrum.
const std::vector<double> kHostileWithKinds = {kNaN, kInf, 0, -1, 2147483647};
const std::vector<double> kWaits = {0, -1, kNaN, -kInf, 1e-300};

struct Signature {
  std::vector<const char *> names; // the command and its aliases
  std::vector<std::string> args;
};

// One row per routine; every alias is named so that the table check below
// can tell a new command without a signature.
const std::vector<Signature> &Signatures() {
  static const std::vector<Signature> table = {
      // Sequence basics
      {{"pause"}, {}},
      {{"delay"}, {"Q"}},
      {{"addcomment"}, {"T:x", "N:1"}},
      {{"setString"}, {"V", "T:x"}},
      {{"setTab"}, {"V", "N:0", "N:1", "N:2"}},
      {{"addpt"}, {"D", "s", "N:1", "N:2", "N:3", "N:4", "N:1"}},
      {{"addpoint1D"}, {"s", "N:1", "N:2", "N:1"}},
      {{"SetExpCond"}, {"D", "s", "T:p", "N:1"}},
      {{"GetExpCond"}, {"D", "s", "T:p", "V"}},
      {{"SetComment"}, {"D", "s", "T:c"}},
      {{"clearspectre"}, {"D", "s"}},
      {{"addspectre"}, {"D", "R", "N:3", "N:2", "N:1"}},
      {{"del1D", "delSpectre1D"}, {"s"}},
      {{"del2D", "delSpectre2D"}, {"s"}},
      {{"del3D"}, {"s"}},
      {{"appendPSDdata"}, {"S", "W", "N:1", "N:2", "N:3"}},
      {{"lectureFichierHADAS"}, {"T:x"}},
      {{"ReadLAMPD17"}, {"T:x"}},
      // Files
      {{"openspectre"}, {"D", "F", "R"}},
      {{"openAny"}, {"D", "F", "R"}},
      {{"openNeXuS"}, {"D", "F", "R"}},
      {{"openNeXuSQRT"}, {"D", "F", "R"}},
      {{"readspectre2D"}, {"F", "R"}},
      {{"openVORX"}, {"T:run", "N:1", "R"}},
      {{"readHADASglatt"}, {"F", "R"}},
      {{"SaveSpectre"}, {"D", "s", "W"}},
      {{"SaveSpectre1D"}, {"s", "W"}},
      {{"SaveSpectre2D"}, {"s", "W"}},
      {{"SaveSpectre3D"}, {"s", "W"}},
      {{"saveToASCII1D"}, {"s", "W", "T:c"}},
      {{"saveToASCII2D"}, {"s", "W", "T:c"}},
      {{"saveToASCII3D"}, {"s", "W", "T:c"}},
      {{"SaveNXcanSAS"}, {"D", "s", "W"}},
      {{"QUnits"}, {"D", "s", "T:1/nm"}},
      // Arithmetic
      {{"add1D", "addSpectre1D"}, {"S", "S", "R"}},
      {{"sub1D", "subSpectre1D"}, {"S", "S", "R"}},
      {{"mult1D", "multSpectre1D"}, {"S", "S", "R"}},
      {{"div1D", "divSpectre1D"}, {"S", "S", "R"}},
      {{"add2D", "addSpectre2D"}, {"S", "S", "R"}},
      {{"sub2D", "subSpectre2D"}, {"S", "S", "R"}},
      {{"mult2D", "multSpectre2D"}, {"S", "S", "R"}},
      {{"div2D", "divSpectre2D"}, {"S", "S", "R"}},
      {{"add3D"}, {"S", "S", "R"}},
      {{"scalAdd1D", "scalAddSpectre1D"}, {"N:2", "S", "R"}},
      {{"scalSub1D", "scalSubSpectre1D"}, {"N:2", "S", "R"}},
      {{"scalMult1D", "scalMultSpectre1D"}, {"N:2", "S", "R"}},
      {{"scalDiv1D", "scalDivSpectre1D"}, {"N:2", "S", "R"}},
      {{"scalAdd2D", "scalAddSpectre2D"}, {"N:2", "S", "R"}},
      {{"scalSub2D", "scalSubSpectre2D"}, {"N:2", "S", "R"}},
      {{"scalMult2D", "scalMultSpectre2D"}, {"N:2", "S", "R"}},
      {{"scalDiv2D", "scalDivSpectre2D"}, {"N:2", "S", "R"}},
      {{"sqrt1D"}, {"S", "R"}},
      {{"sqrt2D"}, {"S", "R"}},
      {{"pos1D"}, {"S", "R"}},
      {{"pos2D"}, {"S", "R"}},
      {{"Smooth1D"}, {"S", "N:3", "R"}},
      {{"Smooth2D"}, {"S", "N:3", "R"}},
      // Projections
      {{"ProjectionHSpectre2D", "ProjH"}, {"S", "N:0", "N:2", "R"}},
      {{"ProjectionVSpectre2D", "ProjV"}, {"S", "N:0", "N:2", "R"}},
      {{"IntegraleSpectre1D"}, {"S", "N:0", "N:2", "T:"}},
      {{"IntegraleSpectre2D"}, {"S", "N:0", "N:0", "N:2", "N:2", "T:area"}},
      {{"IntegraleSpectre3D"}, {"S", "T:"}},
      {{"Cut"}, {"S", "N:0", "N:0", "N:2", "N:2", "N:0.5", "R"}},
      {{"Spectre3DTo2D"}, {"S", "R", "N:1", "T:norm/inter"}},
      // Small-angle
      {{"SommeCirculaireSpectre2D", "SommeCirculaire", "CircularSum"},
       {"S", "R", "N:1", "N:1", "N:0.5"}},
      {{"SommeDNPA", "SANSsum"}, {"S", "R", "s", "N:1", "N:1", "N:10", "N:0.6", "N:0.5", "N:2000"}},
      {{"SANSsumFlat"},
       {"S", "R", "s", "N:1", "N:1", "N:10", "N:0.6", "N:0.5", "N:2000", "N:0.5", "N:1", "T:0",
        "N:1", "N:1", "N:1", "N:0.1"}},
      {{"SANSmapQxQy"},
       {"S", "R", "s", "N:1", "N:1", "N:0.6", "N:0.5", "N:2000", "N:0.5", "N:-1", "N:1", "N:8",
        "N:-1", "N:1", "N:8", "N:1", "T:0", "N:1"}},
      {{"MasqueSecteur"}, {"S", "N:1", "N:1", "N:0", "N:20", "R"}},
      {{"Barycentre2D"}, {"S"}},
      {{"NormMoniSpectre2D"}, {"N:1000", "S", "R"}},
      {{"threshold"}, {"S", "N:1", "R"}},
      {{"lineX"}, {"S", "N:1", "N:1", "R"}},
      {{"lineY"}, {"S", "N:1", "N:1", "R"}},
      {{"line"}, {"S", "N:0", "N:0", "N:2", "N:2", "N:1", "R"}},
      // Reshaping
      {{"concat1D"}, {"T:", "T:c", "N:0", "N:1", "N:3", "T:.sp", "R"}},
      {{"concat2D"}, {"S", "S", "R"}},
      {{"extract1D"}, {"S", "N:1", "N:2", "R"}},
      {{"extract2D"}, {"S", "N:0", "N:2", "N:0", "N:2", "R"}},
      {{"Convert1Dto2Drow"}, {"S", "R"}},
      {{"Convert1Dto2DrowY"}, {"S", "R", "N:1", "T:y"}},
      {{"Convert1Dto2Dcol", "Convert1Dto2DcolX"}, {"S", "R"}},
      {{"appendCol", "appendColX"}, {"S", "S"}},
      {{"appendRow"}, {"S", "S"}},
      {{"appendRowY"}, {"S", "S", "N:1"}},
      {{"resize1D"}, {"S", "N:-1", "N:5", "R"}},
      {{"resample1D"}, {"S", "N:0.5", "R"}},
      {{"Resample"}, {"S", "N:0.5", "R"}},
      {{"Resample2D"}, {"S", "N:0.5", "N:0.5", "R"}},
      {{"setX1D"}, {"S", "N:0", "N:0.5", "T:x"}},
      {{"setX2D"}, {"S", "N:0", "N:0.5", "T:x"}},
      {{"setY2D"}, {"S", "N:0", "N:0.5", "T:y"}},
      {{"FlipUD"}, {"S"}},
      {{"FlipLR"}, {"S"}},
      {{"Raboutage"}, {"S", "S", "N:1.5", "R"}},
      // Reflectometry
      {{"ConvertL2Q"}, {"S", "N:1", "R"}},
      {{"RemapTiTftoQxQz", "RemapQxQztoTiTf", "RemapQxQztoPiPf", "RemapQxQztoTOF",
        "RemapQxQztoPmPp", "RemapTiTftoPmPp", "RemapTOFtoQxQz", "RemapTOFtoPiPf", "RemapTOFtoPmPp"},
       {"S", "N:0.6", "N:-0.05", "N:0.01", "N:0.05", "N:0", "N:0.1", "N:1", "R"}},
      {{"RemapTiTftoPiPf"}, {"S", "N:0.6", "R"}},
      {{"RemapPiPftoTiTf"}, {"S", "N:0.6", "R"}},
      {{"RemapTRVNtoPiPf"}, {"S", "N:0.6", "R"}},
      // Fourier
      {{"FFT"}, {"S", "N:0", "N:2"}},
      {{"FFT2"}, {"S", "N:0", "N:2", "N:0", "N:2"}},
      {{"Convolve"}, {"S", "S"}},
      {{"Module1D"}, {"S", "R"}},
      {{"Module2D"}, {"S", "R"}},
      // Corrections and peak tools
      {{"FindCentres"}, {"S", "R"}},
      {{"FindCentres2"}, {"S", "R"}},
      {{"FindCentres3"}, {"S", "R"}},
      {{"CorrectionDetecteur", "Correct"}, {"S"}},
      {{"CorrectionDetecteur2", "CorrectionDetecteur3", "Correct2"}, {"S"}},
      {{"Correct3"}, {"S", "N:2"}},
      {{"Kratky"}, {"S"}},
      {{"Grid"}, {"R", "N:0", "N:1", "N:4", "N:2", "N:0", "N:1", "N:4", "N:2"}},
      {{"Remap_HKL_7K3"}, {"F", "N:0", "N:1", "N:0", "N:1", "N:0", "N:1", "N:1", "N:1", "R"}},
      {{"Read_SPN"}, {"F", "R"}},
      {{"SetTOFaxisLambda"}, {"S", "N:1", "N:1000", "T:lambda"}},
      {{"SetTOFaxisQz"}, {"S", "N:1", "N:1000", "N:90"}},
      // VezIDU
      {{"VeziduUpdate"}, {"N:0.2", "N:3", "N:0.4", "N:4", "T:qmin", "T:qmax"}},
      {{"VeziduSimulate"}, {"N:0.2", "N:0.1", "N:0.5", "N:0.4", "N:0.4", "N:2", "S", "S", "R"}},
      {{"VeziduReconstruct"},
       {"N:0.2", "N:0.1", "N:0.5", "N:0.4", "N:0.4", "N:2", "N:0", "N:0.5", "N:10", "S", "S", "R"}},
      {{"VeziduConvolve1D"}, {"N:0.5", "N:3", "S", "R"}},
      {{"VeziduConvolve2D"}, {"N:0.5", "N:0.5", "N:3", "S", "R"}},
      {{"VeziduProcessTrajectory"}, {"S"}},
      {{"VeziduPlotTrajectory"}, {"S", "N:24.6", "N:80", "N:2", "N:12450", "S", "S", "N:2"}},
      {{"VeziduMapLambda"},
       {"S", "R", "N:1920", "N:24.6", "N:80", "N:2", "N:12450", "S", "S", "N:0", "N:0", "N:0.5",
        "N:3"}},
      {{"VeziduNormLambda"}, {"S", "R", "S"}},
      {{"VeziduCalcTheta"}, {"S", "R", "N:1920", "N:0.855", "N:2.1", "N:2"}},
      {{"VeziduMapQz"}, {"S", "R", "N:0", "N:0.01", "N:0.1"}},
      {{"VeziduALL"},
       {"S", "R", "N:1920", "N:0.855", "N:24.6", "N:80", "N:2.1", "N:2", "N:12450", "S", "S", "N:0",
        "S", "N:0", "N:0.5", "N:3", "N:0", "N:0.01", "N:0.1"}},
  };
  return table;
}

// The kinds of spectra, present under the same name in all three workspaces.
struct Kind {
  const char *name;
  int nx, ny, nz; // nz of a 3D spectrum; 1 elsewhere unless the kind empties it
  bool empty;
};
const std::vector<Kind> kKinds = {
    {"ok", 5, 4, 3, false},    {"p1", 1, 1, 1, false},   {"thin1", 1, 4, 3, false},
    {"thin2", 5, 1, 3, false}, {"e0n", 0, 4, 3, true},   {"en0", 5, 0, 3, true},
    {"ez", 5, 4, 0, true},     {"nanx", 5, 4, 3, false}, {"dec", 5, 4, 3, false},
    {"dup", 5, 4, 3, false},   {"nanv", 5, 4, 3, false},
};

void Seed() {
  for (int dim = 1; dim <= 3; ++dim) {
    spectlist &ws = *Workspace(dim);
    ws.clear();
    for (const Kind &k : kKinds) {
      const std::string name = k.name;
      const int ny = dim == 1 && name != "thin1" && name != "en0" ? 1 : k.ny;
      const int nz = dim == 3 || name == "ez" ? k.nz : 1;
      spectre &s = *ws.slot(ws.NewSpectre(name, k.nx, ny, nz));
      s.moniteur = 10;
      for (int i = 0; i < s.nx(); ++i)
        for (int j = 0; j < s.ny(); ++j)
          for (int l = 0; l < s.nz(); ++l) {
            specpoint &p = s.at(i, j, l);
            p.val = 1 + i + j + l;
            if (name == "nanx")
              p.x = p.y = p.z = kNaN;
            else if (name == "dec")
              p.x = -i, p.y = -j, p.z = -l;
            else if (name == "dup")
              p.x = p.y = p.z = 1;
            else if (name == "nanv") {
              p.val = (i + j) % 3 == 0 ? kNaN : (i + j) % 3 == 1 ? kInf : -kInf;
              p.mon = 0;
            }
          }
    }
  }
}

std::string Quoted(double v) {
  if (std::isnan(v))
    return "nan";
  return FormatG15(v);
}

struct Case {
  std::string command;
  CommandRoutine routine;
  CommandArgs args;
  bool expectRefusal = false; // an empty spectrum is operated on
  std::string Describe() const {
    std::string d = command + "[";
    for (int i = 1; i <= args.count; ++i)
      d += (i > 1 ? "," : "") + args.text(i) + (args.text(i).empty() ? "\"\"" : "");
    return d + "]";
  }
};

class Scratch {
public:
  Scratch() {
    dir_ = std::filesystem::temp_directory_path() /
           ("dravone_robustness_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "folder");
    std::ofstream(dir_ / "lines.txt") << "0 0 0 2\n1 1 1 4\nnan 0 0 1\n0 inf 0 1\n\n"
                                      << "0.5 0.5 0.5 1e300\n";
  }
  ~Scratch() { std::filesystem::remove_all(dir_); }
  std::string dir() const { return dir_.string(); }
  // Curves c0.sp ... c3.sp for "concat1D".
  void WriteSeries() const {
    spectre c;
    c.nom = "c";
    c.resize(4, 1, 1);
    c.Reset();
    for (int k = 0; k < 4; ++k)
      SaveSpectreFile(c, (dir_ / ("c" + std::to_string(k) + ".sp")).string());
  }

private:
  std::filesystem::path dir_;
};

// Argument text and value for one token: `kind` for a spectrum, `number`
// for a number or selector when useNumber is set, otherwise its default.
void Fill(CommandArgs &a, int i, const std::string &token, const std::string &kind, double number,
          bool useNumber, int dim, const std::string &file) {
  auto put = [&](std::string text, long double value = 0) {
    a.ArgText[static_cast<std::size_t>(i)] = std::move(text);
    a.ArgValue[static_cast<std::size_t>(i)] = value;
  };
  const char t = token[0];
  if (t == 'S' || t == 's')
    put(kind);
  else if (t == 'R')
    put("res");
  else if (t == 'N' || t == 'Q') {
    const double v = useNumber ? number : (t == 'Q' ? 0 : std::stod(token.substr(2)));
    put(Quoted(v), v);
  } else if (t == 'D') {
    const double v = useNumber ? number : dim;
    put(Quoted(v), v);
  } else if (t == 'F')
    put(file);
  else if (t == 'W')
    put("out.sav");
  else if (t == 'T')
    put(token.substr(2));
  else if (t == 'V')
    put("tabvar");
}

// The cases of one signature: each kind of spectrum in each spectrum
// position, each hostile value in each number position (with ordinary
// spectra, then with every kind) and in all number positions at once, and
// results named like their source.
constexpr int kEveryNumber = -2;
std::vector<Case> CasesOf(const Signature &sig, CommandRoutine routine) {
  std::vector<Case> cases;
  const auto &args = sig.args;
  const int n = static_cast<int>(args.size());
  auto make = [&](int kindPos, const std::string &kind, int numPos, double number, int dim,
                  const std::string &file, bool resultIsSource) {
    Case c;
    c.command = sig.names.front();
    c.routine = routine;
    c.args.clear();
    c.args.count = n;
    bool firstSource = true;
    std::string firstSourceName;
    for (int i = 0; i < n; ++i) {
      const std::string &tok = args[static_cast<std::size_t>(i)];
      const bool source = tok[0] == 'S' || tok[0] == 's';
      const std::string name = source && i == kindPos ? kind : "ok";
      const bool hostile = i == numPos || (numPos == kEveryNumber && tok[0] == 'N');
      Fill(c.args, i + 1, tok, name, number, hostile, dim, file);
      if (source && firstSource) {
        firstSource = false;
        firstSourceName = name;
      }
      // With a hostile number another refusal may come first, and some are
      // silent by design (a division by the number 0).
      if (tok[0] == 'S' && i == kindPos && numPos < 0) {
        for (const Kind &k : kKinds)
          if (k.name == kind && k.empty)
            c.expectRefusal = true;
      }
    }
    if (resultIsSource)
      for (int i = 0; i < n; ++i)
        if (args[static_cast<std::size_t>(i)][0] == 'R')
          c.args.ArgText[static_cast<std::size_t>(i + 1)] = firstSourceName;
    cases.push_back(std::move(c));
  };
  std::vector<int> dims = {1};
  std::vector<std::string> files = {"lines.txt"};
  for (const std::string &tok : args) {
    if (tok[0] == 'D')
      dims = {1, 2, 3};
    if (tok[0] == 'F')
      files = {"lines.txt", "missing.txt", "folder", "c0.sp"};
  }
  for (int dim : dims)
    for (const std::string &file : files) {
      make(-1, "ok", -1, 0, dim, file, false);
      for (int k = 0; k < n; ++k) {
        const char t = args[static_cast<std::size_t>(k)][0];
        if (t == 'S' || t == 's')
          for (const Kind &kind : kKinds)
            make(k, kind.name, -1, 0, dim, file, false);
      }
    }
  for (int p = 0; p < n; ++p) {
    const char t = args[static_cast<std::size_t>(p)][0];
    if (t != 'N' && t != 'D' && t != 'Q')
      continue;
    for (double h : t == 'Q' ? kWaits : kHostile)
      make(-1, "ok", p, h, 1, files.front(), false);
    if (t == 'Q')
      continue;
    for (int k = 0; k < n; ++k) {
      const char tk = args[static_cast<std::size_t>(k)][0];
      if (tk == 'S')
        for (const Kind &kind : kKinds)
          for (double h : kHostileWithKinds)
            make(k, kind.name, p, h, 1, files.front(), false);
    }
  }
  if (std::count_if(args.begin(), args.end(), [](const std::string &t) { return t[0] == 'N'; }) > 1)
    for (double h : kHostile)
      make(-1, "ok", kEveryNumber, h, 1, files.front(), false);
  for (int k = 0; k < n; ++k)
    if (args[static_cast<std::size_t>(k)][0] == 'S') {
      for (const char *kind : {"ok", "p1", "nanx"})
        make(k, kind, -1, 0, 1, files.front(), true);
      break;
    }
  return cases;
}

// Aborts the program, naming the case, when one case runs far longer than
// any should: a hang would otherwise only show as the whole test timing out.
class Watchdog {
public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void Start(std::string what) {
    std::lock_guard lock(m_);
    what_ = std::move(what);
    ++generation_;
    cv_.notify_all();
  }

private:
  void watch() {
    std::unique_lock lock(m_);
    while (!done_) {
      const unsigned long seen = generation_;
      if (!cv_.wait_for(lock, limit_, [&] { return done_ || generation_ != seen; })) {
        std::fprintf(stderr, "hang: %s ran longer than %lld s\n", what_.c_str(),
                     static_cast<long long>(limit_.count()));
        std::abort();
      }
    }
  }
  std::chrono::seconds limit_;
  std::mutex m_;
  std::condition_variable cv_;
  std::string what_;
  unsigned long generation_ = 0;
  bool done_ = false;
  std::thread thread_;
};

constexpr int kShards = 4;

class CommandTableRobustness : public ::testing::TestWithParam<int> {
protected:
  void SetUp() override {
    SetMemoryBudget(kBudget);
    SetLogPath("");
    SetWorkDir(scratch.dir());
    scratch.WriteSeries();
    SetLogListener([this](std::string_view line) {
      if (line.rfind("!!", 0) == 0)
        ++refusals;
    });
  }
  void TearDown() override {
    SetLogListener({});
    SetWorkDir("");
    SetMemoryBudget(0);
    for (int dim = 1; dim <= 3; ++dim)
      Workspace(dim)->clear();
  }

  Scratch scratch;
  Runner run;
  int refusals = 0;
};

// Every routine of the table has a signature above.
TEST(CommandTableSignatures, CoverTheWholeTable) {
  Runner run;
  std::set<std::string> named;
  for (const Signature &s : Signatures())
    for (const char *n : s.names)
      named.insert(n);
  for (const auto &e : run.Commands().entries())
    EXPECT_TRUE(named.count(e.name)) << e.name << " has no signature in this test";
  for (const std::string &n : named)
    EXPECT_NE(run.Commands().Find(n), nullptr) << n << " is not a command";
}

TEST_P(CommandTableRobustness, HostileArgumentsAndDegenerateSpectra) {
  const int shard = GetParam();
  Watchdog watchdog(std::chrono::seconds(120));
  std::size_t driven = 0, refused = 0, thrown = 0;
  const auto start = std::chrono::steady_clock::now();
  int index = 0;
  for (const Signature &sig : Signatures())
    for (const char *name : sig.names) {
      // Aliases share a routine: the first name stands for it, the others
      // are driven with the plain cases only.
      const bool alias = name != sig.names.front();
      if (index++ % kShards != shard)
        continue;
      const CommandRoutine routine = run.Commands().Find(name);
      ASSERT_NE(routine, nullptr) << name;
      std::vector<Case> cases = CasesOf(sig, routine);
      if (alias)
        cases.resize(1);
      for (Case &c : cases) {
        c.command = name;
        const std::string what = c.Describe();
        watchdog.Start(what);
        Seed();
        refusals = 0;
        bool threw = false;
        try {
          c.routine(run, c.args);
        } catch (const std::bad_alloc &) {
          ADD_FAILURE() << what << ": an allocation beyond the memory budget was tried";
        } catch (const std::exception &) {
          threw = true; // the runner shows the message and pauses
        }
        ++driven;
        thrown += threw ? 1 : 0;
        refused += refusals > 0 ? 1 : 0;
        if (c.expectRefusal) {
          EXPECT_TRUE(threw || refusals > 0) << what << ": an empty spectrum was not refused";
        }
        for (int dim = 1; dim <= 3; ++dim)
          for (int slot = 1; slot <= spectlist::kSlots; ++slot) {
            const spectre *s = Workspace(dim)->slot(slot);
            if (s && s->pointCount() * sizeof(specpoint) > kBudget)
              ADD_FAILURE() << what << " made " << s->nom << " beyond the memory budget";
          }
      }
    }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "shard " << shard << ": " << driven << " cases (" << refused
            << " with a \"!! \" line, " << thrown << " thrown) in " << seconds << " s\n";
  RecordProperty("cases", static_cast<int>(driven));
}

INSTANTIATE_TEST_SUITE_P(Shards, CommandTableRobustness, ::testing::Range(0, kShards));

// The faults found by the drive above, as the sequences that showed them.
class HostileSequences : public ::testing::Test {
protected:
  void SetUp() override {
    SetLogPath("");
    SetLogListener([this](std::string_view line) { log.emplace_back(line); });
    for (int dim = 1; dim <= 3; ++dim)
      Workspace(dim)->clear();
    spectre &acup = *Workspace2D().slot(Workspace2D().NewSpectre("ACUP", 8, 8, 1));
    acup.at(3, 3).val = 1;
  }
  void TearDown() override {
    SetLogListener({});
    SetMemoryBudget(0);
    for (int dim = 1; dim <= 3; ++dim)
      Workspace(dim)->clear();
  }
  void Line(const std::string &text) { run.ExecuteLine(text, 0); }
  bool Refused(const std::string &start) const {
    for (const std::string &l : log)
      if (l.rfind("!! " + start, 0) == 0)
        return true;
    return false;
  }

  Runner run;
  std::vector<std::string> log;
};

TEST_F(HostileSequences, EmptyCurveFromARadialSumIsRefusedDownstream) {
  Line("CircularSum[ACUP,\"E\",-1000,-1000,1];");
  ASSERT_NE(Workspace1D().find("E"), nullptr);
  EXPECT_EQ(Workspace1D().find("E")->nx(), 0); // the centre lies outside the image
  Line("Convert1Dto2Dcol[E,\"M\"];");
  EXPECT_TRUE(Refused("Convert1Dto2Dcol: E is empty (0 x 1 x 1 points)"));
  EXPECT_EQ(Workspace2D().find("M"), nullptr);
  // The same map made by hand, grown and masked.
  Line("addspectre[2,\"M\",1,0,1];");
  Line("appendCol[M,E];");
  Line("appendCol[M,E];");
  Line("lineX[M,1,1,\"L\"];");
  EXPECT_TRUE(Refused("appendCol: M is empty"));
  EXPECT_TRUE(Refused("lineX: M is empty"));
  EXPECT_EQ(Workspace2D().find("L"), nullptr);
}

TEST_F(HostileSequences, Concat1DNumbersOutOfOrderOrSpanningTheIntRange) {
  Line("concat1D[\"\",\"c\",3,4,2,\"\",\"R\"];");
  EXPECT_TRUE(Refused("concat1D: the last number comes before the first"));
  log.clear();
  SetMemoryBudget(std::size_t{256} << 20);
  Line("concat1D[\"\",\"c\",-2147483648,1,2147483647,\"\",\"R\"];");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("!! concat1D: a result of 4294967296 x 1 x 1 points", 0), 0u)
      << log.back();
  EXPECT_EQ(Workspace2D().find("R"), nullptr);
}

TEST_F(HostileSequences, AbsurdSizesAreRefusedNamingCommandAndSize) {
  Line("addspectre[2,\"Z\",2147483647,2147483647,0];");
  EXPECT_TRUE(Refused("addspectre: a result of 2147483647 x 2147483647 x 0 points"));
  Line("addspectre[2,\"Z\",-1,4,1];");
  EXPECT_TRUE(Refused("addspectre: the size -1 x 4 x 1 is negative"));
  EXPECT_EQ(Workspace2D().find("Z"), nullptr);

  // 2^27 points of 40 bytes: 5.37 GB asked of a budget of 1 GB.
  SetMemoryBudget(std::size_t{1} << 30);
  Line("addspectre[1,\"c\",2,1,1];");
  Line("Resample[c,7.450580596923828e-09,\"big\"];");
  EXPECT_TRUE(Refused("Resample: a result of 134217729 x 1 x 1 points needs 5.37 GB"));
  EXPECT_EQ(Workspace1D().find("big"), nullptr);
  Line("Grid[\"g\",0,1,100000,5,0,1,100000,5];");
  EXPECT_TRUE(Refused("Grid: a result of 100000 x 100000 x 1 points"));
  EXPECT_EQ(Workspace2D().find("g"), nullptr);
}

} // namespace
} // namespace dravone
