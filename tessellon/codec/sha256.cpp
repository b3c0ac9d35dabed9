/*
 * Computes SHA-256 through OpenSSL's EVP interface, either in one call over a buffer or piece by
 * piece through a context that Sha256 owns from construction to destruction. Both paths format the
 * raw digest with hexOf, and every OpenSSL failure becomes the same std::runtime_error.
 */
#include "tessellon/codec/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tessellon {

namespace {

[[noreturn]] void unavailable() { throw std::runtime_error("SHA-256 is unavailable"); }

std::string hexOf(const unsigned char* digest, unsigned int length) {
    // Any length other than 32 is treated as SHA-256 being unavailable, so the text is always 64
    // digits.
    if (length != 32) unavailable();
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0xA3 becomes "a3".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

} // namespace

std::string sha256Hex(const std::uint8_t* data, std::size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1) unavailable();
    return hexOf(digest, length);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // Freeing here covers both failures, since EVP_MD_CTX_free accepts null and the destructor
        // never runs for a constructor that throws.
        EVP_MD_CTX_free(context_);
        unavailable();
    }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) unavailable();
}

std::string Sha256::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_, digest, &length) != 1) unavailable();
    return hexOf(digest, length);
}

} // namespace tessellon
