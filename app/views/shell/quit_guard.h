#pragma once

#include "app/shell/app_model.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QMessageBox;
class QSessionManager;

namespace quorvane {

class AppModel;
class Clock;
class EditorModel;

// Guards every way of quitting while a verified write waits to be confirmed, and asks before
// unapplied edits go: the main window's close event (its close button, or the session
// ending) asks applicationShouldTerminate(route); the Quit command and plain Ctrl+Q go
// through quit(reason). Installed as an application event filter for the key. A refusal's
// alert closes by itself once the write is no longer in flight; a discard the person
// confirmed holds for that layout only.
class QuitGuard : public QObject {
    Q_OBJECT

public:
    explicit QuitGuard(Clock& clock, QObject* parent = nullptr);

    // Set when the main window is first shown; before that every quit is allowed.
    void setModel(AppModel* model) { model_ = model; }
    AppModel* model() const { return model_; }

    // True when quitting may go ahead; a refusal is logged, naming `route`, and explained.
    bool applicationShouldTerminate(const QString& route = QStringLiteral("the window's close button"));
    void quit(const QString& reason);
    // The desktop session is ending (log-out, shut-down): refused like a quit while a write
    // waits or edits are unapplied, and when the session lets us talk to the user, the
    // log-out is cancelled. Returns true when the end was refused.
    bool refuseSessionEnd(bool mayInteract);
    // A termination signal (SIGTERM, SIGHUP, SIGINT): nobody is there to answer a question, so
    // none is asked. A write waiting to be confirmed is waited for; then the unapplied edits
    // are saved as the device's draft and the application quits; edits that cannot be kept
    // are logged as lost, and it quits all the same. `endingSignal` names it.
    void endForSignal(int signal);
    int endingSignal() const { return endingSignal_; }

    // The application's quit and the process exit; tests replace both.
    std::function<void()> quitHook;
    std::function<void()> exitHook;

    QMessageBox* holdAlert() const { return holdAlert_; }
    QMessageBox* discardPrompt() const { return discardPrompt_; }
    bool vetoed() const { return vetoed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void answerSessionEnd(QSessionManager& manager);
    void explainRefusedQuit(const QString& refusal, const QString& route);
    // True when no unapplied edits would be lost, or the person already chose to discard
    // them; otherwise asks, and quits once they are discarded.
    bool mayDropEdits(const QString& route);
    QWidget* mainWindow() const;
    // Apply Changes… chosen over quitting: a clean write then says that the app stays open.
    void sayWhenWrittenThatTheAppStays(EditorModel* editor);

    Clock& clock_;
    QPointer<AppModel> model_;
    QPointer<QMessageBox> holdAlert_;
    QPointer<QMessageBox> discardPrompt_;
    QPointer<EditorModel> discarded_;
    // The session whose write a signal waits for.
    QPointer<EditorModel> awaitedWrite_;
    std::optional<tessellon::HomeScreenLayout> discardedLayout_;
    bool vetoed_ = false;
    int endingSignal_ = 0;
    QMetaObject::Connection writtenWatch_;
    QMetaObject::Connection reviewWatch_;
};

}  // namespace quorvane
