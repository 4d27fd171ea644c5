#include "memory_settings.h"

#include <limits>

#include <QSettings>
#include <QString>

#include "model/memory_budget.h"

namespace dravone::settings {

std::size_t ReadMemoryBudgetSetting() {
  const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QStringLiteral("QRT_programs"));
  const QString key = QString::fromLatin1(kMemoryBudgetKey);
  if (!store.contains(key))
    return 0;
  bool ok = false;
  const qlonglong megabytes = store.value(key).toString().trimmed().toLongLong(&ok);
  if (!ok || megabytes <= 0)
    return 0;
  constexpr std::size_t kMega = 1000000;
  const auto mb = static_cast<std::size_t>(megabytes);
  return mb > std::numeric_limits<std::size_t>::max() / kMega
             ? std::numeric_limits<std::size_t>::max()
             : mb * kMega;
}

std::size_t ApplyMemoryBudgetSetting() {
  SetMemoryBudget(ReadMemoryBudgetSetting());
  return MemoryBudget();
}

} // namespace dravone::settings
