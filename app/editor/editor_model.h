#pragma once

#include "app/core/job.h"
#include "app/editor/canvas_geometry.h"
#include "app/editor/editor_connection.h"

#include "tessellon/state/device_context.h"
#include "tessellon/model/device_metrics.h"
#include "tessellon/model/layout.h"
#include "tessellon/transport/transport_error.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessellon {
class SnapshotStore;
class SavedLayoutStore;
}  // namespace tessellon

namespace quorvane {

class AppModel;

// The connection gate's failure: the device stayed unreachable after a reconnect.
class ConnectionLostError : public std::exception {
public:
    ConnectionLostError(QString deviceName, tessellon::TransportKind transport);

    const QString& deviceName() const { return deviceName_; }
    tessellon::TransportKind transport() const { return transport_; }
    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    QString deviceName_;
    tessellon::TransportKind transport_;
    std::string text_;
};

// The editing session of the one connected device. Lives on the GUI thread; owned by the
// AppModel, which it must not outlive.
class EditorModel : public QObject {
    Q_OBJECT

public:
    EditorModel(AppModel* app, std::shared_ptr<EditorConnection> connection, tessellon::DeviceContext context,
                std::shared_ptr<tessellon::SnapshotStore> snapshots,
                std::shared_ptr<tessellon::SavedLayoutStore> savedLayouts, QObject* parent = nullptr);
    ~EditorModel() override;

    const std::string& udid() const { return udid_; }
    tessellon::TransportKind transport() const { return transport_; }
    const QString& deviceName() const { return deviceName_; }

    const tessellon::DeviceMetrics& metrics() const { return metrics_; }
    const tessellon::HomeScreenLayout& baseline() const { return baseline_; }
    const tessellon::HomeScreenLayout& layout() const { return layout_; }
    const std::map<std::string, std::string>& namesByBundleID() const { return namesByBundleID_; }

    // Null when there is none. Compared by image identity.
    const QImage& wallpaper() const { return wallpaper_; }
    void setWallpaper(const QImage& image);

    const std::optional<DeviceCanvasGeometry>& portraitCanvas() const { return portraitCanvas_; }
    void setPortraitCanvas(const std::optional<DeviceCanvasGeometry>& geometry);

    CanvasOrientation canvasOrientation() const { return canvasOrientation_; }
    void setCanvasOrientation(CanvasOrientation orientation);

    // The measured geometry for the current orientation, or nothing for the generic canvas.
    std::optional<DeviceCanvasGeometry> canvasGeometry() const;

    bool busy() const { return busy_; }
    const QString& busyMessage() const { return busyMessage_; }
    bool writeInFlight() const { return writeInFlight_; }
    // Written by the device-operation wrapper and the apply pipeline.
    void setBusy(bool busy);
    void setBusyMessage(const QString& message);
    void setWriteInFlight(bool inFlight);

    AppModel* app() const { return app_; }
    const std::shared_ptr<EditorConnection>& connection() const { return connection_; }
    const std::shared_ptr<tessellon::SnapshotStore>& snapshotStore() const { return snapshotStore_; }
    const std::shared_ptr<tessellon::SavedLayoutStore>& savedLayoutStore() const { return savedLayoutStore_; }

    // The gate before device reads: returns when the device may be used, waiting for the one
    // reconnect under way; throws ConnectionLostError when the device stays away.
    Task<void> ensureConnected();

    // The device's present layout, read afresh on the device queue behind the gate.
    // Nothing in the session changes; failures are thrown to the caller.
    Task<tessellon::HomeScreenLayout> readDeviceLayout();

signals:
    void metricsChanged();
    void baselineChanged();
    void layoutChanged();
    void namesByBundleIDChanged();
    void wallpaperChanged();
    void portraitCanvasChanged();
    void canvasOrientationChanged();
    void busyChanged();
    void busyMessageChanged();
    void writeInFlightChanged();

protected:
    void setMetrics(const tessellon::DeviceMetrics& metrics);
    void setBaseline(const tessellon::HomeScreenLayout& layout);
    void setLayoutValue(const tessellon::HomeScreenLayout& layout);

private:
    std::string udid_;
    tessellon::TransportKind transport_;
    QString deviceName_;
    tessellon::DeviceMetrics metrics_;
    tessellon::HomeScreenLayout baseline_;
    tessellon::HomeScreenLayout layout_;
    std::map<std::string, std::string> namesByBundleID_;
    QImage wallpaper_;
    std::optional<DeviceCanvasGeometry> portraitCanvas_;
    CanvasOrientation canvasOrientation_ = CanvasOrientation::portrait;
    bool busy_ = false;
    QString busyMessage_;
    bool writeInFlight_ = false;

    QPointer<AppModel> app_;
    std::shared_ptr<EditorConnection> connection_;
    std::shared_ptr<tessellon::SnapshotStore> snapshotStore_;
    std::shared_ptr<tessellon::SavedLayoutStore> savedLayoutStore_;
};

}  // namespace quorvane
