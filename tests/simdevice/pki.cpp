/*
 * Builds the pairing certificates and keys that simulated devices present, and the TLS server
 * context that checks a host against them. Three RSA keys are made once per process; makeIdentity
 * signs a root, a host and a device certificate with them and keeps PEM copies for the pairing
 * record. pairingIdentity and foreignPairingIdentity build each identity lazily at most once and
 * hand out references that live for the process. serverContext stores a pointer to an identity in
 * the context, which verifyPeer reads back during each handshake. Every OpenSSL failure throws
 * std::runtime_error carrying the drained OpenSSL error queue.
 */
#include "simdevice/internal.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace simdevice {
namespace detail {
namespace {

// Marked noreturn so callers can use it as the last statement of a branch; the message ends with
// every queued OpenSSL error.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("simdevice: " + what + ": " + opensslErrors());
}

EVP_PKEY* generateKey() {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key) fail("RSA key generation");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Setting issuer and subject lets the "hash" subject key identifier be computed from the
    // certificate's public key; with no config database the values come from the string alone.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) fail("certificate extension");
    // X509_add_ext stores a copy, so the local extension is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCertificate(EVP_PKEY* subjectKey, const char* commonName, X509* issuerCert, EVP_PKEY* issuerKey, bool ca,
                      long serial, const EVP_MD* digest) {
    X509* cert = X509_new();
    if (!cert) fail("X509_new");
    // The value 2 means X.509 version 3, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from a day ago to ten years ahead, so a peer whose clock lags by up to a day still
    // accepts the certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert, subjectKey);
    X509_NAME* name = X509_get_subject_name(cert);
    if (commonName)
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                                   0);
    // Without an issuer the certificate names itself as issuer: a self-signed root. A null
    // commonName leaves the subject empty, as the host certificate's is.
    X509_set_issuer_name(cert, issuerCert ? X509_get_subject_name(issuerCert) : name);
    X509* issuer = issuerCert ? issuerCert : cert;
    addExtension(cert, issuer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(cert, issuer, NID_subject_key_identifier, "hash");
    // Only leaf certificates get a key usage; the CA certificate carries basic constraints and the
    // key identifier alone.
    if (!ca) addExtension(cert, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    // For the root, issuerKey is its own key, so it signs itself.
    if (!X509_sign(cert, issuerKey, digest)) fail("certificate signing");
    return cert;
}

// Copies the memory BIO's contents and frees the BIO, so callers must not use it afterwards.
Bytes bioBytes(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    Bytes bytes(data, data + size);
    BIO_free(bio);
    return bytes;
}

Bytes certificatePEM(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!PEM_write_bio_X509(bio, cert)) fail("PEM_write_bio_X509");
    return bioBytes(bio);
}

// "BEGIN RSA PRIVATE KEY", as pairing records carry it.
Bytes keyPEM(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr))
        fail("PEM_write_bio_PrivateKey");
    return bioBytes(bio);
}

struct KeySet {
    EVP_PKEY* root;
    EVP_PKEY* host;
    EVP_PKEY* device;
};

// A function-local static, so the three keys are generated once even with concurrent first calls;
// the SHA-1 and SHA-256 identities share these key pairs and differ only in their signatures.
const KeySet& sharedKeys() {
    static const KeySet keys{generateKey(), generateKey(), generateKey()};
    return keys;
}

// Root is serial 0, host 1, device 2; host and device are signed by the root key. Only the root
// and host private keys are written as PEM; the device key stays in the Identity for the TLS
// server. hostID and systemBUID stay empty.
Identity makeIdentity(const KeySet& keys, const EVP_MD* digest) {
    Identity id;
    id.rootKey = keys.root;
    id.hostKey = keys.host;
    id.deviceKey = keys.device;
    id.rootCert = makeCertificate(keys.root, "Root Certification Authority", nullptr, keys.root, true, 0, digest);
    id.hostCert = makeCertificate(keys.host, nullptr, id.rootCert, keys.root, false, 1, digest);
    id.deviceCert = makeCertificate(keys.device, "Device", id.rootCert, keys.root, false, 2, digest);
    id.pem.rootCertificate = certificatePEM(id.rootCert);
    id.pem.hostCertificate = certificatePEM(id.hostCert);
    id.pem.deviceCertificate = certificatePEM(id.deviceCert);
    id.pem.rootPrivateKey = keyPEM(keys.root);
    id.pem.hostPrivateKey = keyPEM(keys.host);
    return id;
}

