// The tests' own font set is the one in force, so no verdict depends on the machine's fonts.
#include "fixed_fonts.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

namespace quorvane::testing {
namespace {

TEST(FixedFontsTest, OnlyTheProjectsFontsAreVisible) {
    QStringList families = QFontDatabase::families();
    families.sort();
    // Qt adds its three generic names to what fontconfig lists.
    EXPECT_EQ(families, (QStringList{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Monospace", "Noto Sans",
                                     "Noto Sans Arabic", "Noto Sans Hebrew", "Sans Serif", "Serif"}));
    EXPECT_EQ(QFontInfo(QFont(QStringLiteral("Sans Serif"))).family(), "DejaVu Sans");
}

// The isolates around every name are not in DejaVu Sans: they take Noto Sans, whose lines are
// taller, on every machine alike.
TEST(FixedFontsTest, IsolatesTakeTheFallbackFont) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QTextLayout layout(QString(QChar(0x2068)) + QStringLiteral("Kitchen") + QChar(0x2069), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList used;
    for (const QGlyphRun& run : layout.glyphRuns()) used << run.rawFont().familyName();
    EXPECT_TRUE(used.contains("Noto Sans")) << used.join(", ").toStdString();
    EXPECT_TRUE(used.contains("DejaVu Sans")) << used.join(", ").toStdString();
}

}  // namespace
}  // namespace quorvane::testing
