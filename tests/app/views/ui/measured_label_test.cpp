// A measured label gives the sizes QLabel gives, from one shaping of its text.
#include "app/views/ui/fonts.h"
#include "app/views/ui/measured_label.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/wrapping_label.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProxyStyle>
#include <QRandomGenerator>
#include <QStringList>
#include <QStyleFactory>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>

namespace quorvane::ui {
namespace {

const QString sentence =
    QStringLiteral("Attach a device over USB and unlock it. It is listed here as soon as usbmuxd sees it.");

// Widths layouts ask heights for, from none to more than any text needs.
const int askedWidths[] = {0, 1, 9, 40, 97, 160, 233, 320, 420, 462, 641, 1036, QWIDGETSIZE_MAX};

// Sets both labels up alike.
using LabelSetup = std::function<void(QLabel&)>;

// Every size the label reports, against QLabel's own, as the labels are now.
void expectSameSizes(const MeasuredLabel& measured, const QLabel& reference) {
    // Both size hints come first, then one heightForWidth per entry of askedWidths in increasing
    // order, from 0 up to QWIDGETSIZE_MAX, so the comparison covers each width a layout might ask
    // for.
    EXPECT_EQ(measured.sizeHint(), reference.sizeHint());
    EXPECT_EQ(measured.minimumSizeHint(), reference.minimumSizeHint());
    for (int width : askedWidths) {
        // The trace puts the asked width into any failure, because one comparison covers thirteen
        // heights.
        SCOPED_TRACE(width);
        EXPECT_EQ(measured.heightForWidth(width), reference.heightForWidth(width));
    }
}

// Builds a MeasuredLabel and a plain QLabel the same way and compares every size. measuresItself
// is the expected answer of MeasuredLabel::measuresItself(): true by default, and false for labels
// whose measuring is left to QLabel.
void expectSameSizes(const QString& text, const LabelSetup& setup, bool measuresItself = true) {
    MeasuredLabel measured;
    QLabel reference;
    // Both labels get the same calls in the same order: plain text format, then the look, then the
    // text last. Each label therefore holds its final text and look when it is compared.
    for (QLabel* label : {static_cast<QLabel*>(&measured), &reference}) {
        label->setTextFormat(Qt::PlainText);
        setup(*label);
        label->setText(text);
    }
    // This is checked after setText, once the label has its final text and look.
    EXPECT_EQ(measured.measuresItself(), measuresItself);
    expectSameSizes(measured, reference);
}

// Crosses every look with every text: 10 looks times 9 texts gives 90 label pairs. Each pair is
// compared on 2 hints and 13 heights.
TEST(MeasuredLabelTest, SizesAreQLabelsForEveryKindOfLabel) {
    const QFont body = bodyFont();
    const struct {
        const char* name;
        LabelSetup setup;
    } looks[] = {
        {"one line", [](QLabel&) {}},
        {"wrapped", [](QLabel& l) { l.setWordWrap(true); }},
        {"wrapped, centred, fixed width",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignCenter);
             // A fixed width fixes the label's own size, but heightForWidth is still asked at
             // every width in askedWidths, including ones far from 420.
             l.setFixedWidth(420);
         }},
        {"wrapped, narrower than a word",
         [](QLabel& l) {
             l.setWordWrap(true);
             // A 30 pixel maximum is narrower than many words in the texts, such as the long
             // hyphenated run, so wrapping cannot keep every word whole on a line.
             l.setMaximumWidth(30);
         }},
        {"wrapped, right and bottom, headline font",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignRight | Qt::AlignBottom);
             l.setFont(headlineFont());
         }},
        {"wrapped, top, bold title, minimum size",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignTop | Qt::AlignHCenter);
             l.setFont(weighted(title2Font(), QFont::Bold));
             // A 100 by 50 minimum is larger than the short texts need, so whatever QLabel does
             // with a minimum size in its hints must be matched too.
             l.setMinimumSize(100, 50);
         }},
        {"margins, indent and contents margins",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setMargin(3);
             l.setIndent(5);
             // Margin, indent and contents margins all add space around the text. Giving each side
             // a different value checks that each one is counted, and on the right side.
             l.setContentsMargins(2, 3, 4, 5);
             l.setFont(captionFont());
         }},
        {"framed without an indent",
         [](QLabel& l) {
             l.setWordWrap(true);
             // With the indent left at its default, QLabel derives an effective indent from a
             // nonzero frame width, so the frame moves the text as well as adding a border.
             l.setFrameStyle(QFrame::Box | QFrame::Plain);
             l.setAlignment(Qt::AlignLeft | Qt::AlignTop);
         }},
        {"large title, one line, centred",
         [](QLabel& l) {
             l.setFont(weighted(largeTitleFont(), QFont::DemiBold));
             l.setAlignment(Qt::AlignCenter);
         }},
        {"a trailing layout direction",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setLayoutDirection(Qt::RightToLeft);
             // In a right-to-left layout, AlignTrailing resolves to the left edge.
             l.setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
         }},
    };
    // The texts are a single word, a long sentence, symbols, an unbreakable run, leading and
    // trailing spaces, and line breaks (\n, \r\n and a trailing one). They also include
    // right-to-left text, a name set off by isolates and one letter.
    const QString texts[] = {
        QStringLiteral("Quorvane"),
        sentence,
        QStringLiteral("USB · iPad14,2 · iOS 17.4 · …"),
        QStringLiteral("supercalifragilisticexpialidocious-and-then-some-more-without-a-break"),
        QStringLiteral("  spaces before and after  "),
        QStringLiteral("Lines\nof a\r\nname\n"),
        QStringLiteral("שלום עולם, a Hebrew name first"),
        QStringLiteral("Connecting to \u2068מטבח\u2069\u2026 Unlock it and tap Trust if it asks. Attempt 2 of 30."),
        QStringLiteral("x"),
    };
    for (const auto& look : looks)
        for (const QString& text : texts) {
            // The trace names both the look and the text, so a failing pair among the 90 can be
            // found.
            SCOPED_TRACE(std::string(look.name) + ": " + text.toStdString());
            expectSameSizes(text, look.setup);
        }
}

