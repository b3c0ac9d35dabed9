/*
 * Builds one row of the saved layouts list from a SavedLayoutRow, choosing its content by the
 * row's kind. A layout for this device gets Stage, Apply… and a record menu. One from another
 * device is dimmed, marked with a status and offers Apply Anyway…. One with no device connected is
 * dimmed, with a status and only the menu. An unreadable record shows its file name, its reason
 * and a reveal button. Each button and menu item calls its callback in actions_ only when that
 * callback is set, passing a captured copy of the record or the file path. Stage and both apply
 * buttons are disabled while the editor is busy.
 */
#include "app/views/review/saved_layout_row_view.h"

#include "app/core/bidi.h"

#include "app/views/ui/plain_text.h"

#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/wrapping_label.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace quorvane {

namespace {

// Fades the whole block to 0.6 opacity; the effect is parented to the widget it dims.
void dim(QWidget* widget) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.6);
    widget->setGraphicsEffect(effect);
}

}  // namespace

// Gives "Captured " followed by the abbreviated date and short time, a comma and a space, then the
// capture's label.
QString SavedLayoutRowView::capturedLine(const tessellon::SavedLayout& layout, const DateTexts& dates) {
    return QStringLiteral("Captured ") + dates.abbreviatedDateShortTime(layout.capturedAt) + QStringLiteral(", ") +
           SavedLayoutsPresentation::captureLabel(layout.capture);
}

SavedLayoutRowView::SavedLayoutRowView(SavedLayoutRow row, bool editorBusy, const DateTexts& dates,
                                       SavedLayoutRowActions actions, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), actions_(std::move(actions)) {
    setObjectName("savedLayoutRow");
    // Starts the row's layout empty for the add functions to fill, with 10 between items and 3
    // above and below.
    auto* line = ui::row(this, {}, {.spacing = 10, .margins = QMargins(0, 3, 0, 3)});

    using Kind = SavedLayoutRow::Kind;
    // Each kind is handled once. The device kinds dereference row_.layout() without a check, so
    // rows of those kinds must carry a layout.
    switch (row_.kind()) {
    case Kind::thisDevice: addThisDevice(line, editorBusy, dates); break;
    case Kind::otherDevice: addOtherDevice(line, editorBusy, dates); break;
    case Kind::noDevice: addNoDevice(line, dates); break;
    case Kind::unavailable: addUnreadable(line); break;
    }
}

void SavedLayoutRowView::addThisDevice(QHBoxLayout* line, bool editorBusy, const DateTexts& dates) {
    // Copied by value, so each lambda below keeps its own record after this call returns.
    const tessellon::SavedLayout record = *row_.layout();
    line->addWidget(details(record, std::nullopt, dates), 1, Qt::AlignTop);
    // Every row has these buttons: the name says whose.
    const QString name = withoutIsolation(QString::fromStdString(record.name));
    // The button takes the name into its accessible name, so a screen reader can tell one row's
    // Stage from another's.
    auto* stage = button("Stage", "stage",
                         "Load this layout into the editor to look at or change it; Apply Changes then takes it "
                         "through the review gate",
                         !editorBusy, [this, record] {
                             if (actions_.onStage) actions_.onStage(record);
                         });
    ui::setAccessibleName(stage, QStringLiteral("Stage layout ") + name);
    line->addWidget(stage, 0, Qt::AlignTop);
    auto* apply = button("Apply\u2026", "apply",
                         "Plan this layout against the device and review the exact changes before anything is "
                         "written",
                         !editorBusy, [this, record] {
                             if (actions_.onApply) actions_.onApply(record);
                         });
    ui::setAccessibleName(apply, QStringLiteral("Apply\u2026 layout ") + name);
    line->addWidget(apply, 0, Qt::AlignTop);
    line->addWidget(menu(record), 0, Qt::AlignTop);
}

