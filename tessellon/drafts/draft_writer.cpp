#include "tessellon/drafts/draft_writer.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/drafts/draft_record.h"

#include <optional>
#include <unordered_map>
#include <utility>

namespace tessellon {

namespace {

plist::Fragment textFragment(std::string_view text) {
    return plist::Fragment::of(PlistValue::string(std::string(text)));
}

// Where pages are in a list: a few are looked for along it, many through a table.
class PageFinder {
public:
    PageFinder(const PageList& pages, std::vector<bool>& taken, std::size_t lookups) : pages_(pages), taken_(taken) {
        if (lookups <= 16) return;
        tabled_ = true;
        for (std::size_t j = 0; j < pages.size(); ++j)
            if (!taken[j]) table_.emplace(&pages[j], j);
    }

    std::optional<std::size_t> find(const Page* page) const {
        if (tabled_) {
            const auto it = table_.find(page);
            if (it == table_.end() || taken_[it->second]) return std::nullopt;
            return it->second;
        }
        for (std::size_t j = 0; j < pages_.size(); ++j)
            if (!taken_[j] && &pages_[j] == page) return j;
        return std::nullopt;
    }

    // Found, and not to be found again.
    std::optional<std::size_t> take(const Page* page) {
        const auto j = find(page);
        if (j) taken_[*j] = true;
        return j;
    }

private:
    const PageList& pages_;
    std::vector<bool>& taken_;
    bool tabled_ = false;
    std::unordered_map<const Page*, std::size_t> table_;
};

} // namespace

DraftWriter::DraftWriter()
    // In the order of the record's keys' bytes, as the dictionary's tree holds them.
    : keys_{textFragment(draft_record::baselineKey), textFragment(draft_record::layoutKey),
            textFragment(draft_record::savedAtKey), textFragment(draft_record::udidKey),
            textFragment(draft_record::versionKey)},
      version_(plist::Fragment::of(PlistValue::integer(draft_record::version))),
      savedAt_(plist::Fragment::of(PlistValue::date(Date(0)))) {}

std::span<const std::string_view> DraftWriter::write(const Draft& draft) {
    keepBoth(draft.baseline, draft.layout);
    if (udid_ != draft.udid) {
        udidFragment_ = textFragment(draft.udid);
        udid_ = draft.udid;
    }
    savedAt_ = plist::Fragment::of(PlistValue::date(draft.savedAt));
    assemble();
    return list_.pieces();
}

void DraftWriter::prepare(const HomeScreenLayout& baseline, const HomeScreenLayout& layout) {
    keepBoth(baseline, layout);
    if (!udid_) udidFragment_ = textFragment("");
    // Laid out as a write would, so that the first write finds the pages already placed.
    assemble();
}

void DraftWriter::keepBoth(const HomeScreenLayout& baseline, const HomeScreenLayout& layout) {
    try {
        keep(baseline_, baseline, layout_, list_.referenceWidth());
        keep(layout_, layout, baseline_, list_.referenceWidth());
    } catch (...) {
        // Part of what was kept may have been moved out: the next write starts afresh.
        baseline_ = Kept();
        layout_ = Kept();
        throw;
    }
}

void DraftWriter::keep(Kept& kept, const HomeScreenLayout& layout, const Kept& other, unsigned written) {
    // Read through const lists: a page reached through a non-const one is copied first.
    const PageList& pages = layout.pages;
    const PageList& keptPages = kept.pages;
    std::vector<plist::Fragment> next(pages.size());
    std::vector<std::size_t> missing;
    std::vector<bool> taken(kept.fragments.size());
    // The same page in the same place, the common case, is found without looking.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (keptPages.sharesPage(i, pages)) {
            next[i] = std::move(kept.fragments[i]);
            taken[i] = true;
        } else {
            missing.push_back(i);
        }
    }
    // The others: pages moved, pages of the other layout, and new pages.
    PageFinder earlier(keptPages, taken, missing.size());
    std::vector<bool> none(other.pages.size());
    PageFinder others(other.pages, none, missing.size());
    std::vector<std::size_t> fresh;
    for (const std::size_t i : missing) {
        const Page* page = &pages[i];
        if (const auto j = earlier.take(page)) {
            next[i] = std::move(kept.fragments[*j]);
        } else if (const auto o = others.find(page)) {
            next[i] = other.fragments[*o];
        } else {
            fresh.push_back(i);
        }
    }
    const bool dock = !kept.dock || !(*kept.dock == layout.dock);
    // References as wide as the last draft's, or as most drafts of many pages need.
    if (dock || !fresh.empty()) encode(kept, layout, dock, fresh, next, written ? written : 4);
    kept.fragments = std::move(next);
    kept.pages = pages;
}

