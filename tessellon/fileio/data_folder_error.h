#pragma once

#include "tessellon/model/failure_kind.h"

#include <exception>
#include <filesystem>
#include <string>

namespace tessellon {

// Something in the data folder is not what this program made there: it is refused rather
// than followed, so nothing outside the folder is ever opened for writing.
class DataFolderError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { symbolicLink, notRegularFile, notFolder, otherOwner, multipleLinks };

    static DataFolderError symbolicLink(std::filesystem::path path) {
        return DataFolderError(Kind::symbolicLink, std::move(path));
    }
    // A folder, a pipe or a device where a file belongs.
    static DataFolderError notRegularFile(std::filesystem::path path) {
        return DataFolderError(Kind::notRegularFile, std::move(path));
    }
    static DataFolderError notFolder(std::filesystem::path path) {
        return DataFolderError(Kind::notFolder, std::move(path));
    }
    static DataFolderError otherOwner(std::filesystem::path path) {
        return DataFolderError(Kind::otherOwner, std::move(path));
    }
    // A file that is also reached under another name (a hard link), where writing to it
    // would write to that other file too.
    static DataFolderError multipleLinks(std::filesystem::path path) {
        return DataFolderError(Kind::multipleLinks, std::move(path));
    }

    Kind kind() const { return kind_; }
    FailureKind failureKind() const noexcept override { return FailureKind::dataFolderUnavailable; }
    const std::filesystem::path& path() const { return path_; }

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    friend bool operator==(const DataFolderError& a, const DataFolderError& b) {
        return a.kind_ == b.kind_ && a.path_ == b.path_;
    }

private:
    DataFolderError(Kind kind, std::filesystem::path path) : kind_(kind), path_(std::move(path)) {
        const std::string shown = path_.string();
        switch (kind_) {
        case Kind::symbolicLink: text_ = shown + " is a symbolic link"; break;
        case Kind::notRegularFile: text_ = shown + " is not a regular file"; break;
        case Kind::notFolder: text_ = shown + " is not a folder"; break;
        case Kind::otherOwner: text_ = shown + " belongs to another user"; break;
        case Kind::multipleLinks: text_ = shown + " has more than one link"; break;
        }
    }

    Kind kind_;
    std::filesystem::path path_;
    std::string text_;
};

} // namespace tessellon
