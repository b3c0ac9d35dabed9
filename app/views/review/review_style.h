#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>
#include <string>

class QHBoxLayout;
class QVBoxLayout;

// The review windows' own pieces (tinted boxes, disclosure groups, symbol labels) and thin
// shorthands whose colours, fonts, plain labels, tooltips and symbols come from the shared UI
// kit in app/views/ui.
namespace quorvane::review {

// Library texts are UTF-8.
inline QString text(const std::string& value) { return QString::fromStdString(value); }

enum class TextStyle { body, callout, caption, title3 };

QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospaced = false);

QColor green();
QColor orange();
QColor red();
// The text colour at falling strengths.
QColor secondary(const QWidget* widget = nullptr);
QColor tertiary(const QWidget* widget = nullptr);
QColor quaternary(const QWidget* widget = nullptr);

// A label that shows its text literally (names come from files anyone may write).
QLabel* plainLabel(const QString& text, const QFont& font, std::optional<QColor> color = std::nullopt,
                   bool selectable = false, QWidget* parent = nullptr);
void setTextColor(QWidget* widget, const QColor& color);
// Tooltips are rich text when they look like markup: pass data through as plain text.
void setPlainToolTip(QWidget* widget, const QString& text);

// A system symbol by its name, drawn at `pointSize` in `color`, centred in the widget.
class SymbolView : public QWidget {
public:
    SymbolView(QString name, int pointSize, QColor color, QWidget* parent = nullptr);
    const QString& symbolName() const { return name_; }
    int pointSize() const { return pointSize_; }
    void setColor(const QColor& color);
    QSize sizeHint() const override { return {pointSize_ + 2, pointSize_ + 2}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    int pointSize_;
    QColor color_;
};

// Draws a symbol centred in `rect`.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, int pointSize, const QColor& color);

// A symbol followed by a text, like a labelled icon.
class SymbolLabel : public QWidget {
public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, std::optional<QColor> color,
                QWidget* parent = nullptr);
    SymbolView* symbol() const { return symbol_; }
    QLabel* label() const { return label_; }

private:
    SymbolView* symbol_;
    QLabel* label_;
};

// A box filled with a colour at an opacity (its own alpha kept in the product), in a rounded
// rectangle of radius 8.
class TintedBox : public QWidget {
public:
    TintedBox(QColor color, double opacity, QWidget* parent = nullptr);
    QVBoxLayout* content() const { return layout_; }
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor tint_;
    QVBoxLayout* layout_;
};

// A disclosure group: a title that shows or hides its content, collapsed at first.
class Disclosure : public QWidget {
public:
    Disclosure(const QString& title, QWidget* content, QWidget* parent = nullptr);
    QToolButton* toggle() const { return toggle_; }
    QWidget* body() const { return body_; }
    bool expanded() const { return toggle_->isChecked(); }

private:
    QToolButton* toggle_;
    QWidget* body_;
};

// An empty or failed content area: a symbol, a bold title and a description, centred.
QWidget* unavailableView(const QString& symbol, const QString& title, const QString& description,
                         QWidget* parent = nullptr);

}  // namespace quorvane::review
