#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessellon {

// A 128-bit UUID. New ones are random (version 4); the text form is the
// canonical 8-4-4-4-12 hexadecimal, written upper-case and read in either case.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // Random version 4 from the system's cryptographic generator.
    static Uuid random();
    // Nothing unless the text is exactly 36 characters of the canonical form.
    static std::optional<Uuid> parse(std::string_view text);

    std::string uuidString() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

} // namespace tessellon
