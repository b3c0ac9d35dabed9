/*
 * Reads and writes unsigned big-endian integers of a given byte width and picks the narrowest of
 * the widths 1, 2, 4 and 8 that fits a value. load64 and store64 do the full eight bytes through
 * memcpy and a byte swap on little-endian hosts, and read and put use them for width 8, with
 * byte-by-byte code for the narrower widths.
 */
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// Unsigned integers as binary property lists store them: big-endian, 1, 2, 4 or 8 bytes wide.
// Inlined on purpose: the codec reads and writes one per reference and offset.
namespace tessellon::bigendian {

[[gnu::always_inline]] inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t value;
    std::memcpy(&value, p, 8);
    // memcpy sidesteps alignment and aliasing limits on p; the swap is compiled in only where the
    // host is little-endian.
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
}

[[gnu::always_inline]] inline void store64(std::uint8_t* p, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    std::memcpy(p, &value, 8);
}

[[gnu::always_inline]] inline std::uint64_t read(const std::uint8_t* p, unsigned width) {
    switch (width) {
    case 1: return p[0];
    case 2: return static_cast<std::uint64_t>(p[0]) << 8 | p[1];
    case 8: return load64(p);
    // Width 4 and any other width land here, shifting one byte in at a time; width 0 yields 0.
    default: {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) value = (value << 8) | p[i];
        return value;
    }
    }
}

// Only the low `width` bytes of value are written, most significant first; higher bits are
// dropped.
[[gnu::always_inline]] inline void put(std::uint8_t* p, std::uint64_t value, unsigned width) {
    switch (width) {
    case 1: p[0] = static_cast<std::uint8_t>(value); return;
    case 2:
        p[0] = static_cast<std::uint8_t>(value >> 8);
        p[1] = static_cast<std::uint8_t>(value);
        return;
    case 4:
        p[0] = static_cast<std::uint8_t>(value >> 24);
        p[1] = static_cast<std::uint8_t>(value >> 16);
        p[2] = static_cast<std::uint8_t>(value >> 8);
        p[3] = static_cast<std::uint8_t>(value);
        return;
    case 8: return store64(p, value);
    default:
        for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// The narrowest width that holds every value up to `max`.
[[gnu::always_inline]] inline unsigned widthFor(std::uint64_t max) {
    // For example 300 needs 2 bytes and 70000 needs 4.
    if (max <= 0xFF) return 1;
    if (max <= 0xFFFF) return 2;
    if (max <= 0xFFFFFFFFu) return 4;
    return 8;
}

} // namespace tessellon::bigendian
