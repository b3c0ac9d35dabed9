/*
 * Ranks candidate spellings against a query for "did you mean" hints. A Vocabulary keeps, per
 * candidate and at the same index, the lowered NFC form, its scalars, its grapheme count and a
 * bucket profile. closest then scores each candidate in one of three bands: case-only difference,
 * containment, or bounded edit distance. Cheap length and profile checks run before the banded
 * Levenshtein, which stops as soon as the cutoff is passed.
 */
#include "tessellon/dsl/suggestions.h"

#include "tessellon/text/text.h"

#include <algorithm>
#include <cstdlib>

namespace tessellon {

namespace {

std::string loweredForm(std::string_view text) { return text::nfc(text::lower(text)); }

std::size_t absoluteDifference(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

Suggestions::Vocabulary::Profile profileOf(std::u32string_view scalars) {
    Suggestions::Vocabulary::Profile profile{};
    // The top six bits of the wrapped 32-bit product pick one of 64 buckets, so different scalars
    // may share a bucket.
    for (char32_t c : scalars) ++profile[(c * 2654435761u) >> 26 & 63];
    return profile;
}

// Scalars of one side that the other side cannot pair up: no alignment does better.
std::size_t profileDistance(const Suggestions::Vocabulary::Profile& a, const Suggestions::Vocabulary::Profile& b) {
    std::size_t surplus = 0;
    std::size_t deficit = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] > b[i]) surplus += a[i] - b[i];
        else deficit += b[i] - a[i];
    }
    // A substitution moves one unit between two buckets, and an insertion or deletion moves one
    // unit in one bucket, so no edit sequence shorter than the larger side can balance the
    // profiles.
    return std::max(surplus, deficit);
}

} // namespace

Suggestions::Vocabulary::Vocabulary(std::vector<std::string> candidates) : originals_(std::move(candidates)) {
    lowered_.reserve(originals_.size());
    scalars_.reserve(originals_.size());
    counts_.reserve(originals_.size());
    profiles_.reserve(originals_.size());
    for (const auto& candidate : originals_) {
        lowered_.push_back(loweredForm(candidate));
        scalars_.push_back(text::toUtf32(lowered_.back()));
        counts_.push_back(text::graphemeCount(lowered_.back()));
        profiles_.push_back(profileOf(scalars_.back()));
    }
}

std::vector<std::string> Suggestions::closest(std::string_view query, const std::vector<std::string>& candidates,
                                              int limit) {
    // Builds a throwaway Vocabulary each call; a caller with many queries should keep one instead.
    return closest(query, Vocabulary(candidates), limit);
}

std::vector<std::string> Suggestions::closest(std::string_view query, const Vocabulary& vocabulary, int limit) {
    const std::string needle = loweredForm(query);
    // An empty or case-folded-to-empty query, or a non-positive limit, yields no suggestions.
    if (needle.empty() || limit <= 0) return {};
    const std::string asGiven = text::nfc(query);
    const std::size_t needleCount = text::graphemeCount(needle);
    // Two edits are allowed for short queries, otherwise a quarter of the length: 5 graphemes
    // gives 2, 20 gives 5.
    const std::size_t threshold = needleCount < 8 ? 2 : needleCount / 4;
    const std::u32string needleScalars = text::toUtf32(needle);
    const Vocabulary::Profile needleProfile = profileOf(needleScalars);

    struct Scored {
        std::size_t score;
        std::size_t index;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < vocabulary.lowered_.size(); ++i) {
        const std::string& candidate = vocabulary.lowered_[i];
        // An empty candidate is in every text but never a useful suggestion, nor the query itself.
        if (candidate.empty()) continue;
        if (candidate == needle) {
            // Only the case differs: bundle identifiers are matched exactly, so this is the likeliest meant.
            if (text::nfc(vocabulary.originals_[i]) != asGiven) scored.push_back({0, i});
            continue;
        }
        const std::size_t lengthGap = absoluteDifference(vocabulary.counts_[i], needleCount);
        // Containment is checked on the lowered forms and ranks by how many graphemes the lengths
        // differ.
        if (candidate.find(needle) != std::string::npos || needle.find(candidate) != std::string::npos) {
            scored.push_back({lengthGap, i});
            continue;
        }
        // Both filters are lower bounds of the edit distance, so a candidate they reject could not
        // have passed the cutoff anyway.
        if (lengthGap > threshold) continue;
        if (profileDistance(needleProfile, vocabulary.profiles_[i]) > threshold) continue;
        const auto distance = editDistance(needleScalars, vocabulary.scalars_[i], static_cast<int>(threshold));
        if (!distance) continue;
        // The offset of 100 ranks edit matches behind case-only matches and behind containment
        // matches whose length gap is under 100.
        scored.push_back({static_cast<std::size_t>(*distance) + 100, i});
    }
    // Equal scores fall back to text::less on the original spellings, so results do not depend on
    // candidate order.
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score < b.score;
        return text::less(vocabulary.originals_[a.index], vocabulary.originals_[b.index]);
    });
    std::vector<std::string> result;
    for (const auto& entry : scored) {
        if (result.size() >= static_cast<std::size_t>(limit)) break;
        result.push_back(vocabulary.originals_[entry.index]);
    }
    return result;
}

std::optional<int> Suggestions::editDistance(std::string_view a, std::string_view b, int cutoff) {
    return editDistance(text::toUtf32(a), text::toUtf32(b), cutoff);
}

std::optional<int> Suggestions::editDistance(std::u32string_view a, std::u32string_view b, int cutoff) {
    if (cutoff < 0) return std::nullopt;
    const auto limit = static_cast<std::size_t>(cutoff);
    // With one side empty the distance is the other side's length, e.g. "" against "ab" is 2 and
    // passes only a cutoff of 2 or more.
    if (a.empty()) return b.size() <= limit ? std::optional<int>(static_cast<int>(b.size())) : std::nullopt;
    if (b.empty()) return a.size() <= limit ? std::optional<int>(static_cast<int>(a.size())) : std::nullopt;

    // Cells further than the cutoff from the diagonal always exceed it, so only the
    // band around the diagonal is computed; the rest hold a value above the cutoff.
    const std::size_t beyond = limit + 1;
    std::vector<std::size_t> previous(b.size() + 1, beyond);
    std::vector<std::size_t> current(b.size() + 1, beyond);
    for (std::size_t j = 0; j <= std::min(b.size(), limit); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t from = i > limit ? i - limit : 1;
        const std::size_t to = std::min(b.size(), i + limit);
        current[0] = i <= limit ? i : beyond;
        // After the swap, current still holds row i-2; the cell left of the band is read as
        // current[j-1] and must not carry a stale small value.
        if (from > 1) current[from - 1] = beyond;
        std::size_t rowMinimum = current[0];
        for (std::size_t j = from; j <= to; ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution, beyond});
            rowMinimum = std::min(rowMinimum, current[j]);
        }
        // The next row reads previous[to+1], so that cell is reset to above the cutoff for the
        // same reason.
        if (to < b.size()) current[to + 1] = beyond;
        // Every later cell is built from this row plus non-negative steps, so if all exceed the
        // limit the final distance does too.
        if (rowMinimum > limit) return std::nullopt;
        std::swap(previous, current);
    }
    const std::size_t distance = previous[b.size()];
    if (distance > limit) return std::nullopt;
    return static_cast<int>(distance);
}

} // namespace tessellon
