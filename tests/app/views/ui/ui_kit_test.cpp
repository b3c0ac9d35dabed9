/*
 * Exercises the UI kit: symbol rendering and its render cache, holding and releasing the icon
 * theme, the first-paint callback, plain-text labels and tooltips, the wrapping label, fonts,
 * colour contrast, file revealing, the deferred-icon style and the box-layout helpers. Most checks
 * render a pixmap and measure it with pixelsNear and opaquePixels, or compare it against a QLabel,
 * QIcon or layout built directly from Qt with the same inputs. Several tests show a window and
 * wait with testing::waitUntil for paints counted by testing::PaintCounter, so they need a running
 * QApplication whose platform really paints. The symbol render store is shared by all tests, so
 * cache checks read renderCount before and after each request rather than expecting a count from
 * zero.
 */
#include "app/views/ui/alert.h"
#include "app/views/ui/app_style.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/file_revealer.h"
#include "app/views/ui/first_paint.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/symbols.h"
#include "app/views/ui/wrapping_label.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

#include <functional>
#include <memory>

namespace quorvane::ui {
namespace {

// Counts the pixels of `image` whose colour is near `color` (any alpha above a half).
int pixelsNear(const QImage& image, const QColor& color) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Transparent pixels never count, whatever colour they store; each channel must be
            // within 39 of the target, so a red of 220 is near 255 (off by 35) while 200 is not
            // (off by 55).
            if (c.alphaF() > 0.5 && std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40 &&
                std::abs(c.blue() - color.blue()) < 40)
                ++n;
        }
    }
    return n;
}

// Counts pixels more than half opaque; when this equals pixelsNear for a tint, every visible pixel
// carries that tint.
int opaquePixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alphaF() > 0.5 ? 1 : 0;
    return n;
}

TEST(SymbolsTest, ThemeNamesResolveToAdwaitaIcons) {
    // Runs before any lookup below, since every name in this test is expected to resolve through
    // the theme it installs.
    Symbols::installIconTheme();
    // clang-format off
    const QStringList names = {"chevron.left", "chevron.right", "magnifyingglass", "xmark.circle.fill", "folder", "wifi",
                               "wifi.slash", "wifi.exclamationmark", "cable.connector", "eject", "arrow.clockwise",
                               "arrow.triangle.2.circlepath", "arrow.uturn.backward.circle", "rotate.right",
                               "clock.arrow.circlepath", "doc.on.doc", "checkmark",
                               "checkmark.circle.fill", "exclamationmark.triangle", "exclamationmark.triangle.fill",
                               "questionmark.circle", "questionmark", "terminal", "ellipsis.circle", "square.grid.2x2",
                               "square.grid.2x2.fill", "rectangle.grid.2x2", "app",
                               "iphone.gen3.radiowaves.left.and.right", "doc.text.magnifyingglass"};
    // clang-format on
    for (const auto& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Symbols::source(name), Symbols::Source::theme);
        // A null icon here would mean the theme has no entry under the mapped name, whatever
        // Symbols::source reports.
        EXPECT_FALSE(QIcon::fromTheme(Symbols::themeName(name)).isNull());
        const QImage image = Symbols::pixmap(name, 16, Qt::red).toImage();
        // More than 4 matching pixels at 16 px rules out a blank or near-blank image.
        EXPECT_GT(pixelsNear(image, Qt::red), 4);
        EXPECT_EQ(pixelsNear(image, Qt::red), opaquePixels(image));  // tinted throughout
        // The very picture the theme's own lookup finds, at each size and scale.
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage symbol = Symbols::pixmap(name, 24, Qt::red, dpr).toImage();
            const QImage theme = QIcon::fromTheme(Symbols::themeName(name)).pixmap(QSize(24, 24), dpr).toImage();
            // The sizes must agree before the images can be compared; a mismatch ends the whole
            // test.
            ASSERT_EQ(symbol.size(), theme.size());
            // Both images are reduced to alpha only, so the comparison checks that the shape and
            // coverage match the theme's own icon while the tint is free to differ.
            EXPECT_EQ(symbol.convertToFormat(QImage::Format_Alpha8), theme.convertToFormat(QImage::Format_Alpha8));
        }
    }
}

