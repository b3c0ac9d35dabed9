#pragma once

#include "tessellon/model/plist_value.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace test_support {

// A fixture file's bytes; empty when it cannot be read, which the caller's checks then show.
inline tessellon::Bytes fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return tessellon::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole of `path`, making its folder first.
inline void writeFileBytes(const std::filesystem::path& path, const tessellon::Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace test_support
