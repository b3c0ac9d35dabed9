#pragma once

#include "tessellon/model/failure_kind.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace tessellon::fileio {

// A system call on a file failed; what() names the call, the path and errno's text. Only
// the data folder is reached through these helpers, so that is the failure's kind.
class FileError : public std::system_error, public ClassifiedFailure {
public:
    FileError(int errorNumber, const std::string& operation, std::filesystem::path path)
        : std::system_error(errorNumber, std::generic_category(), operation + " " + path.string()),
          path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    FailureKind failureKind() const noexcept override { return FailureKind::dataFolderUnavailable; }

private:
    std::filesystem::path path_;
};

} // namespace tessellon::fileio
