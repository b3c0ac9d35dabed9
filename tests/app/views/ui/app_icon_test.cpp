// The application icon, its installed renderings and the id the desktop files share.
#include "app/core/install_location.h"
#include "app/views/ui/app_icon.h"

#include "app_icon_rendering.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

namespace quorvane::ui {
namespace {

using testing::appIconPngPath;
using testing::appIconRawPath;
using testing::appIconSizes;
using testing::rawRgba;
using testing::renderAppIcon;

// The largest difference of any channel of any pixel, both taken premultiplied; -1 when the
// sizes differ. A pixmap holds its pixels premultiplied, and premultiplying is integer arithmetic
// that Qt rounds alike on every processor. Turning them back into straight values divides, which
// Qt's routines for different processors round differently: compared straight, a pixel came back
// one level off on some machines and exact on others.
int largestPremultipliedDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column)
            largest = std::max(
                {largest, std::abs(qRed(p[column]) - qRed(q[column])), std::abs(qGreen(p[column]) - qGreen(q[column])),
                 std::abs(qBlue(p[column]) - qBlue(q[column])), std::abs(qAlpha(p[column]) - qAlpha(q[column]))});
    }
    return largest;
}

QString sourceText(const QString& relative) {
    QFile file(QStringLiteral(QUORVANE_SOURCE_DIR "/") + relative);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(AppIconTest, TheCommittedRenderingsAreTheSvgsAtEachSize) {
    for (int side : appIconSizes) {
        SCOPED_TRACE(side);
        const QImage committed(appIconPngPath(side));
        ASSERT_FALSE(committed.isNull()) << "run scripts/render-icon";
        const QImage fresh = renderAppIcon(side);
        ASSERT_FALSE(fresh.isNull());
        // The PNGs were drawn on another machine: a level or two is left for blending routines
        // that round apart there (they agreed to the level on every path tried); a changed SVG
        // moves its pixels much further.
        EXPECT_LE(largestPremultipliedDifference(committed, fresh), 2) << "the SVG changed: run scripts/render-icon";
        // Drawn, not blank: the corners are clear and the middle is not.
        EXPECT_EQ(qAlpha(committed.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(committed.pixel(side / 2, side / 2)), 255);
    }
}

TEST(AppIconTest, TheWindowIconCarriesEveryRenderingAWindowManagerDraws) {
    const QIcon icon = AppIcon::icon();
    ASSERT_FALSE(icon.isNull());
    QList<QSize> expected;
    for (int side : appIconSizes)
        if (side <= AppIcon::windowIconLargestSide) expected << QSize(side, side);
    ASSERT_EQ(expected.size(), 6);
    QList<QSize> available = icon.availableSizes();
    std::sort(available.begin(), available.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    EXPECT_EQ(available, expected);
    // The render script writes plain pixels for exactly these sizes.
    EXPECT_EQ(testing::appIconRawLargestSide, AppIcon::windowIconLargestSide);
    QList<QSize> read;
    for (int side : AppIcon::windowIconSides) read << QSize(side, side);
    EXPECT_EQ(read, expected);
    // Each size is read as plain pixels: exactly the committed PNG's, and kept in step with it.
    for (const QSize& size : expected) {
        SCOPED_TRACE(size.width());
        const QImage png(appIconPngPath(size.width()));
        EXPECT_EQ(largestPremultipliedDifference(icon.pixmap(size, 1.0).toImage(), png), 0);
        QFile raw(appIconRawPath(size.width()));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly)) << "run scripts/render-icon";
        EXPECT_EQ(raw.readAll(), rawRgba(png)) << "run scripts/render-icon";
    }
}

TEST(AppIconTest, DesktopEntryMetadataAndIconShareTheId) {
    const QString id = AppIcon::desktopFileId();
    EXPECT_EQ(id, "com.fennimoor.quorvane");
    const QString desktop = sourceText("data/" + id + ".desktop");
    ASSERT_FALSE(desktop.isEmpty());
    EXPECT_TRUE(desktop.contains(
        QRegularExpression("^Icon=" + QRegularExpression::escape(id) + "$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(desktop.contains(QRegularExpression("^Exec=quorvane$", QRegularExpression::MultilineOption)));
    // The X11 window class Qt gives the window is the application name.
    EXPECT_TRUE(desktop.contains(QRegularExpression("^StartupWMClass=Quorvane$", QRegularExpression::MultilineOption)));
    const QString metainfo = sourceText("data/" + id + ".metainfo.xml.in");
    EXPECT_TRUE(metainfo.contains("<id>" + id + "</id>"));
    EXPECT_TRUE(metainfo.contains("<launchable type=\"desktop-id\">" + id + ".desktop</launchable>"));
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUORVANE_SOURCE_DIR "/data/icons/") + id + ".svg"));
    // Every screenshot the metadata names is one of docs/screenshots.
    const QRegularExpression image("/([a-z0-9-]+\\.png)</image>");
    int named = 0;
    for (auto match = image.globalMatch(metainfo); match.hasNext(); ++named) {
        const QString file = match.next().captured(1);
        EXPECT_TRUE(QFile::exists(QStringLiteral(QUORVANE_SOURCE_DIR "/docs/screenshots/") + file))
            << file.toStdString();
    }
    EXPECT_GT(named, 0);
}

TEST(AppIconTest, AnInstalledCopyIsToldFromABuildFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath("usr/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_FALSE(isInstalledCopy(bin));
    EXPECT_FALSE(isInstalledCopy(QString()));
    ASSERT_TRUE(QDir().mkpath(root.filePath("usr/share/applications")));
    QFile entry(root.filePath("usr/share/applications/com.fennimoor.quorvane.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    EXPECT_TRUE(isInstalledCopy(bin));
    EXPECT_TRUE(isInstalledCopy(bin + "/"));
}

}  // namespace
}  // namespace quorvane::ui
