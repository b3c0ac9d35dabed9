#include "app/editor/draft_keeper.h"

#include "app/core/clock.h"
#include "app/core/icu_locale.h"
#include "app/core/job.h"
#include "app/core/logging.h"
#include "app/editor/editor_session.h"

#include "tessellon/diagnostics/failure_facts.h"
#include "tessellon/drafts/draft_writer.h"
#include "tessellon/operations/change_summary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

namespace quorvane {

// What the disk is to do next. The job does the latest request when it runs, so a removal
// asked for after a write is never overtaken by that write.
struct DraftKeeper::Disk {
    std::mutex mutex;
    // A job is started and has not yet found everything done; requests meanwhile are its own.
    bool started = false;
    std::optional<std::optional<tessellon::Draft>> next;
    // The draft found unreadable is to be set aside, before anything else is done.
    bool setAside = false;
    // Where it went, or why it could not.
    std::optional<std::filesystem::path> setAsideTo;
    std::optional<std::string> setAsideFailure;
    // What the latest write of a draft came to: nothing (on disk), or why not.
    std::optional<std::optional<std::string>> written;
    // Layouts whose pages the writer is to encode ahead of their first draft.
    std::optional<std::pair<tessellon::HomeScreenLayout, tessellon::HomeScreenLayout>> prepare;
    // Keeps what it wrote from one draft to the next; used by the jobs alone, one at a time.
    tessellon::DraftWriter writer;
};

namespace {

QDateTime localTime(tessellon::Date date) {
    return QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>((date.secondsSinceReferenceDate + tessellon::Date::unixEpochOffset) * 1000.0));
}

}  // namespace

DraftKeeper::DraftKeeper(const EditorSession& session, std::string udid,
                         std::shared_ptr<const tessellon::DraftStore> store, Clock& clock,
                         std::shared_ptr<tessellon::Executor> executor, std::optional<tessellon::Draft> found,
                         std::optional<QString> unreadable, QObject* parent)
    : QObject(parent), session_(session), udid_(std::move(udid)), store_(std::move(store)), clock_(clock),
      offer_(std::move(found)), unreadable_(offer_ ? std::nullopt : std::move(unreadable)),
      keeping_(!offer_ && !unreadable_), disk_(std::make_shared<Disk>()), executor_(std::move(executor)) {
    if (offer_) {
        // Differing layouts may summarise to no listed change; they are still edits.
        offerCount_ = std::max<int>(
            1, static_cast<int>(tessellon::LayoutChangeSummary::summarize(offer_->baseline, offer_->layout).size()));
        qCInfo(lcApp, "%s",
               qUtf8Printable(
                   QStringLiteral("draft of %1 offered: %2").arg(QString::fromStdString(udid_), offerQuestion())));
    } else if (unreadable_) {
        qCWarning(lcApp, "%s",
                  qUtf8Printable(QStringLiteral("draft of %1 cannot be read, offered to be set aside: %2")
                                     .arg(QString::fromStdString(udid_), *unreadable_)));
    }
    connect(&session_, &EditorSession::layoutChanged, this, &DraftKeeper::changed);
    connect(&session_, &EditorSession::baselineChanged, this, [this] {
        changed();
        prepareSoon();
    });
    prepareSoon();
}

DraftKeeper::~DraftKeeper() {
    if (timer_) clock_.cancel(*timer_);
    waitForDisk();
}

QString shortLocalTime(tessellon::Date date, const Clock& clock, bool seconds) {
    const QDateTime saved = localTime(date);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count());
    // Formatted as the sheets format their dates, so one moment reads alike everywhere.
    const icu::Locale locale = icuLocaleFor(QLocale().name().toStdString());
    const auto time = seconds ? icu::DateFormat::kMedium : icu::DateFormat::kShort;
    std::unique_ptr<icu::DateFormat> format(
        saved.date() == now.date() ? icu::DateFormat::createTimeInstance(time, locale)
                                   : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, time, locale));
    if (!format) return QLocale().toString(saved, QLocale::ShortFormat);
    icu::UnicodeString out;
    format->format(date.unixSeconds() * 1000.0, out);
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

QString DraftKeeper::offerQuestion() const {
    if (!offer_) return {};
    return QStringLiteral("Restore %1 unapplied %2 from %3?")
        .arg(offerCount_)
        .arg(offerCount_ == 1 ? QStringLiteral("change") : QStringLiteral("changes"))
        .arg(shortLocalTime(offer_->savedAt, clock_));
}

