#include "app/views/history/write_history_sheet.h"

#include "app/core/bidi.h"
#include "app/core/logging.h"
#include "app/core/shown_text.h"
#include "app/history/write_history_presentation.h"
#include "app/views/history/write_history_row.h"
#include "app/views/review/replace_edits.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/symbol_view.h"
#include "app/views/ui/wrapping_label.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace quorvane {

namespace {

Task<CurrentLayout> readThrough(QPointer<WriteHistoryHost> host, std::string udid) {
    if (!host) co_return CurrentLayout::notConnected();
    auto read = host->currentLayout(std::move(udid));
    CurrentLayout answer = co_await read;
    co_return answer;
}

}  // namespace

WriteHistorySheet::WriteHistorySheet(WriteHistoryHost* host, Executors& executors,
                                     std::shared_ptr<const tessellon::SnapshotStore> store, DateTexts dates,
                                     QWidget* parent)
    : QDialog(parent), host_(host), history_(new WriteHistoryModel(executors, std::move(store), this)),
      dates_(std::move(dates)) {
    setObjectName(QStringLiteral("writeHistorySheet"));
    ui::setWindowTitle(this, QStringLiteral("Write History"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(720, 520);
    resize(780, 600);
    history_->setRevealer([host = host_](const std::filesystem::path& file) {
        if (host) host->reveal(file);
    });

    auto* column = ui::column(this, {}, {.spacing = 12, .margin = 20});

    column->addLayout(buildHeader());

    auto* intro = ui::wrappingLabel(
        QStringLiteral("Every write is preceded by a snapshot, whether Quorvane or an agent made it. Each entry is one "
                       "write: who took the snapshot, when, and what the layout had become by the next one."),
        ui::calloutFont(), ui::secondary(palette()), false, this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    intro_ = intro;
    // The sheet is described by its introduction and its footer, not by every row's texts: the
    // rows are a list read one by one.
    ui::markPartOf(intro_, this);

    main_ = new QWidget(this);
    main_->setObjectName(QStringLiteral("mainArea"));
    mainLayout_ = ui::column(main_, {}, {.margin = 0});
    column->addWidget(main_, 1);

    // "47 seconds ago" stays true while the sheet is open.
    relativeDates_ = new QTimer(this);
    relativeDates_->setInterval(std::chrono::seconds(10));
    connect(relativeDates_, &QTimer::timeout, this, [this] {
        for (auto* row : rows()) row->refreshRelativeDate(dates_);
    });
    relativeDates_->start();

    column->addLayout(buildFooter());

    followModelAndHost();
    refreshHeader();
    refreshMain();
    refreshFooter();
}

QHBoxLayout* WriteHistorySheet::buildHeader() {
    auto* titleLabel = new ui::SymbolLabel(QStringLiteral("clock.badge.checkmark"), QString(),
                                           ui::weighted(ui::title3Font(), QFont::DemiBold), std::nullopt, this);
    title_ = titleLabel->label();
    title_->setObjectName(QStringLiteral("title"));
    pickerBox_ = new QWidget(this);
    auto* pickerLabel = new QLabel(QStringLiteral("Device"), pickerBox_);
    picker_ = new QComboBox(pickerBox_);
    picker_->setObjectName(QStringLiteral("devicePicker"));
    picker_->setMaximumWidth(260);
    // Named by its label, not by the device it shows, which is its value.
    pickerLabel->setBuddy(picker_);
    ui::sayChoiceChanges(picker_);
    ui::row(pickerBox_, {pickerLabel, picker_}, {.margin = 0});
    pickerBox_->setMaximumWidth(320);
    auto* header = ui::row({{titleLabel, 0, Qt::AlignBaseline}, ui::stretch(), {pickerBox_, 0, Qt::AlignBaseline}});
    // Only the user's choice reloads; filling the list from the model does not.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString udid = picker_->itemData(index).toString();
        runPick(udid.toStdString());
    });
    return header;
}

QHBoxLayout* WriteHistorySheet::buildFooter() {
    hint_ = ui::wrappingLabel(QString(), ui::captionFont(), ui::secondary(palette()), false, this);
    hint_->setObjectName(QStringLiteral("footerHint"));
    hint_->setWordWrap(true);
    ui::markPartOf(hint_, this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close_ = close;
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &WriteHistorySheet::reject);
    return ui::row({{hint_, 1, Qt::AlignVCenter}, {close, 0, Qt::AlignVCenter}});
}

void WriteHistorySheet::followModelAndHost() {
    for (auto signal : {&WriteHistoryModel::entriesChanged, &WriteHistoryModel::entriesUDIDChanged,
                        &WriteHistoryModel::loadingChanged, &WriteHistoryModel::loadErrorChanged,
                        &WriteHistoryModel::currentChanged}) {
        connect(history_, signal, this, &WriteHistorySheet::refreshMain);
    }
    auto all = [this] {
        refreshHeader();
        refreshMain();
        refreshFooter();
    };
    connect(history_, &WriteHistoryModel::selectedUDIDChanged, this, all);
    connect(history_, &WriteHistoryModel::deviceIdentifiersChanged, this, all);
    if (host_) connect(host_, &WriteHistoryHost::changed, this, all);
}

QString WriteHistorySheet::name(const std::string& udid) const {
    if (host_) {
        if (auto own = host_->lockdownName(udid)) return *own;
        if (host_->editorUDID() == udid) return host_->editorDeviceName();
    }
    // Not attached: the name its records give it, as every other front end names it.
    if (const auto recorded = history_->recordedName(udid)) return shownText(*recorded);
    return QString::fromStdString(udid);
}

QString WriteHistorySheet::selectedName() const {
    const auto& selected = history_->selectedUDID();
    return selected ? name(*selected) : QStringLiteral("your devices");
}

QString WriteHistorySheet::shownName() const {
    return history_->selectedUDID() ? isolated(selectedName()) : selectedName();
}

ReviewEditor* WriteHistorySheet::editorForShownDevice() const {
    if (!stageOffered()) return nullptr;
    return host_->reviewEditor();
}

bool WriteHistorySheet::stageOffered() const {
    if (!host_) return false;
    const auto editor = host_->editorUDID();
    // The rows must be the editor's device's own, not a list still shown from the device
    // picked before.
    return editor && history_->selectedUDID() == editor && history_->entriesUDID() == editor;
}

void WriteHistorySheet::stage(const tessellon::Snapshot& snapshot) {
    if (!stageOffered() || host_->writeInFlight()) return;
    stageOverEdits(this,
                   {.edited = host_->hasUnappliedEdits(),
                    .deviceName = host_->editorDeviceName(),
                    .staged = QStringLiteral("the snapshot of ") + dates_.abbreviatedDateStandardTime(snapshot.date),
                    .stage = [this, snapshot] {
                        if (!stageOffered() || host_->writeInFlight()) return;
                        host_->stageSnapshot(snapshot);
                        reject();
                    }});
}

void WriteHistorySheet::reject() {
    if (host_) host_->closeWriteHistory();
    QDialog::reject();
}

void WriteHistorySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (started_) return;
    started_ = true;
    runOpening();
}