TEST(MeasuredLabelTest, RandomTextsAndWidthsMeasureAsQLabelDoes) {
    // A fixed seed draws the same 80 cases on every run, so a failure traced below can be rebuilt.
    QRandomGenerator random(20261215);
    // clang-format off
    const QStringList words = {"a", "device", "over", "USB", "unlock", "it.", "listed", "·", "…", "—", "x",
                               "iPad14,2", "שלום", "مرحبا", "\u2068Kitchen\u2069", "  ", "\n", "W",
                               "averyveryverylongwordthatmustbreakanywhere"};
    // clang-format on
    // Unhinted and spaced fonts have widths in fractions of a pixel, which right alignment rounds.
    QFont unhinted = bodyFont();
    unhinted.setHintingPreference(QFont::PreferNoHinting);
    QFont spaced = captionFont();
    // An absolute spacing of 0.37 pixels is added to every letter, so line widths build up in
    // fractions of a pixel.
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.37);
    const QFont fonts[] = {bodyFont(), captionFont(), headlineFont(), weighted(title2Font(), QFont::Bold),
                           unhinted,   spaced};
    for (int round = 0; round < 80; ++round) {
        // Each text has 1 to 24 words, because bounded(1, 25) excludes 25. The entries "  " and
        // "\n" in the word list also give runs of spaces and line breaks.
        QString text;
        for (int i = 0, n = random.bounded(1, 25); i < n; ++i)
            text += (i ? QStringLiteral(" ") : QString()) + words[random.bounded(words.size())];
        // bounded(6) picks one of the six fonts; bounded(n) never returns n.
        const QFont font = fonts[random.bounded(6)];
        const bool wraps = random.bounded(2);
        const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
        const Qt::Alignment vertical[] = {Qt::AlignTop, Qt::AlignBottom, Qt::AlignVCenter};
        const Qt::Alignment alignment = horizontal[random.bounded(3)] | vertical[random.bounded(3)];
        // When bounded(3) gives 0, about one round in three, the label gets a fixed width from 20
        // to 499. Otherwise the width is 0, which means no fixed width is set.
        const int fixedWidth = random.bounded(3) == 0 ? random.bounded(20, 500) : 0;
        // The trace holds everything drawn in this round, so a failing case can be set up again by
        // hand.
        SCOPED_TRACE(QStringLiteral("%1 wraps=%2 alignment=%3 width=%4")
                         .arg(text)
                         .arg(wraps)
                         .arg(int(alignment))
                         .arg(fixedWidth)
                         .toStdString());
        // The lambda captures by reference. That is sound because expectSameSizes calls it only
        // within this round, while the captured locals are alive.
        expectSameSizes(text, [&](QLabel& l) {
            l.setFont(font);
            l.setWordWrap(wraps);
            l.setAlignment(alignment);
            if (fixedWidth) l.setFixedWidth(fixedWidth);
        });
    }
}

