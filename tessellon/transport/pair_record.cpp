/*
 * Builds a PairRecord from the multiplexer's dictionary by requiring five keys with the right
 * types: two text values and three data values. When any is absent or mistyped, it throws a
 * protocol error that lists the key names the dictionary does have, sorted, and none of their
 * values.
 */
#include "tessellon/transport/pair_record.h"

#include "tessellon/text/text.h"
#include "tessellon/transport/transport_error.h"

#include <algorithm>
#include <vector>

namespace tessellon {

namespace {

const std::string* textValue(const PlistDict& dict, const char* key) {
    const auto found = dict.find(key);
    // Null both for an absent key and for a value that is not text.
    return found == dict.end() ? nullptr : found->second.asString();
}

const Bytes* bytesValue(const PlistDict& dict, const char* key) {
    const auto found = dict.find(key);
    return found == dict.end() ? nullptr : found->second.asData();
}

} // namespace

PairRecord PairRecord::fromDict(const PlistDict& dict) {
    const std::string* hostID = textValue(dict, "HostID");
    const std::string* systemBUID = textValue(dict, "SystemBUID");
    const Bytes* certificate = bytesValue(dict, "HostCertificate");
    const Bytes* key = bytesValue(dict, "HostPrivateKey");
    const Bytes* root = bytesValue(dict, "RootCertificate");
    // For example, a dictionary holding only SystemBUID and HostID throws with the list ["HostID",
    // "SystemBUID"], because the keys are sorted in standard text order first.
    if (hostID == nullptr || systemBUID == nullptr || certificate == nullptr || key == nullptr || root == nullptr) {
        std::vector<std::string> keys;
        for (const auto& entry : dict) keys.push_back(entry.first);
        std::sort(keys.begin(), keys.end(), text::StandardLess());
        std::string list = "[";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i > 0) list += ", ";
            list += "\"" + keys[i] + "\"";
        }
        list += "]";
        throw TransportError::protocolError("pair record missing required keys; has " + list);
    }
    return PairRecord{*hostID, *systemBUID, *certificate, *key, *root};
}

} // namespace tessellon
