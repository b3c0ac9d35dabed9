#include "app/views/history/write_history_sheet.h"

#include "app/core/bidi.h"
#include "app/core/logging.h"
#include "app/history/write_history_presentation.h"
#include "app/views/history/write_history_row.h"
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
    rebuildHeader();
    rebuildMain();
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
        connect(history_, signal, this, &WriteHistorySheet::rebuildMain);
    }
    connect(history_, &WriteHistoryModel::selectedUDIDChanged, this, [this] {
        rebuildHeader();
        rebuildMain();
        refreshFooter();
    });
    connect(history_, &WriteHistoryModel::deviceIdentifiersChanged, this, &WriteHistorySheet::rebuildHeader);
    if (host_) {
        connect(host_, &WriteHistoryHost::changed, this, [this] {
            rebuildHeader();
            rebuildMain();
            refreshFooter();
        });
    }
}

QString WriteHistorySheet::name(const std::string& udid) const {
    if (host_) {
        if (auto own = host_->lockdownName(udid)) return *own;
        if (host_->editorUDID() == udid) return host_->editorDeviceName();
    }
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
    host_->stageSnapshot(snapshot);
    reject();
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

void WriteHistorySheet::rebuildHeader() {
    ui::setText(title_, QStringLiteral("What changed on ") + shownName());
    const auto& ids = history_->deviceIdentifiers();
    pickerBox_->setVisible(ids.size() >= 2);
    picker_->clear();
    for (const auto& id : ids) ui::addItem(picker_, name(id), QString::fromStdString(id));
    const auto& selected = history_->selectedUDID();
    picker_->setCurrentIndex(selected ? picker_->findData(QString::fromStdString(*selected)) : -1);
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

QList<WriteHistoryRow*> WriteHistorySheet::rows() const { return main_->findChildren<WriteHistoryRow*>(); }

void WriteHistorySheet::rebuildMain() {
    // The same device's list is rebuilt where the reader left it.
    int keep = 0;
    auto* oldList = main_->findChild<QScrollArea*>(QStringLiteral("list"));
    if (oldList && listUDID_ == history_->entriesUDID()) keep = oldList->verticalScrollBar()->value();
    listUDID_.reset();
    // Where the focus is in the list, to be put back on the same place in the new one.
    const HeldFocus held = heldFocus();
    // Old content goes later: a row's button may be the one that started this. It goes once the
    // focus is on the new.
    const auto old = main_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    auto* content = new QWidget(main_);
    content->setObjectName(QStringLiteral("mainContent"));
    auto* column = ui::column(content, {}, {.margin = 0});
    mainLayout_->addWidget(content);

    if (history_->loading() && history_->entries().empty()) {
        column->addWidget(buildReading(content));
    } else if (QWidget* notice = buildUnavailable(content)) {
        column->addWidget(notice);
    } else {
        auto* scroll = buildList(content);
        column->addWidget(scroll, 1);
        listUDID_ = history_->entriesUDID();
        if (keep > 0) followToPosition(scroll, keep);
        const auto retention = history_->store().retention();
        if (static_cast<std::int64_t>(history_->entries().size()) >= retention) {
            auto* note = ui::wrappingLabel(
                QStringLiteral("Older writes were pruned: the store keeps the newest %1 snapshots per device, so this "
                               "is the recent history, not all of it.")
                    .arg(static_cast<qlonglong>(retention)),
                ui::captionFont(), ui::secondary(palette()), false, content);
            note->setObjectName(QStringLiteral("prunedNote"));
            note->setWordWrap(true);
            column->addWidget(note);
            // Read with the list, as its description.
            if (auto* list = scroll->findChild<WriteHistoryList*>()) {
                ui::setAccessibleDescription(list, ui::spokenWords(note->text()));
                ui::markPartOf(note, list);
            }
        }
    }
    refreshFooter();
    const auto shown = content->findChildren<WriteHistoryRow*>();
    // The result replaces "Checking…" in place. Until the entries measured against the phone
    // come, the read is not over.
    const auto& entries = history_->entries();
    const bool comparing = history_->current() && history_->current()->isFresh() && !entries.empty() &&
                           entries.front().outcome.kind() == tessellon::WriteHistoryEntry::Outcome::Kind::notRecorded;
    const bool checking = comparing || (!shown.isEmpty() && shown.front()->outcomeLabel() &&
                                        shown.front()->outcomeLabel()->text().startsWith(QStringLiteral("Checking: ")));
    // Shown now, not on the layout's later call: a sheet activated meanwhile gives the focus
    // only to what is shown.
    content->show();
    const bool firstRowSaid = placeFocus(held, shown, checking);
    if (!shown.isEmpty()) listShown_ = true;
    for (QWidget* gone : old) {
        gone->hide();
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    // Where a screen reader does not look again (the focus is elsewhere), the result is said.
    if (std::exchange(checking_, checking) && !checking && !shown.isEmpty() && !firstRowSaid)
        ui::announce(this, resultText(*shown.front()));
}

WriteHistorySheet::HeldFocus WriteHistorySheet::heldFocus() const {
    HeldFocus held;
    // The sheet's own: before the sheet is active, the focus it will take when it is.
    held.widget = focusWidget();
    const auto shown = rows();
    for (qsizetype i = 0; held.widget && i < shown.size(); ++i) {
        if (shown[i] != held.widget && !shown[i]->isAncestorOf(held.widget)) continue;
        held.row = i;
        held.control = held.widget == shown[i] ? -1 : focusStops(shown[i]).indexOf(held.widget);
        if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(held.widget))
            held.said = a->text(QAccessible::Name);
    }
    return held;
}

bool WriteHistorySheet::placeFocus(const HeldFocus& held, const QList<WriteHistoryRow*>& shown, bool checking) {
    if (shown.isEmpty()) return false;
    // The focus goes back where it was; said again only when what it reads there changed once
    // the check is over (the newest write's result).
    if (held.row >= 0) {
        WriteHistoryRow* row = shown[std::min(held.row, shown.size() - 1)];
        const auto stops = focusStops(row);
        QWidget* target = held.control >= 0 && held.control < stops.size() ? stops[held.control] : row;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(target);
        if (checking || (a && a->text(QAccessible::Name) == held.said)) {
            ui::unheard([target] { target->setFocus(Qt::OtherFocusReason); });
            return false;
        }
        target->setFocus(Qt::OtherFocusReason);
        return target == shown.front();
    }
    // The first list shown takes the focus from where the dialog put it (Close, or the device
    // picker).
    const QWidget* focus = held.widget;
    if (listShown_ || (focus && focus != close_ && focus != picker_ && isAncestorOf(focus))) return false;
    shown.front()->setFocus(Qt::OtherFocusReason);
    return true;
}

QList<QWidget*> WriteHistorySheet::focusStops(const QWidget* row) {
    QList<QWidget*> stops;
    for (auto* w : row->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) stops << w;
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

// Why there is no list to show, or null when there is one.
QWidget* WriteHistorySheet::buildUnavailable(QWidget* parent) {
    auto unavailable = [parent](const QString& symbol, const QString& label, const QString& description,
                                const QString& objectName) {
        auto* view = ui::compactUnavailableView(symbol, label, description, parent);
        view->setObjectName(objectName);
        view->setMinimumHeight(220);
        return view;
    };
    if (const auto& error = history_->loadError()) {
        return unavailable(QStringLiteral("exclamationmark.triangle"), QStringLiteral("History could not be read"),
                           QString::fromStdString(*error), QStringLiteral("failed"));
    }
    if (!history_->selectedUDID()) {
        return unavailable(
            QStringLiteral("tray"), QStringLiteral("No writes recorded yet"),
            QStringLiteral("Nothing has been written to any device from this computer. A snapshot is taken "
                           "before every write, by this app and by agents alike, under ") +
                QString::fromStdString(history_->store().root().string()) + QStringLiteral("."),
            QStringLiteral("nothingRecorded"));
    }
    if (history_->entries().empty()) {
        return unavailable(QStringLiteral("tray"), QStringLiteral("No writes recorded for ") + shownName(),
                           QStringLiteral("Its snapshot folder is empty. A snapshot is taken before every write, by "
                                          "this app and by agents alike."),
                           QStringLiteral("emptyDevice"));
    }
    return nullptr;
}

QScrollArea* WriteHistorySheet::buildList(QWidget* parent) {
    const auto& entries = history_->entries();
    const QString device = selectedName();
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("list"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(300);
    scroll->setFrameShape(QFrame::StyledPanel);
    // Not a Tab stop of its own, which would be heard unnamed: Tab goes through the rows'
    // controls, and the list scrolls to the one reached.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* list = new WriteHistoryList(scroll);
    ui::setAccessibleName(list, QStringLiteral("Writes to ") + device);
    auto* rowsLayout = ui::column(list, {}, {.margins = QMargins(10, 4, 10, 4)});
    ReviewEditor* editor = editorForShownDevice();
    const bool stageEnabled = host_ && !host_->writeInFlight();
    QPointer<WriteHistorySheet> self(this);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        WriteHistoryRow::Inputs inputs;
        inputs.entry = entries[i];
        inputs.deviceName = device;
        inputs.current = history_->current();
        inputs.editor = editor;
        inputs.stageEnabled = stageEnabled;
        inputs.onStage = [self](const tessellon::Snapshot& s) {
            if (self) self->stage(s);
        };
        inputs.onReveal = [self](const tessellon::Snapshot& s) {
            if (self) self->history_->reveal(s);
        };
        inputs.showDetail = i < expanded_.size() && expanded_[i];
        auto* row = new WriteHistoryRow(std::move(inputs), dates_, list);
        row->onDetailToggled = [this, i](bool open) {
            if (expanded_.size() <= i) expanded_.resize(i + 1, false);
            expanded_[i] = open;
        };
        if (i > 0) {
            auto* line = new QFrame(list);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            rowsLayout->addWidget(line);
        }
        rowsLayout->addWidget(row);
    }
    rowsLayout->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// The range grows as the new list is laid out; follow it until the old position fits or the
// user scrolls.
void WriteHistorySheet::followToPosition(QScrollArea* scroll, int position) {
    auto* bar = scroll->verticalScrollBar();
    auto follow = std::make_shared<QMetaObject::Connection>();
    *follow = connect(bar, &QScrollBar::rangeChanged, bar, [bar, follow, position](int, int max) {
        bar->setValue(std::min(position, max));
        if (max >= position) QObject::disconnect(*follow);
    });
    connect(bar, &QScrollBar::actionTriggered, bar, [follow] { QObject::disconnect(*follow); });
}

}  // namespace quorvane
