#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/operations/entry_location.h"
#include "tessellon/operations/layout_search.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace quorvane {

// The search over the edited layout: the query and its hits, the selected hit, the entry
// last shown by a hit, and whether the drop-down was dismissed. Searches the layout it is
// given by reference again on `refresh`.
class EditorSearch : public QObject {
    Q_OBJECT

public:
    // The name a hit on an app matches against.
    using NameOf = std::function<std::string(const tessellon::App&)>;

    // The drop-down shows at most this many hits, and only they are built; `result().hitCount`
    // counts them all.
    static constexpr std::size_t shownHitLimit = 12;

    EditorSearch(const tessellon::HomeScreenLayout& layout, NameOf nameOf, QObject* parent = nullptr);

    const QString& query() const { return query_; }
    const tessellon::SearchResult& result() const { return result_; }
    int selectedHitIndex() const { return selectedHitIndex_; }
    // The selected hit, when there is one.
    std::optional<tessellon::SearchHit> selectedHit() const;
    const std::optional<tessellon::EntryLocation>& focusedLocation() const { return focusedLocation_; }
    bool dropdownDismissed() const { return dropdownDismissed_; }
    bool dropdownVisible() const;
    // Raised by the Find command; the search field takes focus on each.
    int focusRequests() const { return focusRequests_; }

signals:
    // The hits changed.
    void resultChanged();
    // A query was searched, typed or searched again after an edit, whether or not its hits
    // changed: its result is the one now shown.
    void searched();
    // The query, the selection, the focused entry or the drop-down's dismissal changed.
    void stateChanged();
    void focusRequested();

private:
    // The session's model is the one writer; tests put states in place through their access.
    friend class EditorModel;
    friend struct EditorTestAccess;

    // A new query selects its first hit, shows the drop-down again and (unless blank)
    // forgets the focused entry.
    void setQuery(const QString& query);
    void setSelectedHitIndex(int index);
    // Moves the selection by `step` among the first `limit` hits, wrapping around.
    void moveHitSelection(int step, int limit);
    void setFocusedLocation(const std::optional<tessellon::EntryLocation>& location);
    void setDropdownDismissed(bool dismissed);
    void requestFocus();
    // Searches the layout again, after it changed.
    void refresh();

    void find();

    const tessellon::HomeScreenLayout& layout_;
    NameOf nameOf_;
    // Made at the first search after the layout changed.
    std::optional<tessellon::LayoutSearchIndex> index_;
    QString query_;
    tessellon::SearchResult result_;
    int selectedHitIndex_ = 0;
    std::optional<tessellon::EntryLocation> focusedLocation_;
    bool dropdownDismissed_ = false;
    int focusRequests_ = 0;
};

}  // namespace quorvane
