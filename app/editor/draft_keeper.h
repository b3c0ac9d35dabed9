#pragma once

#include "tessellon/concurrency/executor.h"
#include "tessellon/drafts/draft_store.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace quorvane {

class Clock;
class EditorSession;

// "2:03 PM": when `date` was, in the local time zone, to the minute, which is enough to
// recognise one's work; the day is named too ("Dec 7, 2026, 2:03 PM") when it is not today on
// `clock`. With `seconds`, "2:03:41 PM", which tells apart writes of one minute as their list
// shows them. In the words and form the sheets give dates, whatever the locale.
QString shortLocalTime(tessellon::Date date, const Clock& clock, bool seconds = false);

// Keeps one session's unapplied edits as its device's draft, so that they outlive the program:
// a moment after each change of the edited layout or its baseline the draft is written, or
// removed once nothing is edited, on the executor handed in, so the disk never holds up the
// window and a killed program loses at most that moment. A draft found when the session began
// is offered back first, and one found that cannot be read is offered to be set aside or
// discarded; until the offer is answered nothing is written or removed. Whether the edits are
// kept is known: a draft that could not be written is told (keepFailure), never taken as kept.
// GUI thread.
class DraftKeeper : public QObject {
    Q_OBJECT

public:
    // Seconds after a change before the draft is written; changes within them are written once.
    static constexpr double delay = 0.5;

    DraftKeeper(const EditorSession& session, std::string udid, std::shared_ptr<const tessellon::DraftStore> store,
                Clock& clock, std::shared_ptr<tessellon::Executor> executor, std::optional<tessellon::Draft> found,
                std::optional<QString> unreadable = std::nullopt, QObject* parent = nullptr);
    // Finishes the disk work asked for: here, when the executor has not begun it or has gone.
    ~DraftKeeper() override;

    // The draft found when the session began, until the offer is answered.
    const std::optional<tessellon::Draft>& offer() const { return offer_; }
    // "Restore 3 unapplied changes from 2:03 PM?"; the day is named too when it is not today.
    QString offerQuestion() const;
    // The offer's answers: the draft to restore, or its removal. Either way the keeper follows
    // the session from then on.
    std::optional<tessellon::Draft> acceptOffer();
    void declineOffer();

    // Why the draft found when the session began cannot be read (a later version's, or
    // damaged), until the person says what becomes of it; the file stays as it is meanwhile.
    const std::optional<QString>& unreadableOffer() const { return unreadable_; }
    // Its answers: the file set aside under a name of its own, or removed. Either way the keeper
    // follows the session from then on; a file that cannot be set aside is left as it is, and
    // the session's edits are then not kept (keepFailure says so).
    void setAsideUnreadable();
    void discardUnreadable();

    // Why the session's edits are not kept as the draft: the latest write of it failed, or the
    // draft's place is taken by a file that could not be set aside; nothing once a write
    // succeeds. Told once (keepFailureUntold) until a write succeeds again.
    const std::optional<QString>& keepFailure() const { return keepFailure_; }
    bool keepFailureUntold() const { return keepFailure_ && !failureTold_; }
    void dismissKeepFailure();

    // Writes what the session holds now (the draft, or its removal when nothing is edited)
    // and returns once it is on disk. Returns why the session's edits are not kept as the
    // draft; nothing when they are, or when nothing is edited. Nothing is written while an
    // offer waits: the draft found stays.
    std::optional<QString> saveNow();
    // The person discarded the edits: the draft goes now, whatever the session holds; but
    // not a draft found that waits for its answer.
    void discard();

signals:
    void offerChanged();
    void keepFailureChanged();

protected:
    bool event(QEvent* event) override;

private:
    struct Disk;

    std::optional<tessellon::Draft> takeOffer();
    // The answer to the offer of a file that cannot be read; keeping begins when `keep`.
    void answerUnreadable(bool keep);
    // What the latest write of the draft came to: nothing when it is on disk, else why not.
    void noteWrite(const std::optional<std::string>& failure);
    void changed();
    void writeCurrent();
    // Hands the disk the session's state: a draft to write, or nothing to remove it.
    void submit(std::optional<tessellon::Draft> draft);
    // Has the disk's writer encode the session's layouts while nothing is asked of it, so
    // that the draft after the next edit costs that edit only; soon: once the window has
    // painted what it was about to.
    void prepareSoon();
    void prepare();
    void startDiskJob();
    void waitForDisk();
    // Does the disk's latest request; false, and the job is over, once there is none.
    static bool runDiskRequest(Disk& disk, const tessellon::DraftStore& store, const std::string& udid,
                               DraftKeeper* keeper);

    const EditorSession& session_;
    std::string udid_;
    std::shared_ptr<const tessellon::DraftStore> store_;
    Clock& clock_;
    std::optional<tessellon::Draft> offer_;
    std::optional<QString> unreadable_;
    std::optional<QString> keepFailure_;
    bool failureTold_ = false;
    int offerCount_ = 0;
    bool keeping_ = false;
    std::optional<int> timer_;
    std::shared_ptr<Disk> disk_;
    std::shared_ptr<tessellon::Executor> executor_;
    // The disk's jobs run one at a time: this one, until it finds nothing more to do.
    tessellon::Pending<void> diskJob_;
};

}  // namespace quorvane
