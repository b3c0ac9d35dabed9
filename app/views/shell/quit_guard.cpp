#include "app/views/shell/quit_guard.h"

#include "app/core/bidi.h"
#include "app/core/clock.h"
#include "app/core/logging.h"
#include "app/editor/editor_model.h"
#include "app/shell/app_model.h"
#include "app/views/editor/discard_prompt.h"
#include "app/views/ui/alert.h"
#include "app/views/ui/announcer.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace quorvane {

namespace {

QString className(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    const int colons = name.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

QString describeModal() {
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? className(modal) : QStringLiteral("none");
}

QString describeKey() {
    QWidget* key = QApplication::activeWindow();
    if (!key) return QStringLiteral("none");
    const bool sheet = key->windowModality() == Qt::WindowModal && key->parentWidget();
    return className(key) + QStringLiteral(" sheet=") + (sheet ? QStringLiteral("true") : QStringLiteral("false"));
}

bool isPlainCtrlQ(const QKeyEvent* key) { return key->key() == Qt::Key_Q && key->modifiers() == Qt::ControlModifier; }

}  // namespace

QuitGuard::QuitGuard(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    quitHook = [] { QCoreApplication::quit(); };
    exitHook = [this] { std::exit(endingSignal_ ? 128 + endingSignal_ : 0); };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &QuitGuard::answerSessionEnd, Qt::DirectConnection);
}

void QuitGuard::answerSessionEnd(QSessionManager& manager) {
    if (!model_) return;
    // Whatever is answered below, the edits are on disk first: a session may end the program
    // without waiting for the answer.
    model_->saveDraft();
    if (!model_->holdsUnfinishedWork()) return;
    // Asking for interaction waits for the session's turn; only then may the end be cancelled.
    const bool mayInteract = manager.allowsInteraction();
    if (refuseSessionEnd(mayInteract)) manager.cancel();
    if (mayInteract) manager.release();
}

bool QuitGuard::refuseSessionEnd(bool mayInteract) {
    if (!model_) return false;
    const auto answer = model_->askToTerminate();
    if (answer.allowed()) {
        if (mayInteract) return !mayDropEdits(QStringLiteral("session log-out"));
        if (const EditorModel* editor = model_->editor(); editor && editor->session().edited())
            qCCritical(lcApp, "%s",
                       qUtf8Printable(QStringLiteral("session log-out with unapplied changes, not refusable: %1")
                                          .arg(discardQuestion(*editor, DiscardDeed::quit))));
        return false;
    }
    if (mayInteract) {
        vetoed_ = true;
        explainRefusedQuit(answer.reason(), QStringLiteral("session log-out"));
    } else {
        qCCritical(
            lcApp, "%s",
            qUtf8Printable(QStringLiteral("session log-out during a write, not refusable: %1").arg(answer.reason())));
    }
    return mayInteract;
}

void QuitGuard::endForSignal(int signal) {
    if (!endingSignal_) endingSignal_ = signal;
    EditorModel* editor = model_ ? model_->editor() : nullptr;
    // A write under way is seen to its end, the read after it included, so the draft holds
    // no edit the device already has.
    if (editor && (editor->writeFlow().writeInFlight() || (awaitedWrite_ == editor && editor->writeFlow().busy()))) {
        if (awaitedWrite_ != editor) {
            qCInfo(lcApp, "%s",
                   qUtf8Printable(
                       QStringLiteral("signal %1: quitting once the write under way is confirmed").arg(signal)));
            awaitedWrite_ = editor;
            QPointer<QuitGuard> self(this);
            auto ended = [self, editor] {
                if (self && !editor->writeFlow().busy() && !editor->writeFlow().writeInFlight())
                    self->endForSignal(self->endingSignal_);
            };
            connect(&editor->writeFlow(), &WriteFlow::busyChanged, this, ended);
            connect(&editor->writeFlow(), &WriteFlow::writeInFlightChanged, this, ended);
        }
        return;
    }
    if (editor) disconnect(&editor->writeFlow(), nullptr, this, nullptr);
    // "Kept" only when the draft is on disk. Edits that cannot be kept do not hold the end up:
    // nobody is there to apply them, and the window said so when they could first not be kept.
    const std::optional<QString> unkept = model_ ? model_->saveDraft() : std::nullopt;
    if (!editor || !editor->session().edited()) {
        qCInfo(lcApp, "%s", qUtf8Printable(QStringLiteral("signal %1: no unapplied edits; quitting").arg(signal)));
    } else if (unkept) {
        qCCritical(lcApp, "%s",
                   qUtf8Printable(QStringLiteral("signal %1: unapplied edits not kept, they are lost: %2; quitting")
                                      .arg(signal)
                                      .arg(*unkept)));
    } else {
        qCInfo(lcApp, "%s",
               qUtf8Printable(QStringLiteral("signal %1: unapplied edits kept as a draft; quitting").arg(signal)));
    }
    // A box without a cancel button refuses a plain close (the draft's offer): rejected, it
    // goes unanswered, which leaves the draft where it is.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
    }
    vetoed_ = false;
    if (quitHook) quitHook();
    QPointer<QuitGuard> self(this);
    clock_.after(0.5, this, [self] {
        if (!self || self->vetoed_) return;
        qCCritical(lcApp, "%s", "quit on a signal returned without quitting; exiting directly");
        if (self->exitHook) self->exitHook();
    });
}

bool QuitGuard::applicationShouldTerminate(const QString& route) {
    if (!model_) return true;
    // Ending on a signal: the edits are in the draft and nobody can answer.
    if (endingSignal_ && !model_->writeInFlight()) return true;
    const auto answer = model_->askToTerminate();
    if (answer.allowed()) {
        if (mayDropEdits(route)) return true;
        vetoed_ = true;
        return false;
    }
    vetoed_ = true;
    explainRefusedQuit(answer.reason(), route);
    return false;
}