// One ex-data slot reserved for the process and shared by every context, holding the Identity
// pointer that verifyPeer needs.
int allowedCertificateIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Accepts a chain only when its leaf is the pairing's host or root certificate. The
// chain is not otherwise verified: the device knows the two certificates exactly.
int verifyPeer(int, X509_STORE_CTX* store) {
    // Called for each certificate of the chain; upper levels pass unconditionally and the
    // preverify result is ignored, so only the leaf decides.
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // Null when the context was not set up by serverContext, which leads to rejection below.
    auto* identity = static_cast<const Identity*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), allowedCertificateIndex()));
    X509* presented = X509_STORE_CTX_get_current_cert(store);
    if (identity && presented &&
        (X509_cmp(presented, identity->hostCert) == 0 || X509_cmp(presented, identity->rootCert) == 0))
        return 1;
    // Returning 0 with SSL_VERIFY_PEER aborts the handshake, and the error code tells the client
    // why.
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

} // namespace

std::string opensslErrors() {
    std::string text;
    // Drains the whole queue so a later call does not report these errors again; entries are
    // joined with "; ".
    while (unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text.empty() ? "no OpenSSL error" : text;
}

std::string randomUUID() {
    unsigned char bytes[16];
    RAND_bytes(bytes, sizeof bytes);
    // Sets the version nibble to 4 and the variant bits to binary 10, as a random UUID carries
    // them; the text is 36 uppercase characters plus the terminator.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

const Identity& pairingIdentity(bool sha1) {
    // One once_flag per digest, so each identity is built at most once, lazily and thread-safely.
    static std::once_flag once256, once1;
    static Identity sha256Identity, sha1Identity;
    if (sha1) {
        std::call_once(once1, [] { sha1Identity = makeIdentity(sharedKeys(), EVP_sha1()); });
        return sha1Identity;
    }
    std::call_once(once256, [] { sha256Identity = makeIdentity(sharedKeys(), EVP_sha256()); });
    return sha256Identity;
}

const Identity& foreignPairingIdentity() {
    static std::once_flag once;
    static Identity identity;
    std::call_once(once, [] {
        // Own root and host keys; the device key is irrelevant here.
        static const KeySet keys{generateKey(), generateKey(), sharedKeys().device};
        // Its root and host certificates differ from the real pairing's, so verifyPeer's X509_cmp
        // checks reject a host presenting them.
        identity = makeIdentity(keys, EVP_sha256());
    });
    return identity;
}

SSL_CTX* serverContext(const Identity& identity) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) fail("SSL_CTX_new");
    // Pairing certificates may be SHA-1 signed, which OpenSSL refuses above level 0.
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    if (SSL_CTX_use_certificate(ctx, identity.deviceCert) != 1 || SSL_CTX_use_PrivateKey(ctx, identity.deviceKey) != 1)
        fail("device certificate");
    // Stores a non-owning pointer: the Identity must outlive the context, as the process-lifetime
    // identities above do.
    SSL_CTX_set_ex_data(ctx, allowedCertificateIndex(), const_cast<Identity*>(&identity));
    // A client sending no certificate is refused outright; one that sends a certificate is judged
    // by verifyPeer.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verifyPeer);
    // Tunnels are short-lived; no session resumption state to keep.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    // Zero stops TLS 1.3 session tickets being issued, matching the disabled session cache.
    SSL_CTX_set_num_tickets(ctx, 0);
    return ctx;
}

} // namespace detail

// g++ 12 sees the moved-from variant storage of the temporaries as maybe uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
PlistValue PairRecordMaterial::asPlist() const {
    // Identifiers go in as strings and every PEM blob as data.
    PlistDict dict;
    dict.emplace("HostID", PlistValue::string(hostID));
    dict.emplace("SystemBUID", PlistValue::string(systemBUID));
    dict.emplace("HostCertificate", PlistValue::data(hostCertificate));
    dict.emplace("HostPrivateKey", PlistValue::data(hostPrivateKey));
    dict.emplace("RootCertificate", PlistValue::data(rootCertificate));
    dict.emplace("RootPrivateKey", PlistValue::data(rootPrivateKey));
    dict.emplace("DeviceCertificate", PlistValue::data(deviceCertificate));
    return PlistValue::dict(std::move(dict));
}
#pragma GCC diagnostic pop

// Copies the cached PEM material and draws fresh identifiers each call, so two results share
// certificates but never their HostID or SystemBUID.
PairRecordMaterial foreignIdentity() {
    PairRecordMaterial material = detail::foreignPairingIdentity().pem;
    material.hostID = detail::randomUUID();
    material.systemBUID = detail::randomUUID();
    return material;
}

} // namespace simdevice
