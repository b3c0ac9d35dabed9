#pragma once

#include "app/shell/app_model.h"
#include "app/views/shell/neutral_background.h"

#include "tessellon/transport/device_listing.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QScrollArea;
class QTimer;
class QWindow;

namespace quorvane {

class AppModel;
namespace ui {
class ContentUnavailableView;
}

// One listed device and link: symbol, name, details, and Connect or a progress indicator.
class DeviceRowView : public QWidget {
    Q_OBJECT

public:
    DeviceRowView(AppModel* model, tessellon::DeviceRow row, QWidget* parent = nullptr);

    const tessellon::DeviceRow& row() const { return row_; }
    // The symbol name shown ("wifi" or "cable.connector").
    QString symbolName() const;
    QString nameText() const;
    // The details line's parts, in order ("USB", "· iPad14,2", "· iOS 17.4" or "· …").
    QStringList detailParts() const;
    QPushButton* connectButton() const { return connect_; }
    QProgressBar* progress() const { return progress_; }

    void refresh();

private:
    QPointer<AppModel> model_;
    tessellon::DeviceRow row_;
    QLabel* symbol_;
    QLabel* name_;
    QWidget* details_;
    QPushButton* connect_;
    QProgressBar* progress_;
};

// What the main window shows while no device is connected.
class DevicePickerView : public NeutralBackground {
    Q_OBJECT

public:
    explicit DevicePickerView(AppModel* model, QWidget* parent = nullptr);

    std::vector<DeviceRowView*> rowViews() const { return rows_; }
    ui::ContentUnavailableView* emptyState() const { return empty_; }
    // Shown while the first listing has not answered.
    QLabel* lookingLabel() const { return looking_; }
    QLabel* connectErrorLabel() const { return connectError_; }
    // The sentences of the devices refused (AppModel::refused), one a line; hidden when none is.
    QLabel* refusedLabel() const { return refused_; }
    static QString refusedText(const std::vector<tessellon::RefusedDevice>& refused);
    // What a connection under way waits for, with its try count, and its Cancel.
    QLabel* connectStatusLabel() const { return connectStatus_; }
    QPushButton* cancelConnectButton() const { return cancelConnect_; }
    static QString connectStatusText(const QString& deviceName, int attempt, int attempts);
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* mcpLink() const { return mcpLink_; }
    QPushButton* historyLink() const { return historyLink_; }
    // Puts the focus on the first device's Connect (Refresh when none is listed) once the list
    // is known, unless the person has put it somewhere in the picker meanwhile: the picker
    // that follows a disconnect opens with the focus on what is done next.
    void takeFocusWhenListed();

    // A device that came or went between two listings, by the link told of: USB when one of
    // its USB rows came or went, else the other link.
    struct DeviceNews {
        std::string udid;
        tessellon::TransportKind transport;
        bool came = false;
        // Listed once usbmuxd answered again: there all along, not plugged in.
        bool listed = false;

        friend bool operator==(const DeviceNews&, const DeviceNews&) = default;
    };
    // The devices whose rows went from `before` to `after` (in the order listed before), then
    // those whose rows came (in the order listed after).
    static std::vector<DeviceNews> newsOf(const std::vector<tessellon::DeviceRow>& before,
                                          const std::vector<tessellon::DeviceRow>& after);
    // What a screen reader is told of one.
    static QString newsText(const DeviceNews& news, const QString& deviceName);

protected:
    void showEvent(QShowEvent* event) override;
    // Escape while connecting cancels, as Cancel does.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildRows();
    // Tells a screen reader of the devices that came and went since the last good listing.
    void tellRowNews();
    void tellNamedArrivals();
    // The last listing that answered, while the rows say what is attached: before the first,
    // and while usbmuxd cannot be asked, rows coming and going are not news.
    void noteListing();
    void refreshRows();
    void updateEmptyState();
    void updateConnectError();
    void updateRefused();
    void updateConnectStatus();
    void buildHeading(QVBoxLayout* outer);
    void buildDeviceList(QVBoxLayout* outer);
    // The line saying what a connection under way waits for, and its Cancel.
    void buildConnectStatus(QVBoxLayout* outer);
    void buildLinks(QVBoxLayout* outer);
    // Asks for the list with the window on screen.
    void askForTheList();

    QPointer<AppModel> model_;
    QWidget* listFrame_;
    QVBoxLayout* listLayout_;
    QScrollArea* scroll_;
    ui::ContentUnavailableView* empty_;
    QLabel* looking_;
    QLabel* connectError_;
    QLabel* refused_;
    QLabel* connectStatus_;
    QPushButton* cancelConnect_;
    QPushButton* refresh_;
    QPushButton* mcpLink_;
    QPushButton* historyLink_;
    std::vector<DeviceRowView*> rows_;
    // The window whose first expose asks for the list, while it has not been exposed.
    QPointer<QWindow> exposeWatched_;
    bool refreshWhenExposed_ = false;
    // "Looking for devices…" waits this long for the first answer before it shows: a listing
    // that comes at once is not preceded by a flash of it, nor by its layout and paint.
    QTimer* lookingDelay_;
    bool lookingDue_ = false;
    bool focusWhenListed_ = false;
    // The focus is moving to Refresh as its row went: its arrival reads why no device is listed,
    // which is then not said again.
    bool refreshFocusArrives_ = false;
    // Until the first answer nothing here takes the focus: the window's first control would
    // be Refresh, heard on the way to the first Connect.
    void holdFocus(bool hold);
    bool focusHeld_ = false;
    // The last listing failed: the rows are none, and those that come are told as listed.
    bool outage_ = false;
    // The device of the last connect that Cancel stood in for.
    std::string connectingUDID_;
    std::optional<std::vector<tessellon::DeviceRow>> toldRows_;
    // Devices that came before their names: told once the name is known.
    std::vector<DeviceNews> unnamedArrivals_;
    void placeFocusIfListed();
    // Focuses the Connect of the first row of `udid`, else the first Connect, else Refresh.
    void focusConnect(const std::string& udid);
};

}  // namespace quorvane
