#include "app/views/ui/plain_text.h"

#include "app/core/shown_text.h"

#include "app/views/ui/measured_label.h"
#include "app/views/ui/spoken_text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

#include <utility>
#include <vector>

namespace quorvane::ui {

void setText(QLabel* label, const QString& text) { label->setText(shownWords(text)); }

void setText(QAbstractButton* button, const QString& text) { button->setText(shownWords(text)); }

void setText(QLineEdit* field, const QString& text) { field->setText(shownName(text)); }

void setPlaceholderText(QLineEdit* field, const QString& text) { field->setPlaceholderText(shownName(text)); }

// Set again unchanged, a name or description is still told to a screen reader as changed.
void setAccessibleName(QWidget* widget, const QString& name) {
    if (QString shown = shownWords(name); widget->accessibleName() != shown) widget->setAccessibleName(shown);
}

void setAccessibleDescription(QWidget* widget, const QString& description) {
    if (QString shown = shownWords(description); widget->accessibleDescription() != shown)
        widget->setAccessibleDescription(shown);
}

void setWindowTitle(QWidget* window, const QString& title) { window->setWindowTitle(shownName(title)); }

void addItem(QComboBox* box, const QString& text, const QVariant& data) { box->addItem(shownName(text), data); }

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new MeasuredLabel(parent);
    makePlain(label);
    setText(label, text);
    return label;
}

void makePlain(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

namespace {

const char* const toolTipText = "plainToolTipText";
const char* const toolTipPending = "plainToolTipPending";

// Lays a widget's tooltip out when it is about to show: measuring the text is most of what
// setting one costs, tiles and toolbars set theirs on every icon event, and few are ever shown.
class ToolTipBuilder : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip && watched->property(toolTipPending).toBool()) {
            watched->setProperty(toolTipPending, false);
            static_cast<QWidget*>(watched)->setToolTip(toolTipMarkup(watched->property(toolTipText).toString()));
        }
        return false;
    }
};

QObject* toolTipBuilder() {
    static QPointer<ToolTipBuilder> builder;
    if (!builder) builder = new ToolTipBuilder(QCoreApplication::instance());
    return builder;
}

}  // namespace

void setPlainToolTip(QWidget* widget, const QString& text) {
    const QVariant before = widget->property(toolTipText);
    if (before.isValid() && before.toString() == text) return;
    if (!before.isValid()) widget->installEventFilter(toolTipBuilder());
    widget->setProperty(toolTipText, text);
    widget->setProperty(toolTipPending, !text.isEmpty());
    if (!widget->toolTip().isEmpty()) widget->setToolTip({});
    // Without a description of its own a widget reads its tooltip as one, markup and all: give
    // screen readers the words instead, unless the widget was given a description.
    // Read by the spoken-text interfaces too: a description given here is not reworded again.
    const char* const given = "plainToolTipDescription";
    // Isolation marks keep a name in its direction on screen; spoken, they are noise.
    const QString spoken = spokenWords(shownWords(text));
    const QString description = widget->accessibleDescription();
    if (description.isEmpty() || description == widget->property(given).toString()) {
        widget->setAccessibleDescription(spoken);
        widget->setProperty(given, spoken);
    }
}

QString toolTipMarkup(const QString& given) {
    if (given.isEmpty()) return {};
    const QString text = shownWords(given);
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
