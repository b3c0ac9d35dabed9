/*
 * Builds a VerifiedWriter for a device connection. It takes the session, sleeper, write-lock wait,
 * stop and executor from the connection and its link options. It also gives the writer a reconnect
 * closure that revives this same connection and returns the connection's new session.
 */
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/verified_writer.h"

namespace tessellon {

namespace {

constexpr int reconnectAttempts = 3;

// The connection reconnected (three attempts a second apart), its new session given.
VerifiedWriter::Reconnect reconnectorFor(const std::shared_ptr<DeviceConnection>& connection) {
    // Held weakly: a writer kept past its connection must not keep the link alive.
    std::weak_ptr<DeviceConnection> link = connection;
    // Each call locks the link afresh. If the connection is already gone, the call throws
    // connectionClosed instead of reconnecting.
    return [link]() -> std::shared_ptr<SpringBoardSession> {
        const auto connection = link.lock();
        if (!connection) throw TransportError::connectionClosed();
        connection->reconnect(reconnectAttempts, 1.0);
        return connection->session();
    };
}

} // namespace

VerifiedWriter writerFor(const std::shared_ptr<DeviceConnection>& connection,
                         std::shared_ptr<const SnapshotStore> snapshots, VerifiedWriter::Clock clock,
                         std::shared_ptr<SpringBoardSession> session) {
    // A link option without a sleeper falls back to the writer's default.
    VerifiedWriter::Sleeper sleeper = connection->linkOptions().sleeper;
    if (!sleeper) sleeper = VerifiedWriter::defaultSleeper;
    // A session passed in by the caller takes precedence over the connection's current one.
    if (!session) session = connection->session();
    VerifiedWriter writer(std::move(session), std::move(snapshots), connection->udid(), connection,
                          VerifiedWriter::defaultSettleSeconds, std::move(sleeper), std::move(clock));
    writer.setLockWaitSeconds(connection->linkOptions().writeLockWait);
    writer.setStop(connection->linkOptions().writeLockStop);
    // The executor is set only when the link options carry one; otherwise the writer keeps
    // whatever it was constructed with.
    if (connection->linkOptions().executor) writer.setExecutor(connection->linkOptions().executor);
    writer.setReconnect(reconnectorFor(connection));
    return writer;
}

} // namespace tessellon
