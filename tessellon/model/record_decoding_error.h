#pragma once

#include <stdexcept>

namespace tessellon {

// A stored JSON record (metrics, differences) that lacks a key or holds a value
// of the wrong kind. Decoders never fill in defaults.
class RecordDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace tessellon