// QLabel keeps its size hints until its text or look changes, even across a change of its
// minimum or maximum size; its heights it measures each time.
TEST(MeasuredLabelTest, FollowsEveryChangeAsQLabelDoes) {
    // One pair of labels is kept through every step. Each change goes to both labels before
    // comparing, so a hint that MeasuredLabel kept past a change that alters it would show up at
    // that step.
    MeasuredLabel measured;
    QLabel reference;
    // The steps after the first build on each other. The size limit and size policy steps are
    // there because QLabel keeps its hints across them, and MeasuredLabel must do the same.
    const std::function<void(QLabel&)> steps[] = {
        [](QLabel& l) {
            l.setTextFormat(Qt::PlainText);
            l.setText(sentence);
        },
        [](QLabel& l) { l.setWordWrap(true); },
        [](QLabel& l) { l.setFixedWidth(300); },
        [](QLabel& l) { l.setMinimumHeight(90); },
        [](QLabel& l) { l.setText(QStringLiteral("Pick a device.")); },
        [](QLabel& l) { l.setFont(weighted(bodyFont(), QFont::Bold)); },
        [](QLabel& l) { l.setMinimumWidth(0); },
        [](QLabel& l) { l.setMaximumWidth(QWIDGETSIZE_MAX); },
        [](QLabel& l) { l.setAlignment(Qt::AlignRight); },
        [](QLabel& l) { l.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred); },
        [](QLabel& l) { l.setText(sentence + QStringLiteral(" ") + sentence); },
        [](QLabel& l) { l.setContentsMargins(4, 4, 4, 4); },
        [](QLabel& l) { l.setWordWrap(false); },
    };
    int step = 0;
    for (const auto& change : steps) {
        // Steps are numbered from 1 in the trace.
        SCOPED_TRACE(++step);
        change(measured);
        change(reference);
        expectSameSizes(measured, reference);
    }
}

