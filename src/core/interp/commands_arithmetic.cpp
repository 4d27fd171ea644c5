// Sequence commands: spectrum arithmetic (add1D ... Smooth2D).
#include "interp/command_table.h"
#include "interp/publish.h"
#include "model/spectlist.h"
#include "ops/arithmetic.h"

namespace dravone {

namespace {

using Binary = bool (*)(spectlist &, std::string_view, std::string_view, std::string_view);
using Scalar = bool (*)(spectlist &, std::string_view, std::string_view, double);
using Unary = bool (*)(spectlist &, std::string_view, std::string_view);

// a, b, result
template <int Dim, Binary Op> void TwoSpectra(Runner &, const CommandArgs &a) {
  // Arguments 1 and 2 are the operand names and argument 3 the result name, all passed unchanged;
  // the boolean that Op returns is not looked at here.
  Op(*Workspace(Dim), a.text(1), a.text(2), a.text(3));
}
// k, source, result
template <int Dim, Scalar Op> void WithNumber(Runner &, const CommandArgs &a) {
  // The number comes first on the sequence line but last to Op: "scalMult1D 2.5 a b" calls ScalMul
  // on workspace 1 with "a", "b", 2.5.
  Op(*Workspace(Dim), a.text(2), a.text(3), a.value(1));
}
// source, result
template <int Dim, Unary Op> void OneSpectrum(Runner &, const CommandArgs &a) {
  Op(*Workspace(Dim), a.text(1), a.text(2));
}
// source, width, result
template <int Dim, auto Smooth> void SmoothCommand(Runner &, const CommandArgs &a) {
  spectlist &ws = *Workspace(Dim);
  // An unknown source name makes the command do nothing; otherwise Smooth gets the width as a
  // double and the result name, and what it returns is published into the same workspace.
  if (const spectre *source = ws.find(a.text(1)))
    PublishSpectrum(ws, Smooth(*source, a.value(2), a.text(3)));
}

} // namespace

// Each short name and its "Spectre" alias map to the same template instance, whose Dim argument
// picks the workspace (1, 2 or 3) that Workspace returns.
void RegisterArithmeticCommands(CommandTable &t) {
  t.Add("add1D", TwoSpectra<1, AddSpectra>);
  t.Add("addSpectre1D", TwoSpectra<1, AddSpectra>);
  t.Add("sub1D", TwoSpectra<1, SubSpectra>);
  t.Add("subSpectre1D", TwoSpectra<1, SubSpectra>);
  t.Add("mult1D", TwoSpectra<1, MulSpectra>);
  t.Add("multSpectre1D", TwoSpectra<1, MulSpectra>);
  t.Add("div1D", TwoSpectra<1, DivSpectra>);
  t.Add("divSpectre1D", TwoSpectra<1, DivSpectra>);
  t.Add("add2D", TwoSpectra<2, AddSpectra>);
  t.Add("addSpectre2D", TwoSpectra<2, AddSpectra>);
  t.Add("sub2D", TwoSpectra<2, SubSpectra>);
  t.Add("subSpectre2D", TwoSpectra<2, SubSpectra>);
  t.Add("mult2D", TwoSpectra<2, MulSpectra>);
  t.Add("multSpectre2D", TwoSpectra<2, MulSpectra>);
  t.Add("div2D", TwoSpectra<2, DivSpectra>);
  t.Add("divSpectre2D", TwoSpectra<2, DivSpectra>);
  // Addition is the only binary operation registered for the 3D workspace.
  t.Add("add3D", TwoSpectra<3, AddSpectra>);

  t.Add("scalAdd1D", WithNumber<1, ScalAdd>);
  t.Add("scalAddSpectre1D", WithNumber<1, ScalAdd>);
  t.Add("scalSub1D", WithNumber<1, ScalSub>);
  t.Add("scalSubSpectre1D", WithNumber<1, ScalSub>);
  t.Add("scalMult1D", WithNumber<1, ScalMul>);
  t.Add("scalMultSpectre1D", WithNumber<1, ScalMul>);
  t.Add("scalDiv1D", WithNumber<1, ScalDiv>);
  t.Add("scalDivSpectre1D", WithNumber<1, ScalDiv>);
  t.Add("scalAdd2D", WithNumber<2, ScalAdd>);
  t.Add("scalAddSpectre2D", WithNumber<2, ScalAdd>);
  t.Add("scalSub2D", WithNumber<2, ScalSub>);
  t.Add("scalSubSpectre2D", WithNumber<2, ScalSub>);
  t.Add("scalMult2D", WithNumber<2, ScalMul>);
  t.Add("scalMultSpectre2D", WithNumber<2, ScalMul>);
  t.Add("scalDiv2D", WithNumber<2, ScalDiv>);
  t.Add("scalDivSpectre2D", WithNumber<2, ScalDiv>);

  t.Add("sqrt1D", OneSpectrum<1, SqrtSpectre>);
  t.Add("sqrt2D", OneSpectrum<2, SqrtSpectre>);
  t.Add("pos1D", OneSpectrum<1, PosSpectre>);
  t.Add("pos2D", OneSpectrum<2, PosSpectre>);
  // Smooth1D and Smooth2D go through an auto template parameter because they take a spectrum and
  // return a result to publish, unlike the Binary, Scalar and Unary signatures.
  t.Add("Smooth1D", SmoothCommand<1, Smooth1D>);
  t.Add("Smooth2D", SmoothCommand<2, Smooth2D>);
}

} // namespace dravone
