#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"

#include <string>

namespace tessellon {

// A stable name for a device's home-screen state: SHA-256 (64 lowercase hex
// characters) of a canonical rendering of the icon state without the
// device-owned keys. An identity test only; nothing decodes it.
namespace BaselineFingerprint {

std::string of(const PlistValue& wireState);
// The fingerprint of the layout's encoding.
std::string of(const HomeScreenLayout& layout);
// The fingerprint of the icon state in a property list's bytes: straight from a binary
// list where it can, otherwise of PlistValue::fromPlistData(data), whose errors it gives.
std::string ofPlistData(const Bytes& data);

} // namespace BaselineFingerprint

} // namespace tessellon
