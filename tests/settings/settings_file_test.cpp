// The settings file read without Qt gives what QSettings gives for the same
// file: values written by QSettings itself, in every form it writes them.

#include "settings_file.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

#include "memory_settings.h"

using namespace dravone::settings;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath("config"));
  }
  static QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  }
  QTemporaryDir tmp;
};

TEST_F(SettingsFileTest, ValuesWrittenByQSettingsReadAsQSettingsReadsThem) {
  struct Case {
    QVariant stored;
    bool plainText; // read back as the same text
  };
  const Case cases[] = {
      {QVariant(512), true},
      {QVariant(qlonglong(5000000000LL)), true},
      {QVariant(-5), true},
      {QVariant(1.5), true},
      {QVariant(QStringLiteral(" 2048 ")), true},
      {QVariant(QStringLiteral("+64")), true},
      {QVariant(QStringLiteral("\"7\"")), true},
      {QVariant(QStringLiteral("x;y")), true},
      {QVariant(QStringLiteral("1#2")), true},
      {QVariant(QStringLiteral("a=b")), true},
      {QVariant(QStringLiteral("\t9\\")), true},
      {QVariant(QStringLiteral("99999999999999999999")), true},
      {QVariant(QStringLiteral("5,6")), true},
      {QVariant(QStringLiteral("\x01" "5\u00e9\u20ac")), true},
      {QVariant(QStringList{QStringLiteral("5"), QStringLiteral("6")}), false},
      {QVariant(QStringLiteral("@8")), false},
  };
  Store().setValue(QStringLiteral("Other/") + kMemoryBudgetKey, 1); // another section
  Store().setValue(QString(kMemoryBudgetKey) + "Old", 2);           // a longer key
  const std::string file = Store().fileName().toStdString();
  for (const Case &c : cases) {
    Store().setValue(kMemoryBudgetKey, c.stored);
    SCOPED_TRACE(c.stored.toString().toStdString());
    const auto text = ReadGeneralSetting(file, kMemoryBudgetKey);
    ASSERT_TRUE(text.has_value());
    if (c.plainText) {
      EXPECT_EQ(*text, Store().value(kMemoryBudgetKey).toString().toStdString());
    }
    EXPECT_EQ(MemoryBudgetFromText(*text), ReadMemoryBudgetSetting());
  }
  EXPECT_EQ(ReadGeneralSetting(file, "Absent"), std::nullopt);
  EXPECT_EQ(ReadGeneralSetting(tmp.filePath("none.conf").toStdString(), kMemoryBudgetKey),
            std::nullopt);
}

TEST_F(SettingsFileTest, UserFileFollowsTheConfigFolderOfTheEnvironment) {
  const std::string oldXdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(OrganisationSettingsFiles().front(), "/cfg/QRT_programs.conf");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(OrganisationSettingsFiles().front(), "/home/someone/.config/QRT_programs.conf");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(OrganisationSettingsFiles().front(), "/home/someone/.config/QRT_programs.conf");
  EXPECT_EQ(OrganisationSettingsFiles().back(), "/etc/xdg/QRT_programs.conf");
  ::setenv("HOME", oldHome.c_str(), 1);
  if (!oldXdg.empty())
    ::setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
}

} // namespace
