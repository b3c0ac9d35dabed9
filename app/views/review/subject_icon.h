#pragma once

#include "app/review/review_editor.h"
#include "tessellon/operations/layout_change.h"

#include <QPointer>
#include <QWidget>

namespace quorvane {

// The small picture of what a change is about: an app's icon from the editor's store (a
// placeholder until it arrives), or a symbol for a widget, a folder or an unknown entry.
// The caller sets the size with a square frame; symbols keep one size in every frame.
class SubjectIcon : public QWidget {
public:
    static constexpr int symbolPointSize = 15;

    SubjectIcon(ReviewEditor* editor, tessellon::ChangeSubject subject, int frame, QWidget* parent = nullptr);

    const tessellon::ChangeSubject& subject() const { return subject_; }
    // The symbol drawn now ("app" over the placeholder), or empty while an image is shown.
    QString symbolName() const;
    bool showsImage() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage image() const;

    QPointer<ReviewEditor> editor_;
    tessellon::ChangeSubject subject_;
};

}  // namespace quorvane
