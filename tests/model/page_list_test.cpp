/*
 * Tests PageList, the list of pages in HomeScreenLayout, as a value type. A copy must stay apart
 * from its source under every kind of change. The vector-like interface must answer as std::vector
 * does. Equality must compare page contents whether or not pages are shared, which sharesPage
 * reports. Copies held by other threads must keep reading their own pages. The helpers build pages
 * of App entries from display identifiers, and a fixed three-page layout that each check compares
 * against a freshly built one.
 */
#include "tessellon/model/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace tessellon;

namespace {

// Each id becomes one App entry with its other five fields default-constructed, and ids keep their
// order.
Page pageOf(std::initializer_list<const char*> ids) {
    Page page;
    for (const char* id : ids) page.entries.emplace_back(App{id, {}, {}, {}, {}, {}});
    return page;
}

std::vector<std::string> idsOf(const Page& page) {
    std::vector<std::string> ids;
    // Reads identifiers through entry.app(), so every entry must hold an App, as pageOf makes
    // them.
    for (const auto& entry : page.entries) ids.push_back(entry.app()->displayIdentifier);
    return ids;
}

// Pages [a,b], [c], [d,e]: the different sizes make each change visible. For example, remove_if
// drops only [c], and swapping front and back puts [d,e] first.
HomeScreenLayout threePages() {
    HomeScreenLayout layout;
    layout.pages = {pageOf({"a", "b"}), pageOf({"c"}), pageOf({"d", "e"})};
    return layout;
}

// A copy is a value of its own: a change through either side, by any way in, leaves the other
// as it was.
TEST(PageListTest, CopiesAreIndependentValues) {
    // A plain function pointer, so each lambda in the table must capture nothing.
    struct Change {
        const char* name;
        void (*apply)(PageList&);
    };
    const std::vector<Change> changes = {
        {"an entry through operator[]", [](PageList& p) { p[1].entries.clear(); }},
        {"an entry through at", [](PageList& p) { p.at(0).entries.pop_back(); }},
        {"front and back", [](PageList& p) { std::swap(p.front(), p.back()); }},
        {"through a non-const iterator", [](PageList& p) { (p.begin() + 2)->entries.clear(); }},
        {"every page in a loop",
         [](PageList& p) {
             for (Page& page : p) page.entries.clear();
         }},
        {"push_back", [](PageList& p) { p.push_back(pageOf({"z"})); }},
        {"emplace_back and fill", [](PageList& p) { p.emplace_back().entries = pageOf({"z"}).entries; }},
        {"insert", [](PageList& p) { p.insert(p.begin() + 1, pageOf({"z"})); }},
        {"erase", [](PageList& p) { p.erase(p.begin()); }},
        {"resize", [](PageList& p) { p.resize(5); }},
        {"pop_back", [](PageList& p) { p.pop_back(); }},
        {"remove_if",
         [](PageList& p) {
             p.erase(std::remove_if(p.begin(), p.end(), [](const Page& page) { return page.entries.size() == 1; }),
                     p.end());
         }},
        {"assign", [](PageList& p) { p.assign(2, pageOf({"z"})); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const HomeScreenLayout original = threePages();
        HomeScreenLayout copy = original;
        HomeScreenLayout changed = original;
        change.apply(changed.pages);
        // Guards against a change that does nothing, which would let the independence checks pass
        // trivially.
        EXPECT_NE(changed, original);
        EXPECT_EQ(copy, threePages());
        EXPECT_EQ(original, threePages());
        // And the other way round: the copy changed, the original kept.
        HomeScreenLayout source = threePages();
        // taken is the copy and source is written afterwards, so any page still shared would show
        // up as a change in taken.
        const HomeScreenLayout taken = source;
        change.apply(source.pages);
        EXPECT_EQ(taken, threePages());
    }
}

TEST(PageListTest, ReadsLikeAVectorOfPages) {
    PageList pages{pageOf({"a"}), pageOf({"b", "c"})};
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(pages.empty());
    EXPECT_EQ(idsOf(pages[1]), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(pages.end() - pages.begin(), 2);
    EXPECT_EQ(std::as_const(pages).end() - std::as_const(pages).begin(), 2);
    std::vector<std::vector<std::string>> seen;
    for (const Page& page : std::as_const(pages)) seen.push_back(idsOf(page));
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"a"}, {"b", "c"}}));
    auto found = std::find_if(pages.cbegin(), pages.cend(), [](const Page& p) { return p.entries.size() == 2; });
    EXPECT_EQ(found - pages.cbegin(), 1);
    // Trace: [a],[b,c] becomes [a],[x],[b,c]. insert returns an iterator to the new page, and the
    // two-page erase then leaves only [b,c], with next at begin.
    const auto inserted = pages.insert(pages.begin() + 1, pageOf({"x"}));
    EXPECT_EQ(idsOf(*inserted), (std::vector<std::string>{"x"}));
    EXPECT_EQ(idsOf(pages[2]), (std::vector<std::string>{"b", "c"}));
    const auto next = pages.erase(pages.begin(), pages.begin() + 2);
    EXPECT_EQ(next, pages.begin());
    EXPECT_EQ(pages.size(), 1u);
    // With one page left, index 1 is past the end, so at must throw rather than read.
    EXPECT_THROW(pages.at(1), std::out_of_range);
    EXPECT_EQ(PageList(std::vector<Page>{pageOf({"b", "c"})}), pages);
    pages.clear();
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(pages, PageList());
}

// Equal lists are equal whether they share their pages or hold equal copies of them.
TEST(PageListTest, EqualityLooksPastSharing) {
    const HomeScreenLayout a = threePages();
    HomeScreenLayout b = a;
    // A fresh copy shares page 1 with its source. Writing through b.pages[1] ends sharing for that
    // page only, while page 0 stays shared.
    EXPECT_TRUE(b.pages.sharesPage(1, a.pages));
    b.pages[1].entries.clear();
    EXPECT_FALSE(b.pages.sharesPage(1, a.pages));
    EXPECT_TRUE(b.pages.sharesPage(0, a.pages));
    EXPECT_NE(a, b);
    // Assigning an equal page restores equality without restoring sharing, so equality compares
    // contents.
    b.pages[1] = pageOf({"c"});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, HomeScreenLayout{});
    HomeScreenLayout longer = a;
    longer.pages.push_back(Page{});
    EXPECT_NE(a, longer);
    // a has no page at index 3, and sharesPage reports false for it.
    EXPECT_FALSE(longer.pages.sharesPage(3, a.pages));
}

// Copies on other threads read their pages while this one changes its own.
TEST(PageListTest, CopiesOnOtherThreadsKeepTheirPages) {
    HomeScreenLayout layout = threePages();
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each reader captures its own layout copy by value and counts misses in its own slot of
        // wrong. wrong is never resized while the threads run, so the references stay valid and no
        // two threads write the same int.
        readers.emplace_back([copy = layout, &miss = wrong[static_cast<std::size_t>(t)]] {
            for (int n = 0; n < 2000; ++n) {
                if (!(copy == threePages())) ++miss;
            }
        });
    }
    for (int n = 0; n < 2000; ++n) {
        // Adding an entry to page n % 3 and popping it again leaves the layout equal to threePages
        // after each pair, and touches only this thread's copy.
        layout.pages[static_cast<std::size_t>(n % 3)].entries.emplace_back(App{"n", {}, {}, {}, {}, {}});
        layout.pages[static_cast<std::size_t>(n % 3)].entries.pop_back();
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
    EXPECT_EQ(layout, threePages());
}

} // namespace
