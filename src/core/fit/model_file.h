#pragma once
// A fit model as a small JSON document: everything the fitting window holds
// (model kind, formula or object, parameters with values, fixed flags,
// limits and distributions, the data spectrum and range, method and its
// settings), so that fits can be saved, reopened and run from scripts.
//
// {
//   "kind": "formula",
//   "formula": "A*exp(-sqr(X-B)/2/sqr(C/2.355))",
//   "parameters": [ {"name": "A", "value": 50, "fixed": false, "min": 0, "max": 1e3,
//                    "distribution": {"on": false, "fwhm": 0, "points": 5, "mult": 2}}, ... ],
//   "object": { "type": "sphere", "nb": {"substrate": 5.75, "layer": 9.4, "objects": 100},
//               "parameters": [ {"name": "radius", "value": 25, "fit": true,
//                                "distribution": {"on": true, "fwhm": 5, "points": 5,
//                                                 "mult": 2, "fit": false}}, ... ] },
//   "data": {"spectrum": "PH", "dimension": 1, "xmin": 0, "xmax": 100},
//   "method": {"name": "dfp", "tolerance": 1e-8, "iterations": 100},
//   "output": {"fit": "FitFunc", "diff": "DiffFunc"},
//   "simulation": {"dimension": 1, "qrPoints": 100, "qrStep": 0.005, "qzPoints": 100,
//                  "qzStep": 0.01, "intensity": "SANS", "formFactor": "Fq",
//                  "structureFactor": "SqPY", "packingDensity": 0.45, "sigma": 50,
//                  "thetaIn": 0.77, "dQx": 0.02, "dQy": 0.04, "facets": 360,
//                  "tubesDensity": 100, "matrix": 100, "field": "M", "cutPosition": 8,
//                  "volumeMultiplier": 2, "cellStep": 0}
// }
// Formula models list their parameters A, B, C, ... in order (1 to 16);
// object models list only the parameters that differ from the defaults.

#include <string>
#include <string_view>

#include "fit/fit_model.h"
#include "fit/fit_run.h"
#include "fit/simulation.h"

namespace dravone {

struct FitModelFile {
  enum class Kind { Formula, Object };
  Kind kind = Kind::Formula;
  FormulaModel formula;
  ObjectModel object;
  std::string dataSpectrum = "PH";
  int dimension = 1;
  FitSettings settings;
  std::string fitName = "FitFunc";
  std::string diffName = "DiffFunc";
  SimulationSettings simulation; // the controls the simulations read
};

// Parses a model; FitError names `source` and what is wrong (malformed JSON,
// unknown key or parameter, wrong type, value out of range).
FitModelFile ParseFitModel(std::string_view json, std::string_view source = "model");
FitModelFile ReadFitModel(const std::string &file);
// The document of a model; with a result, its values replace the starting
// values and a "result" object records cost, stop reason and uncertainties
// ("at_limit" lists the parameters held at a limit, whose uncertainty is 0).
std::string FitModelToJson(const FitModelFile &m, const FitResult *result = nullptr);
void WriteFitModel(const FitModelFile &m, const std::string &file,
                   const FitResult *result = nullptr);
// The model with the fitted values of the state (ParamValue, DistFwhm).
FitModelFile WithFittedValues(const FitModelFile &m, const FitState &st);

// Loads the model into the state (ReadFormulaModel or ReadObjectModel).
void LoadIntoState(FitState &st, const FitModelFile &m);

} // namespace dravone
