/*
 * Converts fit models between JSON text and the FitModelFile struct, and copies fitted values back
 * into a model. ParseFitModel parses the text and reads the formula or object part chosen by
 * "kind". It then reads the optional data, method, output and simulation sections, and a key that
 * is absent keeps the value already in the struct. The Reader helper rejects unknown keys at every
 * level and checks types and ranges, throwing FitError prefixed with the source name.
 * FitModelToJson writes the sections back in the same key names, and ReadFitModel and
 * WriteFitModel add the file I/O around the two.
 */
#include "fit/model_file.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include <nlohmann/json.hpp>

namespace dravone {

namespace {

using json = nlohmann::ordered_json;

// Reading helpers: every complaint names the file and the place in it.
class Reader {
public:
  // Holds only the source name, which prefixes every message so a caller reading several files can
  // tell which one failed.
  explicit Reader(std::string_view source) : source_(source) {}

  // Message format is "source: where: what", with the middle part dropped when where is empty;
  // e.g. source "m.json", where "method" gives "m.json: method: ...".
  [[noreturn]] void fail(const std::string &where, const std::string &what) const {
    throw FitError(source_ + ": " + (where.empty() ? "" : where + ": ") + what);
  }
  // Also serves as the object-type check: every section is passed through here before its keys are
  // read.
  void allowOnly(const json &obj, const std::string &where,
                 std::initializer_list<std::string_view> keys) const {
    if (!obj.is_object())
      fail(where, "expected an object");
    for (const auto &[key, value] : obj.items())
      if (std::find(keys.begin(), keys.end(), key) == keys.end())
        fail(where, "unknown key \"" + key + "\"");
  }
  // Absent key gives the fallback; a present value that is not a number, or is NaN or infinite,
  // fails. JSON booleans are not numbers to the library, so true is rejected here.
  double number(const json &obj, std::string_view key, const std::string &where,
                double fallback) const {
    const auto it = obj.find(key);
    if (it == obj.end())
      return fallback;
    if (!it->is_number() || !std::isfinite(it->get<double>()))
      fail(where, "\"" + std::string(key) + "\" must be a finite number");
    return it->get<double>();
  }
  // Separates "absent" (nullopt) from "present"; the 0 passed on is never returned because the key
  // is known to exist.
  std::optional<double> optionalNumber(const json &obj, std::string_view key,
                                       const std::string &where) const {
    if (!obj.contains(key))
      return std::nullopt;
    return number(obj, key, where, 0);
  }
  // Reads through number, so the fallback also passes the range test: a fallback outside lo..hi
  // fails even when the key is absent.
  int integer(const json &obj, std::string_view key, const std::string &where, int fallback, int lo,
              int hi) const {
    const double v = number(obj, key, where, fallback);
    // Rejects fractions and out-of-range values; e.g. 2.5 fails, and 1e3 passes with hi 1000
    // because JSON numbers are read as doubles first.
    if (v != std::floor(v) || v < lo || v > hi)
      fail(where, "\"" + std::string(key) + "\" must be an integer from " + std::to_string(lo) +
                      " to " + std::to_string(hi));
    return static_cast<int>(v);
  }
  // No coercion: 0 or 1 in place of false or true fails.
  bool boolean(const json &obj, std::string_view key, const std::string &where,
               bool fallback) const {
    const auto it = obj.find(key);
    if (it == obj.end())
      return fallback;
    if (!it->is_boolean())
      fail(where, "\"" + std::string(key) + "\" must be true or false");
    return it->get<bool>();
  }
  // With required set, an absent key fails instead of returning the fallback; a non-string value
  // always fails.
  std::string text(const json &obj, std::string_view key, const std::string &where,
                   const std::string &fallback, bool required = false) const {
    const auto it = obj.find(key);
    if (it == obj.end()) {
      if (required)
        fail(where, "\"" + std::string(key) + "\" is missing");
      return fallback;
    }
    if (!it->is_string())
      fail(where, "\"" + std::string(key) + "\" must be a text");
    return it->get<std::string>();
  }
  // A non-null fitWidth allows the extra "fit" key and stores it there; formula parameters pass
  // nullptr, so "fit" is an unknown key for them. Missing keys take the literal fallbacks here,
  // not the values the model held before.
  Distribution distribution(const json &obj, const std::string &where, bool *fitWidth) const {
    Distribution d;
    if (fitWidth)
      allowOnly(obj, where, {"on", "fwhm", "points", "mult", "fit"});
    else
      allowOnly(obj, where, {"on", "fwhm", "points", "mult"});
    d.on = boolean(obj, "on", where, false);
    d.fwhm = number(obj, "fwhm", where, 0);
    d.points = integer(obj, "points", where, 5, 0, kMaxDistCount);
    d.mult = integer(obj, "mult", where, 2, 0, 1000);
    if (fitWidth)
      *fitWidth = boolean(obj, "fit", where, false);
    return d;
  }

private:
  std::string source_;
};

// The parameters array replaces the formula's vectors entirely. Its size must be
// 1..kMaxFormulaParams, and each entry must name the letter for its position.
void ReadFormulaPart(const Reader &rd, const json &doc, FormulaModel &f) {
  f.formula = rd.text(doc, "formula", "", f.formula, true);
  const auto it = doc.find("parameters");
  if (it == doc.end() || !it->is_array() || it->empty())
    rd.fail("parameters", "a formula model needs a list of 1 to 16 parameters");
  if (it->size() > static_cast<std::size_t>(kMaxFormulaParams))
    rd.fail("parameters", "a formula model has at most 16 parameters");
  const int n = static_cast<int>(it->size());
  // All four parallel vectors are resized to n, so indexing by k below stays in range and they
  // keep the same length.
  f.values.assign(n, 0);
  f.fixed.assign(n, false);
  f.lower.assign(n, std::nullopt);
  f.upper.assign(n, std::nullopt);
  for (int k = 0; k < n; ++k) {
    const json &p = (*it)[k];
    // Errors use the position until the name has been read, then the name.
    std::string where = "parameter " + std::to_string(k + 1);
    rd.allowOnly(p, where, {"name", "value", "fixed", "min", "max", "distribution"});
    const std::string name = rd.text(p, "name", where, "", true);
    where = "parameter " + name;
    if (name.size() != 1 || ParameterIndex(name[0]) < 0)
      rd.fail("", "unknown parameter \"" + name + "\" (letters A-E and M-W)");
    // Entry k must carry the letter whose index is k, so the list is exactly the first n letters
    // in order; e.g. with n = 3, "A", "C", "B" fails at C.
    if (ParameterIndex(name[0]) != k)
      rd.fail("", "parameter " + name + " out of order: a model with " + std::to_string(n) +
                      " parameters lists " + ParameterLetters(n) + " in this order");
    f.values[k] = rd.number(p, "value", where, 0);
    f.fixed[k] = rd.boolean(p, "fixed", where, false);
    f.lower[k] = rd.optionalNumber(p, "min", where);
    f.upper[k] = rd.optionalNumber(p, "max", where);
    // Equal bounds are accepted; either bound alone is accepted too.
    if (f.lower[k] && f.upper[k] && *f.lower[k] > *f.upper[k])
      rd.fail(where, "\"min\" is above \"max\"");
    // A parameter without a "distribution" key leaves f.dist[k] as it was; only the first
    // kFormulaDistRows rows may carry one.
    if (const auto d = p.find("distribution"); d != p.end()) {
      if (k >= kFormulaDistRows)
        rd.fail(where, "only A, B and C can carry a distribution");
      f.dist[k] = rd.distribution(*d, where + " distribution", nullptr);
    }
  }
}

// Requires "object" and its "type", and reads the optional "nb" and "parameters". Object
// parameters not listed keep their current values.
void ReadObjectPart(const Reader &rd, const json &doc, ObjectModel &o) {
  const auto it = doc.find("object");
  if (it == doc.end())
    rd.fail("", "an object model needs an \"object\" entry");
  const json &obj = *it;
  rd.allowOnly(obj, "object", {"type", "nb", "parameters"});
  o.kind = rd.text(obj, "type", "object", o.kind, true);
  const auto kinds = ObjectKinds();
  if (std::find(kinds.begin(), kinds.end(), o.kind) == kinds.end())
    rd.fail("object", "unknown object type \"" + o.kind +
                          "\" (sphere, disc, cylinder, cone, point, dumbbell, wall)");
  // Each of the three nb values falls back to the model's current value.
  if (const auto nb = obj.find("nb"); nb != obj.end()) {
    rd.allowOnly(*nb, "object nb", {"substrate", "layer", "objects"});
    o.substrate = rd.number(*nb, "substrate", "object nb", o.substrate);
    o.layer = rd.number(*nb, "layer", "object nb", o.layer);
    o.objects = rd.number(*nb, "objects", "object nb", o.objects);
  }
  const auto ps = obj.find("parameters");
  if (ps == obj.end())
    return;
  if (!ps->is_array())
    rd.fail("object parameters", "expected a list");
  const auto names = ObjectParameterNames();
  for (const json &p : *ps) {
    rd.allowOnly(p, "object parameter", {"name", "value", "fit", "distribution"});
    const std::string name = rd.text(p, "name", "object parameter", "", true);
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end())
      rd.fail("", "unknown parameter \"" + name + "\"");
    // The slot is the name's position in ObjectParameterNames; if a name appears twice, the later
    // entry wins.
    ObjectParameter &op = o.params[at - names.begin()];
    op.value = rd.number(p, "value", "parameter " + name, op.value);
    // Unlike value, an absent "fit" resets to false rather than keeping the old flag.
    op.fitValue = rd.boolean(p, "fit", "parameter " + name, false);
    // The whole distribution, including fitWidth, is replaced only when the key is present.
    if (const auto d = p.find("distribution"); d != p.end())
      op.dist = rd.distribution(*d, "parameter " + name + " distribution", &op.fitWidth);
  }
}

// Every key is optional and falls back to the current field of s, so a partial section edits only
// what it names.
void ReadSimulationPart(const Reader &rd, const json &sim, SimulationSettings &s) {
  const std::string w = "simulation";
  rd.allowOnly(sim, w,
               {"dimension",
                "qrPoints",
                "qrStep",
                "qzPoints",
                "qzStep",
                "intensity",
                "formFactor",
                "structureFactor",
                "packingDensity",
                "sigma",
                "thetaIn",
                "dQx",
                "dQy",
                "facets",
                "tubesDensity",
                "matrix",
                "field",
                "cutPosition",
                "volumeMultiplier",
                "cellStep"});
  // The fallback is the current dimension, which for object models ParseFitModel has already
  // capped at 2.
  s.dimension = rd.integer(sim, "dimension", w, s.dimension, 1, 2);
  s.nbPtsQr = rd.integer(sim, "qrPoints", w, s.nbPtsQr, 1, 1000000);
  s.incQr = rd.number(sim, "qrStep", w, s.incQr);
  s.nbPtsQz = rd.integer(sim, "qzPoints", w, s.nbPtsQz, 1, 100000000);
  s.incQz = rd.number(sim, "qzStep", w, s.incQz);
  // Tested after both reads so defaults are checked too; number already excludes NaN, so this
  // rejects zero and negatives.
  if (!(s.incQr > 0) || !(s.incQz > 0))
    rd.fail(w, "\"qrStep\" and \"qzStep\" must be positive");
  s.sansName = rd.text(sim, "intensity", w, s.sansName);
  s.fqName = rd.text(sim, "formFactor", w, s.fqName);
  s.structureName = rd.text(sim, "structureFactor", w, s.structureName);
  s.packingDensity = rd.number(sim, "packingDensity", w, s.packingDensity);
  s.sigma = rd.number(sim, "sigma", w, s.sigma);
  s.thetaIn = rd.number(sim, "thetaIn", w, s.thetaIn);
  s.dQx = rd.number(sim, "dQx", w, s.dQx);
  s.dQy = rd.number(sim, "dQy", w, s.dQy);
  s.facets = rd.integer(sim, "facets", w, s.facets, 1, 100000000);
  s.tubesDensity = rd.number(sim, "tubesDensity", w, s.tubesDensity);
  s.n0 = rd.number(sim, "matrix", w, s.n0);
  s.fieldBase = rd.text(sim, "field", w, s.fieldBase);
  s.cutPoint = rd.number(sim, "cutPosition", w, s.cutPoint);
  s.volMultiplier = rd.number(sim, "volumeMultiplier", w, s.volMultiplier);
  s.cellStep = rd.number(sim, "cellStep", w, s.cellStep);
}

// Writes the same twenty keys that ReadSimulationPart accepts, so a written section reads back to
// the same settings.
json SimulationJson(const SimulationSettings &s) {
  return json{{"dimension", s.dimension},
              {"qrPoints", s.nbPtsQr},
              {"qrStep", s.incQr},
              {"qzPoints", s.nbPtsQz},
              {"qzStep", s.incQz},
              {"intensity", s.sansName},
              {"formFactor", s.fqName},
              {"structureFactor", s.structureName},
              {"packingDensity", s.packingDensity},
              {"sigma", s.sigma},
              {"thetaIn", s.thetaIn},
              {"dQx", s.dQx},
              {"dQy", s.dQy},
              {"facets", s.facets},
              {"tubesDensity", s.tubesDensity},
              {"matrix", s.n0},
              {"field", s.fieldBase},
              {"cutPosition", s.cutPoint},
              {"volumeMultiplier", s.volMultiplier},
              {"cellStep", s.cellStep}};
}

// Has no "fit" key; the object writer adds it, the formula writer does not, matching what
// distribution() accepts for each.
json DistributionJson(const Distribution &d) {
  return json{{"on", d.on}, {"fwhm", d.fwhm}, {"points", d.points}, {"mult", d.mult}};
}

} // namespace

