/*
 * Runs the saved layouts dialog. The constructor builds a title, a hidden notice box, a content
 * area and a footer once; after that the content and footer are torn down and rebuilt whenever the
 * library model or the host reports a change. Each row's actions call back into the sheet. Stage
 * and apply close the dialog and hand the record to the host. Save and rename go through a name
 * prompt whose text lives in nameDraft_, and delete and cross-device apply go through a
 * confirmation that holds the record in a pending field until it is answered. The Job coroutines
 * wait on the library model or the host.
 */
#include "app/views/review/saved_layouts_sheet.h"

#include "app/core/bidi.h"
#include "app/core/logging.h"
#include "app/review/saved_layouts_presentation.h"
#include "app/views/review/replace_edits.h"
#include "app/views/review/saved_layout_row_view.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/name_prompt.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/screen_fit.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/tinted_box.h"
#include "app/views/ui/wrapping_label.h"

#include "tessellon/saved_layouts/saved_layout.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

namespace quorvane {

namespace {

// The value goes through isolated() before the double quotes are added, so only the name sits
// inside the quotes.
QString quoted(const QString& value) { return QLatin1Char('"') + isolated(value) + QLatin1Char('"'); }

// Takes items from the front until takeAt returns null and empties nested layouts recursively.
// Widgets are hidden at once so they disappear now, but deleteLater defers destruction, so a row
// whose own signal led to the rebuild is not destroyed while its handler is still running.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout* inner = item->layout()) clear(inner);
        delete item;
    }
}

}  // namespace

// Different records give different ids because the record's uuid is part of the rename id, while
// every save prompt shares one id.
QString SavedLayoutsSheet::NamePrompt::id() const {
    if (!renaming) return QStringLiteral("save");
    return QStringLiteral("rename-") + QString::fromStdString(renaming->id.uuidString());
}

// The model is parented to the sheet, so each sheet owns a fresh library model that is destroyed
// with it.
SavedLayoutsSheet::SavedLayoutsSheet(SavedLayoutsHost* host, Executors& executors, tessellon::SavedLayoutStore store,
                                     DateTexts dates, Revealer reveal, QWidget* parent)
    : QDialog(parent), host_(host), library_(new SavedLayoutsModel(executors, std::move(store), {}, this)),
      dates_(std::move(dates)), reveal_(std::move(reveal)) {
    setObjectName("savedLayoutsSheet");
    setWindowModality(Qt::WindowModal);
    ui::setWindowTitle(this, "Saved layouts");
    setMinimumSize(680, 460);
    resize(740, 560);

    auto* column = ui::column(this, {}, {.spacing = 12, .margin = 20});
    auto* title = new ui::SymbolLabel("square.stack.3d.up", "Saved layouts",
                                      ui::weighted(ui::title3Font(), QFont::DemiBold), std::nullopt, this);
    title->setObjectName("title");
    column->addWidget(title);
    column->addWidget(
        ui::wrappingLabel("A saved layout is an exact capture of a home screen, kept until you delete it. It "
                          "belongs to the device it was captured on; names only need to be unique on that device.",
                          ui::calloutFont(), ui::secondary(palette()), false, this));

    // Stays hidden until the model reports a notice; the label is captured by the noticeChanged
    // handler below rather than kept as a member.
    auto* notice = new ui::TintedBox(ui::orange(), 0.12, this);
    notice->setObjectName("notice");
    auto* noticeText = ui::wrappingLabel({}, ui::calloutFont(), std::nullopt, true, notice);
    noticeText->setObjectName("noticeText");
    notice->content()->addWidget(noticeText);
    notice->setVisible(false);
    notice_ = notice;
    column->addWidget(notice);

    content_ = new QWidget(this);
    content_->setObjectName("content");
    contentLayout_ = ui::column(content_, {}, {.margin = 0});
    column->addWidget(content_, 1);

    footer_ = new QWidget(this);
    footer_->setObjectName("footer");
    // rebuildFooter reads this layout back with a static_cast to QHBoxLayout, so it must stay a
    // horizontal box.
    ui::row(footer_, {}, {.margin = 0});
    close_ = new QPushButton("Close", this);
    close_->setObjectName("close");
    // Without this, the button could become the dialog's default when it takes focus, and Return
    // would close the sheet.
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    column->addLayout(ui::row({{footer_, 1}, {close_, 0, Qt::AlignVCenter}}));

    // A notice only changes the text and visibility of the box, so it does not trigger a rebuild
    // of the rows.
    connect(library_, &SavedLayoutsModel::noticeChanged, this, [this, noticeText] {
        ui::setText(noticeText, library_->notice().value_or(QString()));
        notice_->setVisible(library_->notice().has_value());
    });
    // Entries, loading and load error each cause a full rebuild; rows are recreated rather than
    // updated in place.
    connect(library_, &SavedLayoutsModel::entriesChanged, this, &SavedLayoutsSheet::rebuildContent);
    connect(library_, &SavedLayoutsModel::loadingChanged, this, &SavedLayoutsSheet::rebuildContent);
    connect(library_, &SavedLayoutsModel::loadErrorChanged, this, &SavedLayoutsSheet::rebuildContent);
    // Host changes can alter whether an editor exists, whether it is busy and whether there are
    // unapplied edits, which the footer and the rows both depend on. A null host leaves the footer
    // on its connect note.
    if (host) {
        connect(host, &SavedLayoutsHost::changed, this, [this] {
            rebuildContent();
            rebuildFooter();
        });
    }
    // Builds the first state before any load has run; opening() starts the load on first show.
    rebuildContent();
    rebuildFooter();
}

void SavedLayoutsSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // opened_ keeps later re-shows from refreshing and logging again.
    if (opened_) return;
    opened_ = true;
    opening();
}

// Waits for the refresh, then logs the entry count and how many records share the connected
// device's udid. Without an editor forDevice stays 0. For example, 5 entries with 2 matching
// records log "opened: 5 record(s), 2 for the connected device".
Job SavedLayoutsSheet::opening() {
    co_await library_->refresh();
    const bool editor = host_ && host_->hasEditor();
    const std::string udid = editor ? host_->udid() : std::string();
    qsizetype forDevice = 0;
    if (editor)
        for (const auto& record : library_->records())
            if (record.source.udid == udid) ++forDevice;
    const QString line = QStringLiteral("opened: %1 record(s), %2 for the connected device")
                             .arg(qsizetype(library_->entries().size()))
                             .arg(forDevice);
    qCInfo(lcLayouts, "%s", qUtf8Printable(line));
}

void SavedLayoutsSheet::done(int result) {
    QDialog::done(result);
    // host_ is a QPointer, so a host that has been deleted is skipped.
    if (host_) host_->closeSavedLayouts();
}

// Checks in this order: loading with nothing yet (progress), load error, list, empty. A reload
// with existing entries keeps showing the list. A load error hides the list even when entries
// exist.
void SavedLayoutsSheet::rebuildContent() {
    clear(contentLayout_);
    const bool editor = host_ && host_->hasEditor();
    if (library_->loading() && library_->entries().empty()) {
        auto* loading = new QWidget(content_);
        loading->setObjectName("loading");
        loading->setMinimumHeight(240);
        auto* bar = new QProgressBar(loading);
        // A 0..0 range gives an indeterminate busy bar.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        auto* label = ui::wrappingLabel("Reading the library\u2026", ui::calloutFont(), std::nullopt, false, loading);
        label->setAlignment(Qt::AlignHCenter);
        ui::column(loading, {ui::stretch(), bar, label, ui::stretch()});
        contentLayout_->addWidget(loading);
        return;
    }
    if (library_->loadError()) {
        // The body is the error text, a blank line, then the store's root path, so the user can
        // see which folder failed.
        auto* view = new ui::ContentUnavailableView("exclamationmark.triangle", "The library could not be read",
                                                    *library_->loadError() + QStringLiteral("\n\n") +
                                                        QString::fromStdString(library_->store().root().string()),
                                                    content_);
        view->setObjectName("loadError");
        view->setMinimumHeight(240);
        contentLayout_->addWidget(view);
        return;
    }
    if (!library_->entries().empty()) {
        auto* scroll = new QScrollArea(content_);
        scroll->setObjectName("list");
        scroll->setMinimumHeight(300);
        scroll->setWidgetResizable(true);
        // Not a Tab stop of its own, which would be heard unnamed: Tab goes through the rows'
        // controls, and the list scrolls to the one reached.
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* rows = new QWidget(scroll);
        auto* list = ui::column(rows, {}, {.spacing = 0, .margins = QMargins(8, 4, 8, 4)});
        // Each entry is classified against the connected udid, which is nullopt when no editor is
        // open; the rows pick their actions from that classification.
        const std::optional<QString> connected =
            editor ? std::optional<QString>(QString::fromStdString(host_->udid())) : std::nullopt;
        const bool busy = editor && host_->busy();
        // One set of callbacks is passed to every row; each lambda captures only the sheet and
        // receives the row's own record.
        SavedLayoutRowActions actions;
        actions.onStage = [this](const tessellon::SavedLayout& layout) { stage(layout); };
        actions.onApply = [this](const tessellon::SavedLayout& layout) { apply(layout); };
        actions.onApplyAnyway = [this](const tessellon::SavedLayout& layout) { confirmCrossDevice(layout); };
        // Rename seeds the draft with the current name, so the prompt opens with it filled in.
        actions.onRename = [this](const tessellon::SavedLayout& layout) {
            nameDraft_ = QString::fromStdString(layout.name);
            showPrompt(NamePrompt{layout});
        };
        actions.onDelete = [this](const tessellon::SavedLayout& layout) { confirmDelete(layout); };
        actions.onReveal = [this](const std::filesystem::path& url) {
            if (reveal_) reveal_(url);
        };
        actions.onRevealRecord = [this](const tessellon::SavedLayout& layout) { revealRecord(layout); };
        for (const auto& entry : library_->entries()) {
            list->addWidget(new SavedLayoutRowView(SavedLayoutsPresentation::classify(entry, connected), busy, dates_,
                                                   actions, rows));
        }
        // The trailing stretch keeps the rows at the top when there are only a few.
        list->addStretch(1);
        scroll->setWidget(rows);
        contentLayout_->addWidget(scroll);
        // The new rows' controls must be chained into the tab order each time the list is rebuilt.
        orderTabs();
        return;
    }
    // The hint depends on whether an editor is open, because saving needs a connected device.
    auto* view = new ui::ContentUnavailableView(
        "tray", "No saved layouts yet",
        editor ? QStringLiteral("Use Save Current Layout below, or promote a snapshot from the Snapshots sheet.")
               : QStringLiteral("Connect to a device and use Save Current Layout, or promote a snapshot from the "
                                "Snapshots sheet."),
        content_);
    view->setObjectName("empty");
    view->setMinimumHeight(240);
    contentLayout_->addWidget(view);
}

