#pragma once

#include "tessellon/model/failure_kind.h"

#include <exception>
#include <string>

namespace tessellon {

// The icon-state codec's error; also raised when a parsed property list holds a
// kind of object that a PlistValue cannot carry (null, UID, non-text keys).
class CodecError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { unsupportedType, malformedTopLevel, malformedIconList, malformedFolder, folderContainsNonApp };

    static CodecError unsupportedType(std::string typeName) {
        return CodecError(Kind::unsupportedType, std::move(typeName), {});
    }
    static CodecError malformedTopLevel(std::string problem) {
        return CodecError(Kind::malformedTopLevel, std::move(problem), {});
    }
    static CodecError malformedIconList(std::string path) {
        return CodecError(Kind::malformedIconList, std::move(path), {});
    }
    static CodecError malformedFolder(std::string path, std::string reason) {
        return CodecError(Kind::malformedFolder, std::move(path), std::move(reason));
    }
    static CodecError folderContainsNonApp(std::string path) {
        return CodecError(Kind::folderContainsNonApp, std::move(path), {});
    }

    Kind kind() const { return kind_; }
    // The type name, the problem or the path, depending on the kind.
    const std::string& payload() const { return payload_; }
    // Only malformedFolder carries a reason.
    const std::string& reason() const { return reason_; }

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // What the codec reads was held by a device: the stores report their own files as theirs.
    FailureKind failureKind() const noexcept override { return FailureKind::linkLost; }

    friend bool operator==(const CodecError& a, const CodecError& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_ && a.reason_ == b.reason_;
    }

private:
    CodecError(Kind kind, std::string payload, std::string reason)
        : kind_(kind), payload_(std::move(payload)), reason_(std::move(reason)) {
        switch (kind_) {
        case Kind::unsupportedType: text_ = "unsupported plist type: " + payload_; break;
        case Kind::malformedTopLevel: text_ = "malformed top level: " + payload_; break;
        case Kind::malformedIconList: text_ = payload_ + ": icon list is not an array"; break;
        case Kind::malformedFolder: text_ = payload_ + ": malformed folder (" + reason_ + ")"; break;
        case Kind::folderContainsNonApp: text_ = payload_ + ": folder contains a non-app entry"; break;
        }
    }

    Kind kind_;
    std::string payload_;
    std::string reason_;
    std::string text_;
};

} // namespace tessellon
