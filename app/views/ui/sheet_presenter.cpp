/*
 * Keeps at most one sheet dialog open on the window: update() rejects the current dialog once its
 * wanted() turns false, or else builds the first wanted sheet in registration order; the dialog's
 * finished signal clears the state, runs dismissed, then queues update().
 */
#include "app/views/ui/sheet_presenter.h"
#include "app/views/ui/screen_fit.h"

#include <QDialog>
#include <QTimer>
#include <QWidget>

namespace quorvane::ui {

SheetPresenter::SheetPresenter(QWidget* window) : QObject(window), window_(window) {}

void SheetPresenter::addSheet(Sheet sheet) { sheets_.push_back(std::move(sheet)); }

QString SheetPresenter::currentName() const {
    return current_ && currentIndex_ >= 0 ? sheets_[static_cast<std::size_t>(currentIndex_)].name : QString();
}

void SheetPresenter::update() {
    if (!window_) return;
    if (current_) {
        const auto& sheet = sheets_[static_cast<std::size_t>(currentIndex_)];
        // closing_ keeps a second reject() from being sent while one is pending; finished() clears
        // it.
        if (!closing_ && !sheet.wanted()) {
            closing_ = true;
            current_->reject();
        }
        return;
    }
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        if (!sheets_[i].wanted()) continue;
        QDialog* dialog = sheets_[i].build(window_);
        // A builder that returns null ends the search, so later wanted sheets wait for the next
        // update().
        if (!dialog) return;
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        keepOnScreen(dialog);
        current_ = dialog;
        currentIndex_ = static_cast<int>(i);
        closing_ = false;
        // The index is copied into the lambda so finished() knows whose dismissed to run.
        const int index = currentIndex_;
        connect(dialog, &QDialog::finished, this, [this, index] { finished(index); });
        dialog->open();
        emit presented(sheets_[i].name);
        return;
    }
}

void SheetPresenter::finished(int index) {
    current_ = nullptr;
    currentIndex_ = -1;
    closing_ = false;
    sheets_[static_cast<std::size_t>(index)].dismissed();
    // The next wanted sheet opens after this one has fully closed.
    QTimer::singleShot(0, this, [this] { update(); });
}

}  // namespace quorvane::ui