Job WriteHistorySheet::runOpening() {
    QPointer<WriteHistorySheet> self(this);
    std::optional<std::string> preferring = host_ ? host_->editorUDID() : std::nullopt;
    WriteHistoryModel::Reader reader = [host = host_](std::string udid) { return readThrough(host, std::move(udid)); };
    auto opening = history_->open(std::move(preferring), std::move(reader));
    co_await opening;
    if (!self) co_return;
    opened_ = true;
    refreshMain();
    const auto& entries = history_->entries();
    const auto byAgents = std::count_if(entries.begin(), entries.end(),
                                        [](const tessellon::WriteHistoryEntry& e) { return e.provenance.isAgent(); });
    const QString line =
        QStringLiteral("opened: %1 device folder(s), showing %2: %3 write(s), %4 by agents; newest measured against ")
            .arg(static_cast<qlonglong>(history_->deviceIdentifiers().size()))
            .arg(history_->selectedUDID() ? QString::fromStdString(*history_->selectedUDID()) : QStringLiteral("none"))
            .arg(static_cast<qlonglong>(entries.size()))
            .arg(static_cast<qlonglong>(byAgents)) +
        WriteHistoryPresentation::describe(history_->current());
    qCInfo(lcHistory, "%s", qUtf8Printable(line));
}

