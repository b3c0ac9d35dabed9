#pragma once

#include "app/views/editor/editor_sheets.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QStackedLayout;

namespace quorvane {

class AppModel;
class Clock;
namespace ui {
class FileRevealer;
class SheetPresenter;
}  // namespace ui

struct RootEnvironment;

// Builds one of the application model's sheets, window-modal over `window`.
using RootSheetFactory = std::function<QDialog*(const RootEnvironment& env, QWidget* window)>;

// The sheets that other parts of the app provide, handed in by whoever builds the window so
// that each is named there. An empty one is never shown.
struct RootViewParts {
    RootSheetFactory writeHistorySheet;
    RootSheetFactory savedLayoutsSheet;
    EditorSheetFactories editorSheets;
};

// What the root view needs of the window around it.
struct RootEnvironment {
    AppModel* model = nullptr;
    Clock* clock = nullptr;
    ui::FileRevealer* revealer = nullptr;
    // Where this program and the agent server are installed side by side.
    QString programFolder;
    RootViewParts parts;
};

// The main window's root: the device picker until a device is connected, then the editor;
// and the three sheets of the application model, one at a time.
class RootView : public QWidget {
    Q_OBJECT

public:
    RootView(RootEnvironment env, QWidget* window, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    ui::SheetPresenter* sheets() const { return sheets_; }
    const RootEnvironment& environment() const { return env_; }

private:
    void showContent();

    RootEnvironment env_;
    QStackedLayout* stack_;
    QPointer<QWidget> content_;
    ui::SheetPresenter* sheets_;
};

}  // namespace quorvane
