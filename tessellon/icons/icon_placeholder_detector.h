#pragma once

#include "tessellon/model/plist_value.h"
#include "tessellon/transport/wire_limits.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessellon {

// No cached icon is longer: its bytes came in one reply of the device, which is at most this
// long. A longer file in the cache is not read.
inline constexpr std::uintmax_t maximumIconFileBytes = maxWireMessageBytes;

// Tells the device's generic placeholder icon apart from real icons by fingerprint:
// a built-in one, or one learned once enough different apps got the same bytes.
// A plain value whose owner serialises access.
class IconPlaceholderDetector {
public:
    struct Reason {
        enum class Kind { sharedBy, knownTemplate };
        Kind kind = Kind::knownTemplate;
        int identifiers = 0; // sharedBy only

        static Reason sharedBy(int identifiers) { return Reason{Kind::sharedBy, identifiers}; }
        static Reason knownTemplate() { return Reason{Kind::knownTemplate, 0}; }
        std::string description() const;

        friend bool operator==(const Reason&, const Reason&) = default;
    };

    struct Classification {
        std::string fingerprint;
        std::optional<Reason> placeholder;
        // Identifiers whose earlier images turned out to be this placeholder, ascending.
        std::vector<std::string> reclassified;

        bool isPlaceholder() const { return placeholder.has_value(); }

        friend bool operator==(const Classification&, const Classification&) = default;
    };

    // The built-in set: the fingerprint of the device's own placeholder image.
    static const std::set<std::string>& builtInFingerprints();

    // A threshold below 2 is raised to 2.
    IconPlaceholderDetector(std::set<std::string> knownFingerprints, int sharedIdentifierThreshold);

    // Lowercase hexadecimal SHA-256, 64 characters.
    static std::string fingerprint(const Bytes& bytes);

    bool isKnownPlaceholder(const Bytes& bytes) const { return isKnownPlaceholderFingerprint(fingerprint(bytes)); }
    bool isKnownPlaceholderFingerprint(const std::string& fingerprint) const;

    // Records the identifier under the image's fingerprint; may learn the fingerprint.
    Classification classify(const Bytes& bytes, const std::string& identifier);
    // The same for a fingerprint already taken, as fingerprint() gives it.
    Classification classifyFingerprint(std::string fingerprint, const std::string& identifier);
    std::set<std::string> identifiers(const std::string& fingerprint) const;

    // Deletes the folder's "*.png" files whose bytes are known or learned placeholders;
    // returns them in the order removed. The folder is reached as the data folder's
    // folders are (tessellon/fileio): a link on the way is refused, a link or another
    // user's file in it is left. A missing folder is no failure; a folder that cannot be
    // reached or listed, or a file that cannot be removed, throws.
    std::vector<std::filesystem::path> purgeKnownPlaceholders(const std::filesystem::path& folder) const;

    const std::set<std::string>& knownFingerprints() const { return knownFingerprints_; }
    int sharedIdentifierThreshold() const { return sharedIdentifierThreshold_; }
    const std::set<std::string>& learnedFingerprints() const { return learnedFingerprints_; }

    friend bool operator==(const IconPlaceholderDetector&, const IconPlaceholderDetector&) = default;

private:
    std::set<std::string> knownFingerprints_;
    int sharedIdentifierThreshold_;
    std::set<std::string> learnedFingerprints_;
    std::map<std::string, std::set<std::string>> identifiersByFingerprint_;
};

} // namespace tessellon