Job WriteHistorySheet::runPick(std::string udid) {
    history_->setSelectedUDID(std::move(udid));
    auto reloading = history_->reload();
    co_await reloading;
}

void WriteHistorySheet::refreshHeader() {
    const QString title = QStringLiteral("What changed on ") + shownName();
    if (title_->text() != title) ui::setText(title_, title);
    const auto& ids = history_->deviceIdentifiers();
    pickerBox_->setVisible(ids.size() >= 2);
    // Filled again only when its devices or their names changed: a list refilled is heard. A
    // choice is compared as it is shown.
    bool same = picker_->count() == static_cast<int>(ids.size());
    for (int i = 0; same && i < picker_->count(); ++i) {
        const auto& id = ids[static_cast<std::size_t>(i)];
        same = picker_->itemData(i).toString() == QString::fromStdString(id) &&
               picker_->itemText(i) == quorvane::shownName(name(id));
    }
    const auto& selected = history_->selectedUDID();
    const auto fill = [&] {
        if (!same) {
            picker_->clear();
            for (const auto& id : ids) ui::addItem(picker_, name(id), QString::fromStdString(id));
        }
        const int index = selected ? picker_->findData(QString::fromStdString(*selected)) : -1;
        if (picker_->currentIndex() != index) picker_->setCurrentIndex(index);
    };
    // Hidden, with one device, it is read by nobody: told, its filling is more a screen reader
    // goes through before the list.
    if (pickerBox_->isHidden()) ui::unheard(fill);
    else fill();
}

void WriteHistorySheet::refreshFooter() {
    const auto editor = host_ ? host_->editorUDID() : std::nullopt;
    const auto& selected = history_->selectedUDID();
    if (editor && selected == editor) {
        ui::setText(hint_, QStringLiteral("Stage loads a snapshot into the editor; applying it goes through the same "
                                          "review gate as any edit."));
    } else if (editor && selected) {
        // Connected to another device: the one to connect to is the one shown.
        ui::setText(
            hint_, QStringLiteral("To roll back ") + isolated(selectedName()) +
                       QStringLiteral(", connect to it: staging a snapshot goes through Apply Changes like any edit."));
    } else if (editor) {
        ui::setText(hint_,
                    QStringLiteral("Writes to ") + isolated(name(*editor)) +
                        QStringLiteral(" will be listed here; staging a snapshot goes through Apply Changes like any "
                                       "edit."));
    } else {
        ui::setText(hint_, QStringLiteral("To roll back, connect to the device: staging a snapshot goes through Apply "
                                          "Changes like any edit."));
    }
    ui::setAccessibleDescription(this, intro_->text() + QLatin1Char('\n') + hint_->text());
}

void WriteHistorySheet::setRelativeDateInterval(std::chrono::milliseconds interval) {
    relativeDates_->setInterval(interval);
}

QList<WriteHistoryRow*> WriteHistorySheet::rows() const { return list_ ? list_->rows() : QList<WriteHistoryRow*>(); }

