#include "app/views/ui/alert.h"

#include "app/core/shown_text.h"

#include "app/views/ui/spoken_text.h"
#include "app/views/ui/wrapping_label.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace quorvane::ui {

namespace {

// Below this a window manager cuts even a short title ("Edit refused" read "E…").
constexpr int leastTextWidth = 360;

// The box's own labels guess rich text (the second one always) and let a word longer than
// the line run past the box's edge: a plain label that breaks such words takes the place of
// `name`. text() and informativeText() still answer from the box's own labels.
QLabel* replaceLabel(QMessageBox* box, const char* name, const QString& text, const QString& ownName, int room) {
    auto* own = box->findChild<QLabel*>(QString::fromLatin1(name));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!own || !grid) return nullptr;
    auto* label = new WrappingLabel(text, box);
    label->setObjectName(ownName);
    label->setFont(own->font());
    label->setTextInteractionFlags(own->textInteractionFlags());
    // As wide as a short text needs, a usual line for a long one, never past the screen.
    label->setMinimumWidth(std::min(label->sizeHint().width(), room));
    delete grid->replaceWidget(own, label);
    own->hide();
    return label;
}

}  // namespace

QLabel* alertTextLabel(const QMessageBox* box) { return box->findChild<QLabel*>(QStringLiteral("alert_text")); }

QLabel* alertInformativeLabel(const QMessageBox* box) {
    return box->findChild<QLabel*>(QStringLiteral("alert_informative"));
}

QMessageBox* alert(QWidget* parent, QMessageBox::Icon icon, const QString& givenTitle, const QString& givenText,
                   const QString& givenInformative) {
    const QString title = shownName(givenTitle);
    const QString text = shownWords(givenText);
    const QString informative = shownWords(givenInformative);
    installSpokenText();
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(icon);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    if (!informative.isEmpty()) box->setInformativeText(informative);
    const QScreen* screen = parent ? parent->screen() : box->screen();
    const int room = screen ? screen->availableGeometry().width() * 2 / 3 : leastTextWidth;
    if (QLabel* label = replaceLabel(box, "qt_msgbox_label", text, QStringLiteral("alert_text"), room))
        label->setMinimumWidth(std::max(label->minimumWidth(), std::min(leastTextWidth, room)));
    if (!informative.isEmpty())
        replaceLabel(box, "qt_msgbox_informativelabel", informative, QStringLiteral("alert_informative"), room);
    return box;
}

void setAlertText(QMessageBox* box, const QString& given) {
    const QString text = shownWords(given);
    box->setText(text);
    if (QLabel* label = alertTextLabel(box)) label->setText(text);
}

QMessageBox* notice(QWidget* parent, const QString& givenTitle, const QString& givenInformative) {
    const QString title = shownName(givenTitle);
    const QString informative = shownWords(givenInformative);
    installSpokenText();
    auto* box = new QMessageBox(parent);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    // The box's own label guesses the format, and escaped text read as plain shows its entities.
    box->setInformativeText(informative.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::RichText);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

QMessageBox* confirm(QWidget* parent, const Confirmation& confirmation, std::function<void(bool confirmed)> answered) {
    auto* box =
        alert(parent, QMessageBox::NoIcon, confirmation.question, confirmation.question, confirmation.informative);
    auto* action = box->addButton(shownName(confirmation.action),
                                  confirmation.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    action->setObjectName(confirmation.actionName);
    auto* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(confirmation.destructive ? cancel : action);
    box->setEscapeButton(cancel);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, action, answered = std::move(answered)] { answered(box->clickedButton() == action); });
    box->open();
    return box;
}

QString sentence(const QString& text) {
    QString out = text.trimmed();
    if (out.isEmpty()) return out;
    if (out.front().isLower()) out.front() = out.front().toUpper();
    static const QString closing = QStringLiteral(".!?\u2026");
    if (!closing.contains(out.back())) out += QLatin1Char('.');
    return out;
}

}  // namespace quorvane::ui
