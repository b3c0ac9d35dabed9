// The app tests' entry: a QApplication on the offscreen platform unless the caller chose one,
// with the fonts, style, locale and time zone pinned so texts and pictures do not depend on the
// machine.
#include "fixed_fonts.h"

#include "app/views/ui/key_press_times.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QStyleFactory>

#include <cstdlib>
#include <ctime>
#include <iostream>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("LANG", "en_US.UTF-8", 1);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    quorvane::testing::useFixedFonts();
    quorvane::ui::KeyTimedApplication app(argc, argv);
    if (const QStringList missing = quorvane::testing::missingFixedFonts(); !missing.isEmpty()) {
        std::cerr << "The app's tests need the fonts of tests/fonts/fonts.conf (scripts/install-deps installs "
                     "them); missing: "
                  << missing.join(QStringLiteral(", ")).toStdString() << "\n";
        return 1;
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
