#pragma once
// Factories of the single-instance windows, each defined beside its window.
// A factory returning nullptr means that window does not exist yet: its menu
// entry stays disabled.

class QWidget;

namespace dravone::gui {

QWidget *CreateBlackBoxWindow();        // "Log file"
QWidget *CreateKslOptionsWindow();      // KSL reading options
QWidget *CreateOperationDialog2D();     // "2D spectra operations"
QWidget *CreateScalarOperationDialog(); // "2D spectra scalar operations"
QWidget *CreateScriptWindow();          // "Parser"
QWidget *CreateFittingWindow();         // "Fitting"

} // namespace dravone::gui
