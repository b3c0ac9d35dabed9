#include "app/views/shell/device_picker_view.h"

#include "app/core/bidi.h"
#include "app/core/failure_sentence.h"
#include "app/core/shown_text.h"
#include "app/shell/app_model.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/buttons.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/content_unavailable_view.h"
#include "app/views/ui/fonts.h"
#include "app/views/ui/keyboard_activation.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/rounded_fill.h"
#include "app/views/ui/spoken_text.h"
#include "app/views/ui/symbols.h"
#include "app/views/ui/wrapping_label.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <utility>

namespace quorvane {

namespace {

// Linux lists devices attached over USB only; nothing here speaks of Wi-Fi.
const QString attachHint =
    QStringLiteral("Attach a device over USB and unlock it. It is listed here as soon as usbmuxd sees it.");

// Long enough for an answer that comes at once, short enough that a slow one is said soon.
constexpr std::chrono::milliseconds lookingDelay{400};

void setPickerTextColor(QWidget* widget, const QColor& color) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    widget->setPalette(pal);
}

// A wrapped widget of fixed width, centred in the column, is measured at the column's width and
// comes out too short for its lines; it is given the height its own width needs.
// An empty label has no height for any width (-1): it then needs none.
// As tall as its rows while the window has room for them; it scrolls only when it has not.
class DeviceList : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        if (widget()) hint.setHeight(widget()->sizeHint().height() + 2 * frameWidth());
        return hint;
    }
};

void fitHeightToWidth(QWidget* widget) {
    widget->setMinimumHeight(std::max(0, widget->heightForWidth(widget->maximumWidth())));
}

}  // namespace

DeviceRowView::DeviceRowView(AppModel* model, tessellon::DeviceRow row, QWidget* parent)
    : QWidget(parent), model_(model), row_(std::move(row)) {
    auto* layout = ui::row(this, {}, {.margins = QMargins(10, 4 + 4, 10, 4 + 4)});
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    symbol_->setFixedWidth(24);
    symbol_->setAlignment(Qt::AlignCenter);
    symbol_->setPixmap(ui::Symbols::pixmap(symbolName(), 18, QColor(), devicePixelRatioF()));
    layout->addWidget(symbol_);

    auto* column = ui::column({}, {.spacing = 2});
    // A long name wraps rather than pushing Connect out of the list.
    name_ = new ui::WrappingLabel(QString(), this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(ui::headlineFont());
    column->addWidget(name_);
    details_ = new QWidget(this);
    details_->setObjectName(QStringLiteral("details"));
    ui::row(details_, {}, {.spacing = 6, .margin = 0});
    column->addWidget(details_);
    layout->addLayout(column);
    layout->addStretch(1);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 10);
    layout->addWidget(progress_);
    connect_ = new QPushButton(QStringLiteral("Connect"), this);
    connect_->setObjectName(QStringLiteral("connect"));
    connect_->setAutoDefault(false);
    layout->addWidget(connect_);
    QObject::connect(connect_, &QPushButton::clicked, this, [this] {
        if (model_) model_->connect(row_.udid, row_.transport == tessellon::TransportKind::network);
    });
    refresh();
}

QString DeviceRowView::symbolName() const {
    return row_.transport == tessellon::TransportKind::network ? QStringLiteral("wifi")
                                                               : QStringLiteral("cable.connector");
}

QString DeviceRowView::nameText() const { return name_->text(); }

QStringList DeviceRowView::detailParts() const {
    QStringList parts;
    for (auto* label : details_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) parts << label->text();
    return parts;
}

