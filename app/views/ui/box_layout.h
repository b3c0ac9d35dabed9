#pragma once

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QMargins>
#include <QVBoxLayout>

#include <initializer_list>
#include <optional>

class QLayout;
class QWidget;

namespace quorvane::ui {

// One entry of a row or a column: a widget (with its stretch and alignment), a nested layout,
// a stretch or a fixed space.
class BoxItem {
public:
    BoxItem(QWidget* widget, int stretch = 0, Qt::Alignment alignment = {})
        : widget_(widget), amount_(stretch), alignment_(alignment) {}
    BoxItem(QLayout* layout, int stretch = 0) : layout_(layout), amount_(stretch) {}

    static BoxItem stretch(int factor) { return BoxItem(factor, false); }
    static BoxItem space(int pixels) { return BoxItem(pixels, true); }

    void addTo(QBoxLayout* box) const;

private:
    BoxItem(int amount, bool fixed) : amount_(amount), fixed_(fixed) {}

    QWidget* widget_ = nullptr;
    QLayout* layout_ = nullptr;
    int amount_ = 0;
    bool fixed_ = false;
    Qt::Alignment alignment_;
};

inline BoxItem stretch(int factor = 1) { return BoxItem::stretch(factor); }
inline BoxItem space(int pixels) { return BoxItem::space(pixels); }

// How a row or column spaces its entries and how far it keeps from its edges, the same on
// every side (`margin`) or side by side (`margins`); unset keeps the style's (nested boxes
// have no margins of their own).
struct BoxSpacing {
    int spacing = -1;
    int margin = -1;
    std::optional<QMargins> margins = std::nullopt;
};

// A row or a column of `items`, nested in another layout or set on `owner`.
QHBoxLayout* row(std::initializer_list<BoxItem> items, BoxSpacing spacing = {});
QVBoxLayout* column(std::initializer_list<BoxItem> items, BoxSpacing spacing = {});
QHBoxLayout* row(QWidget* owner, std::initializer_list<BoxItem> items, BoxSpacing spacing = {});
QVBoxLayout* column(QWidget* owner, std::initializer_list<BoxItem> items, BoxSpacing spacing = {});

// `items` appended to an existing row or column.
void add(QBoxLayout* box, std::initializer_list<BoxItem> items);

}  // namespace quorvane::ui
