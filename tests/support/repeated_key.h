#pragma once

#include "tessellon/model/plist_value.h"

#include <string>

namespace test_support {

// No writer here names a key twice, so such a file is made by writing the second entry under a
// stand-in name of the same length and renaming it in the bytes: no length or offset moves, and
// the file stays whole in either format.
inline std::string standInFor(std::string key) {
    key.back() = key.back() == '~' ? '^' : '~';
    return key;
}

// A dictionary entry of `key` once more, under its stand-in name.
inline void addStandIn(tessellon::PlistValue& dict, const std::string& key, tessellon::PlistValue value) {
    dict.asDict()->insert_or_assign(standInFor(key), std::move(value));
}

// `value` written in the format, each stand-in for `key` renamed `key`.
inline std::string withKeyTwice(const tessellon::PlistValue& value, const std::string& key,
                                tessellon::PlistFormat format) {
    const tessellon::Bytes bytes = value.plistData(format);
    std::string text(bytes.begin(), bytes.end());
    const std::string standIn = standInFor(key);
    for (auto at = text.find(standIn); at != std::string::npos; at = text.find(standIn, at + key.size()))
        text.replace(at, key.size(), key);
    return text;
}

// The sample icon state's first dock app naming "displayIdentifier" twice, the second time
// another app's.
inline std::string iconStateWithKeyTwice(tessellon::PlistValue state, tessellon::PlistFormat format) {
    tessellon::PlistValue& firstApp = (*(*state.asArray())[0].asArray())[0];
    addStandIn(firstApp, "displayIdentifier", tessellon::PlistValue::string("com.example.other"));
    return withKeyTwice(state, "displayIdentifier", format);
}

} // namespace test_support
