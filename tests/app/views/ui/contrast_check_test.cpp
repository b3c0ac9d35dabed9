/*
 * Tests the contrast checker two ways. First, regionContrast is called directly on small drawn
 * images: it takes the commonest colour in a region as the background and the strongest pixel as
 * the ink. Then contrastFaults is run on real widgets that ContrastWindow lays out on a light grey
 * window, grabs and hands over together with their picture. Every widget must be added before
 * faults() is called, since that call sizes, shows and grabs the window once. The last test checks
 * that readablePlaceholders picks a hint colour that passes on two fills yet stays weaker than
 * text.
 */
#include "app/views/ui/app_style.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/symbols.h"
#include "contrast_check.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace quorvane::testing {
namespace {

// A light grey box holding a block of `ink`, as text on a background reads.
QImage box(const QColor& background, const QColor& ink) {
    // 40×20 is 800 pixels and the ink block is 6×8, which is 48 pixels, so the background far
    // outnumbers the ink and is the commonest colour.
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(background);
    QPainter p(&image);
    p.fillRect(QRect(10, 5, 6, 8), ink);
    return image;
}

TEST(ContrastCheckTest, TheBackgroundIsTheCommonestColourAndTheInkTheStrongestPixel) {
    struct Case {
        QColor background, ink;
    };
    // Dark ink on light, light ink on a coloured fill and light ink on dark: the checker must find
    // the ink whichever way the lightness runs.
    const Case cases[] = {
        {QColor(0xef, 0xef, 0xef), QColor(0x30, 0x8c, 0xc6)},
        {QColor(0xef, 0xef, 0xef), Qt::black},
        {QColor(0x30, 0x8c, 0xc6), Qt::white},
        {QColor(0x1e, 0x1e, 0x1e), QColor(0xaa, 0xaa, 0xaa)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.ink.name() + " on " + c.background.name()).toStdString());
        const auto measured = regionContrast(box(c.background, c.ink), QRegion(0, 0, 40, 20));
        ASSERT_TRUE(measured.has_value());
        EXPECT_EQ(measured->background.rgb(), c.background.rgb());
        EXPECT_EQ(measured->strongest.rgb(), c.ink.rgb());
        // The pixels are exact fills, so the measured ratio should match the colours' own ratio to
        // within rounding.
        EXPECT_NEAR(measured->ratio, ui::contrastRatio(c.ink, c.background), 0.01);
    }
    // Only the region is measured: beside the ink there is nothing to read.
    const auto beside = regionContrast(box(Qt::white, Qt::black), QRegion(20, 0, 20, 20));
    ASSERT_TRUE(beside.has_value());
    // The region starts at x = 20, right of the ink at x 10 to 15, so it holds only background; a
    // colour against itself gives 1.0.
    EXPECT_DOUBLE_EQ(beside->ratio, 1.0);
    // A region at (50, 50) lies wholly outside the 40×20 image, so there is nothing to measure and
    // no value comes back.
    EXPECT_FALSE(regionContrast(box(Qt::white, Qt::black), QRegion(50, 50, 5, 5)).has_value());
    // A translucent picture is seen over white.
    const auto faint = regionContrast(box(QColor(0, 0, 0, 0), QColor(0, 0, 0, 128)), QRegion(0, 0, 40, 20));
    ASSERT_TRUE(faint.has_value());
    // The transparent background is composited over white before it is counted, so white is
    // reported rather than transparent black.
    EXPECT_EQ(faint->background.rgb(), QColor(Qt::white).rgb());
}

// Holds a top-level window that owns, through the layout, every label added to it, so they are
// freed with the unique_ptr.
class ContrastWindow {
public:
    ContrastWindow() : window(std::make_unique<QWidget>()) {
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        // The fill is 0xef grey, the same colour the tests compute their expected ratios against.
        palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        window->setPalette(palette);
        column = new QVBoxLayout(window.get());
    }

    QLabel* label(const QString& text, const QColor& color) {
        auto* l = new QLabel(text);
        QFont f = l->font();
        f.setPixelSize(14);
        l->setFont(f);
        // Colour goes through the kit's setter, so what the checker measures is what the app would
        // draw.
        ui::setTextColor(l, color);
        column->addWidget(l);
        return l;
    }

    std::vector<ContrastFault> faults() {
        // Uses a fixed width and the height the layout asks for, so every added widget lies inside
        // the grabbed picture.
        window->resize(360, window->sizeHint().height());
        window->show();
        // Lets the show and layout requests be handled before the grab; without this the picture
        // could predate the layout.
        QCoreApplication::processEvents();
        const QImage picture = window->grab().toImage();
        return contrastFaults(window.get(), picture);
    }

    std::unique_ptr<QWidget> window;
    QVBoxLayout* column;
};

// Used only to print every fault when a count assertion fails.
QStringList described(const std::vector<ContrastFault>& faults) {
    QStringList out;
    for (const auto& f : faults) out << f.description();
    return out;
}

