#pragma once

#include "tessellon/model/plist_value.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Small POSIX file helpers shared by the two stores. Failures are thrown as
// std::system_error carrying errno (EIO when errno is not set).
namespace tessellon::fileio {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path);

// True when the error is the platform's "no such file".
bool isNoSuchFile(const std::system_error& error);

Bytes readFile(const std::filesystem::path& file);
std::string readText(const std::filesystem::path& file);

// Writes to a hidden temporary name in the same folder (".tmp-XXXXXX", never a
// name a reader lists), syncs it, renames it over `file` and syncs the folder.
void writeAtomically(const std::filesystem::path& file, std::string_view data);
inline void writeAtomically(const std::filesystem::path& file, const Bytes& data) {
    writeAtomically(file, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// Creates a new file (failing when the name exists) with the bytes, synced.
void writeNewFile(const std::filesystem::path& file, const Bytes& data);

void syncFolder(const std::filesystem::path& folder);

// True when an entry of any kind exists under the name (symbolic links not followed).
bool entryExists(const std::filesystem::path& path);
// Removes a file; throws on failure.
void removeFile(const std::filesystem::path& path);

// The names of a folder's entries, hidden ones included, "." and ".." left out.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// The extension as the platform's path rules give it: the text after the last
// "." of the name, or nothing when the only "." leads the name.
std::string pathExtension(std::string_view name);
// The name without its last extension and its ".".
std::string deletingPathExtension(std::string_view name);

// Exclusive flock on a read-only descriptor of the folder itself, waiting without
// limit; released (unlock, then close) when the object goes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// $XDG_DATA_HOME when absolute, else the home folder's ".local/share".
std::filesystem::path applicationSupportFolder();

} // namespace tessellon::fileio
