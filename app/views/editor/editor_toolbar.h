#pragma once

// The editor's toolbar row. It never hides an item behind an overflow: where room runs
// short, the labels of the lesser buttons collapse to their icons (tooltip and accessible
// name keep the words; the tooltip then leads with the button's name) in the order given, and the subtitle elides.
// Apply Changes keeps its label at every width.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QAction;
class QHBoxLayout;
class QToolButton;

namespace quorvane {

// A one-line label that elides at its end instead of asking for its whole width; the whole
// text is then its tooltip.
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
    bool elided() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class EditorToolbar : public QWidget {
    Q_OBJECT
public:
    // What a label gives way to: a button text collapsing, or a widget's own compact form.
    struct Collapsible {
        QPointer<QWidget> widget;
        int level = 1;  // collapses once the toolbar is at this level or deeper
        // Width saved by collapsing; the widget's compact switch.
        std::function<int()> saving;
        std::function<void(bool compact)> setCompact;
        bool compact = false;
    };

    explicit EditorToolbar(QWidget* parent = nullptr);

    // A tool button for the action that follows its visibility; `collapseLevel` 0 never
    // collapses.
    QToolButton* addAction(QAction* action, int collapseLevel);
    void addWidget(QWidget* widget);
    // A widget with a compact form of its own.
    void addCollapsible(QWidget* widget, int collapseLevel, std::function<int()> saving,
                        std::function<void(bool compact)> setCompact);
    void addStretch();
    QToolButton* buttonFor(const QAction* action) const;
    // 0 while every label is shown.
    int level() const { return level_; }
    static constexpr int deepestLevel = 2;

    QSize minimumSizeHint() const override;

    // The tooltip a button shows: its help text, led by its name while only its icon shows.
    static QString toolTipText(const QToolButton* button);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    void apply(int level);

    QHBoxLayout* row_;
    std::vector<Collapsible> collapsibles_;
    int level_ = 0;
    bool fitting_ = false;
};

}  // namespace quorvane
