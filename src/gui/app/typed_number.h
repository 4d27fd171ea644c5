#pragma once
// Numbers typed into the windows' boxes.

#include <QLocale>
#include <QString>
#include <stdexcept>

namespace dravone::gui {

// A value typed by the user, in the locale's notation or the C one; a text
// that is neither ends the command with a message naming it.
inline double ToNumber(const QString &text) {
  bool ok = false;
  const QString t = text.trimmed();
  double v = QLocale().toDouble(t, &ok);
  if (!ok)
    v = QLocale::c().toDouble(t, &ok);
  if (!ok)
    throw std::runtime_error("'" + t.toStdString() + "' is not a valid floating point value");
  return v;
}

} // namespace dravone::gui
