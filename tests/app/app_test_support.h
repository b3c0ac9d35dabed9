#pragma once

#include "app/core/executors.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane::testing {

// Runs the event loop until `done` holds or `seconds` pass; true when it held. Device work
// runs on the queue's thread, so a model test waits for its result to come back this way.
// Opens `gate` once the last copy of it is dropped: handed to work that a shutdown is to drop
// unstarted, it lets the work under way end only once that shutdown has begun.
inline std::shared_ptr<void> openedWhenDropped(std::promise<void>& gate) {
    return std::shared_ptr<void>(nullptr, [&gate](void*) { gate.set_value(); });
}

inline bool waitUntil(const std::function<bool()>& done, double seconds = 20.0) {
    return QTest::qWaitFor(done, static_cast<int>(seconds * 1000));
}

// Runs the event loop until everything posted to the GUI thread before this call has run, and
// the widgets deleted meanwhile are gone: what a queued call would do is done by then, however
// slow the machine. The posted events of one thread are delivered in the order posted.
inline bool afterPostedEvents(double seconds = 20.0) {
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    const bool done = waitUntil([&] { return *reached; }, seconds);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return done;
}

// Runs the event loop until the device queue has run every call given to it before this one,
// and each call their answers gave it in turn, and the GUI thread has taken every answer back:
// whatever a job was to ask the device next has been asked by then.
inline bool afterDeviceQueue(Executors& executors, double seconds = 20.0) {
    const QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    do {
        auto reached = std::make_shared<bool>(false);
        executors.submit(RunOn::deviceQueue, [reached] { postToGui(nullptr, [reached] { *reached = true; }); });
        if (!waitUntil([&] { return *reached; }, double(deadline.remainingTime()) / 1000)) return false;
    } while (executors.device().busy());
    return afterPostedEvents(double(deadline.remainingTime()) / 1000);
}

// As afterDeviceQueue, for the store pool as well: once this returns, every call given to
// either, and each one their answers gave in turn, has run and been answered.
inline bool afterAllWork(Executors& executors, double seconds = 20.0) {
    const QDeadlineTimer deadline(static_cast<qint64>(seconds * 1000));
    auto left = [&] { return double(deadline.remainingTime()) / 1000; };
    do {
        if (!afterDeviceQueue(executors, left()) || !waitUntil([&] { return !executors.busy(); }, left()) ||
            !afterPostedEvents(left()))
            return false;
    } while (executors.busy());
    return true;
}

// Activates `widget`'s window and waits until it is the application's active window, which
// takes key shortcuts. Offscreen cannot report a platform activation, so QTest's own wait
// returns once the window is exposed, before Qt has made it active.
inline bool activateAndWait(QWidget* widget, double seconds = 5.0) {
    QWidget* window = widget->window();
    window->activateWindow();
    return waitUntil([window] { return QApplication::activeWindow() == window; }, seconds);
}

// What Tab (or Shift+Tab) visits from `first` until the focus comes round to it again.
inline std::vector<QWidget*> tabWalk(QWidget* first, bool forward = true) {
    std::vector<QWidget*> seen;
    first->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 60; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (!now || (!seen.empty() && now == seen.front())) break;
        seen.push_back(now);
        QTest::keyClick(now, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }
    return seen;
}

