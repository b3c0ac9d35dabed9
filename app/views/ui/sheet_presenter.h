#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

namespace quorvane::ui {

// Presents window-modal sheets on one window, one at a time, while a model value asks for
// them. Each sheet is registered with the test that says it is wanted, a builder that makes
// a fresh dialog for each presentation, and the action that clears the driving value when
// the sheet closes. Call update() whenever a driving value changes.
//
// A sheet that is wanted while another is up is presented when that one closes (if it is
// still wanted). A sheet whose value is cleared while it is up is closed. Clearing after a
// close is idempotent, so a close never loops back into another close.
class SheetPresenter : public QObject {
    Q_OBJECT

public:
    explicit SheetPresenter(QWidget* window);

    struct Sheet {
        QString name;
        std::function<bool()> wanted;
        // Parented to the window; the presenter sets window modality and delete-on-close.
        std::function<QDialog*(QWidget* window)> build;
        std::function<void()> dismissed;
    };

    void addSheet(Sheet sheet);
    // Closes a sheet that is no longer wanted, or presents the first wanted one.
    void update();

    // The sheet on screen, or null.
    QDialog* current() const { return current_; }
    QString currentName() const;

signals:
    // A sheet was opened (its dialog is current()).
    void presented(const QString& name);

private:
    void finished(int index);

    QPointer<QWidget> window_;
    std::vector<Sheet> sheets_;
    QPointer<QDialog> current_;
    int currentIndex_ = -1;
    bool closing_ = false;
};

}  // namespace quorvane::ui
