#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/device_connection.h"
#include "tessellon/verification/verified_writer.h"

namespace tessellon {

// Lives with the writer so the device link needs no part of the verification library.
VerifiedWriter DeviceConnection::writer(std::shared_ptr<const SnapshotStore> snapshots) {
    return VerifiedWriter(session(), std::move(snapshots), udid(), shared_from_this(),
                          VerifiedWriter::defaultSettleSeconds);
}

} // namespace tessellon
