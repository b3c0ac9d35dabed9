#include "app/editor/editor_model.h"

#include "app/shell/app_model.h"

#include "tessellon/codec/layout_codec.h"

namespace quorvane {

namespace {

std::string lostText(const QString& deviceName, tessellon::TransportKind transport) {
    const QString sentence =
        transport.isWireless()
            ? QStringLiteral(" is not reachable over Wi-Fi. Unlock it or plug it in; Quorvane keeps trying to reconnect. "
                             "Your edits are kept.")
            : QStringLiteral(" is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. Your edits "
                             "are kept.");
    return (deviceName + sentence).toStdString();
}

}  // namespace

ConnectionLostError::ConnectionLostError(QString deviceName, tessellon::TransportKind transport)
    : deviceName_(std::move(deviceName)), transport_(transport), text_(lostText(deviceName_, transport_)) {}

EditorModel::EditorModel(AppModel* app, std::shared_ptr<EditorConnection> connection, tessellon::DeviceContext context,
                         std::shared_ptr<tessellon::SnapshotStore> snapshots,
                         std::shared_ptr<tessellon::SavedLayoutStore> savedLayouts, QObject* parent)
    : QObject(parent),
      udid_(connection->udid()),
      transport_(connection->kind()),
      metrics_(context.metrics),
      baseline_(context.baseline),
      layout_(context.baseline),
      app_(app),
      connection_(std::move(connection)),
      snapshotStore_(std::move(snapshots)),
      savedLayoutStore_(std::move(savedLayouts)) {
    deviceName_ = QString::fromStdString(udid_);
    if (app) {
        auto it = app->info().find(udid_);
        if (it != app->info().end() && it->second.name) deviceName_ = QString::fromStdString(*it->second.name);
    }
    if (context.installedApps) {
        for (const auto& installed : *context.installedApps) {
            if (installed.displayName) namesByBundleID_.try_emplace(installed.bundleID, *installed.displayName);
        }
    }
}

EditorModel::~EditorModel() = default;

void EditorModel::setWallpaper(const QImage& image) {
    // identity, not pixels: the same decoded image object
    if (image.cacheKey() == wallpaper_.cacheKey()) return;
    wallpaper_ = image;
    emit wallpaperChanged();
}

void EditorModel::setPortraitCanvas(const std::optional<DeviceCanvasGeometry>& geometry) {
    if (geometry == portraitCanvas_) return;
    portraitCanvas_ = geometry;
    emit portraitCanvasChanged();
}

void EditorModel::setCanvasOrientation(CanvasOrientation orientation) {
    if (orientation == canvasOrientation_) return;
    canvasOrientation_ = orientation;
    emit canvasOrientationChanged();
}

std::optional<DeviceCanvasGeometry> EditorModel::canvasGeometry() const {
    if (!portraitCanvas_) return std::nullopt;
    if (canvasOrientation_ == CanvasOrientation::portrait) return portraitCanvas_;
    return DeviceCanvasGeometry::landscapePreview();
}

void EditorModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void EditorModel::setBusyMessage(const QString& message) {
    if (message == busyMessage_) return;
    busyMessage_ = message;
    emit busyMessageChanged();
}

void EditorModel::setWriteInFlight(bool inFlight) {
    if (inFlight == writeInFlight_) return;
    writeInFlight_ = inFlight;
    emit writeInFlightChanged();
}

void EditorModel::setMetrics(const tessellon::DeviceMetrics& metrics) {
    if (metrics == metrics_) return;
    metrics_ = metrics;
    emit metricsChanged();
}

void EditorModel::setBaseline(const tessellon::HomeScreenLayout& layout) {
    if (layout == baseline_) return;
    baseline_ = layout;
    emit baselineChanged();
}

void EditorModel::setLayoutValue(const tessellon::HomeScreenLayout& layout) {
    if (layout == layout_) return;
    layout_ = layout;
    emit layoutChanged();
}

Task<void> EditorModel::ensureConnected() {
    if (!app_) throw ConnectionLostError(deviceName_, transport_);
    if (connection_->isAlive() && app_->connectionState().isConnected()) co_return;
    QPointer<EditorModel> self(this);
    const QString name = deviceName_;
    const auto transport = transport_;
    const bool back = co_await app_->ensureConnected();
    if (!self) throw JobAbandoned{};
    if (!back) throw ConnectionLostError(name, transport);
}

Task<tessellon::HomeScreenLayout> EditorModel::readDeviceLayout() {
    co_await ensureConnected();
    auto connection = connection_;
    auto decode = [connection] { return tessellon::LayoutCodec::decode(connection->session()->getIconState()); };
    auto read = co_await app_->onQueue(this, decode);
    co_return std::move(read).value();
}

}  // namespace quorvane