void WriteHistorySheet::refreshMain() {
    // Where the focus is in the list, to be put back on the same place if what held it goes.
    const HeldFocus held = heldFocus();
    // What goes leaves once the focus is on what stays: a row's button may be what started this.
    QList<QWidget*> retired;
    // Until the opening has read the records, there is nothing to say of them: a notice shown
    // meanwhile would be wrong, and one more view made and thrown away.
    if (history_->entries().empty() && (history_->loading() || (!opened_ && !history_->loadError()))) {
        if (contentKind_ != QStringLiteral("reading"))
            showContent(buildReading(main_), QStringLiteral("reading"), retired);
    } else if (const auto why = notice()) {
        if (contentKind_ != QStringLiteral("notice") || noticeShown_ != why) {
            showContent(buildUnavailable(*why, main_), QStringLiteral("notice"), retired);
            noticeShown_ = why;
        }
    } else {
        // Another device's list is another list, which starts at its top.
        if (contentKind_ != QStringLiteral("list") || listUDID_ != history_->entriesUDID()) {
            showContent(buildList(main_), QStringLiteral("list"), retired);
            listUDID_ = history_->entriesUDID();
        }
        refreshRows(retired);
        refreshPrunedNote();
    }
    if (contentKind_ != QStringLiteral("list")) {
        scroll_ = nullptr;
        list_ = nullptr;
        rowsLayout_ = nullptr;
        prunedNote_ = nullptr;
        listUDID_.reset();
    }
    if (contentKind_ != QStringLiteral("notice")) noticeShown_.reset();
    refreshFooter();
    const auto shown = rows();
    // The result replaces "Checking…" in place. Until the entries measured against the phone
    // come, the read is not over.
    const auto& entries = history_->entries();
    const bool comparing = history_->current() && history_->current()->isFresh() && !entries.empty() &&
                           entries.front().outcome.kind() == tessellon::WriteHistoryEntry::Outcome::Kind::notRecorded;
    const bool checking = comparing || (!shown.isEmpty() && shown.front()->outcomeLabel() &&
                                        shown.front()->outcomeLabel()->text().startsWith(QStringLiteral("Checking: ")));
    placeFocus(held, shown, checking);
    if (!shown.isEmpty()) listShown_ = true;
    for (QWidget* gone : retired) {
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    // The newest row, with the focus, is told renamed and read again with the result by a screen
    // reader; from anywhere else the result is said.
    if (std::exchange(checking_, checking) && !checking && !shown.isEmpty() && focusWidget() != shown.front())
        ui::announce(this, resultText(*shown.front()));
}

void WriteHistorySheet::showContent(QWidget* content, QString kind, QList<QWidget*>& retired) {
    if (content_) retired << content_;
    content_ = content;
    contentKind_ = std::move(kind);
    mainLayout_->addWidget(content_, 1);
    // Shown now, not on the layout's later call: a sheet activated meanwhile gives the focus
    // only to what is shown.
    content_->show();
}

WriteHistoryRow::Inputs WriteHistorySheet::rowInputs(const tessellon::WriteHistoryEntry& entry) {
    WriteHistoryRow::Inputs inputs;
    inputs.entry = entry;
    inputs.deviceName = selectedName();
    inputs.current = history_->current();
    inputs.editor = editorForShownDevice();
    inputs.stageEnabled = host_ && !host_->writeInFlight();
    QPointer<WriteHistorySheet> self(this);
    inputs.onStage = [self](const tessellon::Snapshot& s) {
        if (self) self->stage(s);
    };
    inputs.onReveal = [self](const tessellon::Snapshot& s) {
        if (self) self->history_->reveal(s);
    };
    return inputs;
}

void WriteHistorySheet::refreshRows(QList<QWidget*>& retired) {
    const QString listName = QStringLiteral("Writes to ") + selectedName();
    if (list_->accessibleName() != listName) ui::setAccessibleName(list_, listName);
    const auto before = list_->rows();
    std::map<std::string, WriteHistoryRow*> kept;
    for (auto* row : before) kept.emplace(row->key(), row);
    QList<WriteHistoryRow*> shown;
    QList<WriteHistoryRow*> made;
    bool remade = false;
    for (const auto& entry : history_->entries()) {
        auto found = kept.find(entry.snapshot.filename());
        if (found != kept.end()) {
            remade = found->second->setInputs(rowInputs(entry), dates_) || remade;
            shown << found->second;
            kept.erase(found);
        } else {
            made << new WriteHistoryRow(rowInputs(entry), dates_, list_);
            shown << made.back();
        }
    }
    for (const auto& [key, row] : kept) retired << row;
    if (shown == before) {
        // A part made again joins the end of the window's Tab order until put back in its place.
        if (remade) orderTabStops();
        return;
    }
    // Laid out again in the new order, a line between each two.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* line = item->widget(); line && !qobject_cast<WriteHistoryRow*>(line)) {
            line->hide();
            line->deleteLater();
        }
        delete item;
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(list_);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            rowsLayout_->addWidget(line);
            line->show();
        }
        rowsLayout_->addWidget(shown[i]);
        // A row just made appears unheard, as it was made: a screen reader meets it by the focus
        // or by the list, and every part told as it shows is more to go through first.
        if (made.contains(shown[i])) ui::unheard([row = shown[i]] { row->show(); });
        else shown[i]->show();
    }
    rowsLayout_->addStretch(1);
    orderTabStops();
}

