/*
 * Encodes a single-colour RGBA image as PNG without a compression library. Pixel rows become raw
 * scanlines, which are wrapped in a zlib stream of stored deflate blocks with an Adler-32 trailer;
 * the stream and header are then framed as IHDR, IDAT and IEND chunks, each closed by a CRC-32.
 */
#include "simdevice/simdevice.h"

#include <algorithm>
#include <array>

namespace simdevice {
namespace {

// The table is built once; the value is inverted before and after the loop, as CRC-32 requires.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void appendBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(Bytes& png, const char type[4], const Bytes& data) {
    appendBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The CRC covers the chunk type and data but not the length field.
    appendBigEndian32(png, crc32(png.data() + start, png.size() - start));
}

} // namespace

// Uncompressed (stored) deflate blocks keep this free of a compression library.
Bytes makePNG(std::uint32_t width, std::uint32_t height, std::uint32_t rgba) {
    Bytes raw;
    // Each row is one filter byte plus four bytes per pixel: 8x8 gives 8 × 33 = 264 bytes.
    raw.reserve(static_cast<std::size_t>(height) * (1 + 4 * static_cast<std::size_t>(width)));
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        for (std::uint32_t x = 0; x < width; ++x)
            for (int shift = 24; shift >= 0; shift -= 8) raw.push_back(static_cast<std::uint8_t>(rgba >> shift));
    }
    // zlib header for deflate; its 16-bit value is a multiple of 31, as the format requires.
    Bytes zlib{0x78, 0x01};
    std::size_t offset = 0;
    // A do-while emits at least one final block even for empty data. Stored blocks hold at most
    // 65535 bytes: 4096x4096 gives 67,112,960 raw bytes, so 1025 blocks.
    do {
        const std::size_t blockSize = std::min<std::size_t>(65535, raw.size() - offset);
        const bool last = offset + blockSize == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(blockSize & 0xFF));
        zlib.push_back(static_cast<std::uint8_t>(blockSize >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~blockSize & 0xFF));
        zlib.push_back(static_cast<std::uint8_t>((~blockSize >> 8) & 0xFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<long>(offset),
                    raw.begin() + static_cast<long>(offset + blockSize));
        offset += blockSize;
    } while (offset < raw.size());
    // Adler-32 of the uncompressed data, appended big-endian.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    appendBigEndian32(zlib, (b << 16) | a);

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", {});
    return png;
}

} // namespace simdevice
