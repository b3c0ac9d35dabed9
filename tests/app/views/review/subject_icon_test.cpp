/*
 * Checks SubjectIcon against a fake review editor that stands in for the icon store. An app
 * subject asks the editor for its icon by identifier and shows the "app" symbol until that icon is
 * published. Once published, the image fills the frame. Folder, widget and unknown subjects show
 * fixed symbols and never ask. Each check renders the widget with grab() and compares pixels.
 */
#include "app/views/review/subject_icon.h"

#include "review_fakes.h"
#include "support/layout_builder.h"

#include <QImage>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using quorvane::testing::FakeReviewEditor;
using tessellon::ChangeSubject;

// The widget is painted offscreen by grab(), so the shown tests need no visible window.
QImage render(SubjectIcon& icon) { return icon.grab().toImage(); }

// The box around every pixel that differs from the background in the corner.
QRect drawnBox(const QImage& image) {
    // The corner pixel is taken as the background, so the corner must be left undrawn. An image
    // with no other colour gives an empty box.
    const QRgb background = image.pixel(0, 0);
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(SubjectIconTest, PlaceholderUntilTheStorePublishesTheIcon) {
    FakeReviewEditor editor;
    SubjectIcon icon(&editor, ChangeSubject::app("com.maps", "Maps"), 28);
    icon.show();
    EXPECT_EQ(icon.symbolName(), "app");
    EXPECT_FALSE(icon.showsImage());
    // Asserted rather than expected, so back() is never called on an empty list.
    ASSERT_FALSE(editor.requested.empty());
    EXPECT_EQ(editor.requested.back(), "com.maps");
    const QImage placeholder = render(icon);
    // Near the top centre of a 28-pixel frame, the placeholder is not yet the red image.
    EXPECT_NE(QColor(placeholder.pixel(14, 2)).rgb(), QColor(Qt::red).rgb());

    editor.publishIcon("com.maps", Qt::red);
    EXPECT_TRUE(icon.showsImage());
    EXPECT_EQ(icon.symbolName(), "");
    const QImage drawn = render(icon);
    EXPECT_EQ(QColor(drawn.pixel(14, 14)).rgb(), QColor(Qt::red).rgb());
    // One pixel below the top edge is already red, so the image reaches the frame's edge.
    EXPECT_EQ(QColor(drawn.pixel(14, 1)).rgb(), QColor(Qt::red).rgb());
}

TEST(SubjectIconTest, TheImageFillsEveryFrameAndSymbolsKeepTheirSize) {
    FakeReviewEditor editor;
    editor.publishIcon("com.maps", Qt::blue);
    std::optional<QSize> symbolSize;
    // The frames shrink from 28 to 16; the app image scales with each, and the folder symbol must
    // not.
    for (int frame : {28, 18, 16}) {
        SubjectIcon app(&editor, ChangeSubject::app("com.maps", std::nullopt), frame);
        EXPECT_EQ(app.size(), QSize(frame, frame));
        const QImage image = render(app);
        // Filled edge to edge (apart from the rounded corners).
        EXPECT_EQ(QColor(image.pixel(frame / 2, 0)).rgb(), QColor(Qt::blue).rgb()) << frame;
        EXPECT_EQ(QColor(image.pixel(0, frame / 2)).rgb(), QColor(Qt::blue).rgb()) << frame;

        SubjectIcon folder(&editor, ChangeSubject::folder("Work"), frame);
        EXPECT_EQ(folder.symbolName(), "folder");
        const QRect box = drawnBox(render(folder));
        ASSERT_FALSE(box.isEmpty()) << frame;
        // The first frame's box becomes the reference that every later frame must match.
        if (!symbolSize) symbolSize = box.size();
        EXPECT_EQ(box.size(), *symbolSize) << "frame " << frame;
    }
}

TEST(SubjectIconTest, SymbolsBySubject) {
    FakeReviewEditor editor;
    EXPECT_EQ(SubjectIcon(&editor, ChangeSubject::folder("A"), 28).symbolName(), "folder");
    EXPECT_EQ(SubjectIcon(&editor, ChangeSubject::unknown(), 28).symbolName(), "questionmark.square.dashed");
    EXPECT_EQ(SubjectIcon(&editor, ChangeSubject::widget(tessellon::build::widget("small", "com.w")), 28).symbolName(),
              "square.grid.2x2");
    // Only apps ask the store.
    EXPECT_TRUE(editor.requested.empty());
}

TEST(SubjectIconTest, TheIdentifierAloneChoosesTheIcon) {
    FakeReviewEditor editor;
    editor.publishIcon("com.notes", Qt::green);
    SubjectIcon named(&editor, ChangeSubject::app("com.notes", "Notes"), 18);
    SubjectIcon other(&editor, ChangeSubject::app("com.notes", "My Notes"), 18);
    EXPECT_TRUE(named.showsImage());
    // Two display names with one identifier render identical images.
    EXPECT_EQ(render(named), render(other));
}

}  // namespace
}  // namespace quorvane