void WriteHistorySheet::orderTabStops() {
    // Each control in turn: Qt moves a widget alone, not the controls inside it.
    QWidget* previous = close_;
    for (auto* row : rows()) {
        setTabOrder(previous, row);
        previous = row;
        for (auto* w : row->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus)) continue;
            setTabOrder(previous, w);
            previous = w;
        }
    }
}

void WriteHistorySheet::refreshPrunedNote() {
    const auto retention = history_->store().retention();
    const bool pruned = static_cast<std::int64_t>(history_->entries().size()) >= retention;
    if (!pruned) {
        if (prunedNote_) {
            prunedNote_->hide();
            prunedNote_->deleteLater();
            prunedNote_ = nullptr;
            ui::setAccessibleDescription(list_, QString());
        }
        return;
    }
    if (prunedNote_) return;
    prunedNote_ = ui::wrappingLabel(
        QStringLiteral("Older writes were pruned: the store keeps the newest %1 snapshots per device, so this is the "
                       "recent history, not all of it.")
            .arg(static_cast<qlonglong>(retention)),
        ui::captionFont(), ui::secondary(palette()), false, content_);
    prunedNote_->setObjectName(QStringLiteral("prunedNote"));
    prunedNote_->setWordWrap(true);
    content_->layout()->addWidget(prunedNote_);
    prunedNote_->show();
    // Read with the list, as its description.
    ui::setAccessibleDescription(list_, ui::spokenWords(prunedNote_->text()));
    ui::markPartOf(prunedNote_, list_);
}

WriteHistorySheet::HeldFocus WriteHistorySheet::heldFocus() const {
    HeldFocus held;
    // The sheet's own: before the sheet is active, the focus it will take when it is.
    held.widget = focusWidget();
    const auto shown = rows();
    for (qsizetype i = 0; held.widget && i < shown.size(); ++i) {
        if (shown[i] != held.widget && !shown[i]->isAncestorOf(held.widget)) continue;
        held.row = i;
        held.key = shown[i]->key();
        held.control = held.widget == shown[i] ? -1 : focusStops(shown[i]).indexOf(held.widget);
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(held.widget))
            held.said = a->text(QAccessible::Name);
    }
    return held;
}

