#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessellon {

// An object in JSON from outside that names one key twice. Readers disagree on which of
// the two values counts (the first, the last, either), so a person or a program checking
// the text could read another request than the one carried out: such text is refused.
class RepeatedJsonKeyError : public std::runtime_error {
public:
    RepeatedJsonKeyError(std::string key, std::string where);

    // The key as written, unescaped.
    const std::string& key() const { return key_; }
    // Where the object holding it stands: "$" for the top level, then ".name" for a member
    // and "[n]" for an element, as in "$.params.arguments" or "$.pages[2]".
    const std::string& where() const { return where_; }
    // "the key \"name\" comes twice in $.params"
    std::string description() const;

    bool operator==(const RepeatedJsonKeyError& other) const { return key_ == other.key_ && where_ == other.where_; }

private:
    std::string key_;
    std::string where_;
};

// The one reading of JSON that comes from outside the program (requests, spec files, the
// records in the data folder). Throws nlohmann::json::parse_error for text that is not
// JSON and RepeatedJsonKeyError for the first object, in reading order, that repeats a key.
nlohmann::json parseJsonInput(std::string_view text);

// The value of `key` in the top-level object of JSON text that parseJsonInput refused for a
// key repeated elsewhere: nothing when the text is not JSON, not an object, or names `key`
// at its top level other than once. For answering such a request under the id it came with.
std::optional<nlohmann::json> soleTopLevelMember(std::string_view text, const std::string& key);

} // namespace tessellon