TEST(ContrastCheckTest, FaintTextIsNamedWithItsRatioAndReadableTextPasses) {
    ContrastWindow w;
    w.label("Readable", QColor(0x55, 0x55, 0x55));
    auto* faint = w.label("Faint link", QColor(0x30, 0x8c, 0xc6));
    faint->setObjectName("link");
    const auto faults = w.faults();
    // The 0x55 grey passes on 0xef, so the blue link is the one fault; its description names the
    // object name and text, then the ratio.
    ASSERT_EQ(faults.size(), 1u) << described(faults).join('\n').toStdString();
    EXPECT_TRUE(faults[0].description().startsWith(QStringLiteral("QLabel \"link\" \u201CFaint link\u201D: 3.2")))
        << faults[0].description().toStdString();
    EXPECT_NEAR(faults[0].measured.ratio, ui::contrastRatio(QColor(0x30, 0x8c, 0xc6), QColor(0xef, 0xef, 0xef)), 0.05);
    EXPECT_DOUBLE_EQ(faults[0].required, ui::textContrast);
}

// What a reader does not meet is not measured: disabled controls, hidden ones and ones under
// another widget.
TEST(ContrastCheckTest, DisabledHiddenAndCoveredTextIsNotMeasured) {
    ContrastWindow w;
    // 0xc0 grey on 0xef would fail if it were measured, so an empty result shows that all three
    // labels were skipped.
    w.label("Off", QColor(0xc0, 0xc0, 0xc0))->setEnabled(false);
    w.label("Gone", QColor(0xc0, 0xc0, 0xc0))->hide();
    auto* under = w.label("Under", QColor(0xc0, 0xc0, 0xc0));
    auto* cover = new QWidget(w.window.get());
    cover->setAutoFillBackground(true);
    // Sized as faults() will size it, so the cover copies the label's geometry at that size.
    w.window->resize(360, w.window->sizeHint().height());
    cover->setGeometry(under->geometry());
    // Puts the cover above the label in stacking order, which is what makes the label count as
    // covered.
    cover->raise();
    cover->show();
    EXPECT_TRUE(w.faults().empty()) << described(w.faults()).join('\n').toStdString();
}

// A placeholder is text a reader must read; a lone symbol asks 3:1, not 4.5:1.
TEST(ContrastCheckTest, PlaceholdersAtTextStrengthAndLoneSymbolsAtSymbolStrength) {
    ContrastWindow w;
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Find app"));
    // Unfocused, as the placeholder is usually seen: a focused field's cursor would be its
    // strongest pixel.
    field->setFocusPolicy(Qt::NoFocus);
    QPalette fieldColors = field->palette();
    fieldColors.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    // The 0xa0 hint is expected to fall short of the 4.5:1 text threshold.
    field->setPalette(fieldColors);
    w.column->addWidget(field);
    auto symbolButton = [&](const QColor& tint) {
        auto* button = new QToolButton;
        button->setIcon(ui::Symbols::icon(QStringLiteral("iphone.slash"), tint));
        button->setIconSize(QSize(20, 20));
        // The button draws no frame of its own, so the tinted symbol on the window is the only
        // thing measured; the tooltip becomes the name quoted in a fault.
        button->setAutoRaise(true);
        w.column->addWidget(button);
        return button;
    };
    // 3.5:1 on the window: short of text, enough for a symbol.
    symbolButton(QColor(0x7a, 0x7a, 0x7a))->setToolTip(QStringLiteral("Mid grey"));
    symbolButton(QColor(0xc8, 0xc8, 0xc8))->setToolTip(QStringLiteral("Pale"));
    const QStringList faults = described(w.faults());
    // The mid grey passes at the symbol threshold and the pale one does not; the faults come in
    // layout order, field first.
    ASSERT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].startsWith(QStringLiteral("QLineEdit \u201CFind app\u201D"))) << faults[0].toStdString();
    EXPECT_TRUE(faults[0].contains(QStringLiteral("needs 4.5:1")));
    EXPECT_TRUE(faults[1].startsWith(QStringLiteral("QToolButton \u201CPale\u201D"))) << faults[1].toStdString();
    EXPECT_TRUE(faults[1].contains(QStringLiteral("needs 3.0:1")));
}

TEST(ReadablePlaceholdersTest, FieldsHintsReadOnWhiteAndOnAGreyFill) {
    // Window 0xef, base white, text black: black is the reference the hint must stay below.
    QPalette palette(Qt::black, QColor(0xef, 0xef, 0xef), Qt::white, Qt::black, Qt::gray, Qt::black, Qt::white);
    ui::readablePlaceholders(palette);
    const QColor hint = palette.color(QPalette::Active, QPalette::PlaceholderText);
    for (const QColor& fill : {QColor(Qt::white), QColor(0xde, 0xde, 0xde)}) {
        SCOPED_TRACE(fill.name().toStdString());
        EXPECT_GE(ui::contrastRatio(hint, fill), ui::textContrast);
        // Passing the threshold is not enough; the hint must also remain weaker than black text on
        // the same fill.
        EXPECT_LT(ui::contrastRatio(hint, fill), ui::contrastRatio(Qt::black, fill));  // still a hint, not text
    }
}

}  // namespace
}  // namespace quorvane::testing