void WriteHistorySheet::placeFocus(const HeldFocus& held, const QList<WriteHistoryRow*>& shown, bool checking) {
    if (shown.isEmpty()) return;
    // The focus goes back where it was; said again only when what it reads there changed once
    // the check is over (the newest write's result).
    if (held.row >= 0) {
        // Still in a row that stays: nothing to put back.
        const auto holds = [&held](const WriteHistoryRow* r) {
            return r == held.widget || r->isAncestorOf(held.widget);
        };
        if (focusWidget() == held.widget && !held.widget->isHidden() && std::any_of(shown.begin(), shown.end(), holds))
            return;
        const auto same = std::find_if(shown.begin(), shown.end(),
                                       [&held](const WriteHistoryRow* r) { return r->key() == held.key; });
        WriteHistoryRow* row = same != shown.end() ? *same : shown[std::min(held.row, shown.size() - 1)];
        const auto stops = focusStops(row);
        QWidget* target = held.control >= 0 && held.control < stops.size() ? stops[held.control] : row;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(target);
        if (checking || (a && a->text(QAccessible::Name) == held.said)) {
            ui::unheard([target] { target->setFocus(Qt::OtherFocusReason); });
            return;
        }
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The first list shown takes the focus from where the dialog put it (Close, or the device
    // picker).
    const QWidget* focus = held.widget;
    if (listShown_ || (focus && focus != close_ && focus != picker_ && isAncestorOf(focus))) return;
    shown.front()->setFocus(Qt::OtherFocusReason);
}

QList<QWidget*> WriteHistorySheet::focusStops(const QWidget* row) {
    QList<QWidget*> stops;
    for (auto* w : row->findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->isHidden()) stops << w;
    return stops;
}

QString WriteHistorySheet::resultText(const WriteHistoryRow& row) {
    QStringList parts;
    if (auto* count = row.findChild<QLabel*>(QStringLiteral("countLine"))) parts << count->text();
    if (QLabel* note = row.outcomeLabel()) parts << note->text();
    for (auto* line : row.findChildren<QLabel*>(QStringLiteral("recordedChange"))) parts << line->text();
    for (auto* line : row.changeLines()) parts << line->sentence();
    return parts.join(QLatin1Char('\n'));
}

QWidget* WriteHistorySheet::buildReading(QWidget* parent) {
    auto* reading = new QWidget(parent);
    reading->setObjectName(QStringLiteral("reading"));
    reading->setMinimumHeight(220);
    auto* bar = new QProgressBar(reading);
    bar->setRange(0, 0);
    bar->setMaximumWidth(200);
    auto* text = ui::wrappingLabel(QStringLiteral("Reading snapshots\u2026"), ui::calloutFont(),
                                   ui::secondary(palette()), false, reading);
    text->setAlignment(Qt::AlignHCenter);
    ui::column(reading, {ui::stretch(), {bar, 0, Qt::AlignHCenter}, text, ui::stretch()});
    return reading;
}

std::optional<WriteHistorySheet::Notice> WriteHistorySheet::notice() const {
    if (const auto& error = history_->loadError()) {
        return Notice{QStringLiteral("exclamationmark.triangle"), QStringLiteral("History could not be read"),
                      QString::fromStdString(*error), QStringLiteral("failed")};
    }
    if (!history_->selectedUDID()) {
        return Notice{QStringLiteral("tray"), QStringLiteral("No writes recorded yet"),
                      QStringLiteral("Nothing has been written to any device from this computer. A snapshot is taken "
                                     "before every write, by this app and by agents alike, under ") +
                          QString::fromStdString(history_->store().root().string()) + QStringLiteral("."),
                      QStringLiteral("nothingRecorded")};
    }
    if (history_->entries().empty()) {
        return Notice{QStringLiteral("tray"), QStringLiteral("No writes recorded for ") + shownName(),
                      QStringLiteral("Its snapshot folder is empty. A snapshot is taken before every write, by this "
                                     "app and by agents alike."),
                      QStringLiteral("emptyDevice")};
    }
    return std::nullopt;
}

QWidget* WriteHistorySheet::buildUnavailable(const Notice& notice, QWidget* parent) {
    auto* view = ui::compactUnavailableView(notice.symbol, notice.label, notice.description, parent);
    view->setObjectName(notice.objectName);
    view->setMinimumHeight(220);
    return view;
}

QWidget* WriteHistorySheet::buildList(QWidget* parent) {
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("mainContent"));
    auto* column = ui::column(content, {}, {.margin = 0});
    scroll_ = new QScrollArea(content);
    scroll_->setObjectName(QStringLiteral("list"));
    scroll_->setWidgetResizable(true);
    scroll_->setMinimumHeight(300);
    scroll_->setFrameShape(QFrame::StyledPanel);
    // Not a Tab stop of its own, which would be heard unnamed: Tab goes through the rows'
    // controls, and the list scrolls to the one reached.
    scroll_->setFocusPolicy(Qt::NoFocus);
    list_ = new WriteHistoryList(scroll_);
    ui::setAccessibleName(list_, QStringLiteral("Writes to ") + selectedName());
    rowsLayout_ = ui::column(list_, {}, {.margins = QMargins(10, 4, 10, 4)});
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);
    prunedNote_ = nullptr;
    return scroll_->parentWidget();
}

}  // namespace quorvane
