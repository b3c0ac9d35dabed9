#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/verified_writer.h"

namespace tessellon {

VerifiedWriter writerFor(const std::shared_ptr<DeviceConnection>& connection,
                         std::shared_ptr<const SnapshotStore> snapshots, VerifiedWriter::Clock clock,
                         std::shared_ptr<SpringBoardSession> session) {
    VerifiedWriter::Sleeper sleeper = connection->linkOptions().sleeper;
    if (!sleeper) sleeper = VerifiedWriter::defaultSleeper;
    if (!session) session = connection->session();
    VerifiedWriter writer(std::move(session), std::move(snapshots), connection->udid(), connection,
                          VerifiedWriter::defaultSettleSeconds, std::move(sleeper), std::move(clock));
    writer.setLockWaitSeconds(connection->linkOptions().writeLockWait);
    writer.setLockWaitStop(connection->linkOptions().writeLockStop);
    return writer;
}

} // namespace tessellon
