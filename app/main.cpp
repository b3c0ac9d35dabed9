// The Quorvane desktop application.
#include "app/core/bundle.h"
#include "app/core/clock.h"
#include "app/core/logging.h"
#include "app/core/termination_signals.h"
#include "app/shell/app_model.h"
#include "app/shell/window_frame_migration.h"
#include "app/views/history/history_parts.h"
#include "app/views/review/review_parts.h"
#include "app/views/shell/main_window.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/ui/app_icon.h"
#include "app/views/ui/app_style.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/first_paint.h"
#include "app/views/ui/key_press_times.h"
#include "app/views/ui/symbols.h"

#include "tessellon/diagnostics/command_line.h"

#include <QApplication>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

constexpr std::string_view usage =
    "Usage: quorvane [--help | --version] [Qt options]\n"
    "\n"
    "Rearrange the home screen of an iPhone or iPad from this computer. The device is reached\n"
    "through usbmuxd: plug it in, unlock it and tap Trust, then pick it in the window.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Qt's own options, such as -platform or -style, are accepted as well.\n";

std::vector<std::string> argumentsAfterProgram(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
    // Help and version need no display, so they are answered before Qt starts; anything Qt
    // does not take as its own option is refused once it has.
    const auto early = tessellon::readCommandLine(argumentsAfterProgram(argc, argv));
    if (early.request != tessellon::CommandLine::Request::usageError) {
        if (const auto status = tessellon::answerCommandLine(early, "quorvane", usage, std::cout, std::cerr))
            return *status;
    }
    // A device that drops its link must not end the program while we write to it.
    std::signal(SIGPIPE, SIG_IGN);
    quorvane::installInertLog();
    // Qt takes its own options out of argc and argv.
    quorvane::ui::KeyTimedApplication app(argc, argv);
    if (const auto status = tessellon::answerCommandLine(tessellon::readCommandLine(argumentsAfterProgram(argc, argv)),
                                                         "quorvane", usage, std::cout, std::cerr))
        return *status;
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    const auto names = quorvane::bundle::settingsNames();
    QApplication::setOrganizationName(names.organizationName);
    QApplication::setOrganizationDomain(names.organizationDomain);
    QApplication::setApplicationVersion(QString::fromLatin1(tessellon::productVersion()));
    QGuiApplication::setDesktopFileName(quorvane::ui::AppIcon::desktopFileId());
    quorvane::ui::installAppStyle();
    quorvane::ui::Symbols::installIconTheme();
    // The window icon's renderings, and the icon theme's index where one is read, are read once
    // the first window is on screen.
    if (quorvane::ui::Symbols::lookupReadsThemeIndex()) quorvane::ui::Symbols::holdTheme();

    quorvane::SystemClock clock;
    quorvane::AppModel model(clock);
    QSettings settings(names.organizationName, names.applicationName);
    quorvane::WindowFrameMigration::run(settings);

    quorvane::QuitGuard guard(clock);
    app.installEventFilter(&guard);
    // A log-out, a shut-down or Ctrl+C in a terminal: the edits are kept as a draft where they
    // can be, nothing asked.
    quorvane::TerminationSignals endRequests;
    QObject::connect(&endRequests, &quorvane::TerminationSignals::received, &guard, &quorvane::QuitGuard::endForSignal);
    quorvane::ui::DesktopFileRevealer revealer;
    // Every sheet named here: leaving one out does not compile.
    quorvane::RootViewParts parts{
        quorvane::writeHistorySheetFactory(),
        quorvane::savedLayoutsSheetFactory(),
        {quorvane::planSheetFactory(), quorvane::reportSheetFactory(), quorvane::snapshotsSheetFactory()}};
    quorvane::MainWindow window(
        {&model, &clock, &settings, &guard, &revealer, {}, QCoreApplication::applicationDirPath(), std::move(parts)});
    window.show();
    quorvane::ui::afterFirstPaint(window, [] {
        QApplication::setWindowIcon(quorvane::ui::AppIcon::icon());
        quorvane::ui::Symbols::releaseTheme();
    });
    int status = app.exec();
    if (guard.endingSignal()) status = 128 + guard.endingSignal();

    // A device job may still block for long (30 connect tries, a 15 s wallpaper wait), and a
    // store call on a folder lock another program holds: do not wait for them on the way out.
    // Idle, the executors' threads are joined as the model goes.
    if (model.executors().busy()) {
        settings.sync();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    return status;
}