std::optional<tessellon::Draft> DraftKeeper::takeOffer() {
    auto draft = std::exchange(offer_, std::nullopt);
    if (!keeping_) {
        keeping_ = true;
        prepareSoon();
    }
    if (draft) emit offerChanged();
    return draft;
}

std::optional<tessellon::Draft> DraftKeeper::acceptOffer() {
    auto draft = takeOffer();
    if (draft)
        qCInfo(lcApp, "%s", qUtf8Printable(QStringLiteral("draft of %1 restored").arg(QString::fromStdString(udid_))));
    return draft;
}

void DraftKeeper::declineOffer() {
    if (!takeOffer()) return;
    qCInfo(lcApp, "%s", qUtf8Printable(QStringLiteral("draft of %1 discarded").arg(QString::fromStdString(udid_))));
    submit(std::nullopt);
    // The session may hold edits of its own by now: they are kept as the new draft.
    changed();
}

void DraftKeeper::setAsideUnreadable() { answerUnreadable(true); }

void DraftKeeper::discardUnreadable() { answerUnreadable(false); }

void DraftKeeper::answerUnreadable(bool keep) {
    if (!unreadable_) return;
    unreadable_.reset();
    const QString device = QString::fromStdString(udid_);
    if (!keep) {
        qCInfo(lcApp, "%s", qUtf8Printable(QStringLiteral("unreadable draft of %1 discarded").arg(device)));
        keeping_ = true;
        submit(std::nullopt);
        waitForDisk();
    } else {
        {
            std::lock_guard lock(disk_->mutex);
            disk_->setAside = true;
        }
        startDiskJob();
        waitForDisk();
        std::optional<std::filesystem::path> to;
        std::optional<std::string> failure;
        {
            std::lock_guard lock(disk_->mutex);
            to = std::exchange(disk_->setAsideTo, std::nullopt);
            failure = std::exchange(disk_->setAsideFailure, std::nullopt);
        }
        if (to) {
            qCInfo(lcApp, "%s",
                   qUtf8Printable(QStringLiteral("unreadable draft of %1 set aside as %2")
                                      .arg(device, QString::fromStdString(to->string()))));
            keeping_ = true;
        } else {
            // Left where it is: a draft written now would replace it.
            const QString why = QStringLiteral("the draft that could not be read could not be set aside: ") +
                                QString::fromStdString(failure.value_or("unknown"));
            qCWarning(lcApp, "%s", qUtf8Printable(QStringLiteral("draft of %1: %2").arg(device, why)));
            keepFailure_ = why;
            failureTold_ = false;
            emit keepFailureChanged();
        }
    }
    emit offerChanged();
    if (keeping_) {
        prepareSoon();
        // The session may hold edits of its own by now: they are kept as the new draft.
        changed();
    }
}

void DraftKeeper::dismissKeepFailure() {
    if (!keepFailureUntold()) return;
    failureTold_ = true;
    emit keepFailureChanged();
}

void DraftKeeper::noteWrite(const std::optional<std::string>& failure) {
    if (!failure) {
        if (!keepFailure_ && !failureTold_) return;
        keepFailure_.reset();
        failureTold_ = false;
        emit keepFailureChanged();
        return;
    }
    const QString why = QString::fromStdString(*failure);
    if (keepFailure_ == why) return;
    keepFailure_ = why;
    emit keepFailureChanged();
}

void DraftKeeper::changed() {
    if (!keeping_) return;
    if (timer_) clock_.cancel(*timer_);
    timer_ = clock_.after(delay, this, [this] {
        timer_.reset();
        writeCurrent();
    });
}

void DraftKeeper::writeCurrent() {
    if (!session_.edited()) {
        submit(std::nullopt);
        return;
    }
    submit(
        tessellon::Draft{udid_, tessellon::Date::fromTimePoint(clock_.now()), session_.baseline(), session_.layout()});
}

std::optional<QString> DraftKeeper::saveNow() {
    if (!keeping_) {
        if (!session_.edited()) return std::nullopt;
        if (offer_ || unreadable_) return QStringLiteral("the draft kept before waits to be restored or discarded");
        return keepFailure_;
    }
    if (timer_) clock_.cancel(*std::exchange(timer_, std::nullopt));
    writeCurrent();
    waitForDisk();
    if (!session_.edited()) return std::nullopt;
    std::optional<std::optional<std::string>> written;
    {
        std::lock_guard lock(disk_->mutex);
        written = disk_->written;
    }
    // The write just asked for was the latest, and the job has done it.
    if (written) noteWrite(*written);
    return keepFailure_;
}

