#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QSize>
#include <QSizePolicy>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextLayout;

namespace quorvane::ui {

// A label that shapes its text once. A layout settling asks a label's sizes again and again,
// and QLabel shapes the whole text anew for every asking, for each of the three or four widths
// its size hints try and for every paint. Here plain text (not selectable, no picture, no
// buddy's mnemonic) is shaped once per text and font and only broken into lines again at each
// width, which gives exactly the sizes QLabel gives, and under Fusion it is drawn from that
// shaping with exactly QLabel's pixels; any other label QLabel measures and draws. Heights are
// kept per width.
class MeasuredLabel : public QLabel {
public:
    explicit MeasuredLabel(QWidget* parent = nullptr);
    ~MeasuredLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // True when this label's sizes come from its own shaping rather than QLabel's.
    bool measuresItself() const;
    // True when it also draws its text from that shaping, as the style would draw it.
    bool paintsItself() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Everything QLabel's size hints depend on; QLabel keeps them until one of these changes,
    // even when the minimum or maximum size changes meanwhile.
    struct Look {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        bool wraps = false;
        Qt::Alignment alignment;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        QMargins contents;
        bool picture = false;
        Qt::TextInteractionFlags interaction;
        const QWidget* buddy = nullptr;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    // Forgets what was measured for a look that is gone.
    void follow() const;
    // QLabel's size at `width` (-1: its size hint) for this label's plain text.
    QSize sizeForWidth(int width) const;
    // QFontMetrics::boundingRect(QRect(0, 0, width, 2000), flags, text) from the shaped text.
    QRect textRect(int width, int flags) const;
    // The shaped text, made when first needed.
    QTextLayout& shaped() const;

    mutable Look measured_;
    struct Hints {
        QSize hint;
        QSize least;
        QSizePolicy policy;
    };
    mutable std::optional<Hints> hints_;
    // Heights also depend on the minimum and maximum sizes: kept with them.
    mutable std::pair<QSize, QSize> heightsBounds_;
    mutable std::vector<std::pair<int, int>> heights_;
    mutable std::unique_ptr<QTextLayout> shaped_;
};

}  // namespace quorvane::ui