TEST(SymbolsTest, DrawnSymbolsAndAVisibleStandInForUnknownNames) {
    // clang-format off
    const QStringList drawn = {"app.dashed", "questionmark.square.dashed", "square.stack", "square.stack.3d.up", "tray",
                               "sparkles", "macwindow", "iphone.slash", "arrow.up.forward.app",
                               "checkmark.circle.trianglebadge.exclamationmark", "clock.badge.checkmark"};
    // clang-format on
    for (const auto& name : drawn) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(Symbols::source(name), Symbols::Source::drawn);
        const QImage image = Symbols::pixmap(name, 32, Qt::blue, 2.0).toImage();
        // A 32-unit request at scale 2.0 gives 64x64 device pixels.
        EXPECT_EQ(image.size(), QSize(64, 64));
        EXPECT_GT(pixelsNear(image, Qt::blue), 20);
    }
    // Any name outside both lists falls back rather than returning an empty pixmap.
    EXPECT_EQ(Symbols::source("no.such.symbol"), Symbols::Source::fallback);
    const QImage unknown = Symbols::pixmap("no.such.symbol", 32, Qt::blue).toImage();
    EXPECT_GT(opaquePixels(unknown), 20);
    // The fallback is visible (more than 20 opaque pixels) yet ignores the tint asked for, so no
    // pixel lies near blue.
    EXPECT_EQ(pixelsNear(unknown, Qt::blue), 0);  // drawn in its own loud colour
}

// Snapshots and History sit side by side in the toolbar, which drops their labels when the
// window is narrow: their symbols must tell them apart at both scales.
TEST(SymbolsTest, SnapshotsAndHistoryShowSymbolsApart) {
    for (const int side : {16, 24}) {
        for (const qreal dpr : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(side).arg(dpr).toStdString());
            const QImage snapshots = Symbols::pixmap("clock.arrow.circlepath", side, Qt::black, dpr).toImage();
            const QImage history = Symbols::pixmap("clock.badge.checkmark", side, Qt::black, dpr).toImage();
            ASSERT_EQ(snapshots.size(), history.size());
            int apart = 0;
            for (int y = 0; y < snapshots.height(); ++y)
                for (int x = 0; x < snapshots.width(); ++x)
                    apart += std::abs(snapshots.pixelColor(x, y).alpha() - history.pixelColor(x, y).alpha()) > 128;
            // At 16 units and scale 1.0 the image has 256 pixels, so more than 21 of them (256 /
            // 12) must differ.
            EXPECT_GT(apart, snapshots.width() * snapshots.height() / 12);
            // History must also cover more than an eighth of the image; at 24 units and scale 2.0
            // that is more than 288 of 2304 pixels.
            EXPECT_GT(opaquePixels(history), snapshots.width() * snapshots.height() / 8);
        }
    }
}

TEST(SymbolsTest, AHeldThemeLeavesThemedIconsBlankUntilReleased) {
    // Both icons are made before the hold, so the test shows that an icon already handed out
    // follows the hold and release.
    const QIcon themed = Symbols::icon("arrow.clockwise", Qt::red);
    const QIcon drawn = Symbols::icon("iphone.slash", Qt::blue);
    ASSERT_EQ(Symbols::source("arrow.clockwise"), Symbols::Source::theme);
    ASSERT_EQ(Symbols::source("iphone.slash"), Symbols::Source::drawn);
    QWidget window;
    window.resize(40, 40);
    testing::PaintCounter painted(&window);
    window.show();
    // The first paint is awaited, pending events are flushed and the count is reset, so any later
    // paint can only come from the release.
    ASSERT_TRUE(testing::waitUntil([&] { return painted.count > 0; }));
    QCoreApplication::processEvents();
    painted.count = 0;
    // While the theme is held, a themed icon still answers with a pixmap of the asked size, but
    // every pixel is clear.
    Symbols::holdTheme();
    const QImage blank = themed.pixmap(QSize(16, 16)).toImage();
    EXPECT_EQ(blank.size(), QSize(16, 16));
    EXPECT_EQ(opaquePixels(blank), 0);
    // Drawn symbols need no theme.
    EXPECT_EQ(drawn.pixmap(QSize(16, 16)).toImage(), Symbols::pixmap("iphone.slash", 16, Qt::blue).toImage());
    Symbols::releaseTheme();
    const QImage shown = themed.pixmap(QSize(16, 16)).toImage();
    EXPECT_GT(opaquePixels(shown), 0);
    // The same icon object, once released, gives exactly what a fresh pixmap request gives.
    EXPECT_EQ(shown, Symbols::pixmap("arrow.clockwise", 16, Qt::red).toImage());
    // Whatever was painted blank is painted again.
    ASSERT_TRUE(testing::waitUntil([&] { return painted.count > 0; }));
}

