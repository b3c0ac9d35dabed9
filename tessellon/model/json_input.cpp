/*
 * Reads JSON from outside and refuses any object that repeats a key, throwing RepeatedJsonKeyError
 * with the key and the path to that object. The parser's callback passes each event to
 * OpenContainers. A start pushes a container and an end pops it. A key is recorded in the
 * innermost object, and a value advances the innermost array's count. soleTopLevelMember skips
 * that check and counts only the top-level uses of one key.
 */
#include "tessellon/model/json_input.h"

#include <nlohmann/json.hpp>

#include <set>
#include <vector>

namespace tessellon {

RepeatedJsonKeyError::RepeatedJsonKeyError(std::string key, std::string where)
    : std::runtime_error("the key \"" + key + "\" comes twice in " + where), key_(std::move(key)),
      where_(std::move(where)) {}

std::string RepeatedJsonKeyError::description() const { return what(); }

namespace {

// The open arrays and objects around the value being read, outermost first.
class OpenContainers {
public:
    // A value (of any kind) begins at the current place.
    void valueBegins() {
        // Only arrays count their values, since an object's next step comes from its last key
        // instead.
        if (!open_.empty() && !open_.back().isObject) ++open_.back().elements;
    }
    void open(bool isObject) {
        std::string step;
        if (!open_.empty()) {
            const Container& outer = open_.back();
            // The count already includes this container, because valueBegins runs before open, so
            // its index is one less: for {"p":[1,{}]} the inner object's array has elements 2 and
            // the step is "[1]", giving "$.p[1]".
            step = outer.isObject ? "." + outer.lastKey : "[" + std::to_string(outer.elements - 1) + "]";
        }
        open_.push_back(Container{isObject, std::move(step), {}, {}, 0});
    }
    void close() {
        if (!open_.empty()) open_.pop_back();
    }
    void key(const std::string& key) {
        if (open_.empty()) return;
        Container& object = open_.back();
        // insert reports false only for a key already in this same object; nested and sibling
        // objects keep their own sets, so {"a":{"a":1}} passes.
        if (!object.keys.insert(key).second) throw RepeatedJsonKeyError(key, where());
        object.lastKey = key;
    }

private:
    struct Container {
        bool isObject;
        std::string step; // how the container is reached from the one around it
        std::set<std::string> keys;
        std::string lastKey;
        std::size_t elements;
    };

    std::string where() const {
        std::string text = "$";
        for (const Container& container : open_) text += container.step;
        return text;
    }

    std::vector<Container> open_;
};

} // namespace

nlohmann::json parseJsonInput(std::string_view text) {
    using Event = nlohmann::json::parse_event_t;
    OpenContainers open;
    const nlohmann::json::parser_callback_t watch = [&open](int, Event event, nlohmann::json& parsed) {
        switch (event) {
        case Event::object_start:
        case Event::array_start:
            open.valueBegins();
            // This order matters: counting before opening makes the new container's index the one
            // open reads.
            open.open(event == Event::object_start);
            break;
        case Event::object_end:
        case Event::array_end: open.close(); break;
        case Event::key: open.key(parsed.get_ref<const std::string&>()); break;
        case Event::value: open.valueBegins(); break;
        }
        return true;
    };
    return nlohmann::json::parse(text.begin(), text.end(), watch);
}

std::optional<nlohmann::json> soleTopLevelMember(std::string_view text, const std::string& key) {
    using Event = nlohmann::json::parse_event_t;
    int seen = 0;
    // Read as the library reads by default, the last of two values kept; only `key` must come once.
    const nlohmann::json::parser_callback_t count = [&](int depth, Event event, nlohmann::json& parsed) {
        // Depth 1 picks the keys of the top-level object; the same key deeper inside is not
        // counted.
        if (event == Event::key && depth == 1 && parsed.get_ref<const std::string&>() == key) ++seen;
        return true;
    };
    // With exceptions off, a failed parse yields a discarded value, which is no object, so text
    // that is not JSON also ends in nullopt.
    nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), count, false);
    if (seen != 1 || !parsed.is_object()) return std::nullopt;
    const auto found = parsed.find(key);
    if (found == parsed.end()) return std::nullopt;
    return *found;
}

} // namespace tessellon