void DeviceRowView::refresh() {
    if (!model_) return;
    const auto& info = model_->info();
    const auto it = info.find(row_.udid);
    const bool hasInfo = it != info.end();
    ui::setText(name_, shownText(hasInfo && it->second.name ? *it->second.name : row_.udid));
    // Set off, the name reaches a screen reader as it is drawn, not reworded as the app's words.
    ui::setAccessibleName(name_, isolated(name_->text()));
    // Every row has a Connect button: the name says whose.
    ui::setAccessibleName(
        connect_, "Connect to " + name_->text() +
                      (row_.transport.isWireless() ? QStringLiteral(" over Wi-Fi") : QStringLiteral(" over USB")));

    QStringList parts{QString::fromStdString(row_.transport.rawValue())};
    if (hasInfo) {
        if (it->second.productType) parts << QStringLiteral("· ") + shownText(*it->second.productType);
        if (it->second.productVersion) parts << QStringLiteral("· iOS ") + shownText(*it->second.productVersion);
    } else {
        parts << QStringLiteral("· …");
    }
    if (parts != detailParts()) {
        // Every item goes, the stretch too: one left behind would push the new parts inwards.
        QLayout* box = details_->layout();
        while (QLayoutItem* item = box->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& part : parts) {
            auto* label = ui::plainLabel(part, details_);
            label->setFont(ui::captionFont());
            setPickerTextColor(label, ui::secondary(palette()));
            details_->layout()->addWidget(label);
        }
        static_cast<QHBoxLayout*>(details_->layout())->addStretch(1);
    }

    const bool connecting = model_->connectingUDID() && *model_->connectingUDID() == row_.udid;
    progress_->setVisible(connecting);
    // The bar is named by what it waits for.
    if (connecting)
        ui::setAccessibleName(progress_, QStringLiteral("Connecting to ") + withoutIsolation(name_->text()));
    connect_->setVisible(!connecting);
    connect_->setEnabled(!model_->connectingUDID());
}

