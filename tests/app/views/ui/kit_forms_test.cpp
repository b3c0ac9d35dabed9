// The kit's grid, form, name prompt and buttons.
#include "app/views/ui/buttons.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/form_layout.h"
#include "app/views/ui/grid_layout.h"
#include "app/views/ui/name_prompt.h"
#include "app_test_support.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane::ui {
namespace {

// Labels are numbered from 0 and parented to owner, which frees them; the returned order is the
// order the grid receives.
std::vector<QWidget*> labels(QWidget& owner, int count) {
    std::vector<QWidget*> cells;
    for (int i = 0; i < count; ++i) cells.push_back(new QLabel(QString::number(i), &owner));
    return cells;
}

TEST(GridLayoutTest, CellsFillRowByRow) {
    struct Case {
        const char* name;
        int columns;
        int cells;
        int rows;
    };
    // 3 cells in 4 columns give 1 row; 7 in 3 give rows of 3, 3 and 1; 0 columns is treated as 1,
    // so 2 cells stack in 2 rows.
    for (const Case& c : {Case{"one short row", 4, 3, 1}, Case{"full rows", 3, 6, 2}, Case{"a row begun", 3, 7, 3},
                          Case{"no columns is one", 0, 2, 2}}) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        const auto cells = labels(owner, c.cells);
        // The layout is installed on no widget, so the unique_ptr owns it.
        std::unique_ptr<QGridLayout> grid(ui::grid(cells, {.columns = c.columns}));
        // Mirrors the clamp to one column, so cell i is looked up at row i / columns, column i %
        // columns; with 3 columns, cell 6 sits at (2, 0).
        const int columns = std::max(c.columns, 1);
        EXPECT_EQ(grid->rowCount(), c.rows);
        for (int i = 0; i < c.cells; ++i) {
            auto* item = grid->itemAtPosition(i / columns, i % columns);
            ASSERT_NE(item, nullptr) << i;
            EXPECT_EQ(item->widget(), cells[std::size_t(i)]);
        }
    }
}

TEST(GridLayoutTest, SpacingColumnWidthsAndAlignment) {
    QWidget owner;
    std::unique_ptr<QGridLayout> grid(
        ui::grid(labels(owner, 2),
                 {.columns = 3, .spacing = 10, .minimumColumnWidth = 76, .alignment = Qt::AlignLeft | Qt::AlignTop}));
    // A single spacing value sets both the horizontal and the vertical gap.
    EXPECT_EQ(grid->horizontalSpacing(), 10);
    EXPECT_EQ(grid->verticalSpacing(), 10);
    EXPECT_EQ(grid->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // Every column is kept wide, those without a cell too.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(grid->columnMinimumWidth(c), 76) << c;

    // Unset: the style's spacing, no least width, no alignment.
    QGridLayout reference;
    // A default QGridLayout gives the style's spacing to compare against when no spacing is set.
    std::unique_ptr<QGridLayout> plain(ui::grid(labels(owner, 1), {.columns = 2}));
    EXPECT_EQ(plain->horizontalSpacing(), reference.horizontalSpacing());
    EXPECT_EQ(plain->columnMinimumWidth(0), 0);
    EXPECT_EQ(plain->alignment(), Qt::Alignment());
}

TEST(FormLayoutTest, NamesItsFieldsOnTheLeftInTheBodyFont) {
    QWidget owner;
    auto* snapshot = new QLabel("before.plist", &owner);
    auto* transport = new QLabel("USB", &owner);
    // Each pair is a name and its field; form makes the name labels itself.
    std::unique_ptr<QFormLayout> form(ui::form({{"Snapshot", snapshot}, {"Transport", transport}}));
    ASSERT_EQ(form->rowCount(), 2);
    EXPECT_EQ(form->labelAlignment(), Qt::AlignLeft);
    const std::vector<std::pair<QString, QWidget*>> expected = {{"Snapshot", snapshot}, {"Transport", transport}};
    for (int r = 0; r < 2; ++r) {
        auto* label = qobject_cast<QLabel*>(form->itemAt(r, QFormLayout::LabelRole)->widget());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), expected[std::size_t(r)].first);
        EXPECT_EQ(label->font(), bodyFont());
        // The labels take the fields' owner as parent, so they are freed with it even though the
        // layout lives in the unique_ptr.
        EXPECT_EQ(label->parentWidget(), &owner);
        EXPECT_EQ(form->itemAt(r, QFormLayout::FieldRole)->widget(), expected[std::size_t(r)].second);
    }
}

