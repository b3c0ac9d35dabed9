#include "app/editor/icon_store.h"

#include "app/core/assign.h"
#include "app/core/logging.h"
#include "app/editor/editor_connection.h"
#include "app/editor/editor_host.h"

#include "tessellon/fileio/file_io.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>

#include <cmath>

namespace quorvane {

using tessellon::Bytes;
using tessellon::IconFetchFailure;
using tessellon::IconLoadPolicy;
using tessellon::IconLoadTracker;
using tessellon::IconPlaceholderDetector;

namespace {

// Formats one log line; the texts are data, so they travel as arguments.
template <class... Args>
QByteArray line(const char* format, Args... args) {
    return QString::asprintf(format, args...).toUtf8();
}

// The cache lives in the data folder: its files are opened as every file there is.
std::optional<Bytes> readFile(const std::filesystem::path& file) {
    if (file.empty()) return std::nullopt;  // no cache folder
    try {
        return tessellon::fileio::readFile(file, tessellon::maximumIconFileBytes);
    } catch (const tessellon::fileio::FileTooLargeError& error) {
        qCWarning(lcIcons, "%s",
                  line("damaged %s in disk cache (%s) — fetching", file.filename().c_str(), error.what()).constData());
        return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;  // missing or unusable: fetched again
    }
}

// A plain write; a failure leaves at worst a partial file that the next fetch replaces.
void writeFile(const std::filesystem::path& file, const Bytes& bytes) {
    if (file.empty()) return;
    try {
        tessellon::fileio::writeFile(file, bytes);
    } catch (const std::exception&) {
        // A cache that cannot be written is only slower.
    }
}

void removeFile(const std::filesystem::path& file) {
    if (file.empty()) return;
    try {
        tessellon::fileio::removeFile(file);
    } catch (const std::exception&) {
        // Missing already, or not the cache's own: nothing to take away.
    }
}

// The image no larger than `side` pixels a side, premultiplied as the window is, so that the
// GUI thread only draws it.
QImage decode(const Bytes& bytes, int side) {
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    // The device sends PNG: reading the bytes as PNG alone spares asking every image plugin
    // whether it knows them. Any other format still decodes.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader png(&buffer, "png");
    png.setAutoDetectImageFormat(false);
    QImage image = png.read();
    if (image.isNull()) image = QImage::fromData(data);
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!image.isNull() && image.hasAlphaChannel()) image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
}

// The highest of the screens'; 1 without a GUI application.
double screenPixelRatio() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return gui ? gui->devicePixelRatio() : 1.0;
}

// An icon's bytes as the store pool prepares them: hashed and decoded there, so that the GUI
// thread neither hashes nor decodes. No bytes: no cache file.
struct PreparedIcon {
    std::shared_ptr<const Bytes> bytes;
    std::string fingerprint;
    QImage image;
};

PreparedIcon prepare(std::shared_ptr<const Bytes> bytes, int side) {
    PreparedIcon prepared;
    prepared.fingerprint = IconPlaceholderDetector::fingerprint(*bytes);
    prepared.image = decode(*bytes, side);
    prepared.bytes = std::move(bytes);
    return prepared;
}

long elapsedMilliseconds(double start, double end) { return static_cast<long>(std::trunc((end - start) * 1000.0)); }

QByteArray utf8(const std::string& text) { return QByteArray::fromStdString(text); }

// The device's cache folder; none, and so no disk cache, for an identifier that names no folder.
std::filesystem::path cacheFolderOf(const EditorHost& host, const std::string& udid) {
    try {
        return host.iconCacheFolder(udid);
    } catch (const std::exception& error) {
        qCCritical(lcIcons, "%s", line("no disk cache: %s", error.what()).constData());
        return {};
    }
}

QByteArray joined(const std::vector<std::string>& identifiers) {
    std::string text;
    for (const auto& id : identifiers) {
        if (!text.empty()) text += ' ';
        text += id;
    }
    return utf8(text);
}

}  // namespace

IconLoadPolicy IconStore::loadPolicy() { return IconLoadPolicy{{1, 4, 15}, {2, 5, 15, 45}}; }

