#pragma once

#include "tessellon/model/record_decoding_error.h"

#include <string>

namespace tessellon {

// A stored record (JSON sidecar or property-list record) that does not have the
// expected shape. The description names what was wrong and where.
class DecodingError : public RecordDecodingError {
public:
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string codingPath, std::string debugDescription)
        : RecordDecodingError(debugDescription), kind_(kind), codingPath_(std::move(codingPath)),
          debugDescription_(std::move(debugDescription)) {}

    static DecodingError typeMismatch(std::string path, std::string text) {
        return DecodingError(Kind::typeMismatch, std::move(path), std::move(text));
    }
    static DecodingError keyNotFound(const std::string& path, const std::string& key) {
        return DecodingError(Kind::keyNotFound, path, "No value associated with key \"" + key + "\".");
    }
    static DecodingError dataCorrupted(std::string path, std::string text) {
        return DecodingError(Kind::dataCorrupted, std::move(path), std::move(text));
    }

    Kind kind() const { return kind_; }
    // Dotted path of the value that failed ("" for the top level).
    const std::string& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

    std::string description() const { return debugDescription_; }

    friend bool operator==(const DecodingError& a, const DecodingError& b) {
        return a.kind_ == b.kind_ && a.codingPath_ == b.codingPath_ && a.debugDescription_ == b.debugDescription_;
    }

private:
    Kind kind_;
    std::string codingPath_;
    std::string debugDescription_;
};

// Joins a coding path and a member name ("report" + "udid" gives "report.udid").
inline std::string joinCodingPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

} // namespace tessellon
