#include "app/window_factories.h"

namespace dravone::gui {

QWidget *CreateKslOptionsWindow() { return nullptr; }

} // namespace dravone::gui
