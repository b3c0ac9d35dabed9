/*
 * Draws a rounded square icon for a change subject. For apps it asks the editor for the icon image
 * by display identifier and, when there is one, draws it scaled and clipped. Otherwise it paints a
 * symbol chosen by kind, with a filled placeholder behind the app symbol. Repaints follow the
 * editor's changed signal.
 */
#include "app/views/review/subject_icon.h"

#include "app/views/ui/colors.h"
#include "app/views/ui/symbol_view.h"

#include <QPainter>
#include <QPainterPath>

namespace quorvane {

SubjectIcon::SubjectIcon(ReviewEditor* editor, tessellon::ChangeSubject subject, int frame, QWidget* parent)
    : QWidget(parent), editor_(editor), subject_(std::move(subject)) {
    setFixedSize(frame, frame);
    // The store's images are observed: a placeholder turns into the icon when it arrives.
    if (editor) connect(editor, &ReviewEditor::changed, this, qOverload<>(&QWidget::update));
}

QImage SubjectIcon::image() const {
    // Only app subjects with an editor have an image; every other case returns a null image.
    if (subject_.kind() != tessellon::ChangeSubject::Kind::app || !editor_) return {};
    return editor_->icon(subject_.displayIdentifier());
}

bool SubjectIcon::showsImage() const { return !image().isNull(); }

QString SubjectIcon::symbolName() const {
    using Kind = tessellon::ChangeSubject::Kind;
    switch (subject_.kind()) {
    // An app shows the generic symbol only until its image exists.
    case Kind::app: return showsImage() ? QString() : QStringLiteral("app");
    case Kind::widget: return QStringLiteral("square.grid.2x2");
    case Kind::folder: return QStringLiteral("folder");
    case Kind::unknown: break;
    }
    return QStringLiteral("questionmark.square.dashed");
}

void SubjectIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath rounded;
    rounded.addRoundedRect(frame, 6, 6);
    if (subject_.kind() == tessellon::ChangeSubject::Kind::app) {
        const QImage icon = image();
        if (!icon.isNull()) {
            // Scaled to fit and centred. For example, a 120×60 image in a 30-pixel frame becomes
            // 30×15, drawn from y 7.5.
            const QSizeF fitted = QSizeF(icon.size()).scaled(frame.size(), Qt::KeepAspectRatio);
            const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                                fitted.width(), fitted.height());
            QPainterPath clip;
            clip.addRoundedRect(target, 6, 6);
            p.setClipPath(clip);
            p.drawImage(target, icon);
            return;
        }
        // Only the app placeholder gets this fill; widgets, folders and unknown subjects draw the
        // bare symbol.
        p.fillPath(rounded, ui::quaternary(palette()));
    }
    ui::paintSymbol(p, frame, symbolName(), symbolPointSize, ui::secondary(palette()));
}

}  // namespace quorvane