// afterFirstPaint either runs its callback at once or waits for the window's first paint,
// depending on whether a native window exists.
TEST(FirstPaintTest, RunsOnlyAfterTheWindowIsOnScreen) {
    QWidget window;
    window.resize(60, 40);
    int runs = 0;
    // Without a native window there is nothing to wait for.
    afterFirstPaint(window, [&] { ++runs; });
    // A widget never shown has no native window, so the callback has already run when the call
    // returns.
    EXPECT_EQ(runs, 1);
    window.show();
    // Showing creates the native window handle, which makes the next call wait instead of running
    // at once.
    ASSERT_NE(window.windowHandle(), nullptr);
    testing::PaintCounter painted(&window);
    bool paintedFirst = false;
    afterFirstPaint(window, [&] {
        ++runs;
        paintedFirst = painted.count > 0;
    });
    // Still 1 right after the call: the second callback is deferred.
    EXPECT_EQ(runs, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return runs == 2; }));
    // The paint counter was already above zero inside the callback, so it ran after a paint and
    // not merely after show.
    EXPECT_TRUE(paintedFirst);
    // Once only.
    window.hide();
    window.show();
    QCoreApplication::processEvents();
    // Hiding and showing paints again, yet the callback does not run a second time.
    EXPECT_EQ(runs, 2);
}

TEST(SymbolsTest, EachNameSizeScaleAndTintIsRenderedOnce) {
    // A tint of this test's own, so no other test's renders are in the store.
    const QColor tint(0x12, 0x34, 0x56);
    // Read before the request, so renders made by other tests do not matter.
    const quint64 start = Symbols::renderCount();
    const QPixmap first = Symbols::pixmap("eject", 18, tint, 2.0);
    EXPECT_EQ(Symbols::renderCount(), start + 1);
    const QPixmap second = Symbols::pixmap("eject", 18, tint, 2.0);
    EXPECT_EQ(Symbols::renderCount(), start + 1);  // the second request renders nothing
    // Equal cache keys mean the second request returned the stored pixmap itself, not an equal
    // copy.
    EXPECT_EQ(second.cacheKey(), first.cacheKey());
    // 18 units at scale 2.0 gives 36x36 device pixels.
    EXPECT_EQ(first.size(), QSize(36, 36));

    // Each case differs from the first request in one part of the key, so each must render exactly
    // once and then be reused.
    struct Case {
        const char* what;
        QString name;
        int side;
        qreal dpr;
        QColor tint;
    };
    // clang-format off
    const Case cases[] = {
        {"another name", "chevron.left", 18, 2.0, tint},
        {"another size", "eject", 20, 2.0, tint},
        {"another scale", "eject", 18, 1.0, tint},
        {"another tint", "eject", 18, 2.0, QColor(0x12, 0x34, 0x57)},
        {"a drawn symbol", "tray", 18, 2.0, tint},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const quint64 before = Symbols::renderCount();
        Symbols::pixmap(c.name, c.side, c.tint, c.dpr);
        EXPECT_EQ(Symbols::renderCount(), before + 1);
        Symbols::pixmap(c.name, c.side, c.tint, c.dpr);
        EXPECT_EQ(Symbols::renderCount(), before + 1);
    }

    // An icon renders nothing until a size is asked of it, and shares the store.
    const quint64 beforeIcon = Symbols::renderCount();
    const QIcon icon = Symbols::icon("eject", tint);
    // Creating the icon renders nothing.
    EXPECT_EQ(Symbols::renderCount(), beforeIcon);
    const QPixmap sharp = icon.pixmap(QSize(18, 18), 2.0);
    EXPECT_EQ(sharp.size(), QSize(36, 36));
    const quint64 afterFirst = Symbols::renderCount();
    // At most one render, because this size, scale and tint may reuse the entry the first request
    // already stored.
    EXPECT_LE(afterFirst, beforeIcon + 1);
    icon.pixmap(QSize(18, 18), 2.0);
    EXPECT_EQ(Symbols::renderCount(), afterFirst);
    icon.pixmap(QSize(24, 24), 1.0);
    // A new size at a new scale is a new entry, rendered once and reused on the next request.
    EXPECT_EQ(Symbols::renderCount(), afterFirst + 1);
    icon.pixmap(QSize(24, 24), 1.0);
    EXPECT_EQ(Symbols::renderCount(), afterFirst + 1);
    icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled);  // drawn fainter: a tint of its own
    // The disabled mode gets a fainter tint and so an entry of its own.
    EXPECT_EQ(Symbols::renderCount(), afterFirst + 2);
}

