#include "app/window_factories.h"

namespace dravone::gui {

QWidget* CreateScriptWindow() { return nullptr; }

} // namespace dravone::gui