void SavedLayoutRowView::addOtherDevice(QHBoxLayout* line, bool editorBusy, const DateTexts& dates) {
    const tessellon::SavedLayout record = *row_.layout();
    // Passing the device label makes details add a device line and drop the faint colour, since
    // the block is dimmed.
    auto* block = details(record, row_.deviceLabel(), dates);
    dim(block);
    line->addWidget(block, 1, Qt::AlignTop);
    auto* status = ui::wrappingLabel("Another device", ui::captionFont(), ui::secondary(palette()), false, this);
    status->setObjectName("status");
    // The status stays on one line; the longer explanation lives in its tooltip.
    status->setWordWrap(false);
    ui::setPlainToolTip(status, QStringLiteral("Captured on ") + row_.deviceLabel() +
                                    QStringLiteral(". It can be applied here, with a warning: apps not "
                                                   "installed on this device will be dropped."));
    line->addWidget(status, 0, Qt::AlignTop);
    line->addWidget(button("Apply Anyway\u2026", "applyAnyway",
                           "Plan this other device's layout against the connected device, after a warning", !editorBusy,
                           [this, record] {
                               if (actions_.onApplyAnyway) actions_.onApplyAnyway(record);
                           }),
                    0, Qt::AlignTop);
    line->addWidget(menu(record), 0, Qt::AlignTop);
}

void SavedLayoutRowView::addNoDevice(QHBoxLayout* line, const DateTexts& dates) {
    // Dereferenced without a check: rows of this kind must carry a layout too.
    const auto* layout = row_.layout();
    auto* block = details(*layout, row_.deviceLabel(), dates);
    dim(block);
    line->addWidget(block, 1, Qt::AlignTop);
    auto* status = ui::wrappingLabel("Connect to apply", ui::captionFont(), ui::secondary(palette()), false, this);
    status->setObjectName("status");
    status->setWordWrap(false);
    line->addWidget(status, 0, Qt::AlignTop);
    line->addWidget(menu(*layout), 0, Qt::AlignTop);
}

void SavedLayoutRowView::addUnreadable(QHBoxLayout* line) {
    line->addWidget(new ui::SymbolView("exclamationmark.triangle.fill", 15, ui::orange(), this), 0, Qt::AlignTop);
    auto* block = new QWidget(this);
    auto* column = ui::column(block, {}, {.spacing = 2, .margin = 0});
    column->addWidget(ui::wrappingLabel("Unreadable record", ui::weighted(ui::bodyFont(), QFont::Medium), std::nullopt,
                                        false, block));
    // Only the file's name is shown here; the full path is kept for the reveal button.
    auto* file = ui::wrappingLabel(QString::fromStdString(row_.url().filename().string()), ui::monospacedFont(10),
                                   ui::secondary(palette()), false, block);
    file->setObjectName("fileName");
    column->addWidget(file);
    auto* reason = ui::wrappingLabel(row_.reason(), ui::captionFont(), ui::secondary(palette()), true, block);
    reason->setObjectName("reason");
    column->addWidget(reason);
    line->addWidget(block, 1, Qt::AlignTop);
    // Copied so the lambda owns its path after this call.
    const std::filesystem::path url = row_.url();
    // Enabled whatever the editor is doing, because revealing a file leaves the editor alone.
    line->addWidget(button("Show in File Manager", "reveal",
                           "There is no repair; the file and its reason are the recovery path", true,
                           [this, url] {
                               if (actions_.onReveal) actions_.onReveal(url);
                           }),
                    0, Qt::AlignTop);
}

