/*
 * Builds the readable form and the hash of an entry location, and the message an edit refusal
 * carries. Both location functions branch on the kind and read only the fields that kind gives
 * meaning, so the zeroed fields of other kinds never show up in the text or the hash.
 */
#include "tessellon/operations/entry_location.h"

namespace tessellon {

std::string EntryLocation::description() const {
    switch (kind_) {
    case Kind::dock: return "dock[" + std::to_string(index_) + "]";
    case Kind::page: return "pages[" + std::to_string(page_) + "][" + std::to_string(index_) + "]";
    case Kind::folder:
        return "pages[" + std::to_string(page_) + "][" + std::to_string(entry_) + "].page[" +
               std::to_string(folderPage_) + "][" + std::to_string(index_) + "]";
    }
    // Reached only when kind_ holds none of the three enumerators; the description is then empty.
    return {};
}

std::size_t EntryLocation::hash() const {
    // Seeding with the kind ordinal keeps dock(3) and page(0, 3) apart from the start: one begins
    // at 0, the other at 1.
    std::size_t seed = static_cast<std::size_t>(kind_);
    auto mix = [&seed](std::int64_t value) {
        // Each step folds the previous seed back in, so mixing the same values in another order
        // gives another hash.
        seed ^= std::hash<std::int64_t>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    switch (kind_) {
    case Kind::dock: mix(index_); break;
    case Kind::page:
        mix(page_);
        mix(index_);
        break;
    case Kind::folder:
        mix(page_);
        mix(entry_);
        mix(folderPage_);
        mix(index_);
        break;
    }
    return seed;
}

EditError::EditError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {
    // The body reads payload_, not the parameter, which has already been moved into the member.
    switch (kind_) {
    case Kind::invalidLocation: text_ = "no entry at " + payload_; break;
    case Kind::notAnApp: text_ = payload_ + " is not an app"; break;
    case Kind::notAFolder: text_ = payload_ + " is not a folder"; break;
    case Kind::notAWidget: text_ = payload_ + " is not a widget"; break;
    case Kind::unknownGridSize:
        text_ = "unknown widget gridSize \"" + payload_ + "\"; use small | medium | large | extraLarge";
        break;
    case Kind::dockAppsOnly: text_ = "the dock holds apps only: no folders, no widgets"; break;
    case Kind::folderAppsOnly: text_ = "folders hold apps only"; break;
    case Kind::emptyFolderName: text_ = "a folder needs a non-empty name (the thing Configurator can't persist)"; break;
    case Kind::controlInFolderName: break; // told by its factory, which knows the code too
    }
}

} // namespace tessellon
