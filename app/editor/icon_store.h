#pragma once

#include "app/core/job.h"

#include "tessellon/icons/icon_load_tracking.h"
#include "tessellon/icons/icon_placeholder_detector.h"
#include "tessellon/model/plist_value.h"

#include <QImage>
#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quorvane {

class EditorConnection;
class EditorHost;

struct IconStoreSettings {
    // Seconds one icon request may wait for its reply.
    double requestTimeout = 20.0;
    // The placeholder fingerprints known before any are learned.
    std::set<std::string> knownFingerprints = tessellon::IconPlaceholderDetector::builtInFingerprints();
    // The largest side an icon is drawn at (the tiles'), in device-independent pixels: images
    // are kept no larger, at the screen's pixel ratio, so that drawing them scales nothing.
    double drawnSide = 54;
};

// The editor's icons of one connected device: decoded images in memory, the device's PNG
// bytes in a per-device cache folder, and fetches from the device one at a time on the
// device queue. Each icon's fetch is tracked (retried after fixed delays, parked while
// the connection is closed, given up as missed), and the device's generic placeholder
// image is recognised and never shown or cached. Lives on the GUI thread; images are read
// and decoded on the store pool.
class IconStore : public QObject {
    Q_OBJECT

public:
    using Settings = IconStoreSettings;

    static tessellon::IconLoadPolicy loadPolicy();

    // True while the app still holds the session the store serves.
    using IsCurrent = std::function<bool()>;

    // Creates the cache folder (failures ignored) and starts the sweep of cached
    // placeholders on a background thread. Without `isCurrent` the store never acts for the app.
    IconStore(EditorHost* host, std::shared_ptr<EditorConnection> connection, IsCurrent isCurrent,
              Settings settings = {}, QObject* parent = nullptr);
    ~IconStore() override;

    // The icon when it is in memory; the first call for an identifier starts its load.
    std::optional<QImage> icon(const std::string& identifier);
    // Starts every given-up icon again, from attempt 1 and the disk cache.
    void retryMisses();
    // Continues every parked fetch with its attempt, without reading the disk cache.
    void resumeParked();

    const tessellon::IconLoadTracker& tracker() const { return tracker_; }
    // The cache file of an identifier: every byte but ASCII letters, digits, ".", "-" and "_"
    // percent-encoded ("/" is "%2F"), then ".png"; empty when the device's identifier names no
    // cache folder.
    std::filesystem::path cacheFile(const std::string& identifier) const;

signals:
    void memoryChanged();
    // Once per turn of the event loop in which the tracker changed, after that turn's changes.
    void trackerChanged();
    // One identifier's image or load state changed; follows memoryChanged.
    void iconChanged(const std::string& identifier);

private:
    Job load(std::string identifier);
    Job fetch(std::string identifier, int attempt);
    // Keeps fetched bytes and their image, hashed and decoded off this thread, unless they are
    // the placeholder; a null image is undecodable.
    std::optional<tessellon::IconFetchFailure> keepFetched(const std::string& identifier, const tessellon::Bytes& bytes,
                                                           const std::string& fingerprint, const QImage& image,
                                                           int attempt, long ms);
    void keep(const std::string& identifier, const QImage& image);
    // The placeholder reason, if the bytes of this fingerprint are one; evicts identifiers
    // whose earlier images turn out to have been the placeholder.
    std::optional<tessellon::IconPlaceholderDetector::Reason> classify(const std::string& fingerprint,
                                                                       const std::string& identifier);
    void startLoad(const std::string& identifier);
    void sweepDiskCache();
    void setTracker(const tessellon::IconLoadTracker& tracker);
    // Makes one identifier's step on the tracker itself and gives its result.
    template <class Step>
    auto stepTracker(const std::string& identifier, Step step);
    // Schedules trackerChanged for the end of this turn, once.
    void noteTrackerChange();
    // True while the host still holds this store's connection and session.
    bool actsForApp() const;

    std::map<std::string, QImage> memory_;
    tessellon::IconLoadTracker tracker_;
    std::set<std::string> requested_;
    tessellon::IconPlaceholderDetector detector_;
    QPointer<EditorHost> host_;
    std::shared_ptr<EditorConnection> connection_;
    IsCurrent isCurrent_;
    std::filesystem::path diskDirectory_;
    Settings settings_;
    // Settings::drawnSide in the screen's pixels.
    int keptSide_;
    bool trackerChangePending_ = false;
};

}  // namespace quorvane
