// The app's tests and screenshots see only the fonts listed in tests/fonts/fonts.conf, so no
// verdict and no picture depends on the fonts a machine happens to have installed.
#pragma once

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace quorvane::testing {

// Before the application object exists: fontconfig reads its configuration once.
inline void useFixedFonts() { setenv("FONTCONFIG_FILE", QUORVANE_TEST_FONTCONFIG, 1); }

// The families of the set that the font database lacks; empty when the set is complete. A
// missing one would let fontconfig fall back to nothing and the verdicts differ again.
inline QStringList missingFixedFonts() {
    const QStringList have = QFontDatabase::families();
    QStringList missing;
    for (const char* family :
         {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Noto Sans", "Noto Sans Hebrew", "Noto Sans Arabic"})
        if (!have.contains(QString::fromLatin1(family))) missing << QString::fromLatin1(family);
    return missing;
}

}  // namespace quorvane::testing
