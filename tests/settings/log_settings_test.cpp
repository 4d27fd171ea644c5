/*
 * Tests for the log settings: reading gives defaults without storing them, loading stores them,
 * stored values beat the defaults, storing unchanged values leaves the file untouched, and
 * ApplyLogSettings opens a log with overrides that last one run. Each test points QSettings and
 * XDG_CONFIG_HOME at the same fresh temporary folder and makes that folder the current directory,
 * so defaults resolve inside it and no user configuration is read or changed. TearDown puts the
 * directory and the environment variable back as they were.
 */
#include "log_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "model/log.h"

namespace fs = std::filesystem;
using namespace dravone;
using namespace dravone::settings;

namespace {

class LogSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, tmp.filePath("config"));
    // ApplyLogSettings reads the same file without Qt.
    if (const char *xdg = std::getenv("XDG_CONFIG_HOME"))
      oldXdg = xdg;
    ::setenv("XDG_CONFIG_HOME", tmp.filePath("config").toLocal8Bit().constData(), 1);
    // The default work folder "MyData" resolves against the current directory, which is why the
    // tests expect it under the temporary folder.
    previousDir = QDir::currentPath();
    QDir::setCurrent(tmp.path());
    SetLogListener({});
  }
  void TearDown() override {
    SetLogPath("");
    QDir::setCurrent(previousDir);
    if (oldXdg)
      ::setenv("XDG_CONFIG_HOME", oldXdg->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }
  static QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "QRT_programs");
  }
  std::string path(const QString &rel) const { return tmp.filePath(rel).toStdString(); }
  // The line after the time stamp, without its line end.
  static std::string SecondLine(const std::string &file) {
    std::ifstream f(file);
    std::string a, b;
    std::getline(f, a);
    std::getline(f, b);
    if (!b.empty() && b.back() == '\r')
      b.pop_back();
    return b;
  }

  QTemporaryDir tmp;
  QString previousDir;
  std::optional<std::string> oldXdg;
};

// ReadLogSettings only reads; LoadLogSettings writes both keys when they are missing.
TEST_F(LogSettingsTest, FirstRunStoresDefaultsOnlyWhenAsked) {
  const LogSettings read = ReadLogSettings();
  EXPECT_EQ(read.workDir, path("MyData"));
  EXPECT_EQ(read.logName, "logFile");
  EXPECT_FALSE(Store().contains("RepertoireManip"));

  const LogSettings loaded = LoadLogSettings();
  EXPECT_EQ(loaded.workDir, path("MyData"));
  EXPECT_EQ(Store().value("RepertoireManip").toString(), tmp.filePath("MyData"));
  EXPECT_EQ(Store().value("currentfile").toString(), "logFile");
}

TEST_F(LogSettingsTest, StoredValuesWinOverDefaults) {
  // The trailing slash is stripped: path("run5") + "/" loads back as path("run5").
  StoreWorkDir(path("run5") + "/");
  StoreLogName("notes");
  const LogSettings s = LoadLogSettings();
  EXPECT_EQ(s.workDir, path("run5"));
  EXPECT_EQ(s.logName, "notes");

  // A value stored under the other spelling of the name is the same value.
  Store().remove("currentfile");
  Store().setValue("currentFile", "older");
  EXPECT_EQ(LoadLogSettings().logName, "older");
  EXPECT_FALSE(Store().contains("currentfile"));
}

TEST_F(LogSettingsTest, StoringTheSameValuesAgainLeavesTheFileAlone) {
  StoreWorkDir(path("run5"));
  StoreLogName("notes");
  const fs::path file = path("config/QRT_programs.conf");
  ASSERT_TRUE(fs::exists(file));
  // The file time is set one day back, so any rewrite would show as a changed time.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(file, old);

  // What every start-up does with unchanged values.
  LoadLogSettings();
  StoreWorkDir(path("run5") + "/");
  StoreLogName("notes");
  EXPECT_EQ(fs::last_write_time(file), old);

  StoreLogName("other");
  EXPECT_NE(fs::last_write_time(file), old);
  EXPECT_EQ(ReadLogSettings().logName, "other");
}

TEST_F(LogSettingsTest, ApplyOpensTheStoredLogWithoutWritingSettings) {
  const std::string logPath = ApplyLogSettings(std::nullopt, std::nullopt);
  EXPECT_EQ(logPath, path("MyData/logFile.txt"));
  EXPECT_EQ(WorkDir(), path("MyData"));
  // The log opens with "ouverture de " and its own path on the line after the time stamp.
  EXPECT_EQ(SecondLine(logPath), "ouverture de " + logPath);
  EXPECT_TRUE(Store().allKeys().isEmpty());
}

// Overrides change only the log that is opened; the stored folder and name stay as they were
// stored.
TEST_F(LogSettingsTest, OverridesApplyToOneRunOnly) {
  StoreWorkDir(path("kept"));
  StoreLogName("keptlog");
  EXPECT_EQ(ApplyLogSettings(path("other"), std::nullopt), path("other/keptlog.txt"));
  EXPECT_EQ(ApplyLogSettings(std::nullopt, std::string("batch")), path("kept/batch.txt"));
  EXPECT_EQ(ApplyLogSettings(path("x"), std::string("y")), path("x/y.txt"));
  EXPECT_TRUE(fs::exists(path("x/y.txt")));
  EXPECT_EQ(Store().value("RepertoireManip").toString().toStdString(), path("kept"));
  EXPECT_EQ(Store().value("currentfile").toString(), "keptlog");
}

} // namespace
