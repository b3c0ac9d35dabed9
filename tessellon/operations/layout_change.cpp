/*
 * Turns layout changes into fixed English sentences. ChangeLocation::description and
 * ChangeSubject::label supply the pieces, and LayoutChange::description joins them by kind, naming
 * each subject through a caller's Naming function; the overload without one uses label. subject()
 * and referenceLocation() pick a subject or a place out of whichever alternative the change's
 * payload holds. Widget labels are read straight from the widget's raw property list: its grid
 * size, its stack elements and its identifiers.
 */
#include "tessellon/operations/layout_change.h"

#include "tessellon/text/text.h"

namespace tessellon {
namespace {

// Curly quotes wrap every folder name in the sentences, as in folder “Work”.
const char* const openQuote = "\u201C";
const char* const closeQuote = "\u201D";

std::string quoted(const std::string& name) { return openQuote + name + closeQuote; }

// Gives nullptr when the key is absent; otherwise it passes on whatever asString returns for the
// value.
const std::string* textAt(const PlistDict& raw, const char* key) {
    auto it = raw.find(key);
    return it == raw.end() ? nullptr : it->second.asString();
}

// With gridSize "medium" and elements whose identifiers are "x" and "y", this gives "medium Smart
// Stack (x, y)"; without elements, "medium widget (id)". A missing or empty gridSize drops the
// size word and its space.
std::string widgetLabel(const Widget& widget) {
    const PlistDict& raw = widget.raw;
    std::string label;
    if (const std::string* size = textAt(raw, "gridSize"); size && !size->empty()) label = *size + " ";
    auto elements = raw.find("elements");
    const PlistArray* stack = elements == raw.end() ? nullptr : elements->second.asArray();
    if (stack && !stack->empty()) {
        label += "Smart Stack (";
        bool first = true;
        for (const auto& element : *stack) {
            const PlistDict* item = element.asDict();
            const std::string* id = item ? textAt(*item, "widgetIdentifier") : nullptr;
            // Elements that are not dictionaries or have no widgetIdentifier are skipped; `first`
            // flips only when an identifier is added, so commas stay correct, and a stack where
            // none has one reads "Smart Stack ()".
            if (!id) continue;
            if (!first) label += ", ";
            label += *id;
            first = false;
        }
        return label + ")";
    }
    label += "widget (";
    // The widgetIdentifier wins over the displayIdentifier; with neither, the label ends "widget
    // ()".
    if (const std::string* id = textAt(raw, "widgetIdentifier")) {
        label += *id;
    } else if (const std::string* display = textAt(raw, "displayIdentifier")) {
        label += *display;
    }
    return label + ")";
}

} // namespace

// Numbers are printed as stored, with no shift; a dock location ignores page_.
std::string ChangeLocation::description() const {
    switch (kind_) {
    case Kind::dock: return "dock slot " + std::to_string(slot_);
    case Kind::page: return "page " + std::to_string(page_) + " slot " + std::to_string(slot_);
    case Kind::folder:
        return "folder " + quoted(name_) + " page " + std::to_string(page_) + " slot " + std::to_string(slot_);
    }
    // Reached only for a kind outside the enum, which gives an empty description.
    return {};
}

// One shared static empty string lets the accessors hand back a reference for the wrong kind
// without it dangling.
const std::string& ChangeSubject::empty() {
    static const std::string none;
    return none;
}

std::string ChangeSubject::label() const {
    switch (kind_) {
    // The layout's display name when there is one, else the identifier.
    case Kind::app: return name_ ? *name_ : text_;
    case Kind::folder: return "folder " + quoted(text_);
    case Kind::unknown: return "unrecognized entry";
    case Kind::widget: return widget_ ? widgetLabel(*widget_) : "widget ()";
    }
    return {};
}

// Folder kinds carry only names, so a folder subject is built from them; a rename uses the new
// name `to`.
ChangeSubject LayoutChange::subject() const {
    switch (kind()) {
    case Kind::moved: return std::get<Moved>(payload_).subject;
    case Kind::added: return std::get<Added>(payload_).subject;
    case Kind::removed: return std::get<Removed>(payload_).subject;
    case Kind::folderCreated: return ChangeSubject::folder(std::get<FolderCreated>(payload_).name);
    case Kind::folderRemoved: return ChangeSubject::folder(std::get<FolderRemoved>(payload_).name);
    case Kind::folderRenamed: return ChangeSubject::folder(std::get<FolderRenamed>(payload_).to);
    case Kind::widgetResized: return ChangeSubject::widget(std::get<WidgetResized>(payload_).widget);
    case Kind::modified: return std::get<Modified>(payload_).subject;
    }
    return ChangeSubject::unknown();
}

// The returned reference points into payload_, so it is valid only while this change is alive and
// unchanged. The four remaining alternatives (FolderCreated, FolderRenamed, WidgetResized,
// Modified) each have an `at`.
const ChangeLocation& LayoutChange::referenceLocation() const {
    return std::visit(
        [](const auto& change) -> const ChangeLocation& {
            using T = std::decay_t<decltype(change)>;
            if constexpr (std::is_same_v<T, Moved> || std::is_same_v<T, Removed> || std::is_same_v<T, FolderRemoved>) {
                return change.from;
            } else if constexpr (std::is_same_v<T, Added>) {
                return change.to;
            } else {
                return change.at;
            }
        },
        payload_);
}

std::string LayoutChange::description(const Naming& naming) const {
    // An app named by its identifier keeps its case: identifiers are case-sensitive.
    auto capitalised = [&naming](const ChangeSubject& subject) {
        std::string name = naming(subject);
        // With the naming function returning "com.example.mail" for an app whose identifier is
        // exactly that, the text is returned unchanged rather than becoming "Com.example.mail".
        if (subject.kind() == ChangeSubject::Kind::app && name == subject.displayIdentifier()) return name;
        return text::capitalizeFirst(name);
    };
    switch (kind()) {
    case Kind::moved: {
        const auto& c = std::get<Moved>(payload_);
        return capitalised(c.subject) + " moves from " + c.from.description() + " to " + c.to.description() + ".";
    }
    case Kind::added: {
        const auto& c = std::get<Added>(payload_);
        return capitalised(c.subject) + " is added at " + c.to.description() + ".";
    }
    case Kind::removed: {
        const auto& c = std::get<Removed>(payload_);
        return capitalised(c.subject) + " is removed from " + c.from.description() + ".";
    }
    case Kind::folderCreated: {
        const auto& c = std::get<FolderCreated>(payload_);
        std::string members;
        for (std::size_t i = 0; i < c.contents.size(); ++i) {
            if (i > 0) members += ", ";
            members += naming(c.contents[i]);
        }
        // Folder names are quoted raw, not passed through `naming`, e.g. "Folder “Work” is created
        // at page 1 slot 3 with 2 apps: Mail, Notes."
        if (c.contents.empty()) return "Folder " + quoted(c.name) + " is created at " + c.at.description() + ", empty.";
        // Singular "1 app" only for exactly one member.
        const std::string count = c.contents.size() == 1 ? "1 app" : std::to_string(c.contents.size()) + " apps";
        return "Folder " + quoted(c.name) + " is created at " + c.at.description() + " with " + count + ": " + members +
               ".";
    }
    case Kind::folderRemoved: {
        const auto& c = std::get<FolderRemoved>(payload_);
        return "Folder " + quoted(c.name) + " is removed from " + c.from.description() + ".";
    }
    case Kind::folderRenamed: {
        const auto& c = std::get<FolderRenamed>(payload_);
        return "Folder " + quoted(c.from) + " is renamed " + quoted(c.to) + " at " + c.at.description() + ".";
    }
    case Kind::widgetResized: {
        const auto& c = std::get<WidgetResized>(payload_);
        return capitalised(ChangeSubject::widget(c.widget)) + " at " + c.at.description() + " resizes from " + c.from +
               " to " + c.to + ".";
    }
    case Kind::modified: {
        const auto& c = std::get<Modified>(payload_);
        std::string keys;
        // Keys are joined in the order given; an empty list yields "changes: ." as the ending.
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            if (i > 0) keys += ", ";
            keys += c.keys[i];
        }
        return capitalised(c.subject) + " at " + c.at.description() + " changes: " + keys + ".";
    }
    }
    return {};
}

// Same sentences, with each subject named by its own label.
std::string LayoutChange::description() const {
    return description([](const ChangeSubject& subject) { return subject.label(); });
}

} // namespace tessellon
