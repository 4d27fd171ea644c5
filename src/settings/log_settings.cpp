#include "log_settings.h"

#include <QSettings>
#include <QString>

namespace dravone::settings {

namespace {
const QString kWorkDirKey = QStringLiteral("RepertoireManip");
const QString kLogNameKey = QStringLiteral("currentfile");
// The same value under the spelling some earlier runs used; the Windows
// registry does not tell them apart, other stores do.
const QString kLogNameKeyAlt = QStringLiteral("currentFile");

QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("QRT_programs"));
}

QString StoredLogNameKey(const QSettings &s) {
  if (!s.contains(kLogNameKey) && s.contains(kLogNameKeyAlt))
    return kLogNameKeyAlt;
  return kLogNameKey;
}

std::string StripTrailingSeparators(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
    dir.pop_back();
  return dir;
}

// Writing a setting rewrites the whole store and syncs it to disk (tens of
// milliseconds on a busy disk, at every start-up): values already stored are
// left alone.
void SetIfChanged(QSettings &s, const QString &key, const QString &value) {
  if (!s.contains(key) || s.value(key).toString() != value)
    s.setValue(key, value);
}
} // namespace

LogSettings ReadLogSettings() {
  const QSettings s = Store();
  LogSettings out;
  out.workDir =
      s.contains(kWorkDirKey) ? s.value(kWorkDirKey).toString().toStdString() : DefaultWorkDir();
  const QString nameKey = StoredLogNameKey(s);
  out.logName = s.contains(nameKey) ? s.value(nameKey).toString().toStdString() : kDefaultLogName;
  return out;
}

LogSettings LoadLogSettings() {
  {
    QSettings s = Store();
    if (!s.contains(kWorkDirKey))
      s.setValue(kWorkDirKey, QString::fromStdString(DefaultWorkDir()));
    if (!s.contains(StoredLogNameKey(s)))
      s.setValue(kLogNameKey, QString::fromLatin1(kDefaultLogName));
  }
  return ReadLogSettings();
}

void StoreWorkDir(const std::string &dir) {
  QSettings s = Store();
  SetIfChanged(s, kWorkDirKey, QString::fromStdString(StripTrailingSeparators(dir)));
}

void StoreLogName(const std::string &name) {
  QSettings s = Store();
  if (s.contains(kLogNameKeyAlt))
    s.remove(kLogNameKeyAlt);
  SetIfChanged(s, kLogNameKey, QString::fromStdString(name));
}

} // namespace dravone::settings