// What a label puts on screen: its text as is when shown plainly, else what the markup
// renders to. A test of "shown literally" compares this with the text it gave.
inline QString displayedText(const QLabel* label) {
    const Qt::TextFormat format = label->textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (format == Qt::PlainText || !rich) return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// A widget's tooltip as it shows when the pointer rests on the widget (tooltips are laid out
// only then); the tooltip is hidden again.
inline QString shownToolTip(QWidget* widget) {
    QHelpEvent ask(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(widget, &ask);
    const QString shown = widget->toolTip();
    QToolTip::hideText();
    return shown;
}

// Names that once broke dialogs: long without a break, long with spaces, right-to-left,
// Arabic with digits, emoji, markup.
inline std::vector<std::pair<const char*, QString>> hostileNames() {
    return {
        {"300 characters", QString(300, QLatin1Char('W'))},
        {"300 with spaces", QStringLiteral("Home Screen ").repeated(25)},
        {"Hebrew", QString::fromUtf8("\u05d4\u05d1\u05d9\u05ea \u05e9\u05dc \u05ea\u05de\u05e8")},
        {"Arabic with digits",
         QString::fromUtf8("\u0647\u0627\u062a\u0641 \u0633\u0627\u0631\u0629 \u0662\u0660\u0662\u0664 12")},
        {"emoji", QString::fromUtf8("\U0001F3E0 Home \U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1EE\U0001F1F1")},
        {"markup", QStringLiteral("<b>Kitchen</b> &amp; <i>Tom's</i> \"iPad\"")},
    };
}

// A name as a sentence sets it: isolated, so its direction cannot move the words around it.
inline QString isolatedName(const QString& name) { return QChar(0x2068) + name + QChar(0x2069); }

// Why `label` does not show all of its text, or empty: it may not be narrower than its
// longest unbreakable piece, and a word-wrapped one needs the height of all its lines.
inline QString cutReason(const QLabel* label) {
    const QString start = QStringLiteral("label \"%1\" (%2) ").arg(label->text().left(40), label->objectName());
    if (label->width() < label->minimumSizeHint().width())
        return start +
               QStringLiteral("is %1 wide and needs %2").arg(label->width()).arg(label->minimumSizeHint().width());
    if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
        return start + QStringLiteral("is %1 high and needs %2")
                           .arg(label->height())
                           .arg(label->heightForWidth(label->width()));
    return {};
}

// Empty when every button of `window` can be reached and every sentence is whole; otherwise
// why not. A button further down a scroll area is reachable; one beside it, past a horizontal
// scroll, is not.
inline std::string unusableReason(QWidget* window) {
    QCoreApplication::processEvents();
    const QRect screen = window->screen()->availableGeometry();
    // clang-format off
    if (window->width() > screen.width())
        return QStringLiteral("%1 is %2 wide on a %3 screen").arg(window->objectName()).arg(window->width()).arg(screen.width()).toStdString();
    // clang-format on
    if (window->minimumSizeHint().width() > screen.width())
        return QStringLiteral("%1 needs %2")
            .arg(window->objectName())
            .arg(window->minimumSizeHint().width())
            .toStdString();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(window)) continue;
        const QRect rect(button->mapTo(window, QPoint(0, 0)), button->size());
        QWidget* viewport = nullptr;
        for (QWidget* up = button->parentWidget(); up && up != window && !viewport; up = up->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget()); area && area->viewport() == up)
                viewport = up;
        if (viewport) {
            const QRect view(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
            if (rect.left() < view.left() || rect.right() > view.right())
                return QStringLiteral("button \"%1\" (%2) is scrolled out of view")
                    .arg(button->text(), button->objectName())
                    .toStdString();
        } else if (!window->rect().contains(rect)) {
            return QStringLiteral("button \"%1\" (%2) is outside the window")
                .arg(button->text(), button->objectName())
                .toStdString();
        }
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window) || label->text().isEmpty()) continue;
        if (QString reason = cutReason(label); !reason.isEmpty()) return reason.toStdString();
    }
    return {};
}

// Collects the log lines of the app's categories while it lives.
class LogCapture {
public:
    LogCapture() {
        std::lock_guard lock(mutex());
        current() = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        std::lock_guard lock(mutex());
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        QtMsgType type;
        QString category;
        QString text;
    };
    std::vector<Line> lines() const {
        std::lock_guard lock(mutex());
        return lines_;
    }
    // The texts of one category ("com.fennimoor.quorvane.connection" …), in order.
    QStringList texts(const QString& category) const {
        QStringList out;
        for (const auto& line : lines())
            if (line.category == category) out << line.text;
        return out;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        std::lock_guard lock(mutex());
        if (auto* self = current()) self->lines_.push_back({type, QString::fromUtf8(context.category), text});
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static LogCapture*& current() {
        static LogCapture* c = nullptr;
        return c;
    }

    QtMessageHandler previous_ = nullptr;
    std::vector<Line> lines_;
};

}  // namespace quorvane::testing