void QuitGuard::quit(const QString& reason) {
    if (model_) {
        const auto answer = model_->askToTerminate();
        if (!answer.allowed()) {
            explainRefusedQuit(answer.reason(), reason);
            return;
        }
        if (!mayDropEdits(reason)) return;
    }
    qCInfo(lcApp, "%s",
           qUtf8Printable(QStringLiteral("quit requested via %1; modalWindow=%2 keyWindow=%3")
                              .arg(reason, describeModal(), describeKey())));
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
    vetoed_ = false;
    if (quitHook) quitHook();
    QPointer<QuitGuard> self(this);
    clock_.after(0.5, this, [self] {
        if (!self || self->vetoed_) return;
        qCCritical(lcApp, "%s", "terminate(nil) returned without quitting; exiting directly");
        if (self->exitHook) self->exitHook();
    });
}

QWidget* QuitGuard::mainWindow() const {
    QWidget* window = QApplication::activeWindow();
    if (window && window->isVisible()) return window->window();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QMainWindow") && w->isVisible()) return w;
    return nullptr;
}

bool QuitGuard::mayDropEdits(const QString& route) {
    EditorModel* editor = model_ ? model_->editor() : nullptr;
    if (!editor || !editor->session().edited()) return true;
    if (discarded_ == editor && discardedLayout_ && *discardedLayout_ == editor->session().layout()) return true;
    qCInfo(lcApp, "%s",
           qUtf8Printable(
               QStringLiteral("quit via %1 asks first: %2").arg(route, discardQuestion(*editor, DiscardDeed::quit))));
    if (discardPrompt_) {
        discardPrompt_->raise();
        discardPrompt_->activateWindow();
        return false;
    }
    QPointer<QuitGuard> self(this);
    QPointer<EditorModel> session(editor);
    discardPrompt_ =
        askToDiscard(mainWindow(), *editor, DiscardDeed::quit, [self, session, route](DiscardAnswer answer) {
            if (self && session && answer == DiscardAnswer::apply) self->sayWhenWrittenThatTheAppStays(session);
            if (!self || !session || answer != DiscardAnswer::discard) return;
            self->discarded_ = session;
            self->discardedLayout_ = session->session().layout();
            // After the box has gone, so the quit finds no modal box of ours to close.
            QMetaObject::invokeMethod(
                self.data(),
                [self, route] {
                    if (self) self->quit(route);
                },
                Qt::QueuedConnection);
        });
    return false;
}

void QuitGuard::sayWhenWrittenThatTheAppStays(EditorModel* editor) {
    // One watch at a time: the review asked for last is the one that answers the quit.
    QObject::disconnect(writtenWatch_);
    QObject::disconnect(reviewWatch_);
    const WriteFlow* flow = &editor->writeFlow();
    writtenWatch_ = connect(flow, &WriteFlow::reportChanged, this, [this, flow] {
        if (!flow->report()) return;
        QObject::disconnect(writtenWatch_);
        QObject::disconnect(reviewWatch_);
        QWidget* window = mainWindow();
        if (window && flow->report()->verifiedClean())
            ui::announce(window, QStringLiteral("Quorvane stays open; quit again when you are ready."));
    });
    // A review closed without writing ends the watch: a later write was not asked for by the quit.
    reviewWatch_ = connect(flow, &WriteFlow::planChanged, this, [this, flow] {
        QTimer::singleShot(0, this, [this, flow = QPointer<const WriteFlow>(flow)] {
            if (flow && !flow->plan() && !flow->busy()) {
                QObject::disconnect(writtenWatch_);
                QObject::disconnect(reviewWatch_);
            }
        });
    });
}

void QuitGuard::explainRefusedQuit(const QString& refusal, const QString& route) {
    qCCritical(lcApp, "%s", qUtf8Printable(QStringLiteral("quit via %1 refused: %2").arg(route, refusal)));
    if (holdAlert_) return;

    QString name = QStringLiteral("Your device");
    if (model_ && model_->editor()) name = isolated(model_->editor()->deviceName());

    QWidget* window = mainWindow();
    auto* box = ui::alert(
        window, QMessageBox::Warning, QString(), name + QStringLiteral(" is still being written to"),
        refusal + QStringLiteral(" The result appears as soon as the write is confirmed; quit after you have seen it. "
                                 "Quitting now would leave the write unverified."));
    box->setObjectName(QStringLiteral("quit-refused"));
    box->setStandardButtons(QMessageBox::Ok);
    holdAlert_ = box;
    // Once the write is confirmed the report says the rest; the alert must not sit over it.
    if (EditorModel* editor = model_ ? model_->editor() : nullptr) {
        connect(&editor->writeFlow(), &WriteFlow::writeInFlightChanged, box, [box, editor] {
            if (!editor->writeFlow().writeInFlight()) box->close();
        });
    }
    if (window) {
        box->setWindowModality(Qt::WindowModal);
    } else {
        // No visible window: bring the first one that can be main to the front first.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("QMainWindow")) {
                w->show();
                w->raise();
                w->activateWindow();
                break;
            }
        }
        box->setWindowModality(Qt::ApplicationModal);
    }
    box->open();
}

bool QuitGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isPlainCtrlQ(key)) {
            // Taken here so no shortcut fires; the key press that follows quits.
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isPlainCtrlQ(key) && watched->isWidgetType()) {
            quit(QStringLiteral("Ctrl+Q"));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorvane
