// The Quorvane desktop application.
#include "app/core/bundle.h"
#include "app/core/clock.h"
#include "app/shell/app_model.h"
#include "app/shell/window_frame_migration.h"
#include "app/views/history/history_parts.h"
#include "app/views/review/review_parts.h"
#include "app/views/shell/main_window.h"
#include "app/views/shell/quit_guard.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    // A device that drops its link must not end the program while we write to it.
    std::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    const auto names = quorvane::bundle::settingsNames();
    QApplication::setOrganizationName(names.organizationName);
    QApplication::setOrganizationDomain(names.organizationDomain);
    quorvane::ui::Symbols::installIconTheme();
    quorvane::installHistoryParts();
    quorvane::installReviewParts();

    quorvane::SystemClock clock;
    quorvane::AppModel model(clock);
    QSettings settings(names.organizationName, names.applicationName);
    quorvane::WindowFrameMigration::run(settings);

    quorvane::QuitGuard guard(clock);
    app.installEventFilter(&guard);
    quorvane::ui::DesktopFileRevealer revealer;
    quorvane::MainWindow window({&model, &clock, &settings, &guard, &revealer, {},
                                 QCoreApplication::applicationDirPath()});
    window.show();
    const int status = app.exec();

    // A device job may still block for long (30 connect tries, a 15 s wallpaper wait): do not
    // wait for it on the way out.
    if (model.deviceQueue().busy()) {
        settings.sync();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    return status;
}
