// Renders the registered screenshots into a folder: quorvane-screens --out DIR [NAME...]
#include "shots.h"

#include "contrast_check.h"
#include "fixed_fonts.h"

#include "app/views/shell/root_view.h"
#include "app/views/ui/app_style.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/symbols.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <set>

namespace quorvane::screens {

// A function-local static, built on first call, so registrations made while other files' statics
// initialise still find it. std::map keeps names sorted, so shots run and are listed
// alphabetically.
std::map<std::string, Shot>& registry() {
    static std::map<std::string, Shot> shots;
    return shots;
}

// main runs these once, after every shot.
std::vector<std::function<void()>>& cleanups() {
    static std::vector<std::function<void()>> all;
    return all;
}

std::chrono::system_clock::time_point fixedNow() {
    return std::chrono::system_clock::from_time_t(1796649840);  // 2026-12-07 13:24:00 UTC
}

// Processes events until done returns true or the time runs out, and returns which happened. A
// done that is always false just lets events run for the whole time, as the shots use it.
bool settle(const std::function<bool()>& done, double seconds) {
    return QTest::qWaitFor(done, static_cast<int>(seconds * 1000));
}

// grab fills this, and main clears it before each shot.
std::vector<std::string>& contrastFaults() {
    static std::vector<std::string> faults;
    return faults;
}

// A hidden window is shown first. Every grabbed picture is checked for contrast, and each fault
// found is recorded for the running shot.
QImage grab(QWidget* window) {
    if (!window->isVisible()) window->show();
    // What the window was asked to lay out or draw is done before it is grabbed.
    testing::afterPostedEvents();
    const QImage picture = window->grab().toImage();
    for (const auto& fault : testing::contrastFaults(window, picture))
        contrastFaults().push_back(fault.description().toStdString());
    return picture;
}

RootShot::RootShot(std::vector<testing::DeviceScenario> devices, RootViewParts parts, double settleSeconds)
    : world(std::move(devices)), clock(fixedNow()) {
    model = std::make_unique<AppModel>(world.options, world.data.path(), clock);
    // Writer pauses return at once, so writes run without real waiting.
    model->setWriterSleeper([](double) {});
    model->setWallpaperTimeout(5);
    window = std::make_unique<QWidget>();
    // A column with no margin, so the root view fills the window.
    auto* column = ui::column(window.get(), {}, {.margin = 0});
    root = new RootView({model.get(), &clock, &revealer, QString(), std::move(parts)}, window.get(), window.get());
    column->addWidget(root);
    window->resize(1100, 792);
    window->show();
    settle([&] { return false; }, settleSeconds);
}

namespace {

// A big offscreen screen at device pixel ratio 2, so pictures are sharp and unclipped.
bool writeScreens(const QString& configFile) {
    QFile f(configFile);
    if (!f.open(QIODevice::WriteOnly)) return false;
    // The second screen is a 1600 × 1080 laptop panel at scale 2: 800 × 540 logical pixels.
    f.write(R"({"screens":[{"name":"shot","x":0,"y":0,"width":1400,"height":1100,)"
            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":2},)"
            R"({"name":"scale2","x":1400,"y":0,"width":800,"height":540,)"
            R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":2}]})");
    return true;
}

}  // namespace

}  // namespace quorvane::screens

int main(int argc, char** argv) {
    QString out;
    std::set<std::string> only;
    // --out takes the next argument. --list prints the names and exits, even before --out is
    // checked. Any other argument, including a trailing --out with nothing after it, is read as a
    // shot name.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--out" && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--list") {
            for (const auto& [name, shot] : quorvane::screens::registry()) std::cout << name << "\n";
            return 0;
        } else {
            only.insert(arg);
        }
    }
    if (out.isEmpty()) {
        std::cerr << "usage: quorvane-screens --out DIR [NAME...] | --list\n";
        return 2;
    }

    QTemporaryDir config;
    const QString configFile = config.filePath("screen.json");
    if (!quorvane::screens::writeScreens(configFile)) return 1;
    const QByteArray platform = "offscreen:configfile=" + configFile.toLocal8Bit();
    // These are set before QApplication is built, since the platform is chosen when it starts. TZ
    // with tzset and the default locale set how times and numbers are written.
    setenv("QT_QPA_PLATFORM", platform.constData(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LANG", "en_US.UTF-8", 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    quorvane::testing::useFixedFonts();
    QApplication app(argc, argv);
    // Checked once the application exists; a missing font ends the run before any shot.
    if (const QStringList missing = quorvane::testing::missingFixedFonts(); !missing.isEmpty()) {
        std::cerr << "quorvane-screens: missing the fonts of tests/fonts/fonts.conf (scripts/install-deps "
                     "installs them): "
                  << missing.join(QStringLiteral(", ")).toStdString() << "\n";
        return 1;
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    quorvane::ui::installAppStyle();
    quorvane::ui::Symbols::installIconTheme();

    QDir().mkpath(out);
    int failures = 0;
    int made = 0;
    for (const auto& [name, shot] : quorvane::screens::registry()) {
        // With no names given, every shot runs.
        if (!only.empty() && !only.contains(name)) continue;
        QImage image;
        std::optional<std::string> fault;
        quorvane::screens::contrastFaults().clear();
        try {
            // A ShotFailure becomes the shot's fault and the run moves on to the next shot; other
            // exceptions leave main.
            image = shot();
            fault = quorvane::screens::pictureFault(image);
        } catch (const quorvane::screens::ShotFailure& failure) {
            fault = failure.what();
        }
        // Windows of one shot must not show up in the next.
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QCoreApplication::processEvents();
        const QString path = QDir(out).filePath(QString::fromStdString(name) + ".png");
        // A shot that has already failed is not saved.
        if (!fault && !image.save(path)) fault = "could not be saved to " + path.toStdString();
        // Saved all the same, so the shortfall can be seen.
        if (!fault && !quorvane::screens::contrastFaults().empty()) {
            std::string all;
            for (const auto& line : quorvane::screens::contrastFaults()) all += "\n  " + line;
            fault = "contrast below what is asked in " + path.toStdString() + ":" + all;
        }
        if (fault) {
            std::cerr << "failed: " << name << ": " << *fault << "\n";
            ++failures;
            continue;
        }
        std::cout << path.toStdString() << " " << image.width() << "x" << image.height() << "\n";
        ++made;
    }
    for (auto& cleanup : quorvane::screens::cleanups()) cleanup();
    QCoreApplication::processEvents();
    // If names were given but none matched, nothing was made and nothing failed, so the exit code
    // is 2; any failure gives 1.
    if (made == 0 && failures == 0) {
        std::cerr << "no shot matched\n";
        return 2;
    }
    return failures == 0 ? 0 : 1;
}