TEST(PlainTextTest, MarkupAndLineBreaksShowLiterally) {
    const QString name = QStringLiteral("<b>Kitchen</b> iPad\n2nd line");
    // plainLabel sets PlainText, so the angle brackets and the newline reach the label unchanged.
    std::unique_ptr<QLabel> label(plainLabel(name));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), name);
    QWidget widget;
    setPlainToolTip(&widget, name);
    // shownToolTip yields the markup the widget would show; the tags arrive escaped, so the bold
    // markup is displayed as text.
    const QString shown = testing::shownToolTip(&widget);
    EXPECT_TRUE(shown.contains("&lt;b&gt;Kitchen&lt;/b&gt;"));
    EXPECT_FALSE(shown.contains("<b>Kitchen"));
    // Each of <, > and & is replaced by its entity, and other characters are kept.
    EXPECT_EQ(escaped("a<b>&"), "a&lt;b&gt;&amp;");
}

// A plain label keeps the heights it measured, but never past a change that moves them: the
// height it gives is always what a fresh label with the same text and settings gives.
TEST(PlainTextTest, ATooltipIsLaidOutWhenItShowsWithTheLatestText) {
    QWidget widget;
    setPlainToolTip(&widget, "first");
    // The tooltip markup is built only when the tooltip is shown, so toolTip() stays empty after
    // each set.
    EXPECT_TRUE(widget.toolTip().isEmpty()) << "laid out before it was asked for";
    // The accessible description is set at once, as the plain text.
    EXPECT_EQ(widget.accessibleDescription(), "first");
    EXPECT_EQ(testing::shownToolTip(&widget), toolTipMarkup("first"));
    // A changed text never shows the old one.
    setPlainToolTip(&widget, "second");
    EXPECT_TRUE(widget.toolTip().isEmpty());
    EXPECT_EQ(widget.accessibleDescription(), "second");
    EXPECT_EQ(testing::shownToolTip(&widget), toolTipMarkup("second"));
    // Setting the same text again still shows it.
    setPlainToolTip(&widget, "second");
    EXPECT_EQ(testing::shownToolTip(&widget), toolTipMarkup("second"));
    setPlainToolTip(&widget, "");
    // An empty text shows no tooltip at all.
    EXPECT_EQ(testing::shownToolTip(&widget), "");
    setPlainToolTip(&widget, "third");
    EXPECT_EQ(testing::shownToolTip(&widget), toolTipMarkup("third"));
}

TEST(PlainTextTest, AWrappedLabelsHeightFollowsEveryChange) {
    std::unique_ptr<QLabel> label(plainLabel(QStringLiteral("Short")));
    label->setWordWrap(true);
    // Builds a new QLabel copying every setting that can move the height and measures it at 120
    // pixels, a reference with nothing cached.
    const auto fresh = [&] {
        QLabel reference;
        reference.setTextFormat(label->textFormat());
        reference.setWordWrap(label->wordWrap());
        reference.setFont(label->font());
        reference.setIndent(label->indent());
        reference.setMargin(label->margin());
        reference.setContentsMargins(label->contentsMargins());
        reference.setText(label->text());
        return reference.heightForWidth(120);
    };
    const QString longText = QStringLiteral("A sentence long enough to wrap over several lines at this width");
    // Each step changes one input to the height: text, weight, pixel size, indent, margin,
    // contents margins and wrapping both ways.
    const std::function<void()> changes[] = {
        [&] { label->setText(longText); },
        [&] { label->setFont(weighted(label->font(), QFont::Bold)); },
        [&] {
            QFont big = label->font();
            big.setPixelSize(28);
            label->setFont(big);
        },
        [&] { label->setIndent(40); },
        [&] { label->setMargin(12); },
        [&] { label->setContentsMargins(0, 30, 0, 30); },
        [&] { label->setWordWrap(false); },
        [&] { label->setWordWrap(true); },
        [&] { label->setText(QStringLiteral("Short")); },
    };
    int previous = label->heightForWidth(120);
    EXPECT_EQ(previous, fresh());
    int changed = 0;
    for (const auto& change : changes) {
        change();
        const int height = label->heightForWidth(120);
        EXPECT_EQ(height, fresh());
        // Asking twice must give the same answer, so a cached value is stable once it is correct.
        EXPECT_EQ(label->heightForWidth(120), height);
        if (height != previous) ++changed;
        previous = height;
    }
    // The table moves the height at most steps; a cache that never let go would move none.
    EXPECT_GE(changed, 6);
}

