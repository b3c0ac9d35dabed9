#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTextDocument>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <mutex>
#include <vector>

namespace quorvane::testing {

// Runs the event loop until `done` holds or `seconds` pass; true when it held. Device work
// runs on the queue's thread, so a model test waits for its result to come back this way.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 20.0) {
    return QTest::qWaitFor(done, static_cast<int>(seconds * 1000));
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
