#include "app/window_factories.h"

namespace dravone::gui {

QWidget *CreateBlackBoxWindow() { return nullptr; }

} // namespace dravone::gui
