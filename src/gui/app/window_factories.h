#pragma once
// Factories of the single-instance windows, each defined beside its window.
// A factory returning nullptr means that window does not exist yet: its menu
// entry stays disabled.

class QWidget;

namespace dravone::gui {

// Property of a window whose caption must show whole: the main window widens
// its frame beyond the size it asked for when the title bar would cut it.
inline constexpr const char *kWholeCaption = "wholeCaption";

QWidget *CreateBlackBoxWindow();        // "Log file"
QWidget *CreateKslOptionsWindow();      // KSL reading options
QWidget *CreateOperationDialog2D();     // "2D spectra operations"
QWidget *CreateScalarOperationDialog(); // "2D spectra scalar operations"
QWidget *CreateScriptWindow();          // "Parser"
QWidget *CreateGraph1DWindow();         // "Graph1D", also each extra 1D plot window
QWidget *CreateFittingWindow();         // "Fitting"
QWidget *CreateDataEditWindow();        // "Editions des spectres"
QWidget *CreateResolutionWindow();      // "Resolution function"
QWidget *CreateZoningWindow();          // "ZonageForm"
QWidget *CreateBugReportWindow();       // "Bug report form"
QWidget *CreateVeziduWindow();          // "VezIDU"
QWidget *CreateGraph2DWindow();         // "Graph2D", also each extra 2D plot window
QWidget *CreateGraph2D3DWindow();       // "Graph2D3D"
QWidget *CreateGraph4DWindow();         // "Graph4D"
QWidget *CreateImageViewWindow();       // the image viewer

} // namespace dravone::gui
