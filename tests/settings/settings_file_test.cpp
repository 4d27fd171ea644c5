// The settings file read without Qt gives what QSettings gives for the same
// file: values written by QSettings itself, in every form it writes them.

#include "settings_file.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>
#include <string>

#include "log_settings.h"
#include "memory_settings.h"

using namespace dravone::settings;

namespace {

// Each test points QSettings and the reader without Qt at a fresh temporary folder; TearDown
// restores XDG_CONFIG_HOME, and the optional tells an unset variable from an empty one.
class SettingsFileTest : public ::testing::Test {
protected:
  // QSettings and the reader without Qt both look in the test's folder.
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath("config"));
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"))
      oldXdg = xdg;
    ::setenv("XDG_CONFIG_HOME", tmp.filePath("config").toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    if (oldXdg)
      ::setenv("XDG_CONFIG_HOME", oldXdg->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  static QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  }
  QTemporaryDir tmp;
  std::optional<std::string> oldXdg;
};

TEST_F(SettingsFileTest, ValuesWrittenByQSettingsReadAsQSettingsReadsThem) {
  struct Case {
    QVariant stored;
    bool plainText; // read back as the same text
  };
  // plainText is false where the text in the file is not the text QSettings hands back (a string
  // list, a string starting with "@"); those cases are compared only through the budget they give.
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
      {QVariant(QStringLiteral("\x01"
                               "5\u00e9\u20ac")),
       true},
      {QVariant(QStringList{QStringLiteral("5"), QStringLiteral("6")}), false},
      {QVariant(QStringLiteral("@8")), false},
  };
  // Decoys: the same key in another section and a longer key starting with it; the reader must
  // return neither.
  Store().setValue(QStringLiteral("Other/") + kMemoryBudgetKey, 1); // another section
  Store().setValue(QString(kMemoryBudgetKey) + "Old", 2);           // a longer key
  const std::string file = Store().fileName().toStdString();
  for (const Case &c : cases) {
    Store().setValue(kMemoryBudgetKey, c.stored);
    SCOPED_TRACE(c.stored.toString().toStdString());
    // ReadGeneralSetting returns the raw value of the key in the [General] section of the given
    // file.
    const auto text = ReadGeneralSetting(file, kMemoryBudgetKey);
    ASSERT_TRUE(text.has_value());
    if (c.plainText) {
      EXPECT_EQ(*text, Store().value(kMemoryBudgetKey).toString().toStdString());
    }
    // Whatever the stored form, the budget parsed from the raw text equals the one read through
    // QSettings.
    EXPECT_EQ(MemoryBudgetFromText(*text), ReadMemoryBudgetSetting());
  }
  // A missing key or a missing file gives nullopt, not an empty string.
  EXPECT_EQ(ReadGeneralSetting(file, "Absent"), std::nullopt);
  EXPECT_EQ(ReadGeneralSetting(tmp.filePath("none.conf").toStdString(), kMemoryBudgetKey),
            std::nullopt);
}

// Folders and log names as the application stores them, with every character
// QSettings quotes or escapes, read by dravone-batch's reader as QSettings reads them.
TEST_F(SettingsFileTest, LogSettingsStoredByTheApplicationReadTheSameWithoutQt) {
  // Spaces at the ends, separators, quotes, backslashes, a tab, non-ASCII letters, a leading "@",
  // text shaped like a section header and the empty text.
  const QString texts[] = {
      QStringLiteral("/data/run 5"),
      QStringLiteral(" /data/spaces at both ends "),
      QStringLiteral("/data/a;b#c=d"),
      QStringLiteral("/data/x,y"),
      QStringLiteral("/data/\"quoted\"/end\\"),
      QStringLiteral("C:\\data\\w\tx"),
      QStringLiteral("/donn\u00e9es/\u20ac/\u4e2d"),
      QStringLiteral("@home/x"),
      QStringLiteral("@@two"),
      QStringLiteral("[General]"),
      QStringLiteral(""),
  };
  // This folder is read back through StoredSequenceFolder and compared with what QSettings
  // returns.
  const std::string seqKey = "RepertoireSequences";
  for (const QString &text : texts) {
    SCOPED_TRACE(text.toStdString());
    Store().setValue(QStringLiteral("RepertoireManip"), text);
    Store().setValue(QString::fromStdString(seqKey), text);
    StoreLogName(text.toStdString());
    const LogSettings withQt = ReadLogSettings();
    const LogSettings withoutQt = ReadLogSettingsFile();
    // Compared with the stored text itself as well, so both readers cannot agree on the same wrong
    // value.
    EXPECT_EQ(withoutQt.workDir, text.toStdString());
    EXPECT_EQ(withoutQt.workDir, withQt.workDir);
    EXPECT_EQ(withoutQt.logName, withQt.logName);
    EXPECT_EQ(StoredSequenceFolder(),
              Store().value(QString::fromStdString(seqKey)).toString().toStdString());
  }

  // The log name under the spelling of earlier runs; then nothing stored.
  Store().remove(QStringLiteral("currentfile"));
  Store().setValue(QStringLiteral("currentFile"), QStringLiteral("older"));
  EXPECT_EQ(ReadLogSettingsFile().logName, "older");
  // With nothing stored the reader gives the defaults, and no sequence folder.
  Store().clear();
  EXPECT_EQ(ReadLogSettingsFile().workDir, DefaultWorkDir());
  EXPECT_EQ(ReadLogSettingsFile().logName, kDefaultLogName);
  EXPECT_EQ(StoredSequenceFolder(), std::nullopt);
}

TEST_F(SettingsFileTest, UserFileFollowsTheConfigFolderOfTheEnvironment) {
  // With XDG_CONFIG_HOME set, its folder comes first; set to empty or unset, the user file falls
  // back to HOME/.config, and the system-wide file comes last.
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
}

} // namespace