// Whether `image` holds ink (pixels far from its background) in rows from `top` down.
bool inkedBelow(const QImage& image, int top) {
    // The top-left pixel is taken as the background; any pixel whose lightness differs from it by
    // more than 60 counts as ink, and the search stops at the first one.
    const int background = image.pixelColor(0, 0).lightness();
    for (int y = top; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(image.pixelColor(x, y).lightness() - background) > 60) return true;
    return false;
}

// A name of 300 characters without a space made a plain label as wide as the name, and with
// it the dialog: it must break the word, draw every line and keep its text whole.
TEST(WrappingLabelTest, BreaksWordsLongerThanItsWidth) {
    // An unbroken run of 300 letters, the same run inside a sentence, and a repeated word followed
    // by markup that must stay literal text.
    const QString texts[] = {
        QString(300, QLatin1Char('W')),
        "A layout named \"" + QString(300, QLatin1Char('W')) + "\" already exists.",
        QString::fromUtf8("\u05d4\u05d1\u05d9\u05ea ").repeated(40) + "<b>&amp;</b>",
    };
    // Each text is tried in a plain label and in one selectable by mouse.
    for (const bool selectable : {false, true}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(text.left(20).toStdString() + (selectable ? " selectable" : ""));
            WrappingLabel label(text);
            if (selectable) label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            EXPECT_EQ(label.text(), text);
            EXPECT_EQ(label.textFormat(), Qt::PlainText);
            // The label may shrink to 200 pixels, and its preferred width stays at or below 600
            // however long the unbroken run is.
            EXPECT_LE(label.minimumSizeHint().width(), 200);
            EXPECT_LE(label.sizeHint().width(), 600);
            const int lineHeight = label.fontMetrics().height();
            const int height = label.heightForWidth(200);
            // All of it at 200 pixels takes several lines, none of them wider than the label.
            EXPECT_GT(height, 3 * lineHeight);
            label.resize(200, height);
            label.show();
            QCoreApplication::processEvents();
            const QImage image = label.grab().toImage();
            // Ink in the bottom third of the grab shows that the later lines are drawn and not cut
            // off.
            EXPECT_TRUE(inkedBelow(image, image.height() * 2 / 3)) << "the last lines are drawn";
            // Showing and painting leave the measured height unchanged.
            EXPECT_EQ(label.heightForWidth(200), height);
        }
    }
}

TEST(ContentUnavailableViewTest, ShowsItsTextsPlainly) {
    // The description label is found by its object name, and it shows its markup literally; an
    // empty description hides that label.
    ContentUnavailableView view("iphone.slash", "No devices", "<i>listing</i> failed");
    EXPECT_EQ(view.label(), "No devices");
    EXPECT_EQ(view.description(), "<i>listing</i> failed");
    auto* description = view.findChild<QLabel*>("description");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    view.setDescription("");
    EXPECT_TRUE(description->isHidden());
}

TEST(FontsTest, UsePixelSizes) {
    // Sizes are set in pixels, so each check reads pixelSize rather than a point size.
    EXPECT_EQ(bodyFont().pixelSize(), 13);
    EXPECT_EQ(calloutFont().pixelSize(), 12);
    EXPECT_EQ(captionFont().pixelSize(), 10);
    // The flag passed to caption2Font gives the bold weight.
    EXPECT_EQ(caption2Font(true).weight(), QFont::Bold);
    EXPECT_EQ(headlineFont().pixelSize(), 13);
    EXPECT_EQ(title3Font().pixelSize(), 15);
    EXPECT_EQ(title2Font().pixelSize(), 17);
    EXPECT_EQ(largeTitleFont().pixelSize(), 26);
}

