#pragma once

#include "tessellon/model/plist_value.h"

#include <string>

namespace tessellon {

// The host's half of the pairing with a device, as the multiplexer keeps it.
struct PairRecord {
    std::string hostID;
    std::string systemBUID;
    Bytes hostCertificatePEM;
    Bytes hostPrivateKeyPEM;
    Bytes rootCertificatePEM;

    // Requires "HostID", "SystemBUID" (text) and "HostCertificate", "HostPrivateKey",
    // "RootCertificate" (data); throws TransportError::protocolError otherwise.
    static PairRecord fromDict(const PlistDict& dict);

    friend bool operator==(const PairRecord&, const PairRecord&) = default;
};

} // namespace tessellon
