#pragma once

// The first toolbar item: whether the device link is up and over which transport, whether
// the app is reconnecting, or whether the device is lost (with a button to try now).

#include <QObject>  // moc reads Qt's headers first or it trips over the standard library's

#include "app/editor/connection_state.h"
#include "app/editor/editor_model.h"

#include "tessellon/transport/transport_error.h"

#include "app/shell/app_model.h"
#include <QColor>

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quorvane {

class AppModel;
class EditorModel;

class ConnectionBadge : public QWidget {
    Q_OBJECT
public:
    ConnectionBadge(EditorModel* editor, AppModel* model, QWidget* parent = nullptr);

    QString title() const;
    QString symbolName() const { return symbol_; }
    QString helpText() const;
    QPushButton* reconnectButton() const { return reconnect_; }
    // Draws the badge for a state (the app's own state on every change).
    void render(const ConnectionState& state);
    // Called when Reconnect is about to hide under the keyboard focus, to take it elsewhere
    // first: left to itself, the focus would move on to the next control.
    std::function<void()> onFocusLeaving;

    // The lost-state help before the reason.
    static QString lostHelp(const QString& deviceName, bool network,
                            ConnectionState::Loss loss = ConnectionState::Loss::closed);

    // What the badge shows for a state.
    struct Look {
        QString title;
        QString symbol;
        QColor color;
        QString help;
        bool reconnect = false;
    };
    static Look look(const ConnectionState& state, tessellon::TransportKind transport, const QString& deviceName);
    // What a screen reader is told when the badge shows `now` and was last told `told`: a loss
    // once, and the reconnection that ends a loss told. A reconnect trying is not told (most
    // end at once, unheard of); what it comes to is. Empty when nothing is to be said.
    static QString announcement(const ConnectionState& told, const ConnectionState& now,
                                tessellon::TransportKind transport, const QString& deviceName);

private:
    void refresh();

    QPointer<EditorModel> editor_;
    QPointer<AppModel> model_;
    QLabel* icon_;
    QLabel* label_;
    QPushButton* reconnect_;
    QString symbol_;
    // The state a screen reader was told last, which the next change is told against.
    ConnectionState told_;
};

}  // namespace quorvane
