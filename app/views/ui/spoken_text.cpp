#include "app/views/ui/spoken_text.h"

#include "app/core/bidi.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocumentFragment>

namespace quorvane::ui {

namespace {

const char* const disclosureProperty = "quorvaneDisclosureToggle";

QString spokenLabelText(const QLabel* label) {
    QString text = label->text();
    const bool rich =
        label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) text = QTextDocumentFragment::fromHtml(text).toPlainText();
    return withoutIsolation(text);
}

class SpokenLabel : public QAccessibleWidget {
public:
    explicit SpokenLabel(QLabel* label)
        : QAccessibleWidget(label, label->text().isEmpty() && !label->pixmap().isNull() ? QAccessible::Graphic
                                                                                        : QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(object());
        switch (t) {
        case QAccessible::Name:
            return withoutIsolation(label->accessibleName().isEmpty() ? spokenLabelText(label)
                                                                      : label->accessibleName());
        case QAccessible::Description: return withoutIsolation(label->accessibleDescription());
        default: return QAccessibleWidget::text(t);
        }
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        auto out = QAccessibleWidget::relations(match);
        const auto* label = static_cast<const QLabel*>(object());
        if ((match & QAccessible::Labelled) && label->buddy())
            if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(label->buddy()))
                out.append({buddy, QAccessible::Labelled});
        return out;
    }
};

// A window: its title without marks. An alert also reads its text and informative text.
class SpokenWindow : public QAccessibleWidget {
public:
    SpokenWindow(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    QString text(QAccessible::Text t) const override {
        const auto* w = widget();
        switch (t) {
        case QAccessible::Name:
            return withoutIsolation(w->accessibleName().isEmpty() ? w->windowTitle() : w->accessibleName());
        case QAccessible::Description: {
            if (!w->accessibleDescription().isEmpty()) return withoutIsolation(w->accessibleDescription());
            const auto* box = qobject_cast<const QMessageBox*>(w);
            if (!box) return {};
            QString body = box->text();
            if (!box->informativeText().isEmpty()) body += QLatin1Char('\n') + box->informativeText();
            if (box->textFormat() != Qt::PlainText && Qt::mightBeRichText(body))
                body = QTextDocumentFragment::fromHtml(body).toPlainText();
            // A notice repeats its title as its text.
            if (body.startsWith(box->windowTitle() + QLatin1Char('\n'))) body = body.mid(box->windowTitle().size() + 1);
            return withoutIsolation(body == box->windowTitle() ? QString() : body);
        }
        default: return QAccessibleWidget::text(t);
        }
    }
};

class DisclosureToggle : public QAccessibleWidget {
public:
    explicit DisclosureToggle(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = static_cast<const QAbstractButton*>(object())->isChecked();
        s.collapsed = !s.expanded;
        s.checkable = false;
        s.checked = false;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return withoutIsolation(static_cast<const QAbstractButton*>(object())->text());
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<QAbstractButton*>(object())->click();
        else QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* spokenFactory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (auto* label = qobject_cast<QLabel*>(object)) return new SpokenLabel(label);
    if (auto* button = qobject_cast<QAbstractButton*>(object); button && button->property(disclosureProperty).toBool())
        return new DisclosureToggle(button);
    if (qobject_cast<QMessageBox*>(object)) return new SpokenWindow(w, QAccessible::AlertMessage);
    if (qobject_cast<QDialog*>(object)) return new SpokenWindow(w, QAccessible::Dialog);
    return nullptr;
}

}  // namespace

void installSpokenText() {
    static const bool installed = [] {
        QAccessible::installFactory(spokenFactory);
        return true;
    }();
    (void)installed;
}

void markDisclosureToggle(QWidget* toggle) {
    installSpokenText();
    toggle->setProperty(disclosureProperty, true);
}

}  // namespace quorvane::ui
