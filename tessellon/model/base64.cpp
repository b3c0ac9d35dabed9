#include "tessellon/model/base64.h"

#include <array>
#include <cstring>

namespace tessellon::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12 bits: half the lookups of one character at a time.
constexpr auto pairs = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t n = 0; n < table.size(); ++n) table[n] = {alphabet[n >> 6], alphabet[n & 63]};
    return table;
}();

} // namespace

void append(std::string& out, const std::uint8_t* data, std::size_t size) {
    // Written through a pointer into room made once: appending character by character
    // checks the capacity four times per three bytes, which shows on megabyte records.
    const std::size_t start = out.size();
    out.resize(start + (size + 2) / 3 * 4);
    char* p = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
        std::memcpy(p, pairs[n >> 12].data(), 2);
        std::memcpy(p + 2, pairs[n & 4095].data(), 2);
        p += 4;
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (two ? std::uint32_t(data[i + 1]) << 8 : 0);
        p[0] = alphabet[(n >> 18) & 63];
        p[1] = alphabet[(n >> 12) & 63];
        p[2] = two ? alphabet[(n >> 6) & 63] : '=';
        p[3] = '=';
    }
}

} // namespace tessellon::base64