void SavedLayoutsSheet::rebuildFooter() {
    auto* row = static_cast<QHBoxLayout*>(footer_->layout());
    clear(row);
    // The old button is only scheduled for deletion, so save_ is reset first. It stays null when
    // there is no editor, which is what saveButton() then returns.
    save_ = nullptr;
    if (host_ && host_->hasEditor()) {
        save_ = new QPushButton("Save Current Layout\u2026", footer_);
        save_->setObjectName("saveCurrent");
        save_->setAutoDefault(false);
        // Disabled while the host is busy.
        save_->setEnabled(!host_->busy());
        ui::setPlainToolTip(save_, QStringLiteral("Capture ") + isolated(host_->deviceName()) +
                                       QStringLiteral(" as it is right now, under a name"));
        connect(save_, &QPushButton::clicked, this, [this] {
            // A new save starts from an empty draft, unlike a rename.
            nameDraft_.clear();
            showPrompt(NamePrompt{});
        });
        row->addWidget(save_);
        if (host_->hasUnappliedEdits()) {
            auto* note =
                ui::wrappingLabel("Unapplied edits are not on the phone and are not captured. Apply them first if "
                                  "you want them in the layout.",
                                  ui::captionFont(), ui::secondary(palette()), false, footer_);
            note->setObjectName("unappliedNote");
            row->addWidget(note, 1);
        }
    } else {
        auto* note = ui::wrappingLabel("Connect to a device to save its layout or apply one.", ui::captionFont(),
                                       ui::secondary(palette()), false, footer_);
        note->setObjectName("connectNote");
        row->addWidget(note, 1);
    }
    row->addStretch(1);
    orderTabs();
}

void SavedLayoutsSheet::stage(const tessellon::SavedLayout& layout) {
    // With no editor, staging does nothing. With unapplied edits it asks first. Otherwise it
    // stages and closes as accepted.
    if (!host_ || !host_->hasEditor()) return;
    if (host_->hasUnappliedEdits()) {
        confirmReplacingEdits(layout);
        return;
    }
    host_->stageSavedLayout(layout);
    done(QDialog::Accepted);
}

