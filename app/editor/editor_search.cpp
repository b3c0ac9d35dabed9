/*
 * Keeps the search state over the layout it holds by reference. Each setter emits stateChanged
 * only when its value really changes. find builds an index of that layout only when a query can
 * find something, then replaces the hits: it emits resultChanged when they differ and searched
 * every time. refresh drops the index so the next find rebuilds it from the layout as it now is.
 */
#include "app/editor/editor_search.h"

#include "app/core/assign.h"

#include <algorithm>

namespace quorvane {

namespace {

// These code points are the line, vertical tab, form feed, carriage return, next-line and Unicode
// line and paragraph separators; isBlank treats them as content, so a query holding only one
// counts as not blank.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

// Blank means only spaces and tabs (of any script); a line break is content.
bool isBlank(const QString& text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace() && !isLineBreak(c); });
}

}  // namespace

EditorSearch::EditorSearch(const tessellon::HomeScreenLayout& layout, NameOf nameOf, QObject* parent)
    : QObject(parent), layout_(layout), nameOf_(std::move(nameOf)), result_(tessellon::SearchResult::empty()) {}

void EditorSearch::setQuery(const QString& query) {
    if (!assignIfChanged(query_, query)) return;
    selectedHitIndex_ = 0;
    dropdownDismissed_ = false;
    if (!isBlank(query)) focusedLocation_.reset();
    emit stateChanged();
    find();
}

void EditorSearch::setSelectedHitIndex(int index) {
    if (assignIfChanged(selectedHitIndex_, index)) emit stateChanged();
}

void EditorSearch::moveHitSelection(int step, int limit) {
    const int n = std::min(limit, static_cast<int>(result_.hits.size()));
    if (n <= 0) return;
    // Wraps both ways. With 5 hits, index 0 and step -1 gives (0-1+5)%5 = 4. The outer +n keeps
    // the result non-negative for steps below -n: step -7 gives (-2+5)%5 = 3.
    setSelectedHitIndex(((selectedHitIndex_ + step + n) % n + n) % n);
}

std::optional<tessellon::SearchHit> EditorSearch::selectedHit() const {
    // refresh keeps the selected index while the hits may shrink, so the index can fall out of
    // range.
    if (selectedHitIndex_ < 0 || selectedHitIndex_ >= static_cast<int>(result_.hits.size())) return std::nullopt;
    return result_.hits[static_cast<std::size_t>(selectedHitIndex_)];
}

void EditorSearch::setFocusedLocation(const std::optional<tessellon::EntryLocation>& location) {
    if (assignIfChanged(focusedLocation_, location)) emit stateChanged();
}

void EditorSearch::setDropdownDismissed(bool dismissed) {
    if (assignIfChanged(dropdownDismissed_, dismissed)) emit stateChanged();
}

bool EditorSearch::dropdownVisible() const { return !dropdownDismissed_ && !isBlank(query_); }

void EditorSearch::requestFocus() {
    ++focusRequests_;
    emit focusRequested();
}

void EditorSearch::refresh() {
    index_.reset();
    find();
}

void EditorSearch::find() {
    const std::string query = query_.toStdString();
    // No index made for a query that finds nothing, as after every edit while nothing is searched.
    if (!index_ && tessellon::LayoutSearch::findsNothing(query)) {
        if (assignIfChanged(result_, tessellon::SearchResult::empty())) emit resultChanged();
        emit searched();
        return;
    }
    // The index is reused by every query until refresh drops it.
    if (!index_) index_.emplace(layout_, nameOf_);
    auto result = index_->search(query, shownHitLimit);
    if (assignIfChanged(result_, std::move(result))) emit resultChanged();
    emit searched();
}

}  // namespace quorvane
