#pragma once

#include "app/views/ui/measured_label.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextLayout;

namespace quorvane::ui {

// A plain, word-wrapped label that also breaks words too long for its width. A name of 300
// characters without a space cannot then widen its dialog past the screen or push buttons
// out of sight; its text() stays whole.
class WrappingLabel : public MeasuredLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);
    ~WrappingLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool drawsItself() const;
    // Selectable text is drawn by QLabel's own document: give it our wrap mode and direction.
    void keepWrapMode() const;
    // The text laid out at `width`; its height.
    qreal layOut(QTextLayout& layout, qreal width) const;
    // `layout` given this label's text, font and options.
    void prepare(QTextLayout& layout) const;
    // The lines of `layout`, in a layout session, broken at `width`; their height.
    qreal breakLines(QTextLayout& layout, qreal width) const;

    // What the measured heights depend on besides the width.
    struct Look {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QMargins contents;
        int margin = 0;
        bool operator==(const Look&) const = default;
    };
    // The text shaped once for measuring, in a layout session kept open: each width asked only
    // breaks its lines again.
    mutable Look measured_;
    mutable std::unique_ptr<QTextLayout> wrapped_;
    mutable std::vector<std::pair<int, int>> heights_;
};

// A wrapping label in `font` (and `color`), its text selectable when asked.
QLabel* wrappingLabel(const QString& text, const QFont& font, std::optional<QColor> color = std::nullopt,
                      bool selectable = false, QWidget* parent = nullptr);

}  // namespace quorvane::ui
