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

} // namespace test_support