// Each of these labels must report measuresItself() as false and still give QLabel's sizes.
TEST(MeasuredLabelTest, LabelsItCannotMeasureAreMeasuredByQLabel) {
    // The buddy outlives the cases so that the lambda capturing it stays valid. With a buddy,
    // QLabel reads the "&" in "&Save" as a mnemonic marker.
    QLabel buddy;
    const struct {
        const char* name;
        LabelSetup setup;
    } cases[] = {
        {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
        {"rich text", [](QLabel& l) { l.setTextFormat(Qt::RichText); }},
        {"with a buddy", [&](QLabel& l) { l.setBuddy(&buddy); }},
        {"justified", [](QLabel& l) { l.setAlignment(Qt::AlignJustify); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument, false, is the expected measuresItself().
        expectSameSizes(
            sentence + QStringLiteral(" &Save"),
            [&](QLabel& l) {
                l.setWordWrap(true);
                c.setup(l);
            },
            false);
    }
    // One trace covers both cases below: a tab in the text, and no text at all. Both are expected
    // to be measured by QLabel.
    SCOPED_TRACE("tabs and empty text");
    expectSameSizes(
        QStringLiteral("a\tb"), [](QLabel& l) { l.setWordWrap(true); }, false);
    expectSameSizes(
        QString(), [](QLabel& l) { l.setWordWrap(true); }, false);
}

// A wrapping label breaks its kept shaping again for each width: the heights a new label gives,
// in any order of asking, and after each change of what they depend on.
TEST(MeasuredLabelTest, AWrappingLabelsHeightsAreAFreshLabelsAtEveryWidth) {
    // The changes are cumulative: at each step the kept label carries this change and every
    // earlier one.
    const LabelSetup changes[] = {
        [](QLabel&) {},
        [](QLabel& l) { l.setText(QStringLiteral("averyveryverylongnamewithoutanyspaceatallinit and then words")); },
        [](QLabel& l) { l.setFont(headlineFont()); },
        [](QLabel& l) { l.setAlignment(Qt::AlignRight); },
        [](QLabel& l) { l.setContentsMargins(3, 1, 7, 2); },
        [](QLabel& l) { l.setText(QStringLiteral("Lines\nof a\nname")); },
    };
    // The kept label lives through all steps and keeps whatever it stored from earlier widths and
    // earlier changes.
    WrappingLabel kept(sentence);
    // The last widths asked come first again after each change: a kept height must not outlive it.
    const int widths[] = {9, 462, 600, 40, 233, 1, 97, 600, 40, 160, 462, 9};
    int step = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(++step);
        change(kept);
        for (int width : widths) {
            SCOPED_TRACE(width);
            // A new label for each width has no stored heights, so its answer is the reference for
            // the kept label.
            WrappingLabel fresh(sentence);
            // Replays the changes from the first one up to and including the current one. The
            // address comparison finds the current lambda, since each array element is a distinct
            // object.
            for (const auto& earlier : changes) {
                earlier(fresh);
                if (&earlier == &change) break;
            }
            // The kept label is asked at the listed widths in order, with repeats such as 600, 40,
            // 462 and 9. The fresh label is asked only once.
            EXPECT_EQ(kept.heightForWidth(width), fresh.heightForWidth(width));
        }
    }
}

// Drawn from the kept shaping, the text has QLabel's pixels: wrapped or not, in every alignment,
// clipped by a label too small for it, disabled, through a proxy of the style or not.
TEST(MeasuredLabelTest, DrawsTheTextPixelForPixelAsQLabelDoes) {
    // QPalette::setColor without a group sets the text colour in every colour group, including the
    // disabled one that the disabled look draws with.
    QPalette coloured;
    coloured.setColor(QPalette::WindowText, QColor(0x20, 0x60, 0xc0));
    const struct {
        const char* name;
        LabelSetup setup;
        // Whether MeasuredLabel is expected to draw the text itself; for the last two looks QLabel
        // is expected to draw it.
        bool paintsItself;
    } looks[] = {
        {"one line", [](QLabel&) {}, true},
        {"wrapped, centred",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignCenter);
         },
         true},
        {"wrapped, top, margins, bold",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignTop | Qt::AlignHCenter);
             l.setMargin(3);
             l.setContentsMargins(2, 5, 1, 0);
             l.setFont(weighted(title2Font(), QFont::Bold));
         },
         true},
        {"bottom, coloured, disabled",
         [&](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignBottom | Qt::AlignLeft);
             l.setPalette(coloured);
             l.setEnabled(false);
         },
         true},
        {"unhinted caption",
         [](QLabel& l) {
             QFont f = captionFont();
             f.setHintingPreference(QFont::PreferNoHinting);
             l.setFont(f);
             l.setWordWrap(true);
         },
         true},
        {"right-aligned: QLabel draws it",
         [](QLabel& l) {
             l.setWordWrap(true);
             l.setAlignment(Qt::AlignRight);
         },
         false},
        {"underlined: QLabel draws it",
         [](QLabel& l) {
             QFont f = bodyFont();
             f.setUnderline(true);
             l.setFont(f);
         },
         false},
    };
    const QString texts[] = {sentence, QStringLiteral("Quorvane"), QStringLiteral("USB · iPad14,2 · …"),
                             QStringLiteral("Lines\nof a\nname"), QStringLiteral("שלום, a Hebrew name first")};
    // The sizes are a wide label, a narrow tall one, one only 12 pixels high that clips its lines,
    // and a 31 by 31 square smaller than most texts.
    const QSize sizes[] = {{420, 60}, {90, 200}, {300, 12}, {31, 31}};
    // Every case runs twice, with and without a QProxyStyle over Fusion: 2 times 7 looks times 5
    // texts times 4 sizes gives 280 comparisons.
    for (const bool proxied : {false, true}) {
        for (const auto& look : looks)
            for (const QString& text : texts)
                for (const QSize size : sizes) {
                    SCOPED_TRACE(QStringLiteral("%1, %2: %3 at %4x%5")
                                     .arg(proxied ? "proxied" : "plain", look.name, text)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .toStdString());
                    MeasuredLabel measured;
                    QLabel reference;
                    QProxyStyle proxy(QStyleFactory::create(QStringLiteral("fusion")));
                    for (QLabel* label : {static_cast<QLabel*>(&measured), &reference}) {
                        if (proxied) label->setStyle(&proxy);
                        label->setTextFormat(Qt::PlainText);
                        look.setup(*label);
                        label->setText(text);
                        // The size set here is the area that grab() renders.
                        label->resize(size);
                        // Measured first, as a layout would, so the kept shaping is laid out.
                        (void)label->sizeHint();
                        (void)label->heightForWidth(size.width() / 2);
                    }
                    // A right-to-left text is expected to be drawn by QLabel even in a look that
                    // MeasuredLabel draws itself, such as the text that opens in Hebrew.
                    EXPECT_EQ(measured.paintsItself(), look.paintsItself && !text.isRightToLeft());
                    // The whole images are compared, so a difference in any single pixel fails the
                    // case.
                    EXPECT_TRUE(measured.grab().toImage() == reference.grab().toImage());
                }
    }
}

