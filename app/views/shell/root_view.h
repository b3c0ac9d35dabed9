#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QStackedLayout;

namespace quorvane {

class AppModel;
class Clock;
class EditorModel;
namespace ui {
class FileRevealer;
class SheetPresenter;
}  // namespace ui

// What the root view needs of the window around it.
struct RootEnvironment {
    AppModel* model = nullptr;
    Clock* clock = nullptr;
    ui::FileRevealer* revealer = nullptr;
    // Where this program and the agent server are installed side by side.
    QString programFolder;
};

// Builders for the editor and the application-model sheets that live in other parts of the
// app; each part sets its own. Left empty, the root view uses its plain stand-ins.
struct RootViewParts {
    std::function<QWidget*(EditorModel* editor, const RootEnvironment& env, QWidget* parent)> editorView;
    std::function<QDialog*(const RootEnvironment& env, QWidget* window)> writeHistorySheet;
    std::function<QDialog*(const RootEnvironment& env, QWidget* window)> savedLayoutsSheet;

    static RootViewParts& installed();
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
