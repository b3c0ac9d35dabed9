#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPainter;

namespace quorvane::ui {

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

}  // namespace quorvane::ui
