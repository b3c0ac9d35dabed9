/*
 * Builds the layout-spec language summary as one static string on the first call and hands back a
 * reference to it. Later calls return that same object, so callers may keep the reference.
 * Adjacent raw-string literals are joined at compile time into a single literal. Each piece ends
 * in its own newline, except the last.
 */
#include "tessellon/dsl/spec_grammar.h"

namespace tessellon {

const std::string& layoutSpecGrammar() {
    // A function-local static is initialised exactly once, even with concurrent first calls. The
    // "~(" delimiter lets the text hold quotes and ")" without escaping. The "//" notes are part
    // of the prose shown to readers, not part of the JSON a spec may contain.
    static const std::string text = std::string(
        R"~(Layout-spec grammar (JSON object):
)~"
        R"~({
)~"
        R"~(  "version": 1,
)~"
        R"~(  "dock": ["com.apple.mobilephone", "Safari"],   // optional; apps only, at most the device's dockCapacity (4 on an iPhone, 6 on an iPad). Omit to keep the current dock.
)~"
        R"~(  "pages": [
)~"
        R"~(    {"page": 3, "items": [                        // "page": 1-based page number (patch mode only; one past the end appends)
)~"
        R"~(      "com.apple.freeform",                       // bare string = app ref: exact bundle ID, else case-insensitive display name
)~"
        R"~(      {"folder": "Studio", "items": ["com.adobe.fresco", "Linea"]},   // or "pages": [[...],[...]] for explicit interior pages
)~"
        R"~(      {"widget": "<UUID from get_layout>", "size": "medium"}          // existing widgets only, by UUID; "size" optionally resizes
)~"
        R"~(    ]}
)~"
        R"~(  ],
)~"
        R"~(  "otherPages": "keep",       // "keep" = patch mode (default): only the named pages change, everything else is carried verbatim.
)~"
        R"~(                              // "replace" = full mode: the pages array IS the whole home screen, in order ("page" numbers forbidden).
)~"
        R"~(  "unplacedWidgets": "keep"   // "keep" | "error" | "drop". Default "keep" in patch mode, "error" in full mode. Never silent.
)~"
        R"~(}
)~"
        R"~(Rules an agent must know:
)~"
        R"~(- App refs resolve against the installed list; a miss or ambiguity is a structured error (did_you_mean / candidates), never a guess.
)~"
        R"~(- Placing an app removes it from everywhere else: duplicates are unrepresentable.
)~"
        R"~(- Apps CANNOT be removed from the home screen (SpringBoard re-inserts anything omitted). Widgets CAN be removed, by omission with "unplacedWidgets": "drop".
)~"
        R"~(- Widgets are referenced by UUID from get_layout, never invented; a synthesized widget renders as a dead blank tile.
)~"
        R"~(- Slot budget per page comes from get_layout's metrics (e.g. 24 on an iPhone: app/folder = 1 slot, small widget = 4, medium = 8, large = 16).)~");
    // The reference stays valid for the rest of the program.
    return text;
}

} // namespace tessellon