DevicePickerView::DevicePickerView(AppModel* model, QWidget* parent) : NeutralBackground(parent), model_(model) {
    setObjectName(QStringLiteral("device-picker"));
    ui::returnPressesFocusedButton();
    auto* outer = ui::column(this, {ui::stretch()}, {.spacing = 16, .margin = 32});

    buildHeading(outer);
    buildDeviceList(outer);
    buildConnectStatus(outer);
    refresh_ = new QPushButton(ui::Symbols::icon(QStringLiteral("arrow.clockwise")), QStringLiteral("Refresh"), this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    refresh_->setAutoDefault(false);
    outer->addWidget(refresh_, 0, Qt::AlignHCenter);
    QObject::connect(refresh_, &QPushButton::clicked, this, [this] {
        if (model_) model_->refreshDevices();
    });

    buildLinks(outer);
    outer->addStretch(1);

    QObject::connect(model, &AppModel::rowsChanged, this, &DevicePickerView::rebuildRows);
    QObject::connect(model, &AppModel::rowsChanged, this, &DevicePickerView::tellRowNews);
    QObject::connect(model, &AppModel::listedChanged, this, &DevicePickerView::noteListing);
    QObject::connect(model, &AppModel::listErrorChanged, this, &DevicePickerView::noteListing);
    QObject::connect(model, &AppModel::infoChanged, this, &DevicePickerView::refreshRows);
    QObject::connect(model, &AppModel::infoChanged, this, &DevicePickerView::tellNamedArrivals);
    QObject::connect(model, &AppModel::connectingUDIDChanged, this, &DevicePickerView::refreshRows);
    QObject::connect(model, &AppModel::listErrorChanged, this, &DevicePickerView::updateEmptyState);
    QObject::connect(model, &AppModel::listedChanged, this, &DevicePickerView::updateEmptyState);
    QObject::connect(model, &AppModel::connectErrorChanged, this, &DevicePickerView::updateConnectError);
    QObject::connect(model, &AppModel::refusedChanged, this, &DevicePickerView::updateRefused);
    if (!model->listed()) holdFocus(true);
    rebuildRows();
    updateRefused();
    noteListing();
    updateConnectError();
    updateConnectStatus();
}

void DevicePickerView::holdFocus(bool hold) {
    if (focusHeld_ == hold) return;
    focusHeld_ = hold;
    for (QPushButton* b : {refresh_, mcpLink_, historyLink_}) b->setFocusPolicy(hold ? Qt::NoFocus : Qt::StrongFocus);
}

void DevicePickerView::buildHeading(QVBoxLayout* outer) {
    auto* title = ui::plainLabel(QStringLiteral("Quorvane"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(ui::weighted(ui::largeTitleFont(), QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    outer->addWidget(title, 0, Qt::AlignHCenter);

    auto* intro = ui::plainLabel(QStringLiteral("Pick a device attached over USB."), this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setFixedWidth(420);
    intro->setFont(ui::bodyFont());
    setPickerTextColor(intro, ui::secondary(palette()));
    fitHeightToWidth(intro);
    outer->addWidget(intro, 0, Qt::AlignHCenter);
}

void DevicePickerView::buildDeviceList(QVBoxLayout* outer) {
    scroll_ = new DeviceList(this);
    scroll_->setObjectName(QStringLiteral("device-list"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: Tab goes straight to the rows' buttons.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setFixedWidth(520);
    scroll_->setMinimumHeight(60);
    listFrame_ = new ui::RoundedFill(10);
    listLayout_ = ui::column(listFrame_, {}, {.spacing = 0, .margin = 6});
    scroll_->setWidget(listFrame_);
    // The list's face is the rounded fill alone: the viewport and the list (which the scroll
    // area set filling) paint nothing under it. A style sheet saying so would restyle every
    // widget of every row.
    scroll_->viewport()->setAutoFillBackground(false);
    listFrame_->setAutoFillBackground(false);
    outer->addWidget(scroll_, 0, Qt::AlignHCenter);

    empty_ =
        new ui::ContentUnavailableView(QStringLiteral("iphone.slash"), QStringLiteral("No devices"), attachHint, this);
    empty_->setObjectName(QStringLiteral("no-devices"));
    empty_->setFixedWidth(480);
    outer->addWidget(empty_, 0, Qt::AlignHCenter);

    looking_ = ui::plainLabel(QStringLiteral("Looking for devices\u2026"), this);
    looking_->setObjectName(QStringLiteral("looking-for-devices"));
    looking_->setAlignment(Qt::AlignCenter);
    looking_->setFont(ui::bodyFont());
    setPickerTextColor(looking_, ui::secondary(palette()));
    outer->addWidget(looking_, 0, Qt::AlignHCenter);
    lookingDelay_ = new QTimer(this);
    lookingDelay_->setSingleShot(true);
    lookingDelay_->setInterval(lookingDelay);
    connect(lookingDelay_, &QTimer::timeout, this, [this] {
        lookingDue_ = true;
        // A slow answer leaves the controls to Tab to meanwhile.
        holdFocus(false);
        updateEmptyState();
        // Said as it shows, once.
        if (looking_->isVisible()) ui::announce(looking_, looking_->text());
    });

    // A device refused is told beside the others, which stay listed; its sentence shows its
    // identifier cut short, and the label breaks it where it must.
    refused_ = new ui::WrappingLabel(QString(), this);
    refused_->setObjectName(QStringLiteral("refused-devices"));
    refused_->setFixedWidth(480);
    refused_->setAlignment(Qt::AlignCenter);
    setPickerTextColor(refused_, ui::secondary(palette()));
    refused_->hide();
    outer->addWidget(refused_, 0, Qt::AlignHCenter);

    connectError_ = ui::plainLabel(QString(), this);
    connectError_->setObjectName(QStringLiteral("connect-error"));
    connectError_->setWordWrap(true);
    connectError_->setFixedWidth(480);
    connectError_->setAlignment(Qt::AlignCenter);
    setPickerTextColor(connectError_, ui::readable(ui::red(), ui::backdropShade(palette())));
    outer->addWidget(connectError_, 0, Qt::AlignHCenter);
}

void DevicePickerView::buildLinks(QVBoxLayout* outer) {
    outer->addSpacing(8);
    mcpLink_ = ui::linkButton(QStringLiteral("Using an AI agent? Set up the MCP server…"),
                              QStringLiteral("Copy the registration for the quorvane-mcp bundled in this app"), this);
    mcpLink_->setObjectName(QStringLiteral("mcp-link"));
    outer->addWidget(mcpLink_, 0, Qt::AlignHCenter);
    QObject::connect(mcpLink_, &QPushButton::clicked, this, [this] {
        if (model_) model_->setShowMCPSetup(true);
    });
    historyLink_ = ui::linkButton(
        QStringLiteral("What changed on my devices? Show write history…"),
        QStringLiteral("Every write to every device from this computer, by the app or by an agent, read from the "
                       "snapshot folder"),
        this);
    historyLink_->setObjectName(QStringLiteral("history-link"));
    outer->addWidget(historyLink_, 0, Qt::AlignHCenter);
    QObject::connect(historyLink_, &QPushButton::clicked, this, [this] {
        if (model_) model_->setShowWriteHistory(true);
    });
    // The links sit on the backdrop, whose darkest shade the accent must still read against.
    for (QPushButton* link : {mcpLink_, historyLink_})
        setPickerTextColor(link, ui::readable(ui::accent(link->palette()), ui::backdropShade(link->palette())));
}

void DevicePickerView::buildConnectStatus(QVBoxLayout* outer) {
    connectStatus_ = ui::plainLabel(QString(), this);
    connectStatus_->setObjectName(QStringLiteral("connect-status"));
    connectStatus_->setWordWrap(true);
    connectStatus_->setFixedWidth(480);
    connectStatus_->setAlignment(Qt::AlignCenter);
    outer->addWidget(connectStatus_, 0, Qt::AlignHCenter);
    cancelConnect_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancelConnect_->setObjectName(QStringLiteral("cancel-connect"));
    cancelConnect_->setAutoDefault(false);
    outer->addWidget(cancelConnect_, 0, Qt::AlignHCenter);
    QObject::connect(cancelConnect_, &QPushButton::clicked, this, [this] {
        if (model_) model_->cancelConnect();
    });
    QObject::connect(model_, &AppModel::connectingUDIDChanged, this, [this] {
        const bool cancelHadFocus = cancelConnect_->hasFocus();
        if (cancelHadFocus && !model_->connectingUDID()) {
            // Connect comes back and takes the focus before Cancel hides, which would pass it
            // on to Refresh first. Connected, the editor takes it instead.
            refreshRows();
            if (model_->editor()) cancelConnect_->clearFocus();
            else focusConnect(connectingUDID_);
            updateConnectStatus();
            return;
        }
        updateConnectStatus();
        // The Connect button just hid under the keyboard focus: Cancel takes it.
        QWidget* focus = QApplication::focusWidget();
        if (!cancelConnect_->isHidden() && (!focus || isAncestorOf(focus))) {
            if (model_->connectingUDID()) connectingUDID_ = *model_->connectingUDID();
            cancelConnect_->setFocus(Qt::OtherFocusReason);
        } else if (cancelConnect_->isHidden() && cancelHadFocus) {
            // Cancelled or failed: what a person does next is press Connect again, as the
            // failure says, so the focus goes back to that device's Connect, shown again first.
            refreshRows();
            focusConnect(connectingUDID_);
        }
    });
    QObject::connect(model_, &AppModel::connectAttemptChanged, this, &DevicePickerView::updateConnectStatus);
}

QString DevicePickerView::connectStatusText(const QString& deviceName, int attempt, int attempts) {
    // A phone that has not trusted this computer (or refused) keeps the tries going for
    // half a minute: say at once what would end the wait.
    return QStringLiteral("Connecting to %1\u2026 Unlock it and tap Trust if it asks. Attempt %2 of %3.")
        .arg(isolated(deviceName))
        .arg(attempt)
        .arg(attempts);
}

void DevicePickerView::updateConnectStatus() {
    const bool connecting = model_ && model_->connectingUDID();
    connectStatus_->setVisible(connecting);
    cancelConnect_->setVisible(connecting);
    if (!connecting) {
        // The next wait, for the same device too, is said again.
        connectStatus_->clear();
        return;
    }
    const std::string& udid = *model_->connectingUDID();
    const auto known = model_->info().find(udid);
    const QString name = shownText(known != model_->info().end() && known->second.name ? *known->second.name : udid);
    const QString text = connectStatusText(name, std::max(1, model_->connectAttempt()), AppModel::connectAttempts);
    if (connectStatus_->text() == text) return;
    // The wait is said once, when it begins; the tries counting up only keep its alert current.
    const bool begins = connectStatus_->text().isEmpty();
    ui::setText(connectStatus_, text);
    ui::setAccessibleName(connectStatus_, text);
    fitHeightToWidth(connectStatus_);
    if (begins) ui::announce(connectStatus_, text);
    else ui::keepAnnounced(connectStatus_, text);
}

void DevicePickerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !cancelConnect_->isHidden() &&
        cancelConnect_->isEnabled()) {
        cancelConnect_->click();
        return;
    }
    NeutralBackground::keyPressEvent(event);
}

void DevicePickerView::showEvent(QShowEvent* event) {
    NeutralBackground::showEvent(event);
    if (!model_ || event->spontaneous()) return;
    // The list is asked for once the window is on screen, so the first paint neither waits for
    // the answer nor builds its rows; they follow as soon as the device answers.
    QWindow* shown = window()->windowHandle();
    if (!shown || shown->isExposed()) {
        askForTheList();
        return;
    }
    if (shown != exposeWatched_) {
        if (exposeWatched_) exposeWatched_->removeEventFilter(this);
        exposeWatched_ = shown;
        shown->installEventFilter(this);
    }
    refreshWhenExposed_ = true;
}

bool DevicePickerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == exposeWatched_ && event->type() == QEvent::Expose && refreshWhenExposed_ &&
        exposeWatched_->isExposed()) {
        refreshWhenExposed_ = false;
        exposeWatched_->removeEventFilter(this);
        exposeWatched_ = nullptr;
        // After the expose has been handled, that is, painted.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (model_) askForTheList();
            },
            Qt::QueuedConnection);
    }
    return NeutralBackground::eventFilter(watched, event);
}

void DevicePickerView::askForTheList() {
    model_->refreshDevices();
    // The first answer may be slow in coming.
    if (!model_->listed()) lookingDelay_->start();
}

void DevicePickerView::rebuildRows() {
    std::vector<DeviceRowView*> kept;
    std::vector<DeviceRowView*> gone = std::move(rows_);
    rows_.clear();
    // Where the focus is, if in a row: a row still listed keeps its view and with it the focus.
    QWidget* focus = QApplication::focusWidget();
    std::optional<std::size_t> focusedAt;
    for (std::size_t i = 0; i < gone.size(); ++i)
        if (focus && gone[i]->isAncestorOf(focus)) focusedAt = i;
    const DeviceRowView* focusedRow = focusedAt ? gone[*focusedAt] : nullptr;
    if (model_) {
        for (const auto& row : model_->rows()) {
            auto same = std::ranges::find_if(gone, [&](DeviceRowView* view) { return view->row() == row; });
            DeviceRowView* view = nullptr;
            if (same != gone.end()) {
                view = *same;
                gone.erase(same);
                listLayout_->removeWidget(view);
            } else {
                view = new DeviceRowView(model_, row, listFrame_);
            }
            listLayout_->addWidget(view);
            view->show();
            rows_.push_back(view);
        }
    }
    if (focusedRow && std::ranges::find(gone, focusedRow) != gone.end()) {
        // Its row went: the focus goes to the row that took its place, or the one before it,
        // or Refresh; never to nothing, which would leave a screen reader's user nowhere.
        QWidget* target = refresh_;
        auto usable = [](DeviceRowView* view) {
            return !view->connectButton()->isHidden() && view->connectButton()->isEnabled();
        };
        const std::size_t from = std::min(*focusedAt, rows_.size());
        for (std::size_t i = from; i < rows_.size() && target == refresh_; ++i)
            if (usable(rows_[i])) target = rows_[i]->connectButton();
        for (std::size_t i = from; i > 0 && target == refresh_; --i)
            if (usable(rows_[i - 1])) target = rows_[i - 1]->connectButton();
        // Refresh tells why no device is listed as the focus arrives, and only then.
        refreshFocusArrives_ = target == refresh_;
        if (refreshFocusArrives_) updateEmptyState();
        target->setFocus(Qt::OtherFocusReason);
    }
    for (auto* view : gone) delete view;
    scroll_->updateGeometry();
    // Said of what is listed: a Wi-Fi row is not attached over USB.
    bool wireless = false;
    if (model_)
        for (const auto& row : model_->rows())
            wireless = wireless || row.transport == tessellon::TransportKind::network;
    if (auto* intro = findChild<QLabel*>(QStringLiteral("intro")))
        ui::setText(intro,
                    wireless ? QStringLiteral("Pick a device.") : QStringLiteral("Pick a device attached over USB."));
    // Reading order: the rows' Connect buttons, Refresh, then the two links.
    QWidget* previous = nullptr;
    for (auto* row : rows_) {
        for (auto* button : row->findChildren<QPushButton*>()) {
            if (previous) setTabOrder(previous, button);
            previous = button;
        }
    }
    for (QWidget* w :
         {static_cast<QWidget*>(refresh_), static_cast<QWidget*>(mcpLink_), static_cast<QWidget*>(historyLink_)}) {
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
    updateEmptyState();
}

void DevicePickerView::noteListing() {
    const bool good = model_ && model_->listed() && !model_->listError();
    if (model_ && model_->listError()) {
        // Nothing is listed while usbmuxd cannot be asked: what it lists once it answers is news.
        toldRows_.emplace();
        unnamedArrivals_.clear();
        outage_ = true;
    } else if (!good) {
        toldRows_.reset();
        unnamedArrivals_.clear();
    } else if (!toldRows_) {
        toldRows_ = model_->rows();
    }
}

std::vector<DevicePickerView::DeviceNews> DevicePickerView::newsOf(const std::vector<tessellon::DeviceRow>& before,
                                                                   const std::vector<tessellon::DeviceRow>& after) {
    std::vector<DeviceNews> news;
    auto tell = [&news](const std::vector<tessellon::DeviceRow>& from, const std::vector<tessellon::DeviceRow>& to,
                        bool came) {
        const std::size_t first = news.size();
        for (const auto& row : from) {
            if (std::ranges::find(to, row) != to.end()) continue;
            auto told = std::ranges::find_if(news.begin() + static_cast<std::ptrdiff_t>(first), news.end(),
                                             [&](const DeviceNews& n) { return n.udid == row.udid; });
            if (told == news.end()) news.push_back({row.udid, row.transport, came});
            else if (row.transport == tessellon::TransportKind::usb) told->transport = row.transport;
        }
    };
    tell(before, after, false);
    tell(after, before, true);
    return news;
}

QString DevicePickerView::newsText(const DeviceNews& news, const QString& deviceName) {
    if (news.came && news.listed)
        return deviceName + (news.transport.isWireless() ? QStringLiteral(" is available over Wi-Fi")
                                                         : QStringLiteral(" is available over USB"));
    if (news.transport.isWireless())
        return deviceName + (news.came ? QStringLiteral(" is available over Wi-Fi")
                                       : QStringLiteral(" is no longer available over Wi-Fi"));
    return deviceName + (news.came ? QStringLiteral(" was plugged in") : QStringLiteral(" was unplugged"));
}

void DevicePickerView::tellRowNews() {
    if (!model_ || !toldRows_) {
        noteListing();
        return;
    }
    auto news = newsOf(*toldRows_, model_->rows());
    toldRows_ = model_->rows();
    if (std::exchange(outage_, model_->listError().has_value()))
        for (auto& n : news) n.listed = true;
    QStringList said;
    for (const auto& n : news) {
        const bool waited = std::erase_if(unnamedArrivals_, [&](const DeviceNews& u) { return u.udid == n.udid; }) > 0;
        const auto known = model_->info().find(n.udid);
        const bool named = known != model_->info().end() && known->second.name;
        if (n.came && !named) {
            unnamedArrivals_.push_back(n);
            continue;
        }
        // One that came and went before it had a name was never told of.
        if (!named && waited) continue;
        said << newsText(n, shownText(named ? *known->second.name : n.udid));
    }
    if (!said.isEmpty() && isVisible()) ui::announce(this, said.join(QStringLiteral(". ")));
}

void DevicePickerView::tellNamedArrivals() {
    if (!model_) return;
    QStringList said;
    std::erase_if(unnamedArrivals_, [&](const DeviceNews& n) {
        const auto known = model_->info().find(n.udid);
        if (known == model_->info().end() || !known->second.name) return false;
        said << newsText(n, shownText(*known->second.name));
        return true;
    });
    if (!said.isEmpty() && isVisible()) ui::announce(this, said.join(QStringLiteral(". ")));
}

void DevicePickerView::refreshRows() {
    for (auto* row : rows_) row->refresh();
    // A name that arrived may wrap onto a second line.
    scroll_->updateGeometry();
}

void DevicePickerView::takeFocusWhenListed() {
    focusWhenListed_ = true;
    placeFocusIfListed();
}

void DevicePickerView::placeFocusIfListed() {
    if (!focusWhenListed_ || !model_ || !model_->listed() || !isVisible()) return;
    focusWhenListed_ = false;
    QWidget* focus = window()->focusWidget();
    // Refresh has it only as the first control in the window, not by a person's choice.
    if (focus && isAncestorOf(focus) && focus->isVisible() && focus != refresh_) return;
    focusConnect({});
}

void DevicePickerView::focusConnect(const std::string& udid) {
    QPushButton* first = nullptr;
    QPushButton* ofDevice = nullptr;
    for (auto* row : rows_) {
        QPushButton* button = row->connectButton();
        if (!button->isVisibleTo(this) || !button->isEnabled()) continue;
        if (!first) first = button;
        if (!ofDevice && !udid.empty() && row->row().udid == udid) ofDevice = button;
    }
    QWidget* target = ofDevice ? ofDevice : first ? first : static_cast<QWidget*>(refresh_);
    target->setFocus(Qt::OtherFocusReason);
}

void DevicePickerView::updateEmptyState() {
    const bool empty = rows_.empty();
    // Before the first answer the notice would say "No devices" of an attached device in the
    // moment before its row arrives: the place stays blank until then.
    const bool noDevices = empty && (!model_ || model_->listed());
    if (model_) empty_->setDescription(model_->listError() ? *model_->listError() : attachHint);
    // With no device, the focus rests on Refresh: it tells why there is none, as the focus
    // arrives there. Set before the list hides, which may move the focus there. Said too when
    // that changes under the focus.
    const QString why = noDevices ? empty_->label() + QStringLiteral(". ") + empty_->description() : QString();
    const bool arrives = std::exchange(refreshFocusArrives_, false) || !refresh_->hasFocus();
    const bool changed = refresh_->accessibleDescription() != ui::spokenWords(why);
    if (changed) ui::setAccessibleDescription(refresh_, ui::spokenWords(why));
    scroll_->setVisible(!empty);
    empty_->setVisible(noDevices);
    // Until then it says that they are being looked for, however long usbmuxd takes.
    looking_->setVisible(empty && model_ && !model_->listed() && lookingDue_);
    if (model_ && model_->listed()) holdFocus(false);
    if (changed && !why.isEmpty() && refresh_->hasFocus() && !arrives) ui::announce(empty_, why);
    // Measuring the wrapped text costs a text layout: only for the view shown. Every change
    // that can show it comes through here.
    if (noDevices) fitHeightToWidth(empty_);
    placeFocusIfListed();
}

QString DevicePickerView::refusedText(const std::vector<tessellon::RefusedDevice>& refused) {
    QStringList sentences;
    // The links of one device refused say the same.
    for (const auto& device : refused) {
        const QString sentence =
            failureSentence(std::make_exception_ptr(tessellon::DeviceConnectionError::refused(device)), {});
        if (!sentences.contains(sentence)) sentences << sentence;
    }
    return sentences.join(QLatin1Char('\n'));
}

void DevicePickerView::updateRefused() {
    const QString text = model_ ? refusedText(model_->refused()) : QString();
    if (refused_->text() == text) return;
    ui::setText(refused_, text);
    ui::setAccessibleName(refused_, text);
    refused_->setVisible(!text.isEmpty());
    fitHeightToWidth(refused_);
    if (!text.isEmpty() && isVisible()) ui::announce(refused_, text);
}

void DevicePickerView::updateConnectError() {
    const bool shown = model_ && model_->connectError();
    connectError_->setVisible(shown);
    const QString text = shown ? *model_->connectError() : QString();
    const bool changed = connectError_->text() != text;
    ui::setText(connectError_, text);
    ui::setAccessibleName(connectError_, text);
    fitHeightToWidth(connectError_);
    if (shown && changed) ui::announce(connectError_, text);
}

}  // namespace quorvane
