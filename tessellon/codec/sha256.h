#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessellon {

// SHA-256 of the bytes as 64 lowercase hex digits (fingerprints and checksums).
// Throws std::runtime_error only where OpenSSL cannot provide SHA-256 at all.
std::string sha256Hex(const std::uint8_t* data, std::size_t size);
inline std::string sha256Hex(std::string_view bytes) {
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

} // namespace tessellon