// A label that nothing measures between a change and its next paint draws what it shows now.
TEST(MeasuredLabelTest, DrawsTheTextItHasNowWithoutBeingMeasured) {
    // Unlike the drawing test above, neither label is measured before it is grabbed.
    MeasuredLabel measured;
    QLabel reference;
    for (QLabel* label : {static_cast<QLabel*>(&measured), &reference}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setText(sentence);
        label->resize(300, 80);
    }
    // The first grab, before any change, already has to match.
    EXPECT_TRUE(measured.grab().toImage() == reference.grab().toImage());
    const std::function<void(QLabel&)> changes[] = {
        [](QLabel& l) { l.setText(QStringLiteral("Pick a device.")); },
        [](QLabel& l) { l.setFont(weighted(bodyFont(), QFont::Bold)); },
        [](QLabel& l) { l.setAlignment(Qt::AlignCenter); },
        [](QLabel& l) { l.setWordWrap(false); },
    };
    int step = 0;
    for (const auto& change : changes) {
        SCOPED_TRACE(++step);
        change(measured);
        change(reference);
        // All four changes leave a look that MeasuredLabel draws itself: no right alignment, no
        // underline and a left-to-right text.
        EXPECT_TRUE(measured.paintsItself());
        EXPECT_TRUE(measured.grab().toImage() == reference.grab().toImage());
    }
}

