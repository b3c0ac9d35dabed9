/*
 * Recognises the device's generic placeholder icon among fetched images by the SHA-256 of their
 * bytes. classifyFingerprint records every identifier under its fingerprint; a fingerprint in the
 * given set counts at once, and one reaching the threshold of distinct identifiers is learned and
 * reported with the earlier identifiers that share it. purgeKnownPlaceholders applies both sets to
 * PNG files already in a cache folder.
 */
#include "tessellon/icons/icon_placeholder_detector.h"

#include "tessellon/codec/sha256.h"
#include "tessellon/fileio/file_io.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <utility>

namespace tessellon {

// For example, sharedBy(3) reads "same bytes as 3 identifiers".
std::string IconPlaceholderDetector::Reason::description() const {
    if (kind == Kind::sharedBy) return "same bytes as " + std::to_string(identifiers) + " identifiers";
    return "known template";
}

const std::set<std::string>& IconPlaceholderDetector::builtInFingerprints() {
    static const std::set<std::string> fingerprints{"23afb6c81923adbbdda73a85c260546e4cff10f2789ac58e0872534a115c47c3"};
    return fingerprints;
}

// Clamping to at least 2 means one identifier's image alone is never learned as a placeholder.
IconPlaceholderDetector::IconPlaceholderDetector(std::set<std::string> knownFingerprints, int sharedIdentifierThreshold)
    : knownFingerprints_(std::move(knownFingerprints)),
      sharedIdentifierThreshold_(std::max(sharedIdentifierThreshold, 2)) {}

std::string IconPlaceholderDetector::fingerprint(const Bytes& bytes) { return sha256Hex(bytes.data(), bytes.size()); }

bool IconPlaceholderDetector::isKnownPlaceholderFingerprint(const std::string& fingerprint) const {
    return knownFingerprints_.contains(fingerprint) || learnedFingerprints_.contains(fingerprint);
}

IconPlaceholderDetector::Classification IconPlaceholderDetector::classify(const Bytes& bytes,
                                                                          const std::string& identifier) {
    return classifyFingerprint(fingerprint(bytes), identifier);
}

// The identifier is recorded before any check, so count includes it and repeating an identifier
// does not raise it. With threshold 3: a and b share bytes and are not placeholders; c makes count
// 3, the fingerprint is learned, c gets sharedBy(3) and a, b are reclassified. A later d gets
// sharedBy(4) with nothing reclassified, since only the learning call lists others.
IconPlaceholderDetector::Classification IconPlaceholderDetector::classifyFingerprint(std::string fingerprint,
                                                                                     const std::string& identifier) {
    Classification result;
    result.fingerprint = std::move(fingerprint);
    std::set<std::string>& sharing = identifiersByFingerprint_[result.fingerprint];
    sharing.insert(identifier);
    const int count = static_cast<int>(sharing.size());
    if (knownFingerprints_.contains(result.fingerprint)) {
        result.placeholder = Reason::knownTemplate();
    } else if (learnedFingerprints_.contains(result.fingerprint)) {
        result.placeholder = Reason::sharedBy(count);
    } else if (count >= sharedIdentifierThreshold_) {
        learnedFingerprints_.insert(result.fingerprint);
        result.placeholder = Reason::sharedBy(count);
        for (const std::string& other : sharing) {
            if (other != identifier) result.reclassified.push_back(other);
        }
        // The set iterates in byte order; this sort gives the standard text order the header
        // promises.
        std::sort(result.reclassified.begin(), result.reclassified.end(), text::StandardLess());
    }
    return result;
}

std::set<std::string> IconPlaceholderDetector::identifiers(const std::string& fingerprint) const {
    const auto found = identifiersByFingerprint_.find(fingerprint);
    return found == identifiersByFingerprint_.end() ? std::set<std::string>{} : found->second;
}

std::vector<std::filesystem::path> IconPlaceholderDetector::purgeKnownPlaceholders(
    const std::filesystem::path& folder) const {
    // The folder is the data folder's: reached, read and pruned by name in its folders'
    // descriptors, so a link planted anywhere on the way is refused, never followed.
    if (fileio::entryMissing(folder)) return {};
    std::vector<std::string> candidates;
    for (std::string& name : fileio::listNames(folder)) {
        if (fileio::pathExtension(name) == "png") candidates.push_back(std::move(name));
    }
    // Sorting fixes the order files are checked and removed, which is also the order of the
    // returned paths.
    std::sort(candidates.begin(), candidates.end(), text::StandardLess());
    std::vector<std::filesystem::path> removed;
    for (const std::string& name : candidates) {
        const std::filesystem::path file = folder / name;
        Bytes contents;
        try {
            contents = fileio::readFile(file, maximumIconFileBytes);
        } catch (const std::exception&) {
            // A link, a folder or another user's file is not the cache's to remove; one longer
            // than any icon is no known placeholder, and is replaced when its icon is fetched.
            continue;
        }
        // Files hashing to neither set are kept; a removal that throws ends the purge, and the
        // paths already removed are not returned.
        if (!isKnownPlaceholderFingerprint(fingerprint(contents))) continue;
        fileio::removeFile(file);
        removed.push_back(file);
    }
    return removed;
}

} // namespace tessellon
