/*
 * Shows a window-modal sheet that lists the snapshots a host provides, one row each, with buttons
 * to stage a snapshot into the editor or save it as a named layout. Each `changed` from the host
 * runs rebuild. Rebuild builds fresh content through buildMain and snapshotRow, places the focus,
 * and only then discards the old content. Staging passes through stageOverEdits, and checks again
 * that no write is running. Saving opens a name prompt; its accepted name goes through promote to
 * the coroutine runPromote, which reports the outcome in the notice box.
 */
#include "app/views/history/snapshots_sheet.h"

#include "app/core/bidi.h"
#include "app/core/shown_text.h"
#include "app/review/saved_layouts_presentation.h"
#include "app/views/review/replace_edits.h"
#include "app/views/review/saved_layouts_sheet.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/buttons.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/name_prompt.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/screen_fit.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace quorvane {

// The host may be null. The title then leaves out the device name, nothing is connected to
// `changed`, and rebuild shows an empty content area.
SnapshotsSheet::SnapshotsSheet(SnapshotsHost* host, DateTexts dates, QWidget* parent)
    : QDialog(parent), host_(host), dates_(std::move(dates)) {
    setObjectName(QStringLiteral("snapshotsSheet"));
    ui::setWindowTitle(this, QStringLiteral("Snapshots"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(620, 360);

    auto* column = ui::column(this, {}, {.spacing = 12, .margin = 20});

    auto* titleLabel =
        new ui::SymbolLabel(QStringLiteral("clock.arrow.circlepath"),
                            QStringLiteral("Snapshots for ") + (host_ ? isolated(host_->deviceName()) : QString()),
                            ui::weighted(ui::title3Font(), QFont::DemiBold), std::nullopt, this);
    title_ = titleLabel->label();
    title_->setObjectName(QStringLiteral("title"));
    column->addWidget(titleLabel, 0, Qt::AlignLeft);

    // Hidden until setNotice is given a text.
    noticeBox_ = new ui::TintedBox(ui::orange(), 0.12, this);
    noticeBox_->content()->setContentsMargins(8, 8, 8, 8);
    noticeLabel_ = ui::wrappingLabel(QString(), ui::calloutFont(), std::nullopt, true, noticeBox_);
    noticeLabel_->setObjectName(QStringLiteral("notice"));
    // Said as it comes; read again with the sheet when the name prompt closes, it was heard twice.
    ui::markAnnounced(noticeLabel_);
    noticeLabel_->setWordWrap(true);
    noticeBox_->content()->addWidget(noticeLabel_);
    noticeBox_->setVisible(false);
    column->addWidget(noticeBox_);

    main_ = new QWidget(this);
    main_->setObjectName(QStringLiteral("mainArea"));
    mainLayout_ = ui::column(main_, {}, {.margin = 0});
    column->addWidget(main_, 1);

    auto* footnote = ui::wrappingLabel(
        QStringLiteral("Ultimate rollback lives on the device: Settings \u2192 General \u2192 Transfer or Reset iPhone "
                       "\u2192 Reset \u2192 Reset Home Screen Layout. The store keeps the newest snapshots only; a "
                       "snapshot saved as a layout is kept for good."),
        ui::captionFont(), ui::secondary(palette()), false, this);
    footnote->setWordWrap(true);
    column->addWidget(footnote);

    savedLayouts_ = ui::plainButton(QStringLiteral("Saved Layouts\u2026"), this);
    ui::setPlainToolTip(savedLayouts_, QStringLiteral("Open the library of named layouts"));
    auto* close = ui::plainButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    column->addLayout(ui::row({savedLayouts_, ui::stretch(), close}));

    connect(close, &QPushButton::clicked, this, &SnapshotsSheet::reject);
    connect(savedLayouts_, &QPushButton::clicked, this, [this] {
        // This sheet closes first, then the library opens.
        QPointer<SnapshotsHost> host = host_;
        reject();
        if (host) host->showSavedLayouts();
    });
    // Every change from the host rebuilds the list; the direct call gives the first contents.
    if (host_) connect(host_, &SnapshotsHost::changed, this, &SnapshotsSheet::rebuild);
    rebuild();
}

// An open name prompt is closed first. Its `finished` clears `promoting_` before the sheet closes,
// and the host is told the snapshots sheet has closed.
void SnapshotsSheet::reject() {
    if (prompt_) prompt_->close();
    if (host_) host_->closeSnapshots();
    QDialog::reject();
}

// Rebuild unparents the old content at once, so only the current rows are found here.
QList<QWidget*> SnapshotsSheet::rows() const { return main_->findChildren<QWidget*>(QStringLiteral("snapshotRow")); }

// With no notice, the label is emptied and the box is hidden. With a notice, the box is shown and
// the text is announced.
void SnapshotsSheet::setNotice(std::optional<QString> notice) {
    notice_ = std::move(notice);
    ui::setText(noticeLabel_, notice_.value_or(QString()));
    noticeBox_->setVisible(notice_.has_value());
    if (notice_) ui::announce(noticeLabel_, *notice_);
}

void SnapshotsSheet::rebuild() {
    // The focus is placed anew when it was in the rows rebuilt, nowhere yet, still where it
    // was placed, or anywhere before the list first came.
    QWidget* focus = focusWidget();
    // `placedOnARow_` is false while focus has only gone to Close. Example: an empty store puts
    // the focus on Close. When snapshots then arrive, the focus moves to the first row's Stage,
    // even if the person has since tabbed to Saved Layouts.
    const bool placeFocus = !focus || main_->isAncestorOf(focus) || focus == placedFocus_ || !placedOnARow_;
    // Taken before buildMain adds the new content, so the list holds only what is to be discarded.
    const auto old = main_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    buildMain();
    // Shown now, not on the layout's later pass: the window system may activate the sheet
    // before that, and would then put the focus on the first button it finds shown.
    content_->show();
    if (placeFocus) placeFocusOnFirst();
    // The old rows go only now: hiding the focused one first would pass the focus on, a stop
    // a screen reader hears on the way.
    for (QWidget* w : old) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
}

void SnapshotsSheet::placeFocusOnFirst() {
    // On what a person comes here for: staging the newest snapshot, else the first thing
    // its row offers, else Close.
    QWidget* first = nullptr;
    // Only the first button found for each name is checked. If the first row is damaged, both of
    // its buttons are disabled and the focus goes to Close; later rows are not tried.
    for (auto* name : {"stage", "saveAsLayout"}) {
        const auto buttons = content_->findChildren<QPushButton*>(QString::fromLatin1(name));
        if (!buttons.isEmpty() && buttons.front()->isEnabled()) {
            first = buttons.front();
            break;
        }
    }
    if (!first) first = findChild<QPushButton*>(QStringLiteral("closeButton"));
    if (first) first->setFocus(Qt::OtherFocusReason);
    // Remembered so the next rebuild can tell whether the focus is still where it was put.
    placedFocus_ = first;
    placedOnARow_ = first && main_->isAncestorOf(first);
}

void SnapshotsSheet::buildMain() {
    // A content widget is added even with no host, so `content_` is always valid for rebuild to
    // show.
    auto* content = new QWidget(main_);
    content_ = content;
    auto* column = ui::column(content, {}, {.margin = 0});
    mainLayout_->addWidget(content);
    if (!host_) return;

    const auto snapshots = host_->snapshots();
    // The error replaces the list only when nothing was read. A partial listing that has an error
    // still shows its rows.
    if (const auto error = host_->snapshotsError(); error && snapshots.empty()) {
        // A listing that failed is not an empty store: say so, and where the files are.
        auto* view = ui::compactUnavailableView(
            QStringLiteral("exclamationmark.triangle"), QStringLiteral("Snapshots could not be read"),
            *error + QStringLiteral("\n") + QString::fromStdString(host_->snapshotFolder().string()), content);
        view->setObjectName(QStringLiteral("failed"));
        column->addWidget(view);
        return;
    }
    if (snapshots.empty()) {
        auto* view = ui::compactUnavailableView(QStringLiteral("tray"), QStringLiteral("No snapshots yet"),
                                                QStringLiteral("A snapshot is taken automatically before every write."),
                                                content);
        view->setObjectName(QStringLiteral("empty"));
        column->addWidget(view);
        return;
    }

    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("list"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    // Not a Tab stop of its own, which would be heard unnamed: Tab goes through the rows'
    // buttons, and the list scrolls to the one reached.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new QWidget(scroll);
    auto* rowsLayout = ui::column(list, {}, {.margins = QMargins(8, 4, 8, 4)});
    // Read once per build. The Stage click checks again, because a write may have started since.
    const bool stageEnabled = !host_->writeInFlight();
    for (const auto& snapshot : snapshots) rowsLayout->addWidget(snapshotRow(snapshot, stageEnabled, list));
    rowsLayout->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// Builds one row: the date, then an optional label and the file name, then a damage line when the
// file is damaged, with Save and Stage buttons on the right.
QWidget* SnapshotsSheet::snapshotRow(const tessellon::Snapshot& snapshot, bool stageEnabled, QWidget* list) {
    auto* row = new QWidget(list);
    row->setObjectName(QStringLiteral("snapshotRow"));
    auto* date =
        ui::wrappingLabel(dates_.abbreviatedDateStandardTime(snapshot.date), ui::bodyFont(), std::nullopt, false, row);
    date->setObjectName(QStringLiteral("date"));
    date->setWordWrap(false);
    auto* sub = ui::row({}, {.spacing = 6});
    // The label line is added only when the snapshot has a label.
    if (snapshot.label) {
        auto* label =
            ui::wrappingLabel(shownText(*snapshot.label), ui::captionFont(), ui::secondary(row->palette()), false, row);
        label->setObjectName(QStringLiteral("label"));
        label->setWordWrap(false);
        sub->addWidget(label);
    }
    auto* file = ui::wrappingLabel(QString::fromStdString(snapshot.filename()), ui::monospacedFont(10),
                                   ui::readable(ui::tertiary(row->palette()), row->palette().color(QPalette::Window)),
                                   false, row);
    file->setObjectName(QStringLiteral("fileName"));
    // File names are shown whole, never broken across lines.
    file->setWordWrap(false);
    ui::add(sub, {file, ui::stretch()});
    QLabel* damage = nullptr;
    // Only damaged snapshots get this line; it is added under the details column further down.
    if (snapshot.damage) {
        damage = ui::wrappingLabel(QStringLiteral("Damaged: ") + QString::fromStdString(*snapshot.damage) +
                                       QStringLiteral(". It cannot be staged or saved."),
                                   ui::captionFont(),
                                   ui::readable(ui::orange(), row->palette().color(QPalette::Window)), false, row);
        damage->setObjectName(QStringLiteral("damage"));
        damage->setWordWrap(true);
    }
    auto* save = ui::plainButton(QStringLiteral("Save as Layout\u2026"), row);
    save->setObjectName(QStringLiteral("saveAsLayout"));
    ui::setPlainToolTip(
        save, QStringLiteral("Keep this snapshot as a named layout in the library; named layouts are never swept"));
    auto* stage = ui::plainButton(QStringLiteral("Stage"), row);
    stage->setObjectName(QStringLiteral("stage"));
    // Every row has these buttons: the names say which snapshot.
    const QString when = dates_.abbreviatedDateStandardTime(snapshot.date);
    // Led by the words shown, which voice control says.
    ui::setAccessibleName(save, QStringLiteral("Save as Layout\u2026 snapshot of ") + when);
    ui::setAccessibleName(stage, "Stage snapshot of " + when);
    ui::setPlainToolTip(stage, QStringLiteral("Load this snapshot into the editor; apply it from there to restore"));
    // A stage during a write would be replaced, unseen, by the reload that follows it.
    stage->setEnabled(stageEnabled && !snapshot.damage);
    // A damaged file would only be refused: its row says why instead.
    save->setEnabled(!snapshot.damage);
    auto* details = ui::column({date, sub}, {.spacing = 2});
    if (damage) details->addWidget(damage);
    ui::row(row, {{details, 1}, {save, 0, Qt::AlignVCenter}, {stage, 0, Qt::AlignVCenter}},
            {.margins = QMargins(0, 2, 0, 2)});
    // The snapshot is copied into each handler, so a click still works with it after the loop that
    // built the rows has moved on.
    connect(save, &QPushButton::clicked, this, [this, snapshot] { openPrompt(snapshot); });
    connect(stage, &QPushButton::clicked, this, [this, snapshot, when] {
        // The button was enabled when the row was built; a write may have started since.
        if (!host_ || host_->writeInFlight()) return;
        // The stage handler may run later, after the person confirms replacing unapplied edits, so
        // it checks the host and the write state again when it runs.
        replaceEditsAlert_ = stageOverEdits(this, {.edited = host_->hasUnappliedEdits(),
                                                   .deviceName = host_->deviceName(),
                                                   .staged = QStringLiteral("the snapshot of ") + when,
                                                   .stage = [this, snapshot] {
                                                       if (host_ && !host_->writeInFlight())
                                                           host_->stageSnapshot(snapshot);
                                                   }});
    });
    return row;
}

void SnapshotsSheet::openPrompt(const tessellon::Snapshot& snapshot) {
    // Each prompt starts with an empty name. `promoting_` records the snapshot while the prompt is
    // open, and the prompt's `finished` clears it.
    nameDraft_.clear();
    promoting_ = snapshot;
    const QString message = QStringLiteral("Copies the layout as it was before the write of ") +
                            dates_.abbreviatedDateShortTime(snapshot.date) +
                            QStringLiteral(" into the library under this name. Names are unique per device.");
    auto* prompt = new ui::NamePrompt(
        {.title = QStringLiteral("Save snapshot as layout"),
         .message = message,
         .confirm = QStringLiteral("Save"),
         .name = nameDraft_},
        {.headingWeight = QFont::Bold, .spacing = {.spacing = 10, .margin = 20}, .minimumWidth = 380},
        &SavedLayoutsSheet::refusedName, this);
    prompt->setObjectName(QStringLiteral("saveSnapshotPrompt"));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    // Mirrors the field as the person types, so promote uses the name last typed.
    connect(prompt->nameField(), &QLineEdit::textChanged, this, [this](const QString& text) { nameDraft_ = text; });
    // `finished` (which clears `promoting_`) comes before `accepted`, so the snapshot is held here.
    connect(prompt, &QDialog::accepted, this, [this, snapshot] { promote(snapshot); });
    connect(prompt, &QDialog::finished, this, [this] { promoting_.reset(); });
    prompt_ = prompt;
    ui::keepOnScreen(prompt);
    prompt->open();
}

// Passes the current draft; runPromote takes the snapshot and the name by value, because the
// coroutine outlives this call.
void SnapshotsSheet::promote(const tessellon::Snapshot& snapshot) { runPromote(snapshot, nameDraft_); }

Job SnapshotsSheet::runPromote(tessellon::Snapshot snapshot, QString name) {
    // Guarded pointers, because the sheet or the host may be deleted while the save is awaited.
    QPointer<SnapshotsSheet> self(this);
    QPointer<SnapshotsHost> host = host_;
    if (!host) co_return;
    // Any earlier notice is cleared before a new save begins.
    setNotice(std::nullopt);
    // The device name is read before the await, so a refusal names the device the save was made
    // for.
    const QString deviceName = host->deviceName();
    auto saving = host->saveSnapshotAsLayout(std::move(snapshot), std::move(name));
    auto saved = co_await saving;
    // If the sheet was closed during the save, nothing is shown.
    if (!self) co_return;
    if (saved) {
        setNotice(QStringLiteral("Saved as \"") + isolated(QString::fromStdString(saved.value().name)) +
                  QStringLiteral("\". Find it under Saved Layouts."));
    } else {
        // A failed save shows the presentation's message for the error, with the device name read
        // earlier.
        setNotice(SavedLayoutsPresentation::message(saved.error(), nullptr, deviceName));
    }
}

}  // namespace quorvane
