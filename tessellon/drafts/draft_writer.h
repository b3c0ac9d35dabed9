#pragma once

#include "tessellon/drafts/draft_store.h"
#include "tessellon/model/plist_fragments.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// Writes drafts in the stored form DraftStore::save(draft) writes, keeping the objects it wrote
// of each page, so that a page the next draft still holds is not encoded again: a write costs
// the pages that changed, and the rest only in placing their bytes. A page both layouts hold is
// written once and named by both. Pages are known by
// identity. The layouts share their pages copy-on-write and the writer holds every page it
// keeps objects of, so a page it knows is never changed in place: an edit makes a new page.
// Not thread-safe; one thread at a time.
class DraftWriter {
public:
    DraftWriter();

    // The draft as a binary property list, in pieces to be written one after another, valid
    // until the next call. Throws PlistSerializationError as the property-list writer does.
    std::span<const std::string_view> write(const Draft& draft);
    // The bytes of the pieces write() gave last.
    std::uint64_t size() const { return list_.size(); }
    // Encodes the pages of these layouts ahead of the first draft of them, so that its write
    // costs only what changed by then.
    void prepare(const HomeScreenLayout& baseline, const HomeScreenLayout& layout);

private:
    // What was written of one of the draft's two layouts.
    struct Kept {
        PageList pages; // holds every page whose objects are below
        std::vector<plist::Fragment> fragments;
        std::optional<Page> dock;
        plist::Fragment dockFragment;
    };

    void keepBoth(const HomeScreenLayout& baseline, const HomeScreenLayout& layout);
    // Brings `kept` to `layout`: pages it holds are kept, pages `other` holds copied, the rest
    // encoded with references `written` bytes wide (0: not known).
    static void keep(Kept& kept, const HomeScreenLayout& layout, const Kept& other, unsigned written);
    static void encode(Kept& kept, const HomeScreenLayout& layout, bool dock, const std::vector<std::size_t>& pages,
                       std::vector<plist::Fragment>& into, unsigned width);
    void assemble();

    Kept baseline_;
    Kept layout_;
    std::array<plist::Fragment, 5> keys_; // the record's keys, in their order
    plist::Fragment version_;
    std::optional<std::string> udid_;
    plist::Fragment udidFragment_;
    plist::Fragment savedAt_;
    plist::FragmentList list_;
};

} // namespace tessellon
