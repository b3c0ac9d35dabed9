#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace tessellon {

// SHA-256 of the bytes as 64 lowercase hex digits (fingerprints and checksums).
// Throws std::runtime_error only where OpenSSL cannot provide SHA-256 at all.
std::string sha256Hex(const std::uint8_t* data, std::size_t size);
inline std::string sha256Hex(std::string_view bytes) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// SHA-256 of bytes given piece by piece: the digest of the pieces joined, so a long text
// can be hashed as it is written instead of whole at the end.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // As sha256Hex; ends the hashing.
    std::string hexDigest();

private:
    ::evp_md_ctx_st* context_;
};

} // namespace tessellon
