#pragma once

#include "app/views/ui/measured_label.h"

#include <QColor>
#include <QFont>
#include <QLabel>

#include <optional>

class QTextLayout;

namespace quorvane::ui {

// A plain, word-wrapped label that also breaks words too long for its width. A name of 300
// characters without a space cannot then widen its dialog past the screen or push buttons
// out of sight; its text() stays whole.
class WrappingLabel : public MeasuredLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool drawsItself() const;
    // Selectable text is drawn by QLabel's own document: give it our wrap mode.
    void keepWrapMode() const;
    // The text laid out at `width`; its height.
    qreal layOut(QTextLayout& layout, qreal width) const;
};

// A wrapping label in `font` (and `color`), its text selectable when asked.
QLabel* wrappingLabel(const QString& text, const QFont& font, std::optional<QColor> color = std::nullopt,
                      bool selectable = false, QWidget* parent = nullptr);

}  // namespace quorvane::ui
