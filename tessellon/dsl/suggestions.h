#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// "Did you mean" search over a fixed vocabulary.
namespace Suggestions {

// Candidates prepared once (lower-cased, NFC, counted) so that a resolver can
// search the same vocabulary for many references cheaply.
class Vocabulary {
public:
    Vocabulary() = default;
    explicit Vocabulary(std::vector<std::string> candidates);

    const std::vector<std::string>& candidates() const { return originals_; }

    // Scalars folded into a few buckets: the difference of two profiles is a cheap
    // lower bound of the edit distance, used to skip hopeless candidates.
    using Profile = std::array<std::uint32_t, 64>;

private:
    friend std::vector<std::string> closest(std::string_view query, const Vocabulary& vocabulary, int limit);
    std::vector<std::string> originals_;
    std::vector<std::string> lowered_;
    std::vector<std::u32string> scalars_; // of the lowered form
    std::vector<std::size_t> counts_;     // grapheme clusters of the lowered form
    std::vector<Profile> profiles_;
};

// At most `limit` candidates close to the query, best first, spelled as given.
// A candidate that differs from the query only in case scores 0, ahead of all;
// containment (either way, ignoring case) scores the length difference; otherwise
// an edit distance within the threshold scores 100 plus the distance. The query's
// own spelling is never suggested.
std::vector<std::string> closest(std::string_view query, const std::vector<std::string>& candidates, int limit);
std::vector<std::string> closest(std::string_view query, const Vocabulary& vocabulary, int limit);

// Levenshtein distance over Unicode scalars, or nothing when it exceeds the cutoff.
std::optional<int> editDistance(std::string_view a, std::string_view b, int cutoff);
std::optional<int> editDistance(std::u32string_view a, std::u32string_view b, int cutoff);

} // namespace Suggestions

} // namespace tessellon