void DraftKeeper::discard() {
    if (!keeping_) return;
    if (timer_) clock_.cancel(*std::exchange(timer_, std::nullopt));
    submit(std::nullopt);
    waitForDisk();
}

namespace {

const QEvent::Type prepareEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void DraftKeeper::prepareSoon() {
    // Below the priority of a window's repaint, so the frame already asked for comes first:
    // the session's first frame never waits for this.
    QCoreApplication::postEvent(this, new QEvent(prepareEvent), Qt::LowEventPriority - 1);
}

bool DraftKeeper::event(QEvent* event) {
    if (event->type() != prepareEvent) return QObject::event(event);
    prepare();
    return true;
}

void DraftKeeper::prepare() {
    if (!keeping_) return;
    {
        std::lock_guard lock(disk_->mutex);
        disk_->prepare.emplace(session_.baseline(), session_.layout());
    }
    startDiskJob();
}

void DraftKeeper::submit(std::optional<tessellon::Draft> draft) {
    {
        std::lock_guard lock(disk_->mutex);
        disk_->next = std::move(draft);
    }
    startDiskJob();
}

void DraftKeeper::startDiskJob() {
    {
        std::lock_guard lock(disk_->mutex);
        if (disk_->started) return;
        disk_->started = true;
    }
    // The job before has found everything done, so replacing its handle waits for nothing.
    // The keeper waits for the job before it goes, so the job may post to it.
    diskJob_ = tessellon::startBeside(*executor_, [disk = disk_, store = store_, udid = udid_, keeper = this] {
        while (runDiskRequest(*disk, *store, udid, keeper)) {}
    });
}

void DraftKeeper::waitForDisk() {
    if (!diskJob_.valid()) return;
    try {
        diskJob_.get();
    } catch (const std::exception& failure) {
        qCWarning(lcApp, "%s",
                  qUtf8Printable(QStringLiteral("the draft of %1 could not be kept: %2")
                                     .arg(QString::fromStdString(udid_), QString::fromUtf8(failure.what()))));
    }
}

bool DraftKeeper::runDiskRequest(Disk& disk, const tessellon::DraftStore& store, const std::string& udid,
                                 DraftKeeper* keeper) {
    std::optional<std::optional<tessellon::Draft>> next;
    std::optional<std::pair<tessellon::HomeScreenLayout, tessellon::HomeScreenLayout>> prepare;
    bool setAside = false;
    {
        std::lock_guard lock(disk.mutex);
        setAside = std::exchange(disk.setAside, false);
        next = std::exchange(disk.next, std::nullopt);
        prepare = std::exchange(disk.prepare, std::nullopt);
        if (!setAside && !next && !prepare) {
            disk.started = false;
            return false;
        }
    }
    if (setAside) {
        std::optional<std::filesystem::path> to;
        std::optional<std::string> failure;
        try {
            to = store.setAside(udid);
        } catch (const std::exception&) {
            failure = tessellon::failureMessage(std::current_exception());
        }
        std::lock_guard lock(disk.mutex);
        disk.setAsideTo = std::move(to);
        disk.setAsideFailure = std::move(failure);
    }
    // A draft written readies the writer for the next as well.
    if (prepare && !(next && *next)) {
        try {
            disk.writer.prepare(prepare->first, prepare->second);
        } catch (const std::exception& failure) {
            // Only the next draft's write is slower: it encodes what this did not.
            qCWarning(lcApp, "%s",
                      qUtf8Printable(QStringLiteral("the draft of %1 could not be prepared: %2")
                                         .arg(QString::fromStdString(udid), QString::fromUtf8(failure.what()))));
        }
    }
    if (!next) return true;
    std::optional<std::string> failed;
    try {
        if (*next) store.save(**next, disk.writer);
        else store.remove(udid);
    } catch (const std::exception& failure) {
        // The edits stay in the window; only their copy on disk is missing or old. Told in the
        // words every front end gives a data folder that cannot be used.
        failed = tessellon::failureMessage(std::current_exception());
        qCWarning(lcApp, "%s",
                  qUtf8Printable(QStringLiteral("the draft of %1 could not be %2: %3")
                                     .arg(QString::fromStdString(udid),
                                          *next ? QStringLiteral("saved") : QStringLiteral("removed"),
                                          QString::fromUtf8(failure.what()))));
    }
    if (*next) {
        {
            std::lock_guard lock(disk.mutex);
            disk.written = failed;
        }
        postToGui(keeper, [keeper, failed] { keeper->noteWrite(failed); });
    }
    return true;
}

}  // namespace quorvane
