#include "app/views/ui/plain_text.h"

#include <QFontMetricsF>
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
    const QFontMetricsF metrics(QToolTip::font());
    const qreal space = metrics.horizontalAdvance(QLatin1Char(' '));
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // Most tooltips fit on one line: one measurement. A leading space goes the long way,
        // which drops it.
        if (!paragraph.startsWith(QLatin1Char(' ')) && metrics.horizontalAdvance(paragraph) <= toolTipLineWidth) {
            lines << paragraph;
            continue;
        }
        // Each word is measured once and the widths added up: measuring the line so far again
        // for every word costs as much as the words squared.
        QString line;
        qreal width = 0;
        for (const QString& word : paragraph.split(QLatin1Char(' '))) {
            const qreal advance = metrics.horizontalAdvance(word);
            if (line.isEmpty()) {
                line = word;
                width = advance;
            } else if (width + space + advance > toolTipLineWidth) {
                lines << line;
                line = word;
                width = advance;
            } else {
                line += QLatin1Char(' ') + word;
                width += space + advance;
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
