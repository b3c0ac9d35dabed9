#include "tessellon/icons/icon_placeholder_detector.h"

#include "tessellon/codec/sha256.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace tessellon {

namespace {

std::optional<Bytes> readWholeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Bytes contents;
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            contents.insert(contents.end(), chunk, chunk + got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return contents;
}

} // namespace

std::string IconPlaceholderDetector::Reason::description() const {
    if (kind == Kind::sharedBy) return "same bytes as " + std::to_string(identifiers) + " identifiers";
    return "known template";
}

const std::set<std::string>& IconPlaceholderDetector::builtInFingerprints() {
    static const std::set<std::string> fingerprints{"23afb6c81923adbbdda73a85c260546e4cff10f2789ac58e0872534a115c47c3"};
    return fingerprints;
}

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
    std::error_code missing;
    if (!std::filesystem::exists(folder, missing)) return {};
    std::vector<std::filesystem::path> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".png") candidates.push_back(entry.path());
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return text::less(a.filename().string(), b.filename().string()); });
    std::vector<std::filesystem::path> removed;
    for (const auto& path : candidates) {
        const std::optional<Bytes> contents = readWholeFile(path);
        if (!contents) continue;
        if (!isKnownPlaceholderFingerprint(fingerprint(*contents))) continue;
        std::filesystem::remove(path);
        removed.push_back(path);
    }
    return removed;
}

} // namespace tessellon