// The kit's labels are measured labels.
TEST(MeasuredLabelTest, PlainAndWrappingLabelsMeasureThemselves) {
    // plainLabel returns a QLabel pointer, so the cast checks its type. The label has no parent
    // here, so the test deletes it once the checks are done.
    auto* plain = dynamic_cast<MeasuredLabel*>(plainLabel(sentence));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->measuresItself());
    delete plain;
    WrappingLabel wrapping(sentence);
    EXPECT_TRUE(wrapping.measuresItself());
}

}  // namespace
}  // namespace quorvane::ui

namespace quorvane::ui {
namespace {

// Where the first line of a selectable label's text starts, once shown.
qreal firstLineStart(WrappingLabel& label) {
    // Showing the label and grabbing it makes it lay out the text document it draws from.
    // findChild searches recursively, so it also finds a document held under a child of the label.
    label.resize(600, 80);
    label.show();
    (void)label.grab();
    const auto* document = label.findChild<QTextDocument*>();
    // Returns -1 when there is no document, layout or line, so the callers' range checks fail
    // instead of dereferencing null.
    if (!document || !document->firstBlock().layout() || document->firstBlock().layout()->lineCount() == 0) return -1;
    // naturalTextRect().left() is where the line's text begins after alignment, measured from the
    // left edge.
    return document->firstBlock().layout()->lineAt(0).naturalTextRect().left();
}

// A sentence opening with a right-to-left name runs in the interface's direction, not the name's.
TEST(WrappingLabelTest, ASelectableSentenceRunsInTheInterfacesDirection) {
    // An isolated right-to-left name, between U+2068 and U+2069, followed by left-to-right words.
    const QString said = QChar(0x2068) + QString::fromUtf8("\u05DE\u05E4\u05D5\u05EA") + QChar(0x2069) +
                         QStringLiteral(" moves from row 1, column 1 to row 1, column 2 on page 2.");
    WrappingLabel leftToRight(said);
    leftToRight.setTextInteractionFlags(Qt::TextSelectableByMouse);
    const qreal start = firstLineStart(leftToRight);
    // Left to right, the line starts within 5 pixels of the left edge.
    EXPECT_GE(start, 0);
    EXPECT_LT(start, 5);

    WrappingLabel rightToLeft(said);
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    rightToLeft.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Right to left, in a 600 pixel wide label, the line starts beyond 100 pixels from the left,
    // which means it is aligned to the right.
    EXPECT_GT(firstLineStart(rightToLeft), 100);
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the paint event go on to the widget, so the count does not change
        // what is drawn.
        return false;
    }
};

// A selectable label, once drawn, asks for no other drawing: a paint that asked for the next
// one kept the app drawing at full speed for as long as a review or a history was open.
TEST(WrappingLabelTest, ASelectableLabelDrawnOnceIsNotDrawnAgain) {
    // Both directions are tried, so a second paint posted in either one fails the test.
    for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        WrappingLabel label(QStringLiteral("Calendar moves from row 1, column 2 on page 1 to page 2."));
        label.setLayoutDirection(direction);
        label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label.resize(300, 80);
        label.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
        // This first repaint, and the events it leaves behind, are handled before counting starts.
        label.repaint();
        QCoreApplication::processEvents();
        PaintCounter counter;
        label.installEventFilter(&counter);
        label.repaint();
        // repaint() paints at once, so exactly one paint has arrived when it returns.
        ASSERT_EQ(counter.paints, 1);
        // Every event the paint posted is handled: none of them is another paint.
        QCoreApplication::sendPostedEvents();
        // Two rounds of sending and processing are used, so events posted while the first round is
        // handled are handled too.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.paints, 1) << "direction " << int(direction);
        // The filter is removed before counter goes out of scope, ahead of label.
        label.removeEventFilter(&counter);
    }
}

}  // namespace
}  // namespace quorvane::ui
