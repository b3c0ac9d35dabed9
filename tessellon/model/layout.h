#pragma once

#include "tessellon/model/plist_value.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tessellon {

// One app icon. Typed fields are present only when the device sent the key with
// the right kind; everything else travels verbatim in `extra`.
struct App {
    std::string displayIdentifier;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> displayName;
    std::optional<std::string> bundleVersion;
    std::optional<Date> iconModDate;
    PlistDict extra;

    friend bool operator==(const App&, const App&) = default;
};

// A folder of apps; each interior page is a list of apps and may be empty.
struct Folder {
    std::string displayName;
    std::vector<std::vector<App>> pages;
    PlistDict extra;

    friend bool operator==(const Folder&, const Folder&) = default;
};

// A widget or Smart Stack, held as the device's whole dictionary.
struct Widget {
    PlistDict raw;

    std::string id() const;
    std::string gridSize() const;
    PlistArray elements() const;
    bool isStack() const;
    std::vector<std::string> containerBundleIdentifiers() const;
    std::string elementSummary() const;

    friend bool operator==(const Widget&, const Widget&) = default;
};

// One slot's content. The alternative index is the case number: app, folder,
// widget, unknown (kept exactly as read).
class LayoutEntry {
public:
    enum class Kind { app = 0, folder = 1, widget = 2, unknown = 3 };

    LayoutEntry(App app) : value_(std::move(app)) {}
    LayoutEntry(Folder folder) : value_(std::move(folder)) {}
    LayoutEntry(Widget widget) : value_(std::move(widget)) {}
    static LayoutEntry unknown(PlistValue raw) { return LayoutEntry(std::move(raw)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isApp() const { return kind() == Kind::app; }
    bool isFolder() const { return kind() == Kind::folder; }
    bool isWidget() const { return kind() == Kind::widget; }
    bool isUnknown() const { return kind() == Kind::unknown; }

    const App* app() const { return std::get_if<App>(&value_); }
    const Folder* folder() const { return std::get_if<Folder>(&value_); }
    const Widget* widget() const { return std::get_if<Widget>(&value_); }
    const PlistValue* unknownValue() const { return std::get_if<PlistValue>(&value_); }
    App* app() { return std::get_if<App>(&value_); }
    Folder* folder() { return std::get_if<Folder>(&value_); }
    Widget* widget() { return std::get_if<Widget>(&value_); }
    PlistValue* unknownValue() { return std::get_if<PlistValue>(&value_); }

    friend bool operator==(const LayoutEntry&, const LayoutEntry&) = default;

private:
    explicit LayoutEntry(PlistValue raw) : value_(std::move(raw)) {}
    std::variant<App, Folder, Widget, PlistValue> value_;
};

struct Page {
    std::vector<LayoutEntry> entries;

    friend bool operator==(const Page&, const Page&) = default;
};

// The home pages, with the interface of a vector of pages. Copies share every page until one
// of them changes it, so copying a large layout (an undo step, a count on another thread)
// costs a pointer per page, and comparing copies looks only at the pages either one changed.
// Reaching a page through a non-const list (operator[], a non-const iterator) gives it its
// own copy first when it is shared; read through a const list to spare that.
class PageList {
    template <class List, class Ref>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Page;
        using difference_type = std::ptrdiff_t;
        using pointer = std::remove_reference_t<Ref>*;
        using reference = Ref;

        Iterator() = default;
        Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
        // A non-const iterator passes for a const one.
        template <class L, class R>
        requires std::is_const_v<List> &&(!std::is_const_v<L>)Iterator(const Iterator<L, R>& other)
            : list_(other.list_), index_(other.index_) {}

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { return *this += 1; }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        Iterator& operator--() { return *this -= 1; }
        Iterator operator--(int) {
            Iterator before = *this;
            --*this;
            return before;
        }
        Iterator& operator+=(difference_type n) {
            index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& x, const Iterator& y) {
            return static_cast<difference_type>(x.index_) - static_cast<difference_type>(y.index_);
        }
        friend bool operator==(const Iterator& x, const Iterator& y) { return x.index_ == y.index_; }
        friend auto operator<=>(const Iterator& x, const Iterator& y) { return x.index_ <=> y.index_; }

    private:
        template <class L, class R>
        friend class Iterator;
        friend class PageList;
        List* list_ = nullptr;
        std::size_t index_ = 0;
    };

public:
    using value_type = Page;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = Page&;
    using const_reference = const Page&;
    using iterator = Iterator<PageList, Page&>;
    using const_iterator = Iterator<const PageList, const Page&>;

    PageList() = default;
    PageList(std::initializer_list<Page> pages);
    PageList(std::vector<Page> pages);

    std::size_t size() const { return pages_.size(); }
    bool empty() const { return pages_.empty(); }
    void reserve(std::size_t count) { pages_.reserve(count); }
    void clear() { pages_.clear(); }
    void resize(std::size_t count);
    void assign(std::size_t count, const Page& page);

    const Page& operator[](std::size_t i) const { return *pages_[i]; }
    Page& operator[](std::size_t i) { return own(pages_[i]); }
    const Page& at(std::size_t i) const { return *pages_.at(i); }
    Page& at(std::size_t i) { return own(pages_.at(i)); }
    const Page& front() const { return *pages_.front(); }
    Page& front() { return own(pages_.front()); }
    const Page& back() const { return *pages_.back(); }
    Page& back() { return own(pages_.back()); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size()}; }

    void push_back(Page page);
    template <class... Args>
    Page& emplace_back(Args&&... args) {
        return *pages_.emplace_back(std::make_shared<Page>(Page{std::forward<Args>(args)...}));
    }
    void pop_back() { pages_.pop_back(); }
    iterator insert(const_iterator at, Page page);
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last);

    // Whether both lists hold the very same page at `i`: equal without looking at it.
    bool sharesPage(std::size_t i, const PageList& other) const {
        return i < size() && i < other.size() && pages_[i] == other.pages_[i];
    }

    friend bool operator==(const PageList& x, const PageList& y);

private:
    static Page& own(std::shared_ptr<Page>& page) {
        if (page.use_count() != 1) {
            page = std::make_shared<Page>(*page);
        } else {
            // Another owner may just have let go: what it read happens before what is written here.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *page;
    }

    std::vector<std::shared_ptr<Page>> pages_;
};

struct HomeScreenLayout {
    Page dock;
    PageList pages; // pages[0] is home page 1

    friend bool operator==(const HomeScreenLayout&, const HomeScreenLayout&) = default;
};

} // namespace tessellon