// A name the check refuses: the prompt stays, says why under the field and keeps the text.
std::optional<QString> refuseBlank(const QString& name) {
    // Trimmed first, so text of only spaces or tabs counts as blank.
    if (name.trimmed().isEmpty()) return QStringLiteral("A name is needed.");
    return std::nullopt;
}

// Refuses a name the way a library refuses one too long, which only the check can tell.
std::optional<QString> refuseLong(const QString& name) {
    // "Evenings" has 8 characters and is refused with the blank message, so the prompt cannot tell
    // from the text why it was refused.
    if (name.size() > 5) return QStringLiteral("A name is needed.");
    return std::nullopt;
}

TEST(NamePromptTest, ShowsItsWordsAndLook) {
    QWidget window;
    NamePrompt prompt(
        {.title = "Save current layout", .message = "Saved under this name.", .confirm = "Save", .name = "Morning"},
        {.headingWeight = QFont::Bold, .spacing = {.spacing = 10, .margin = 20}, .minimumWidth = 380}, {}, &window);
    EXPECT_EQ(prompt.windowTitle(), "Save current layout");
    // Window-modal: it blocks only the window it belongs to.
    EXPECT_EQ(prompt.windowModality(), Qt::WindowModal);
    auto* heading = prompt.findChild<QLabel*>("promptTitle");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->text(), "Save current layout");
    EXPECT_EQ(heading->font().weight(), QFont::Bold);
    EXPECT_EQ(prompt.message()->text(), "Saved under this name.");
    EXPECT_EQ(prompt.nameField()->text(), "Morning");
    EXPECT_EQ(prompt.nameField()->placeholderText(), "Name");
    EXPECT_EQ(prompt.nameField()->accessibleName(), "Name");
    EXPECT_EQ(prompt.confirmButton()->text(), "Save");
    EXPECT_TRUE(prompt.confirmButton()->isDefault());
    // Cancel is not auto-default, so focusing it does not take over Return from the confirm
    // button.
    EXPECT_FALSE(prompt.cancelButton()->autoDefault());
    EXPECT_EQ(prompt.layout()->spacing(), 10);
    // One margin value is applied to all four sides.
    EXPECT_EQ(prompt.layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    EXPECT_EQ(prompt.minimumWidth(), 380);
    EXPECT_TRUE(prompt.refusal()->isHidden());

    // With an empty look, the heading is DemiBold and there is no least width.
    NamePrompt plain({.title = "Rename", .message = "", .confirm = "Rename", .name = ""}, {}, {}, &window);
    EXPECT_EQ(plain.findChild<QLabel*>("promptTitle")->font().weight(), QFont::DemiBold);
    EXPECT_EQ(plain.minimumWidth(), 0);
}

