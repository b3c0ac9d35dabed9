#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace quorvane::ui {

// The centred "nothing here" notice: a large symbol, a bold label and a secondary
// description, all plain text.
class ContentUnavailableView : public QWidget {
    Q_OBJECT

public:
    ContentUnavailableView(const QString& symbol, const QString& label, const QString& description,
                           QWidget* parent = nullptr);

    void setDescription(const QString& description);
    // A description built by the caller as rich text (fixed words styled, data escaped).
    void setRichDescription(const QString& html);
    QString label() const;
    QString description() const;
    const QString& symbol() const { return symbol_; }

private:
    QString symbol_;
    QLabel* icon_;
    QLabel* label_;
    QLabel* description_;
};

// The smaller notice inside a window's content area: a symbol, a bold title and a selectable
// description, centred.
QWidget* compactUnavailableView(const QString& symbol, const QString& title, const QString& description,
                                QWidget* parent = nullptr);

}  // namespace quorvane::ui