// Missing sections leave the FitModelFile defaults in place.
FitModelFile ParseFitModel(std::string_view text, std::string_view source) {
  const Reader rd(source);
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error &e) {
    // Parse errors are rethrown as FitError carrying the library's message.
    rd.fail("", std::string("malformed JSON (") + e.what() + ")");
  }
  // "result" is accepted but never read, so files saved with a result can be reopened.
  rd.allowOnly(doc, "",
               {"kind", "formula", "parameters", "object", "data", "method", "output", "result",
                "simulation"});
  FitModelFile m;
  // An absent "kind" means a formula model.
  const std::string kind = rd.text(doc, "kind", "", "formula");
  if (kind == "formula") {
    m.kind = FitModelFile::Kind::Formula;
    ReadFormulaPart(rd, doc, m.formula);
  } else if (kind == "object") {
    m.kind = FitModelFile::Kind::Object;
    ReadObjectPart(rd, doc, m.object);
  } else {
    rd.fail("kind", "must be \"formula\" or \"object\", not \"" + kind + "\"");
  }
  // When the section is present, absent xmin and xmax become nullopt and clear any earlier range.
  if (const auto d = doc.find("data"); d != doc.end()) {
    rd.allowOnly(*d, "data", {"spectrum", "dimension", "xmin", "xmax"});
    m.dataSpectrum = rd.text(*d, "spectrum", "data", m.dataSpectrum);
    m.dimension = rd.integer(*d, "dimension", "data", m.dimension, 1, 3);
    m.settings.range.xmin = rd.optionalNumber(*d, "xmin", "data");
    m.settings.range.xmax = rd.optionalNumber(*d, "xmax", "data");
  }
  if (const auto me = doc.find("method"); me != doc.end()) {
    rd.allowOnly(*me, "method", {"name", "tolerance", "iterations"});
    // A method section without a name selects "dfp".
    const std::string name = rd.text(*me, "name", "method", "dfp");
    const auto method = MethodByName(name);
    if (!method)
      rd.fail("method", "unknown method \"" + name + "\" (simplex, bfgs, lm, dfp)");
    m.settings.method = *method;
    m.settings.tolerance = rd.number(*me, "tolerance", "method", m.settings.tolerance);
    if (!(m.settings.tolerance > 0))
      rd.fail("method", "\"tolerance\" must be positive");
    m.settings.iterMax = rd.integer(*me, "iterations", "method", m.settings.iterMax, 1, 100000000);
  }
  if (const auto o = doc.find("output"); o != doc.end()) {
    rd.allowOnly(*o, "output", {"fit", "diff"});
    m.fitName = rd.text(*o, "fit", "output", m.fitName);
    m.diffName = rd.text(*o, "diff", "output", m.diffName);
  }
  // The simulations share the plot dimension with the object fit.
  if (m.kind == FitModelFile::Kind::Object)
    m.simulation.dimension = std::min(m.dimension, 2);
  if (const auto sim = doc.find("simulation"); sim != doc.end())
    ReadSimulationPart(rd, *sim, m.simulation);
  return m;
}