// Qt guesses the pitch from the font file, and some monospace families (Noto Sans Mono) read
// as proportional, so the check is against the family the system names for fixed text.
TEST(FontsTest, MonospacedIsTheSystemFixedFamilyAtTheAskedSize) {
    // The expected family is the one the system reports for fixed-width text, and each size is
    // asked in pixels.
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    for (const int size : {9, 12, 20}) {
        const QFont font = monospacedFont(size);
        EXPECT_EQ(font.family(), fixed) << size;
        EXPECT_EQ(font.pixelSize(), size);
    }
}

TEST(ColorsTest, TextStylesFadeThePaletteText) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    // The three text styles step down in opacity from secondary to quaternary.
    EXPECT_GT(secondary(palette).alphaF(), tertiary(palette).alphaF());
    EXPECT_GT(tertiary(palette).alphaF(), quaternary(palette).alphaF());
    // Quaternary has an alpha near 0.12, and withOpacity multiplies it, giving about 0.048 within
    // 0.01.
    EXPECT_NEAR(withOpacity(quaternary(palette), 0.4).alphaF(), 0.12 * 0.4, 0.01);
    EXPECT_EQ(accent(palette), palette.color(QPalette::Highlight));
}

// Secondary text reads at 4.5:1 on everything it is drawn on, down to the darkest: the window,
// the backdrop's shade and a row box (a rounded fill) on that shade; in the style's light
// palette and in a dark one.
TEST(ColorsTest, SecondaryTextReadsOnEachBackgroundItIsDrawnOn) {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    dark.setColor(QPalette::WindowText, Qt::white);
    for (const QPalette& palette : {QApplication::style()->standardPalette(), dark}) {
        // The row box is the faded fill composed over the backdrop shade, giving the opaque colour
        // the text actually sits on.
        const QColor rowBox = over(withOpacity(quaternary(palette), 0.4), backdropShade(palette));
        for (const QColor& background : {palette.color(QPalette::Window), backdropShade(palette), rowBox}) {
            SCOPED_TRACE((secondary(palette).name(QColor::HexArgb) + " on " + background.name()).toStdString());
            // Every pairing must reach textContrast, in the style's standard palette and in the
            // dark one with a window grey of 0x32.
            EXPECT_GE(contrastRatio(secondary(palette), background), textContrast);
        }
    }
}

// "Verified clean" in the system green and error text in red read at 2:1 to 3:1.
TEST(ColorsTest, ContrastIsMeasuredAndReadableShadesReachIt) {
    // The ratio runs from 21 for black on white down to 1 for equal colours; mid grey 0x767676 on
    // white gives 4.54.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 0.01);
    EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // The raw green and red fall short on white, which is why readable() is needed.
    EXPECT_LT(contrastRatio(green(), Qt::white), 2.5);
    EXPECT_LT(contrastRatio(red(), Qt::white), textContrast);
    QPalette palette;
    palette.setColor(QPalette::WindowText, Qt::black);
    const QColor backgrounds[] = {Qt::white, QColor(0xef, 0xef, 0xef), QColor(0x1e, 0x1e, 0x1e)};
    const QColor tints[] = {green(), orange(), red(), purple(), gray(), tertiary(palette), QColor(Qt::white)};
    for (const QColor& background : backgrounds) {
        for (const QColor& tint : tints) {
            SCOPED_TRACE((tint.name(QColor::HexArgb) + " on " + background.name()).toStdString());
            // readable adjusts each tint until it reaches the asked ratio on that background; the
            // third argument lowers or raises the target to symbolContrast.
            EXPECT_GE(contrastRatio(readable(tint, background), background), textContrast);
            EXPECT_GE(contrastRatio(readable(tint, background, symbolContrast), background), symbolContrast);
        }
    }
    // A colour that already reads is left as it is.
    EXPECT_EQ(readable(Qt::black, Qt::white).rgb(), QColor(Qt::black).rgb());
}