TEST(NamePromptTest, TheCheckDecidesWhetherTheNameIsTaken) {
    struct Case {
        const char* name;
        NamePrompt::Check check;
        QString typed;
        bool accepted;
    };
    for (const Case& c :
         {Case{"no check takes any name", {}, "  ", true}, Case{"a good name", refuseBlank, "Evening", true},
          Case{"a refused name", refuseLong, "Evenings", false}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        NamePrompt prompt({.title = "Name", .message = "", .confirm = "Save", .name = ""}, {}, c.check, &window);
        prompt.show();
        // Stays empty until finished fires, which tells "still open" apart from a rejection.
        std::optional<int> result;
        QObject::connect(&prompt, &QDialog::finished, [&](int r) { result = r; });
        QTest::keyClicks(prompt.nameField(), c.typed);
        QTest::mouseClick(prompt.confirmButton(), Qt::LeftButton);
        if (c.accepted) {
            EXPECT_EQ(result, QDialog::Accepted);
            EXPECT_TRUE(prompt.refusal()->isHidden());
            continue;
        }
        EXPECT_EQ(result, std::nullopt);
        EXPECT_TRUE(prompt.isVisible());
        EXPECT_FALSE(prompt.refusal()->isHidden());
        EXPECT_EQ(prompt.refusal()->text(), "A name is needed.");
        EXPECT_EQ(prompt.nameField()->text(), c.typed);
        // Mending the name hides the refusal.
        QTest::keyClicks(prompt.nameField(), "x");
        EXPECT_TRUE(prompt.refusal()->isHidden());
    }
}

// Where names are judged, a blank one is refused in the prompt: its button is off, and Return
// in the field does nothing, until a name is typed.
TEST(NamePromptTest, ABlankNameCannotBeConfirmedWhereNamesAreChecked) {
    // Empty, spaces, and tab with space: each trims to nothing.
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\t ")}) {
        SCOPED_TRACE(blank.toStdString());
        QWidget window;
        int checked = 0;
        NamePrompt prompt(
            {.title = "Name", .message = "", .confirm = "Save", .name = ""}, {},
            [&](const QString& name) {
                // Counts calls, showing that a blank name never reaches the check while the button
                // is off.
                ++checked;
                return refuseBlank(name);
            },
            &window);
        prompt.show();
        std::optional<int> result;
        QObject::connect(&prompt, &QDialog::finished, [&](int r) { result = r; });
        EXPECT_FALSE(prompt.confirmButton()->isEnabled());
        QTest::keyClicks(prompt.nameField(), blank);
        EXPECT_FALSE(prompt.confirmButton()->isEnabled());
        QTest::keyClick(prompt.nameField(), Qt::Key_Return);
        EXPECT_EQ(result, std::nullopt);
        EXPECT_EQ(checked, 0);
        EXPECT_TRUE(prompt.refusal()->isHidden());
        QTest::keyClicks(prompt.nameField(), "x");
        // One typed character is enough to enable the button; Return then runs the check and
        // accepts.
        EXPECT_TRUE(prompt.confirmButton()->isEnabled());
        QTest::keyClick(prompt.nameField(), Qt::Key_Return);
        EXPECT_EQ(result, QDialog::Accepted);
    }
}

TEST(NamePromptTest, CancelDismissesWithoutTheCheck) {
    QWidget window;
    int checked = 0;
    NamePrompt prompt(
        {.title = "Name", .message = "", .confirm = "Save", .name = "kept"}, {},
        [&](const QString&) -> std::optional<QString> {
            ++checked;
            return std::nullopt;
        },
        &window);
    prompt.show();
    std::optional<int> result;
    QObject::connect(&prompt, &QDialog::finished, [&](int r) { result = r; });
    QTest::mouseClick(prompt.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(result, QDialog::Rejected);
    // Even with a name present, Cancel closes the prompt without calling the check.
    EXPECT_EQ(checked, 0);
}

TEST(ButtonsTest, EachKindKeepsItsLook) {
    QWidget owner;
    QPushButton* plain = plainButton("Close", &owner);
    EXPECT_EQ(plain->text(), "Close");
    EXPECT_EQ(plain->parentWidget(), &owner);
    EXPECT_FALSE(plain->autoDefault());

    QPushButton* small = smallButton("Stage", "Stage this snapshot", &owner);
    EXPECT_FALSE(small->autoDefault());
    // The small button shrinks to 11 px but keeps the plain button's family.
    EXPECT_EQ(small->font().pixelSize(), 11);
    EXPECT_EQ(plain->font().family(), small->font().family());

    QPushButton* link = linkButton("Set up", "Opens the setup", &owner);
    EXPECT_TRUE(link->isFlat());
    EXPECT_FALSE(link->autoDefault());
    EXPECT_EQ(link->font(), captionFont());
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    // The accent comes from the owner's palette and is set for both roles the flat button may draw
    // its text with.
    EXPECT_EQ(link->palette().color(QPalette::ButtonText), accent(owner.palette()));
    EXPECT_EQ(link->palette().color(QPalette::WindowText), accent(owner.palette()));
}

}  // namespace
}  // namespace quorvane::ui
