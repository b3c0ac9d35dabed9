/*
 * Holds the home pages as shared pointers to pages, so copies of a PageList share pages. Adding or
 * removing pages moves only pointers and never copies the other pages. Equality skips any page
 * both lists point to. Widget accessors read the device's raw dictionary by key and give empty
 * results when a key is missing or holds no string. A widget with a non-empty "elements" array is
 * treated as a stack, and its identifiers and summary come from those elements.
 */
#include "tessellon/model/layout.h"

namespace tessellon {

PageList::PageList(std::initializer_list<Page> pages) {
    pages_.reserve(pages.size());
    // Each page gets its own pointer; nothing is shared until the list itself is copied.
    for (const Page& page : pages) pages_.push_back(std::make_shared<Page>(page));
}

PageList::PageList(std::vector<Page> pages) {
    pages_.reserve(pages.size());
    for (Page& page : pages) pages_.push_back(std::make_shared<Page>(std::move(page)));
}

void PageList::resize(std::size_t count) {
    if (count <= pages_.size()) {
        // Shrinking drops only pointers: a page shared with another copy lives on there.
        pages_.resize(count);
        return;
    }
    // Growing appends fresh empty pages, each with its own pointer.
    pages_.reserve(count);
    while (pages_.size() < count) pages_.push_back(std::make_shared<Page>());
}

void PageList::assign(std::size_t count, const Page& page) {
    pages_.clear();
    pages_.reserve(count);
    // Each slot gets its own copy of `page`, so a later write through operator[] finds it unshared
    // and copies nothing.
    for (std::size_t i = 0; i < count; ++i) pages_.push_back(std::make_shared<Page>(page));
}

void PageList::push_back(Page page) { pages_.push_back(std::make_shared<Page>(std::move(page))); }

PageList::iterator PageList::insert(const_iterator at, Page page) {
    // Iterators carry only an index, which becomes a position in pages_; the returned iterator
    // names the inserted page at that same index.
    pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(at.index_), std::make_shared<Page>(std::move(page)));
    return {this, at.index_};
}

PageList::iterator PageList::erase(const_iterator first, const_iterator last) {
    pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(first.index_),
                 pages_.begin() + static_cast<std::ptrdiff_t>(last.index_));
    // The returned index now holds the page that followed the removed range, or equals end() when
    // the range reached the back.
    return {this, first.index_};
}

bool operator==(const PageList& x, const PageList& y) {
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Pages that are the very same object count as equal without a look; only pages differing
        // by pointer are compared entry by entry.
        if (x.pages_[i] != y.pages_[i] && !(*x.pages_[i] == *y.pages_[i])) return false;
    }
    return true;
}

namespace {

const std::string* textAt(const PlistDict& dict, const std::string& key) {
    auto it = dict.find(key);
    // Null when the key is absent or its value yields no string.
    return it == dict.end() ? nullptr : it->second.asString();
}

std::string textOrEmpty(const PlistDict& dict, const std::string& key) {
    const std::string* text = textAt(dict, key);
    return text ? *text : std::string();
}

const PlistArray* elementsOf(const PlistDict& raw) {
    auto it = raw.find("elements");
    return it == raw.end() ? nullptr : it->second.asArray();
}

} // namespace

std::string Widget::id() const { return textOrEmpty(raw, "displayIdentifier"); }

std::string Widget::gridSize() const { return textOrEmpty(raw, "gridSize"); }

PlistArray Widget::elements() const {
    const PlistArray* elements = elementsOf(raw);
    return elements ? *elements : PlistArray();
}

bool Widget::isStack() const {
    const PlistArray* elements = elementsOf(raw);
    // A missing or empty elements array makes a plain widget.
    return elements && !elements->empty();
}

std::vector<std::string> Widget::containerBundleIdentifiers() const {
    std::vector<std::string> result;
    if (isStack()) {
        // The stack's own top-level key is deliberately not read.
        for (const PlistValue& element : *elementsOf(raw)) {
            const PlistValue* container = element.find("containerBundleIdentifier");
            if (container && container->isString()) result.push_back(*container->asString());
        }
    } else if (const std::string* container = textAt(raw, "containerBundleIdentifier")) {
        // A plain widget contributes at most one identifier, from its top-level key.
        result.push_back(*container);
    }
    return result;
}

// For grid size "g" and a stack whose elements name "a" and "b", the result is "g Smart Stack: a /
// b"; a plain widget without a grid size and with only displayIdentifier "d" gives "widget: d".
std::string Widget::elementSummary() const {
    std::string summary = gridSize();
    // The space goes in only when a grid size precedes the label.
    if (!summary.empty()) summary += ' ';
    if (isStack()) {
        summary += "Smart Stack: ";
        bool first = true;
        for (const PlistValue& element : *elementsOf(raw)) {
            const PlistValue* identifier = element.find("widgetIdentifier");
            // Elements without a string widgetIdentifier are skipped; `first` stays true until one
            // is written, so no separator leads or doubles.
            if (!identifier || !identifier->isString()) continue;
            if (!first) summary += " / ";
            summary += *identifier->asString();
            first = false;
        }
    } else {
        summary += "widget: ";
        if (const std::string* identifier = textAt(raw, "widgetIdentifier")) {
            summary += *identifier;
        } else if (const std::string* display = textAt(raw, "displayIdentifier")) {
            // With neither identifier, the summary ends at "widget: ".
            summary += *display;
        }
    }
    return summary;
}

} // namespace tessellon