// The dock (when asked) and the pages at `fresh` written together, as one icon state of them,
// by the codec's own writer, and taken apart again.
void DraftWriter::encode(Kept& kept, const HomeScreenLayout& layout, bool dock, const std::vector<std::size_t>& fresh,
                         std::vector<plist::Fragment>& into, unsigned width) {
    HomeScreenLayout part;
    if (dock) part.dock = layout.dock;
    // The pages are shared, not copied: erasing from a copy of the list leaves them be.
    part.pages = layout.pages;
    if (fresh.size() != layout.pages.size()) {
        std::size_t end = part.pages.size();
        for (std::size_t k = fresh.size(); k-- > 0;) {
            const std::size_t keepAt = fresh[k];
            if (keepAt + 1 < end)
                part.pages.erase(part.pages.cbegin() + static_cast<std::ptrdiff_t>(keepAt + 1),
                                 part.pages.cbegin() + static_cast<std::ptrdiff_t>(end));
            end = keepAt;
        }
        if (end > 0) part.pages.erase(part.pages.cbegin(), part.pages.cbegin() + static_cast<std::ptrdiff_t>(end));
    }
    std::vector<plist::Fragment> items =
        plist::Fragment::itemsOf(LayoutCodec::encodeData(part, PlistFormat::binary), width);
    if (items.size() != fresh.size() + 1)
        throw PlistSerializationError::unwritable("binary plist: the pages were not written");
    if (dock) {
        kept.dockFragment = std::move(items[0]);
        kept.dock = layout.dock;
    }
    for (std::size_t k = 0; k < fresh.size(); ++k) into[fresh[k]] = std::move(items[k + 1]);
}

void DraftWriter::assemble() {
    list_.clear();
    std::vector<std::uint64_t> baselineLists;
    baselineLists.reserve(baseline_.fragments.size() + 1);
    baselineLists.push_back(list_.add(baseline_.dockFragment));
    for (plist::Fragment& fragment : baseline_.fragments) baselineLists.push_back(list_.add(fragment));
    // A page both layouts hold is written once and named by both, as unedited pages are: the
    // file stays about the size of one layout and what the edits changed.
    std::vector<std::uint64_t> layoutLists;
    layoutLists.reserve(layout_.fragments.size() + 1);
    const bool sameDock = baseline_.dock && layout_.dock && *baseline_.dock == *layout_.dock;
    layoutLists.push_back(sameDock ? baselineLists[0] : list_.add(layout_.dockFragment));
    const PageList& pages = layout_.pages;
    const PageList& basePages = baseline_.pages;
    std::size_t elsewhere = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) elsewhere += basePages.sharesPage(i, pages) ? 0 : 1;
    std::vector<bool> none(basePages.size());
    const PageFinder inBaseline(basePages, none, elsewhere);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (basePages.sharesPage(i, pages)) {
            layoutLists.push_back(baselineLists[i + 1]);
        } else if (const auto j = inBaseline.find(&pages[i])) {
            layoutLists.push_back(baselineLists[*j + 1]);
        } else {
            layoutLists.push_back(list_.add(layout_.fragments[i]));
        }
    }
    // What is of the same size at every write comes after the layouts, and what may vary
    // last, so that the pages keep their places in the file from one write to the next.
    std::array<std::uint64_t, 5> keys{};
    for (std::size_t k = 0; k < keys_.size(); ++k) keys[k] = list_.add(keys_[k]);
    const std::uint64_t version = list_.add(version_);
    const std::uint64_t savedAt = list_.add(savedAt_);
    const std::uint64_t udid = list_.add(udidFragment_);
    const std::uint64_t baseline = list_.addArray(baselineLists);
    const std::uint64_t layout = list_.addArray(layoutLists);
    const std::array<std::uint64_t, 5> values{baseline, layout, savedAt, udid, version};
    list_.finish(list_.addDict(keys, values));
}

} // namespace tessellon
