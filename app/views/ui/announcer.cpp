#include "app/views/ui/announcer.h"

#include "app/core/bidi.h"
#include "app/views/ui/spoken_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace quorvane::ui {

namespace {

// Out of every layout, one pixel in the corner, drawn as nothing.
class AlertObject : public QWidget {
public:
    explicit AlertObject(QWidget* window) : QWidget(window) {
        setObjectName(QStringLiteral("announcer"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 1, 1);
    }
};

class AlertObjectAccessible : public QAccessibleWidget {
public:
    explicit AlertObjectAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
};

QAccessibleInterface* alertFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->objectName() == QLatin1String("announcer") &&
        dynamic_cast<AlertObject*>(object))
        return new AlertObjectAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void announce(QWidget* from, const QString& text) {
    if (!from || text.isEmpty() || !QAccessible::isActive()) return;
    installSpokenText();
    static const bool installed = [] {
        QAccessible::installFactory(alertFactory);
        return true;
    }();
    (void)installed;
    QWidget* window = from->window();
    // Not findChild: without a meta-object of its own it would take any widget of the window.
    AlertObject* alert = nullptr;
    for (QObject* child : window->children()) {
        alert = dynamic_cast<AlertObject*>(child);
        if (alert) break;
    }
    if (!alert) alert = new AlertObject(window);
    alert->hide();
    alert->setAccessibleName(withoutIsolation(text));
    alert->show();
    alert->raise();
    QAccessibleEvent event(alert, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace quorvane::ui
