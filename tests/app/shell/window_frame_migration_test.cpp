/*
 * Tests WindowFrameMigration::run, which reads the saved window frame string, takes its fourth
 * number as the height and clears frames too short for a full page. Each run that does work logs
 * one line to the migration category. Apart from unparseable frames, that run also sets doneKey,
 * so later runs return alreadyRan and leave alone any frame saved since. An unparseable frame is
 * kept and left unmarked, so the next launch tries again. The last test opens separate QSettings
 * objects on one INI file to show that the clearing reaches the file itself.
 */
#include "app/shell/window_frame_migration.h"

#include "app_test_support.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace quorvane {
namespace {

using Kind = WindowFrameMigration::Outcome::Kind;
// The log category that LogCapture collects from. Each working run should log exactly one line
// there.
const QString migrationLog = QStringLiteral("com.fennimoor.quorvane.migration");

// Each Settings has its own temporary folder and INI file, so table cases never share state.
struct Settings {
    test_support::TempFolder folder{"quorvane-frame"};
    QSettings settings{QString::fromStdString((folder.path() / "settings.ini").string()), QSettings::IniFormat};
};

TEST(WindowFrameMigrationTest, FollowsTheTable) {
    // 766 is cleared and 767 is kept. 766.5 is cleared but logged as 766, so the log drops the
    // fraction. Runs of spaces still split into fields, and a four-field frame is enough. Three
    // fields, or a word in the height, count as unparseable.
    struct Case {
        const char* frame;
        Kind kind;
        double height;
        bool kept;
        bool marked;
        const char* log;
    };
    // clang-format off
    const Case cases[] = {
        {"0 0 1100 766 0 0 1440 900", Kind::cleared, 766, false, true,
         "cleared a 766 pt saved window frame, too short for a full page; the window opens at its default size"},
        {"0 0 1100 767 0 0 1440 900", Kind::leftAlone, 767, true, true,
         "saved window frame is 767 pt tall, enough for a full page; leaving it alone"},
        {"0 0 1100 766.5 0 0 1440 900", Kind::cleared, 766.5, false, true,
         "cleared a 766 pt saved window frame, too short for a full page; the window opens at its default size"},
        {"0  0  1100  500", Kind::cleared, 500, false, true,
         "cleared a 500 pt saved window frame, too short for a full page; the window opens at its default size"},
        {"0 0 1100", Kind::unparseable, 0, true, false,
         "saved window frame could not be parsed; leaving it alone until next launch"},
        {"0 0 1100 tall 0 0 1440 900", Kind::unparseable, 0, true, false,
         "saved window frame could not be parsed; leaving it alone until next launch"},
        {"0 0 1100 nan", Kind::leftAlone, 0, true, true, "saved window frame is nan pt tall, enough for a full page; leaving it alone"},
        {"0 0 1100 -inf", Kind::cleared, 0, false, true,
         "cleared a -inf pt saved window frame, too short for a full page; the window opens at its default size"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A NaN height fails every comparison, so it is never counted as too short and is left
        // alone. -inf is below the limit and is cleared.
        SCOPED_TRACE(c.frame);
        Settings s;
        s.settings.setValue(savedFrameKey(), QString::fromLatin1(c.frame));
        testing::LogCapture log;
        const auto outcome = WindowFrameMigration::run(s.settings);
        EXPECT_EQ(outcome.kind, c.kind);
        if (c.kind == Kind::cleared || c.kind == Kind::leftAlone) {
            // The NaN and -inf cases carry 0 as their table height and are skipped here, since
            // EXPECT_EQ against NaN never passes.
            if (std::isfinite(c.height) && c.height != 0) {
                EXPECT_EQ(outcome.height, c.height);
            }
        }
        if (c.kind == Kind::unparseable) {
            // An unparseable outcome carries the raw string so it can be logged or reported as
            // found.
            EXPECT_EQ(outcome.frame, QString::fromLatin1(c.frame));
        }
        EXPECT_EQ(s.settings.contains(savedFrameKey()), c.kept);
        EXPECT_EQ(s.settings.value(WindowFrameMigration::doneKey).toBool(), c.marked);
        EXPECT_EQ(log.texts(migrationLog), QStringList{QString::fromLatin1(c.log)});
        const auto second = WindowFrameMigration::run(s.settings);
        // Marked cases report alreadyRan. Unmarked unparseable cases still hold the same frame, so
        // a second run parses it and fails again.
        EXPECT_EQ(second.kind, c.marked ? Kind::alreadyRan : Kind::unparseable);
    }
}

TEST(WindowFrameMigrationTest, ASecondRunLeavesANewShortFrameAlone) {
    Settings s;
    testing::LogCapture log;
    // An empty settings file still marks the migration done.
    EXPECT_EQ(WindowFrameMigration::run(s.settings).kind, Kind::noSavedFrame);
    EXPECT_TRUE(s.settings.value(WindowFrameMigration::doneKey).toBool());
    EXPECT_EQ(log.texts(migrationLog), QStringList{"no saved window frame; nothing to migrate"});
    s.settings.setValue(savedFrameKey(), "0 0 1100 400 0 0 1440 900");
    // Because doneKey is already set, this later short frame survives and no second line is
    // logged.
    EXPECT_EQ(WindowFrameMigration::run(s.settings).kind, Kind::alreadyRan);
    EXPECT_EQ(s.settings.value(savedFrameKey()).toString(), "0 0 1100 400 0 0 1440 900");
    EXPECT_EQ(log.texts(migrationLog).size(), 1);
}

// The frame comes from the settings file the last run wrote (MainWindowTest covers that the
// window writes it under savedFrameKey()), and the clearing must reach that file.
TEST(WindowFrameMigrationTest, AShortFrameInTheSettingsFileIsClearedFromTheFile) {
    Settings s;
    {
        // The inner scope destroys lastRun, which writes its value to the file before launch opens
        // it.
        QSettings lastRun(s.settings.fileName(), QSettings::IniFormat);
        lastRun.setValue(savedFrameKey(), "0 0 1100 500 0 0 1440 900");
    }
    QSettings launch(s.settings.fileName(), QSettings::IniFormat);
    EXPECT_EQ(WindowFrameMigration::run(launch).kind, Kind::cleared);
    // sync() flushes the removal to disk before nextRun reads the file.
    launch.sync();
    QSettings nextRun(s.settings.fileName(), QSettings::IniFormat);
    EXPECT_FALSE(nextRun.contains(savedFrameKey()));
    EXPECT_TRUE(nextRun.value(WindowFrameMigration::doneKey).toBool());
}

}  // namespace
}  // namespace quorvane
