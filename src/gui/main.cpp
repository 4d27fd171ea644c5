/*
 * Names the application, applies the memory budget setting, then builds the main window with its
 * startup windows, shows it maximized and runs Qt's event loop.
 */
#include <QApplication>

#include "app/main_window.h"
#include "memory_settings.h"

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Dravone");
  QApplication::setOrganizationName("QRT_programs");
  dravone::settings::ApplyMemoryBudgetSetting();
  dravone::gui::Tprincipalform main;
  main.createStartupWindows();
  main.showMaximized();
  return app.exec();
}
