/*
 * Turns an entry location into a colon-separated text token and back. encode writes the prefix,
 * the kind word and its decimal numbers. decode strips the prefix, splits the rest on colons and
 * drops empty pieces. It keeps only the pieces that the local integer helper accepts as 64-bit
 * integers, and it accepts a kind only when it comes with exactly its count of numbers.
 */
#include "app/editor/drag_token.h"

#include <charconv>
#include <cstdint>
#include <vector>

namespace quorvane {

using tessellon::EntryLocation;

namespace {

// An optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> integer(std::string_view piece) {
    std::string_view digits = piece;
    bool negative = false;
    // A sign is stripped here because the digit loop below accepts only '0' to '9'; a lone "+" or
    // "-" is left empty and refused.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign attached so the most negative value still fits.
    std::string text = negative ? "-" + std::string(digits) : std::string(digits);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values beyond 64 bits, such as 9223372036854775808, fail with result_out_of_range instead of
    // wrapping.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string DragToken::encode(const EntryLocation& location) {
    std::string token(prefix);
    switch (location.kind()) {
    case EntryLocation::Kind::dock: token += "dock:" + std::to_string(location.index()); break;
    case EntryLocation::Kind::page:
        token += "page:" + std::to_string(location.page()) + ":" + std::to_string(location.index());
        break;
    case EntryLocation::Kind::folder:
        token += "folder:" + std::to_string(location.page()) + ":" + std::to_string(location.entry()) + ":" +
                 std::to_string(location.folderPage()) + ":" + std::to_string(location.index());
        break;
    }
    return token;
}

std::optional<EntryLocation> DragToken::decode(std::string_view token) {
    // A token without the prefix is refused outright.
    if (!token.starts_with(prefix)) return std::nullopt;
    std::string_view rest = token.substr(prefix.size());

    std::vector<std::string_view> pieces;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto piece = rest.substr(0, colon);
        // Empty pieces are skipped, so "dock::3" and "dock:3:" both decode as "dock:3".
        if (!piece.empty()) pieces.push_back(piece);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (pieces.empty()) return std::nullopt;

    std::vector<std::int64_t> numbers;
    // Counting starts at 1 because piece 0 is the kind word; pieces that are not integers vanish,
    // so "page:x:2:5" yields the numbers 2 and 5.
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (auto n = integer(pieces[i])) numbers.push_back(*n);

    const auto kind = pieces.front();
    // The count must match exactly: "page:1:2:3" has three numbers and matches no kind.
    if (kind == "dock" && numbers.size() == 1) return EntryLocation::dock(numbers[0]);
    if (kind == "page" && numbers.size() == 2) return EntryLocation::page(numbers[0], numbers[1]);
    if (kind == "folder" && numbers.size() == 4)
        return EntryLocation::folder(numbers[0], numbers[1], numbers[2], numbers[3]);
    return std::nullopt;
}

}  // namespace quorvane
