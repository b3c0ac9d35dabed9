/*
 * Makes, parses and prints 128-bit UUIDs held as sixteen bytes. random() fills the bytes from
 * OpenSSL's generator and then stamps the version and variant bits. parse() reads the dashed
 * 36-character hexadecimal form into the same bytes. uuidString() writes them back with upper-case
 * digits and a dash before bytes 4, 6, 8 and 10.
 */
#include "tessellon/saved_layouts/uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace tessellon {

namespace {

// Gives -1 for any non-hex character, which parse() treats as a refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Offsets of the four dashes in the 8-4-4-4-12 text.
bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

} // namespace

Uuid Uuid::random() {
    Uuid uuid;
    if (RAND_bytes(uuid.bytes.data(), static_cast<int>(uuid.bytes.size())) != 1)
        throw std::runtime_error("the random number generator failed");
    // Byte 6 keeps its low nibble and gets 4 as its high nibble (version 4); byte 8 keeps its low
    // six bits and gets the top two bits 10 (the RFC 4122 variant).
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    // i moves 2 per hex pair and 1 per dash, so 32 pairs fill exactly 16 bytes; the length check
    // keeps text[i + 1] in range, because no pair starts just before a dash.
    for (std::size_t i = 0; i < 36;) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace tessellon
