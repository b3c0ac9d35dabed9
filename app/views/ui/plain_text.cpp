#include "app/views/ui/plain_text.h"

#include <QFontMetrics>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace quorvane::ui {

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    makePlain(label);
    label->setText(text);
    return label;
}

void makePlain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

void setPlainToolTip(QWidget* widget, const QString& text) { widget->setToolTip(toolTipMarkup(text)); }

QString toolTipMarkup(const QString& text) {
    if (text.isEmpty()) return {};
    const QFontMetrics metrics(QToolTip::font());
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(longer) > toolTipLineWidth) {
                lines << line;
                line = word;
            } else {
                line = longer;
            }
        }
        lines << line;
    }
    // Pre-formatted, so the tooltip breaks lines only where they were broken here.
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QLatin1Char('\n')).toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace quorvane::ui