IconStore::IconStore(EditorHost* host, std::shared_ptr<EditorConnection> connection, IsCurrent isCurrent,
                     Settings settings, QObject* parent)
    : QObject(parent), tracker_(loadPolicy()), detector_(settings.knownFingerprints, 3), host_(host),
      connection_(std::move(connection)), isCurrent_(std::move(isCurrent)),
      diskDirectory_(cacheFolderOf(*host, connection_->udid())), settings_(std::move(settings)),
      keptSide_(static_cast<int>(std::ceil(settings_.drawnSide * screenPixelRatio()))) {
    if (diskDirectory_.empty()) return;
    try {
        tessellon::fileio::makeFolders(diskDirectory_);
    } catch (const std::exception&) {
        // Without the folder every icon is fetched; writes to it then fail and are ignored.
    }
    sweepDiskCache();
}

IconStore::~IconStore() = default;

std::filesystem::path IconStore::cacheFile(const std::string& identifier) const {
    if (diskDirectory_.empty()) return {};
    // One-to-one: "%" is encoded too, so no two identifiers share a file. Real bundle
    // identifiers hold only safe bytes and keep the names they always had.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(identifier.size());
    for (const char c : identifier) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
            c == '_') {
            name += c;
        } else {
            name += '%';
            name += hex[byte >> 4];
            name += hex[byte & 0xF];
        }
    }
    return diskDirectory_ / (name + ".png");
}

std::optional<QImage> IconStore::icon(const std::string& identifier) {
    if (auto it = memory_.find(identifier); it != memory_.end()) return it->second;
    if (!requested_.insert(identifier).second) return std::nullopt;
    startLoad(identifier);
    return std::nullopt;
}

void IconStore::startLoad(const std::string& identifier) {
    // Asked from a paint, so the load starts in a later turn of the event loop.
    QPointer<IconStore> self(this);
    postToGui(this, [self, identifier] {
        if (self) self->load(identifier);
    });
}

void IconStore::setTracker(const IconLoadTracker& tracker) {
    if (assignIfChanged(tracker_, tracker)) noteTrackerChange();
}

template <class Step>
auto IconStore::stepTracker(const std::string& identifier, Step step) {
    // A step for one identifier changes no other's state: comparing this one's tells whether the
    // tracker changed, without copying it.
    const auto before = tracker_[identifier];
    auto result = step(tracker_);
    if (tracker_[identifier] != before) noteTrackerChange();
    return result;
}

void IconStore::noteTrackerChange() {
    if (trackerChangePending_) return;
    // One icon's load changes the tracker several times in a turn: its listeners refresh once.
    trackerChangePending_ = true;
    postToGui(this, [this] {
        trackerChangePending_ = false;
        emit trackerChanged();
    });
}

void IconStore::keep(const std::string& identifier, const QImage& image) {
    memory_[identifier] = image;
    emit memoryChanged();
    stepTracker(identifier, [&](IconLoadTracker& t) {
        t.succeed(identifier);
        return true;
    });
    emit iconChanged(identifier);
}

void IconStore::retryMisses() {
    auto next = tracker_;
    auto identifiers = next.resetMisses();
    if (identifiers.empty()) return;
    setTracker(next);
    qCInfo(
        lcIcons, "%s",
        line("retrying %ld missed icon(s): %s", static_cast<long>(identifiers.size()), joined(identifiers).constData())
            .constData());
    for (const auto& id : identifiers) emit iconChanged(id);
    for (const auto& id : identifiers) {
        requested_.erase(id);
        if (memory_.contains(id)) continue;
        requested_.insert(id);
        startLoad(id);
    }
}

void IconStore::resumeParked() {
    auto next = tracker_;
    auto identifiers = next.resumeParked();
    if (identifiers.empty()) return;
    setTracker(next);
    qCInfo(lcIcons, "%s",
           line("resuming %ld parked icon(s) after reconnect: %s", static_cast<long>(identifiers.size()),
                joined(identifiers).constData())
               .constData());
    for (const auto& id : identifiers) emit iconChanged(id);
    for (const auto& id : identifiers) {
        auto state = tracker_[id];
        if (!state || state->kind() != tessellon::IconLoadState::Kind::loading) continue;
        QPointer<IconStore> self(this);
        int attempt = state->attempt();
        postToGui(this, [self, id, attempt] {
            if (self) self->fetch(id, attempt);
        });
    }
}

