/*
 * Reads the memory budget from the organisation's Qt settings store and puts it in force through
 * SetMemoryBudget.
 */
#include "memory_settings.h"

#include <QSettings>
#include <QString>

#include "model/memory_budget.h"
#include "settings_file.h"

namespace dravone::settings {

std::size_t ReadMemoryBudgetSetting() {
  const QSettings store(QSettings::NativeFormat, QSettings::UserScope,
                        QStringLiteral("QRT_programs"));
  const QString key = QString::fromLatin1(kMemoryBudgetKey);
  if (!store.contains(key))
    return 0;
  return MemoryBudgetFromText(store.value(key).toString().toStdString());
}

std::size_t ApplyMemoryBudgetSetting() {
  // Returns the budget read back from MemoryBudget(), not the stored value, so an absent setting
  // still reports a figure.
  SetMemoryBudget(ReadMemoryBudgetSetting());
  return MemoryBudget();
}

} // namespace dravone::settings