void SavedLayoutsSheet::confirmReplacingEdits(const tessellon::SavedLayout& layout) {
    // The stage callback checks the host again because the editor may be gone by the time the
    // alert is answered. The layout is captured by value so the row can be rebuilt meanwhile.
    replaceEditsAlert_ = stageOverEdits(this, {.edited = true,
                                               .deviceName = host_->deviceName(),
                                               .staged = quoted(QString::fromStdString(layout.name)),
                                               .stage = [this, layout] {
                                                   if (!host_ || !host_->hasEditor()) return;
                                                   host_->stageSavedLayout(layout);
                                                   done(QDialog::Accepted);
                                               }});
}

// Chains every widget with Tab focus under content_, in the order findChildren returns them, then
// Save, then Close. follow skips null pointers (no Save button) and widgets without Tab focus.
void SavedLayoutsSheet::orderTabs() {
    QWidget* previous = nullptr;
    auto follow = [&previous](QWidget* w) {
        if (!w || !(w->focusPolicy() & Qt::TabFocus)) return;
        if (previous) setTabOrder(previous, w);
        previous = w;
    };
    for (QWidget* w : content_->findChildren<QWidget*>()) follow(w);
    follow(save_);
    follow(close_);
}

void SavedLayoutsSheet::apply(const tessellon::SavedLayout& layout) {
    if (!host_ || !host_->hasEditor()) return;
    // The window closes before the plan is asked for.
    const QPointer<SavedLayoutsHost> host = host_;
    done(QDialog::Accepted);
    if (host) host->planSavedLayout(layout);
}

QString SavedLayoutsSheet::promptMessage(const NamePrompt& prompt) const {
    // A save prompt names the connected device, or "the device" without an editor. A rename names
    // the record and its device label.
    if (prompt.isSave()) {
        const QString device =
            host_ && host_->hasEditor() ? isolated(host_->deviceName()) : QStringLiteral("the device");
        return QStringLiteral("Reads ") + device +
               QStringLiteral(" as it is right now and keeps the exact layout under this name. Names are unique per "
                              "device.");
    }
    return QStringLiteral("Renaming ") + quoted(QString::fromStdString(prompt.renaming->name)) +
           QStringLiteral(" on ") + SavedLayoutsPresentation::deviceLabel(prompt.renaming->source) +
           QStringLiteral(". The capture itself is unchanged.");
}

std::optional<QString> SavedLayoutsSheet::refusedName(const QString& name) {
    namespace rules = tessellon::saved_layout_rules;
    // Trims and validates with the library's own rules; a refusal always carries the library's
    // invalid-name description. The function is static so showPrompt can pass it as the checker.
    if (rules::isValidName(rules::trimmed(name.toStdString()))) return std::nullopt;
    return QString::fromStdString(tessellon::SavedLayoutError::invalidName().description());
}

void SavedLayoutsSheet::showPrompt(NamePrompt prompt) {
    prompt_ = prompt;
    // A name the library would refuse is refused here, with the typed text kept to mend.
    const auto check = &SavedLayoutsSheet::refusedName;
    auto* dialog = new ui::NamePrompt(
        {.title = prompt.isSave() ? QStringLiteral("Save current layout") : QStringLiteral("Rename saved layout"),
         .message = promptMessage(prompt),
         .confirm = prompt.isSave() ? QStringLiteral("Save") : QStringLiteral("Rename"),
         .name = nameDraft_},
        {}, check, this);
    dialog->setObjectName("namePrompt");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* field = dialog->nameField();
    // The draft follows every keystroke, so it outlives the prompt and is what commit reads.
    connect(field, &QLineEdit::textChanged, this, [this, dialog] { nameDraft_ = dialog->name(); });
    // The prompt is captured by value, so commit receives the prompt that was shown even though
    // prompt_ has already been reset.
    connect(dialog, &QDialog::finished, this, [this, prompt](int result) {
        // Any button dismisses the prompt; only the confirming one commits.
        prompt_.reset();
        if (result == QDialog::Accepted) commit(prompt);
    });
    promptDialog_ = dialog;
    ui::keepOnScreen(dialog);
    // open() makes the prompt modal to the sheet without blocking; the focus goes to the field
    // afterwards.
    dialog->open();
    field->setFocus();
}

