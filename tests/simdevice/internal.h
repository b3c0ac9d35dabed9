#pragma once

#include "simdevice/simdevice.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

namespace simdevice::detail {

// Keys and certificates of one pairing. Generating RSA keys takes a while, so every
// identity is made once per process and shared by all simulators.
struct Identity {
    EVP_PKEY* rootKey = nullptr;
    EVP_PKEY* hostKey = nullptr;
    EVP_PKEY* deviceKey = nullptr;
    X509* rootCert = nullptr;
    X509* hostCert = nullptr;
    X509* deviceCert = nullptr;
    PairRecordMaterial pem; // hostID and systemBUID left empty
};

// The pairing shared by simulated devices; certificates signed with SHA-256 or SHA-1.
const Identity& pairingIdentity(bool sha1);
// An unrelated pairing, for refusal tests.
const Identity& foreignPairingIdentity();

// A TLS server context presenting the device certificate, asking for a client
// certificate and accepting only the identity's host or root certificate.
SSL_CTX* serverContext(const Identity& identity);

std::string randomUUID();
std::string opensslErrors();

} // namespace simdevice::detail