// Reads the whole file in binary mode and uses the path as the source in error messages.
FitModelFile ReadFitModel(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw FitError(file + ": cannot open the model file");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseFitModel(text.str(), file);
}

// Always writes data, method, output and simulation. Formula models get one entry per value in
// letter order; object models get every one of the kObjectParams parameters.
std::string FitModelToJson(const FitModelFile &m, const FitResult *result) {
  json doc;
  if (m.kind == FitModelFile::Kind::Formula) {
    doc["kind"] = "formula";
    doc["formula"] = m.formula.formula;
    json params = json::array();
    for (std::size_t k = 0; k < m.formula.values.size(); ++k) {
      // The size guards let a model whose fixed, lower or upper vectors are shorter than values
      // still serialize, treating the missing entries as unset.
      json p{{"name", std::string(1, ParameterLetter(static_cast<int>(k)))},
             {"value", m.formula.values[k]},
             {"fixed", k < m.formula.fixed.size() && m.formula.fixed[k]}};
      if (k < m.formula.lower.size() && m.formula.lower[k])
        p["min"] = *m.formula.lower[k];
      if (k < m.formula.upper.size() && m.formula.upper[k])
        p["max"] = *m.formula.upper[k];
      // Only rows that can carry a distribution get one, matching the check in ReadFormulaPart.
      if (k < static_cast<std::size_t>(kFormulaDistRows))
        p["distribution"] = DistributionJson(m.formula.dist[k]);
      params.push_back(p);
    }
    doc["parameters"] = params;
  } else {
    doc["kind"] = "object";
    json params = json::array();
    for (int i = 0; i < kObjectParams; ++i) {
      const ObjectParameter &p = m.object.params[i];
      json d = DistributionJson(p.dist);
      d["fit"] = p.fitWidth;
      // Each distribution carries its fitWidth as "fit", the key distribution() reads back into
      // fitWidth.
      params.push_back({{"name", ObjectParameterNames()[i]},
                        {"value", p.value},
                        {"fit", p.fitValue},
                        {"distribution", d}});
    }
    doc["object"] = {{"type", m.object.kind},
                     {"nb",
                      {{"substrate", m.object.substrate},
                       {"layer", m.object.layer},
                       {"objects", m.object.objects}}},
                     {"parameters", params}};
  }
  json data{{"spectrum", m.dataSpectrum}, {"dimension", m.dimension}};
  // Range limits are written only when set, so a nullopt round-trips as absent.
  if (m.settings.range.xmin)
    data["xmin"] = *m.settings.range.xmin;
  if (m.settings.range.xmax)
    data["xmax"] = *m.settings.range.xmax;
  doc["data"] = data;
  doc["method"] = {{"name", MethodName(m.settings.method)},
                   {"tolerance", m.settings.tolerance},
                   {"iterations", m.settings.iterMax}};
  doc["output"] = {{"fit", m.fitName}, {"diff", m.diffName}};
  doc["simulation"] = SimulationJson(m.simulation);
  // A singular uncertainty stores the problem text under "uncertainty"; otherwise it stores a
  // sigma per parameter name plus the correlation.
  if (result) {
    json r{{"method", result->methodLabel},
           {"cost", result->cost},
           {"stop_reason", result->reasonText},
           {"stopped", result->stopped},
           {"points", result->points}};
    if (result->uncertainty.singular) {
      r["uncertainty"] = result->uncertainty.problem;
    } else {
      json sigma;
      for (std::size_t i = 0; i < result->names.size(); ++i)
        sigma[result->names[i]] = result->uncertainty.sigma[i];
      r["uncertainty"] = sigma;
      r["correlation"] = result->uncertainty.correlation;
    }
    // "at_limit" appears only when at least one parameter is held.
    json atLimit = json::array();
    for (std::size_t i = 0; i < result->names.size(); ++i)
      if (result->uncertainty.held(i))
        atLimit.push_back(result->names[i]);
    if (!atLimit.empty())
      r["at_limit"] = atLimit;
    doc["result"] = r;
  }
  // ordered_json keeps insertion order, so keys appear as written above, indented by 2 and ending
  // with a newline.
  return doc.dump(2) + "\n";
}

// Truncates any existing file; both opening and the stream state after writing are checked.
void WriteFitModel(const FitModelFile &m, const std::string &file, const FitResult *result) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    throw FitError(file + ": cannot write the model file");
  out << FitModelToJson(m, result);
  if (!out)
    throw FitError(file + ": writing the model file failed");
}

// Returns a copy; only parameter values (and, for object models, distribution FWHMs) change, taken
// index by index from the state.
FitModelFile WithFittedValues(const FitModelFile &m, const FitState &st) {
  FitModelFile r = m;
  if (m.kind == FitModelFile::Kind::Formula) {
    for (std::size_t k = 0; k < r.formula.values.size(); ++k)
      r.formula.values[k] = st.ParamValue[k];
  } else {
    for (int i = 0; i < kObjectParams; ++i) {
      r.object.params[i].value = st.ParamValue[i];
      r.object.params[i].dist.fwhm = st.DistFwhm[i];
    }
  }
  return r;
}

// Dispatches on kind; the other part of the model is ignored.
void LoadIntoState(FitState &st, const FitModelFile &m) {
  if (m.kind == FitModelFile::Kind::Formula)
    ReadFormulaModel(st, m.formula);
  else
    ReadObjectModel(st, m.object);
}

} // namespace dravone
