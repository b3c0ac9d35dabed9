#pragma once

#include <QString>

namespace quorvane {

// What the app knows about the open connection. `connected` also stands for "no device".
class ConnectionState {
public:
    enum class Kind { connected, reconnecting, lost };
    // How a connection was lost: it closed, the device stopped answering within the bound,
    // the device refused this computer's pairing when it was reached again, or usbmuxd said
    // the device left (unplugged, or gone from the network).
    enum class Loss { closed, unanswered, refused, unplugged };

    static ConnectionState connected() { return ConnectionState(Kind::connected, 0, {}); }
    static ConnectionState reconnecting(int attempt) { return ConnectionState(Kind::reconnecting, attempt, {}); }
    static ConnectionState lost(QString reason, Loss loss = Loss::closed) {
        ConnectionState state(Kind::lost, 0, std::move(reason));
        state.loss_ = loss;
        return state;
    }

    ConnectionState() = default;

    Kind kind() const { return kind_; }
    bool isConnected() const { return kind_ == Kind::connected; }
    bool isReconnecting() const { return kind_ == Kind::reconnecting; }
    bool isLost() const { return kind_ == Kind::lost; }
    // Lost because usbmuxd said the device left: there is nothing to reach until it is back.
    bool isUnplugged() const { return kind_ == Kind::lost && loss_ == Loss::unplugged; }
    // The attempt of `reconnecting` (from 1); 0 otherwise.
    int attempt() const { return attempt_; }
    // The reason of `lost`; empty otherwise.
    const QString& reason() const { return reason_; }
    Loss loss() const { return loss_; }

    friend bool operator==(const ConnectionState&, const ConnectionState&) = default;

private:
    ConnectionState(Kind kind, int attempt, QString reason)
        : kind_(kind), attempt_(attempt), reason_(std::move(reason)) {}

    Kind kind_ = Kind::connected;
    int attempt_ = 0;
    QString reason_;
    Loss loss_ = Loss::closed;
};

}  // namespace quorvane