bool IconStore::actsForApp() const {
    return host_ && host_->connection().get() == connection_->identity() && isCurrent_ && isCurrent_();
}

Job IconStore::load(std::string identifier) {
    const auto attempt = stepTracker(identifier, [&](IconLoadTracker& t) { return t.begin(identifier); });
    if (!attempt) co_return;
    emit iconChanged(identifier);

    const auto file = cacheFile(identifier);
    const int side = keptSide_;
    auto readCached = [file, side] {
        auto bytes = readFile(file);
        return bytes ? prepare(std::make_shared<const Bytes>(std::move(*bytes)), side) : PreparedIcon{};
    };
    auto cached = co_await host_->executors().run(RunOn::storePool, this, readCached);
    if (cached.ok() && cached.value().bytes) {
        // Classified in the turn that keeps it, whatever was learned while the pool read it.
        if (auto reason = classify(cached.value().fingerprint, identifier)) {
            removeFile(file);
            qCCritical(lcIcons, "%s",
                       line("placeholder purged %s from disk cache (%s) — fetching", utf8(identifier).constData(),
                            utf8(reason->description()).constData())
                           .constData());
        } else if (!cached.value().image.isNull()) {
            keep(identifier, cached.value().image);
            qCInfo(lcIcons, "%s", line("hit %s from disk cache", utf8(identifier).constData()).constData());
            co_return;
        }
    }
    fetch(identifier, *attempt);
}

Job IconStore::fetch(std::string identifier, int attempt) {
    Clock& clock = host_->clock();
    for (;;) {
        const double start = clock.monotonicSeconds();
        auto session = connection_;
        const double timeout = settings_.requestTimeout;
        auto fetchIcon = [session, identifier, timeout] { return session->iconPNGData(identifier, timeout); };
        auto reply = co_await host_->executors().run(RunOn::deviceQueue, this, fetchIcon);
        const long ms = elapsedMilliseconds(start, clock.monotonicSeconds());

        std::optional<IconFetchFailure> failure;
        if (!reply.ok()) {
            failure = IconFetchFailure::fromError(reply.error());
        } else {
            auto bytes = std::make_shared<const Bytes>(std::move(reply.value()));
            const int side = keptSide_;
            auto prepareFetched = [bytes, side] { return prepare(bytes, side); };
            auto prepared = co_await host_->executors().run(RunOn::storePool, this, prepareFetched);
            // Classified in the turn that keeps it: bytes learned to be the placeholder while the
            // pool decoded them are never kept, and count toward giving up as any other miss.
            failure = prepared.ok() ? keepFetched(identifier, *bytes, prepared.value().fingerprint,
                                                  prepared.value().image, attempt, ms)
                                    : keepFetched(identifier, *bytes, IconPlaceholderDetector::fingerprint(*bytes),
                                                  QImage(), attempt, ms);
        }
        if (!failure) co_return;

        const auto decision = stepTracker(identifier, [&](IconLoadTracker& t) { return t.fail(identifier, *failure); });
        emit iconChanged(identifier);
        const QByteArray failureText = utf8(failure->description());

        switch (decision.kind) {
        case IconLoadPolicy::Decision::Kind::retry: {
            qCCritical(lcIcons, "%s",
                       line("miss %s attempt %ld %ld ms: %s — retry in %f s", utf8(identifier).constData(),
                            static_cast<long>(attempt), ms, failureText.constData(), decision.after)
                           .constData());
            co_await sleepFor(clock, this, decision.after);
            const auto again = stepTracker(identifier, [&](IconLoadTracker& t) { return t.resume(identifier); });
            if (!again) co_return;  // the state changed while this fetch slept
            emit iconChanged(identifier);
            attempt = *again;
            continue;
        }
        case IconLoadPolicy::Decision::Kind::park: {
            qCCritical(lcIcons, "%s",
                       line("parked %s attempt %ld: connection closed", utf8(identifier).constData(),
                            static_cast<long>(attempt))
                           .constData());
            // A store of a connection the app has left waits for nothing: the app's
            // reconnect answers for another connection.
            if (!actsForApp()) co_return;
            QPointer<IconStore> self(this);
            const bool back = co_await host_->ensureConnected();
            if (!self || !actsForApp()) co_return;
            if (back) resumeParked();
            co_return;
        }
        case IconLoadPolicy::Decision::Kind::miss:
            qCCritical(lcIcons, "%s",
                       line("gave up %s after %ld attempt(s), last %ld ms: %s", utf8(identifier).constData(),
                            static_cast<long>(attempt), ms, failureText.constData())
                           .constData());
            co_return;
        }
        co_return;
    }
}

