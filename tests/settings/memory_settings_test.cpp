/*
 * Checks how the stored megabyte count becomes the memory budget in bytes: a positive whole number
 * n gives n * 1000000 bytes. A missing, zero, negative, non-numeric or fractional value reads as
 * 0, and applying it then sets the default budget.
 */
#include "memory_settings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "model/memory_budget.h"

using namespace dravone;
using namespace dravone::settings;

namespace {

class MemorySettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath("config"));
  }
  void TearDown() override { SetMemoryBudget(0); }
  static QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  }
  QTemporaryDir tmp;
};

TEST_F(MemorySettingsTest, StoredMegabytesBecomeTheBudgetOtherwiseTheDefault) {
  EXPECT_EQ(ApplyMemoryBudgetSetting(), DefaultMemoryBudget()); // absent

  // e.g. 512 gives 512000000 bytes, and " 2000 " is trimmed to 2000 first; the last four cases all
  // read as 0.
  const std::pair<QVariant, std::size_t> cases[] = {
      {QVariant(512), 512000000},
      {QVariant(QStringLiteral(" 2000 ")), 2000000000},
      {QVariant(0), 0},
      {QVariant(-5), 0},
      {QVariant(QStringLiteral("lots")), 0},
      {QVariant(QStringLiteral("1.5")), 0},
  };
  for (const auto &[stored, bytes] : cases) {
    Store().setValue(kMemoryBudgetKey, stored);
    SCOPED_TRACE(stored.toString().toStdString());
    EXPECT_EQ(ReadMemoryBudgetSetting(), bytes);
    EXPECT_EQ(ApplyMemoryBudgetSetting(), bytes ? bytes : DefaultMemoryBudget());
    EXPECT_EQ(MemoryBudget(), bytes ? bytes : DefaultMemoryBudget());
  }
}

} // namespace
