/*
 * Shows the device link as a small status line with an icon, a title, help in the tooltips and a
 * Reconnect button. On each connectionStateChanged, refresh reads the app's connection state and
 * passes it to render. render asks the static look what to draw and asks announcement what a
 * screen reader should hear. told_ holds the last state told, so a loss is announced once, and a
 * reconnection is announced only when it ends a loss that was told. Reconnect starts a coroutine
 * that asks the app model to connect now.
 */
#include "app/views/editor/connection_badge.h"

#include "app/core/job.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/editor_paint.h"
#include "app/views/ui/announcer.h"
#include "app/views/ui/box_layout.h"
#include "app/views/ui/colors.h"
#include "app/views/ui/plain_text.h"

#include <QLabel>
#include <QPushButton>

namespace quorvane {

namespace paint = editorpaint;

namespace {

QString transportWord(tessellon::TransportKind kind) { return QString::fromStdString(kind.rawValue()); }

Job reconnectNow(QPointer<AppModel> model) {
    // The check comes before the await, so with the app model already gone nothing is tried.
    if (!model) co_return;
    co_await model->ensureConnected();
}

const QColor orange(255, 149, 0);
const QColor red(255, 59, 48);

}  // namespace

// The checks run in order: first a refusal, then an unanswered device. Only after those does the
// transport choose between the sleep/Wi-Fi sentence and the cable sentence, which is what the
// default loss of closed gets.
QString ConnectionBadge::lostHelp(const QString& deviceName, bool network, ConnectionState::Loss loss) {
    // The link stayed up but the device went silent: the cable is not the first suspect.
    if (loss == ConnectionState::Loss::refused)
        return deviceName + " no longer trusts this computer. Unplug it, plug it in, unlock it and tap Trust; Quorvane "
                            "reconnects automatically";
    if (loss == ConnectionState::Loss::unanswered)
        return deviceName + " stopped answering; the connection was closed. Unlock it and keep it awake; Quorvane "
                            "reconnects automatically";
    if (network)
        return deviceName +
               " went to sleep and dropped Wi-Fi. Unlock it or plug it in; Quorvane reconnects automatically";
    return deviceName + " dropped the USB connection. Check the cable; Quorvane reconnects automatically";
}

ConnectionBadge::ConnectionBadge(EditorModel* editor, AppModel* model, QWidget* parent)
    : QWidget(parent), editor_(editor), model_(model), icon_(new QLabel(this)), label_(new QLabel(this)),
      reconnect_(new QPushButton("Reconnect", this)) {
    ui::row(this, {ui::row({icon_, label_}, {.spacing = 4}), reconnect_},
            {.spacing = 8, .margins = QMargins(10, 3, 10, 3)});
    label_->setTextFormat(Qt::PlainText);
    reconnect_->setAutoDefault(false);
    reconnect_->setFont(paint::font(11));
    paint::setPlainToolTip(reconnect_, "Try now instead of waiting for the next probe");
    connect(reconnect_, &QPushButton::clicked, this, [this] { reconnectNow(model_); });
    if (model) connect(model, &AppModel::connectionStateChanged, this, &ConnectionBadge::refresh);
    refresh();
}

QString ConnectionBadge::title() const { return label_->text(); }

QString ConnectionBadge::helpText() const { return paint::plainToolTip(label_); }

ConnectionBadge::Look ConnectionBadge::look(const ConnectionState& state, tessellon::TransportKind transport,
                                            const QString& deviceName) {
    const bool network = transport.isWireless();
    Look l;
    switch (state.kind()) {
    case ConnectionState::Kind::connected:
        // A connected link shows the transport's raw value as its title and leaves reconnect
        // false, so the button stays hidden.
        l.title = transportWord(transport);
        l.symbol = network ? "wifi" : "cable.connector";
        l.color = paint::secondary();
        l.help = network ? "Connected over Wi-Fi; writes go over the air" : "Connected over USB";
        break;
    case ConnectionState::Kind::reconnecting:
        l.title = QStringLiteral("Reconnecting\u2026");
        l.symbol = "wifi.exclamationmark";
        l.color = orange;
        l.help = "Reconnecting to " + deviceName + " over " + transportWord(transport) + " (poll " +
                 QString::number(state.attempt()) + "); your edits are kept";
        break;
    case ConnectionState::Kind::lost:
        l.symbol = network ? "wifi.slash" : "cable.connector";
        l.color = red;
        // Breaking out here leaves reconnect false, so the button stays hidden while unplugged;
        // only the other losses offer it.
        if (state.isUnplugged()) {
            // Nothing to try until it is back, and then it reconnects by itself.
            l.title = network ? "Lost" : "Unplugged";
            l.help = state.reason() + (network ? ". Quorvane reconnects as soon as it is back"
                                               : ". Plug it in; Quorvane reconnects as soon as it is attached");
            break;
        }
        // A refusal is not a loose cable: the status says so, not only its help.
        l.title = state.loss() == ConnectionState::Loss::refused ? "Not trusted" : "Lost";
        l.help = lostHelp(deviceName, network, state.loss());
        // A refusal's reason is that same sentence.
        if (state.loss() != ConnectionState::Loss::refused) l.help += "\n\n" + state.reason();
        l.reconnect = true;
        break;
    }
    return l;
}

QString ConnectionBadge::announcement(const ConnectionState& told, const ConnectionState& now,
                                      tessellon::TransportKind transport, const QString& deviceName) {
    switch (now.kind()) {
    case ConnectionState::Kind::connected:
        // Only a reconnection that ends a told loss is said; connected after connected stays
        // silent.
        if (!told.isLost()) return {};
        return "Reconnected to " + deviceName + " over " + transportWord(transport);
    case ConnectionState::Kind::reconnecting:
        // Tried quietly: what it comes to is told.
        return {};
    case ConnectionState::Kind::lost:
        // A loss equal to the one last told is not repeated.
        if (told == now) return {};
        if (now.isUnplugged()) return now.reason();
        return lostHelp(deviceName, transport.isWireless(), now.loss());
    }
    return {};
}

// Without an app model the badge draws the connected state.
void ConnectionBadge::refresh() { render(model_ ? model_->connectionState() : ConnectionState::connected()); }

void ConnectionBadge::render(const ConnectionState& state) {
    if (!editor_) return;
    const QString said = announcement(told_, state, editor_->transport(), editor_->deviceName());
    // told_ moves only when something was said or the link is up, so a reconnecting in between
    // leaves the told loss in place. Example: told is lost (closed); then reconnecting is silent
    // and told_ stays lost; then the same lost comes again, equals told and is silent; then
    // connected finds told lost, says "Reconnected to … over …" and told_ becomes connected.
    if (!said.isEmpty() || state.isConnected()) told_ = state;
    const Look l = look(state, editor_->transport(), editor_->deviceName());
    symbol_ = l.symbol;
    ui::setText(label_, l.title);
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, ui::readable(l.color, pal.color(QPalette::Window)));
    label_->setPalette(pal);
    icon_->setPixmap(paint::symbolIcon(l.symbol, l.color, 14).pixmap(14, 14));
    paint::setPlainToolTip(label_, l.help);
    paint::setPlainToolTip(icon_, l.help);
    // This runs before setVisible hides the button. Once a focused button is hidden, the focus
    // would already have moved on to the next control, so onFocusLeaving gets the chance to place
    // it first.
    if (!l.reconnect && window()->focusWidget() == reconnect_ && onFocusLeaving) onFocusLeaving();
    reconnect_->setVisible(l.reconnect);
    // Said where the state shows, without taking the focus from where the person is.
    if (!said.isEmpty() && isVisible()) ui::announce(label_, said);
}

}  // namespace quorvane