// The file manager is handed the folder, never the file, and a path relative to where the
// program runs is made whole first.
TEST(FileRevealerTest, TheFolderOpenedIsTheFilesWholeFolder) {
    struct Case {
        QString path;
        QString folder;
    };
    const Case cases[] = {
        {"/tmp/a b/snapshot.plist", "/tmp/a b"},
        {"snapshots/x.plist", QDir::current().absoluteFilePath("snapshots")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QStringList folders;
        // The injected opener records each folder it is handed and reports success through done.
        DesktopFileRevealer revealer(false, [&](const QString& folder, std::function<void(bool)> done) {
            folders << folder;
            done(true);
        });
        // An absolute path opens its parent folder; a relative one is first resolved against the
        // current directory.
        revealer.reveal(c.path);
        EXPECT_EQ(folders, QStringList{c.folder});
    }
}

// With no file manager on the bus and nothing to open the folder, the click did nothing.
TEST(FileRevealerTest, WhenNothingCanShowTheFileItsPathIsGivenToCopy) {
    // A successful open leaves no notice; a failed one must show a message box named
    // reveal-failed.
    for (const bool opened : {true, false}) {
        SCOPED_TRACE(opened);
        QStringList folders;
        DesktopFileRevealer revealer(false, [&](const QString& folder, std::function<void(bool)> done) {
            folders << folder;
            done(opened);
        });
        // The path holds markup characters so the notice can be checked for showing them
        // literally.
        revealer.reveal("/tmp/a <b> & c/20261213-110000.000-gui-apply.plist");
        EXPECT_EQ(folders, QStringList{"/tmp/a <b> & c"});
        QMessageBox* notice = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "reveal-failed" && w->isVisible()) notice = qobject_cast<QMessageBox*>(w);
        if (opened) {
            EXPECT_EQ(notice, nullptr);
            continue;
        }
        ASSERT_NE(notice, nullptr);
        QLabel* path = alertInformativeLabel(notice);
        ASSERT_NE(path, nullptr);
        // The informative label shows the full file path, not the folder, with its markup
        // characters as typed.
        EXPECT_EQ(quorvane::testing::displayedText(path), "/tmp/a <b> & c/20261213-110000.000-gui-apply.plist");
        // Selectable by mouse and keyboard, so the path can be copied by hand.
        EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        // Closing and flushing events keeps this notice out of the next iteration's search for a
        // visible one.
        notice->close();
        QCoreApplication::processEvents();
    }
}

TEST(PlainTextTest, TooltipsBreakLinesOnlyWhereTheTextIsLong) {
    // The tooltip as the platform shows it.
    auto shownTip = [](const QString& text) -> QLabel* {
        QToolTip::showText(QPoint(100, 100), toolTipMarkup(text));
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "qtooltip_label" && w->isVisible()) return qobject_cast<QLabel*>(w);
        return nullptr;
    };
    const QFontMetrics metrics(QToolTip::font());
    const int line = metrics.lineSpacing();

    const QString sentence = QStringLiteral("Disconnect from Kitchen iPhone and return to the device list");
    // Precondition: the sentence fits within one tooltip line, otherwise the one-line check below
    // would prove nothing.
    ASSERT_LT(metrics.horizontalAdvance(sentence), toolTipLineWidth);
    QLabel* tip = shownTip(sentence);
    ASSERT_NE(tip, nullptr);
    // Under two line spacings means the sentence was not broken.
    EXPECT_LT(tip->height(), 2 * line) << "a short sentence stays on one line";
    EXPECT_GE(tip->width(), metrics.horizontalAdvance(sentence));

    const QString lines = QStringLiteral("com.example.app\nIcon unavailable: <b>timed out</b>");
    tip = shownTip(lines);
    ASSERT_NE(tip, nullptr);
    // The explicit newline gives exactly two lines, no more.
    EXPECT_GE(tip->height(), 2 * line);
    EXPECT_LT(tip->height(), 3 * line);
    // Markup in the text is shown escaped, not applied.
    EXPECT_TRUE(tip->text().contains("&lt;b&gt;timed out&lt;/b&gt;"));

    QString paragraph;
    // Twelve repetitions make a paragraph far wider than one line, which must wrap to the line
    // width.
    for (int i = 0; i < 12; ++i) paragraph += QStringLiteral("contents preserved verbatim ");
    paragraph = paragraph.trimmed();
    tip = shownTip(paragraph);
    ASSERT_NE(tip, nullptr);
    // The wrapped tip may exceed the line width by at most 40 pixels and must take at least three
    // lines.
    EXPECT_LE(tip->width(), toolTipLineWidth + 40);
    EXPECT_GE(tip->height(), 3 * line);
    QToolTip::hideText();
}