std::optional<IconFetchFailure> IconStore::keepFetched(const std::string& identifier, const Bytes& bytes,
                                                       const std::string& fingerprint, const QImage& image, int attempt,
                                                       long ms) {
    const auto size = static_cast<long>(bytes.size());
    if (const auto reason = classify(fingerprint, identifier)) {
        qCCritical(lcIcons, "%s",
                   line("placeholder %s %ld bytes %ld ms attempt %ld (%s)", utf8(identifier).constData(), size, ms,
                        static_cast<long>(attempt), utf8(reason->description()).constData())
                       .constData());
        return IconFetchFailure::placeholder(size);
    }
    if (image.isNull()) return IconFetchFailure::undecodable(size);
    writeFile(cacheFile(identifier), bytes);
    keep(identifier, image);
    qCInfo(
        lcIcons, "%s",
        line("hit %s %ld bytes %ld ms attempt %ld", utf8(identifier).constData(), size, ms, static_cast<long>(attempt))
            .constData());
    return std::nullopt;
}

std::optional<IconPlaceholderDetector::Reason> IconStore::classify(const std::string& fingerprint,
                                                                   const std::string& identifier) {
    auto result = detector_.classifyFingerprint(fingerprint, identifier);
    if (result.reclassified.empty()) return result.placeholder;
    const long sharing = static_cast<long>(detector_.identifiers(result.fingerprint).size());
    for (const auto& other : result.reclassified) {
        if (memory_.erase(other) > 0) emit memoryChanged();
        removeFile(cacheFile(other));
        auto next = tracker_;
        const bool wasLoaded = next.forget(other);
        setTracker(next);
        emit iconChanged(other);
        qCCritical(lcIcons, "%s",
                   line("placeholder evict %s: its cached bytes are now shared by %ld identifiers — %s",
                        utf8(other).constData(), sharing, wasLoaded ? "re-queued" : "left to its own task")
                       .constData());
        if (wasLoaded) {
            requested_.erase(other);
            icon(other);
        }
    }
    return result.placeholder;
}

void IconStore::sweepDiskCache() {
    // The copy knows only the fingerprints given at start; nothing is learned yet.
    IconPlaceholderDetector detector = detector_;
    std::filesystem::path folder = diskDirectory_;
    host_->executors().submit(RunOn::storePool, [detector, folder] {
        const QByteArray path = QByteArray::fromStdString(folder.string());
        try {
            auto removed = detector.purgeKnownPlaceholders(folder);
            for (const auto& file : removed)
                qCCritical(lcIcons, "%s",
                           line("placeholder purged %s from disk cache (known template)",
                                QByteArray::fromStdString(file.filename().string()).constData())
                               .constData());
            if (!removed.empty())
                qCInfo(lcIcons, "%s",
                       line("placeholder sweep removed %ld cached file(s) from %s", static_cast<long>(removed.size()),
                            path.constData())
                           .constData());
        } catch (const std::exception& e) {
            qCCritical(lcIcons, "%s",
                       line("placeholder sweep of %s failed: %s", path.constData(), e.what()).constData());
        }
    });
}

}  // namespace quorvane