void SavedLayoutsSheet::commit(const NamePrompt& prompt) {
    // The name goes to the library as typed: its own rules trim and check it.
    const QString name = nameDraft_;
    if (prompt.isSave()) {
        // A save confirmed after the editor has gone is dropped silently; a rename does not need
        // an editor.
        if (host_ && host_->hasEditor()) saveCurrent(name);
        return;
    }
    renameRecord(*prompt.renaming, name);
}

Job SavedLayoutsSheet::saveCurrent(QString name) {
    // The QPointers let the code after each await notice whether the sheet or the host is gone.
    // The device name is read before the await so a failure message can still name the device.
    const QPointer<SavedLayoutsSheet> self(this);
    const QPointer<SavedLayoutsHost> host = host_;
    const QString deviceName = host->deviceName();
    // Clears any earlier notice so it does not sit beside this save's outcome.
    library_->setNotice(std::nullopt);
    std::optional<QString> failure;
    QString said;
    try {
        const tessellon::SavedLayout saved = co_await host->saveCurrentLayout(name);
        const QString line = QStringLiteral("saved \"") + QString::fromStdString(saved.name) +
                             QStringLiteral("\" for ") + QString::fromStdString(saved.source.udid);
        qCInfo(lcLayouts, "%s", qUtf8Printable(line));
        said = QStringLiteral("Saved as \"") + QString::fromStdString(saved.name) + QStringLiteral("\"");
    } catch (const std::exception&) {
        failure = SavedLayoutsPresentation::message(std::current_exception(), nullptr, deviceName);
    }
    // The save ran to its end even if the window closed meanwhile; only a live window shows it.
    if (!self) co_return;
    if (failure) library_->setNotice(failure);
    // Refreshes whether or not the save failed. self is checked again afterwards because the
    // window can close during the refresh.
    co_await library_->refresh();
    // Said once its row is in the list, which the screen reader would otherwise find silently.
    if (self && !said.isEmpty()) ui::announce(self, said);
}

Job SavedLayoutsSheet::renameRecord(tessellon::SavedLayout layout, QString name) {
    co_await library_->rename(std::move(layout), std::move(name));
}

Job SavedLayoutsSheet::deleteRecord(tessellon::SavedLayout layout) { co_await library_->remove(std::move(layout)); }

void SavedLayoutsSheet::confirmDelete(const tessellon::SavedLayout& layout) {
    // The record is held in pendingDelete_ and taken out when the alert is answered, so a second
    // answer finds nothing and deletes nothing.
    pendingDelete_ = layout;
    const QString informative = quoted(QString::fromStdString(layout.name)) + QStringLiteral(" (") +
                                SavedLayoutsPresentation::deviceLabel(layout.source) +
                                QStringLiteral(") will be removed from the library. The device is not touched. This "
                                               "cannot be undone.");
    const ui::Confirmation question{.question = "Delete saved layout?",
                                    .informative = informative,
                                    .action = "Delete",
                                    .actionName = "delete",
                                    .destructive = true};
    deleteAlert_ = ui::confirm(this, question, [this](bool confirmed) {
        const auto layout = pendingDelete_;
        pendingDelete_.reset();
        if (confirmed && layout) deleteRecord(*layout);
    });
    deleteAlert_->setObjectName("deleteAlert");
}

void SavedLayoutsSheet::confirmCrossDevice(const tessellon::SavedLayout& layout) {
    // Same pattern as delete: a confirmation goes to apply(), which closes the sheet and asks the
    // host for a plan. Without an editor the warning says "this device".
    pendingCrossDeviceApply_ = layout;
    const QString device = host_ && host_->hasEditor() ? host_->deviceName() : QStringLiteral("this device");
    const QString warning = SavedLayoutsPresentation::crossDeviceWarning(
        QString::fromStdString(layout.name), SavedLayoutsPresentation::deviceLabel(layout.source), device);
    const ui::Confirmation question{.question = "Apply a layout from another device?",
                                    .informative = warning,
                                    .action = "Show Plan",
                                    .actionName = "showPlan"};
    crossDeviceAlert_ = ui::confirm(this, question, [this](bool confirmed) {
        const auto layout = pendingCrossDeviceApply_;
        pendingCrossDeviceApply_.reset();
        if (confirmed && layout) apply(*layout);
    });
    crossDeviceAlert_->setObjectName("crossDeviceAlert");
}

void SavedLayoutsSheet::revealRecord(const tessellon::SavedLayout& layout) {
    // The file path is the store root joined with the record's filename.
    if (reveal_) reveal_(library_->store().root() / layout.filename());
}

}  // namespace quorvane
