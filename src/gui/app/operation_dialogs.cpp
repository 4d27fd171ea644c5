#include "app/window_factories.h"

namespace dravone::gui {

QWidget *CreateOperationDialog2D() { return nullptr; }
QWidget *CreateScalarOperationDialog() { return nullptr; }

} // namespace dravone::gui