QPushButton* SavedLayoutRowView::button(const QString& title, const QString& objectName, const QString& help,
                                        bool enabled, std::function<void()> action) {
    auto* b = new QPushButton(this);
    ui::setText(b, title);
    b->setObjectName(objectName);
    // With auto-default off, focusing the button does not make it the dialog's default, so Return
    // keeps its meaning in the sheet.
    b->setAutoDefault(false);
    b->setEnabled(enabled);
    ui::setPlainToolTip(b, help);
    // The action is moved into the lambda; the connection is bound to this row and ends when the
    // row is deleted.
    connect(b, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return b;
}

QWidget* SavedLayoutRowView::details(const tessellon::SavedLayout& layout, const std::optional<QString>& deviceLabel,
                                     const DateTexts& dates) {
    auto* block = new QWidget(this);
    block->setObjectName("details");
    auto* column = ui::column(block, {}, {.spacing = 2, .margin = 0});
    auto* name = ui::wrappingLabel(QString::fromStdString(layout.name), ui::weighted(ui::bodyFont(), QFont::Medium),
                                   std::nullopt, false, block);
    name->setObjectName("name");
    column->addWidget(name);
    // Details with a device line are dimmed as a whole: their lines take the full text colour,
    // which reads at 4.5:1 through the dimming, where the fainter styles would not.
    const bool dimmed = deviceLabel.has_value();
    if (deviceLabel) {
        auto* device = ui::wrappingLabel(*deviceLabel, ui::captionFont(), std::nullopt, false, block);
        device->setObjectName("deviceLabel");
        column->addWidget(device);
    }
    // Undimmed details use the tertiary colour passed through ui::readable against the window
    // colour. Dimmed ones use nullopt, so the label keeps its default colour.
    const std::optional<QColor> faint =
        dimmed ? std::nullopt
               : std::optional<QColor>(ui::readable(ui::tertiary(palette()), palette().color(QPalette::Window)));
    auto* captured = ui::wrappingLabel(capturedLine(layout, dates), ui::captionFont(), faint, false, block);
    captured->setObjectName("captured");
    column->addWidget(captured);
    return block;
}

QToolButton* SavedLayoutRowView::menu(const tessellon::SavedLayout& layout) {
    auto* button = new QToolButton(this);
    button->setObjectName("recordMenu");
    button->setAutoRaise(true);
    button->setFixedWidth(28);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setProperty("symbol", QStringLiteral("ellipsis.circle"));
    button->setIcon(QIcon::fromTheme("view-more-symbolic"));
    // When the theme has no such icon, an ellipsis character is shown as text instead.
    if (button->icon().isNull()) ui::setText(button, QStringLiteral("\u2026"));
    ui::setPlainToolTip(button, "Rename or delete this layout");
    ui::setAccessibleName(button, QStringLiteral("Rename or delete layout ") +
                                      withoutIsolation(QString::fromStdString(layout.name)));
    auto* items = new QMenu(button);
    // A copy the menu's lambdas capture, so each action keeps its own record.
    const tessellon::SavedLayout record = layout;
    items
        ->addAction("Rename\u2026", this,
                    [this, record] {
                        if (actions_.onRename) actions_.onRename(record);
                    })
        ->setObjectName("rename");
    items
        ->addAction("Delete\u2026", this,
                    [this, record] {
                        if (actions_.onDelete) actions_.onDelete(record);
                    })
        ->setObjectName("delete");
    // The separator sets the reveal command apart from rename and delete.
    items->addSeparator();
    items
        ->addAction("Show in File Manager", this,
                    [this, record] {
                        if (actions_.onRevealRecord) actions_.onRevealRecord(record);
                    })
        ->setObjectName("revealRecord");
    // Opened, it starts on its first command, which a screen reader then speaks; with none
    // chosen the menu would open unheard. The Down key the menu answers itself.
    QObject::connect(items, &QMenu::aboutToShow, items, [items] {
        // A zero-delay timer runs after the menu has appeared. A menu that is already closed, or
        // that already has an active item, is left alone; otherwise a synthesized Down key selects
        // the first command.
        QTimer::singleShot(0, items, [items] {
            if (!items->isVisible() || items->activeAction()) return;
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(items, &down);
        });
    });
    button->setMenu(items);
    return button;
}

}  // namespace quorvane
