#pragma once

#include "tessellon/model/plist_value.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Standard Base64: the RFC 4648 alphabet with '=' padding. Each reader keeps its own
// rules for white space and padding; they share the alphabet and the writer.
namespace tessellon::base64 {

// Appends the padded encoding of `size` bytes, with no line breaks.
void append(std::string& out, const std::uint8_t* data, std::size_t size);

inline std::string encode(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    append(out, bytes.data(), bytes.size());
    return out;
}

// The value 0...63 of an alphabet character, or -1 for any other byte.
constexpr int digitValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace tessellon::base64