// Rows and columns keep their entries in order with each one's stretch and alignment; a
// spacing or margin left unset stays the style's.
// The overflow buttons' pictures are made later, and must be the same pictures.
TEST(AppStyleTest, OverflowPicturesAreTheBaseStylesOwn) {
    // Two separate instances of the same base style, one wrapped by deferredIconStyle, so the
    // pictures can be compared side by side.
    const std::unique_ptr<QStyle> base(QStyleFactory::create(QStringLiteral("Fusion")));
    const std::unique_ptr<QStyle> wrapped(deferredIconStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // Both toolbar extension buttons plus one ordinary standard icon are checked.
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton,
                             QStyle::SP_DialogOkButton}) {
        const QIcon expected = base->standardIcon(which);
        const QIcon deferred = wrapped->standardIcon(which);
        EXPECT_FALSE(deferred.isNull());
        for (const int side : {8, 16, 32}) {
            for (const qreal dpr : {1.0, 2.0}) {
                for (const auto mode : {QIcon::Normal, QIcon::Disabled}) {
                    SCOPED_TRACE(::testing::Message() << which << " " << side << " @" << dpr << " mode " << mode);
                    const QPixmap want = expected.pixmap(QSize(side, side), dpr, mode);
                    const QPixmap got = deferred.pixmap(QSize(side, side), dpr, mode);
                    EXPECT_EQ(got.devicePixelRatio(), want.devicePixelRatio());
                    // At each size, scale and mode the deferred picture must equal the base
                    // style's picture pixel for pixel, with the same device pixel ratio.
                    EXPECT_EQ(got.toImage(), want.toImage());
                }
            }
            // The reported actual size and the list of available sizes also match, so anything
            // that sizes by them sees no difference.
            EXPECT_EQ(deferred.actualSize(QSize(side, side)), expected.actualSize(QSize(side, side)));
        }
        EXPECT_EQ(deferred.availableSizes(), expected.availableSizes());
    }
}

TEST(BoxLayoutTest, EntriesKeepTheirOrderStretchAndAlignment) {
    QWidget owner;
    auto* first = new QLabel("first", &owner);
    auto* second = new QLabel("second", &owner);
    // Called without an owner, row returns a layout not yet installed, which is then nested as an
    // entry.
    auto* nested = row({second});
    auto* box =
        column(&owner, {{first, 0, Qt::AlignHCenter}, space(6), {nested, 2}, stretch(3)}, {.spacing = 4, .margin = 7});
    // Given an owner, column installs itself as the owner's layout.
    ASSERT_EQ(owner.layout(), box);
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->spacing(), 4);
    EXPECT_EQ(box->contentsMargins(), QMargins(7, 7, 7, 7));
    EXPECT_EQ(box->itemAt(0)->widget(), first);
    EXPECT_EQ(box->itemAt(0)->alignment(), Qt::AlignHCenter);
    ASSERT_NE(box->itemAt(1)->spacerItem(), nullptr);
    // In a column the fixed space is vertical, so its height is the 6 asked for.
    EXPECT_EQ(box->itemAt(1)->spacerItem()->sizeHint().height(), 6);
    EXPECT_EQ(box->itemAt(2)->layout(), nested);
    EXPECT_EQ(box->stretch(2), 2);
    EXPECT_EQ(box->stretch(3), 3);
    EXPECT_EQ(nested->itemAt(0)->widget(), second);

    QWidget plain;
    // With no options, spacing and margins must equal those of a plain QHBoxLayout on a widget.
    auto* unset = row(&plain, {stretch()});
    QWidget reference;
    auto* expected = new QHBoxLayout(&reference);
    EXPECT_EQ(unset->spacing(), expected->spacing());
    EXPECT_EQ(unset->contentsMargins(), expected->contentsMargins());
}

TEST(BoxLayoutTest, MarginsSideBySideWinOverTheSameOnEverySide) {
    QWidget owner;
    // When both margin and margins are given, margins wins and supplies each side separately.
    auto* box = row(&owner, {stretch()}, {.spacing = 2, .margin = 9, .margins = QMargins(1, 2, 3, 4)});
    EXPECT_EQ(box->contentsMargins(), QMargins(1, 2, 3, 4));
    EXPECT_EQ(box->spacing(), 2);
    // An unowned column with no entries still takes its margins, which it keeps once nested.
    auto* nested = column({}, {.margins = QMargins(0, 5, 0, 6)});
    box->addLayout(nested);
    EXPECT_EQ(nested->contentsMargins(), QMargins(0, 5, 0, 6));
}

}  // namespace
}  // namespace quorvane::ui
