/*
 * Builds the name dialog's column from top to bottom and wires it up. Cancel rejects. The
 * confirming button runs confirm, which accepts unless the check returns a refusal; on a refusal
 * it shows the reason and puts the focus back in the field. Every edit hides the refusal and, when
 * there is a check, enables the confirming button only for a name that is not blank.
 */
#include "app/views/ui/name_prompt.h"

#include "app/core/shown_text.h"

#include "app/views/ui/fonts.h"
#include "app/views/ui/plain_text.h"
#include "app/views/ui/wrapping_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quorvane::ui {

NamePrompt::NamePrompt(const Words& words, const Look& look, Check check, QWidget* parent)
    : QDialog(parent), check_(std::move(check)), first_(words.name) {
    ui::setWindowTitle(this, words.title);
    setWindowModality(Qt::WindowModal);
    auto* layout = column(this, {}, look.spacing);
    auto* heading = wrappingLabel(words.title, weighted(bodyFont(), look.headingWeight), std::nullopt, false, this);
    heading->setObjectName(QStringLiteral("promptTitle"));
    layout->addWidget(heading);
    message_ = wrappingLabel(words.message, calloutFont(), std::nullopt, false, this);
    message_->setObjectName(QStringLiteral("promptMessage"));
    layout->addWidget(message_);
    field_ = new QLineEdit(this);
    setText(field_, words.name);
    field_->setObjectName(QStringLiteral("name"));
    field_->setPlaceholderText(QStringLiteral("Name"));
    field_->setAccessibleName(QStringLiteral("Name"));
    layout->addWidget(field_);
    refusal_ = wrappingLabel(QString(), calloutFont(), std::nullopt, false, this);
    refusal_->setObjectName(QStringLiteral("nameRefusal"));
    refusal_->hide();
    layout->addWidget(refusal_);
    connect(field_, &QLineEdit::textChanged, refusal_, &QWidget::hide);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    confirm_ = new QPushButton(words.confirm, this);
    confirm_->setObjectName(QStringLiteral("confirm"));
    confirm_->setDefault(true);
    layout->addLayout(row({stretch(), cancel_, confirm_}));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &NamePrompt::confirm);
    // Where names are judged, a blank one is no name: its button waits for one.
    if (check_) {
        const auto wantName = [this] { confirm_->setEnabled(!name().trimmed().isEmpty()); };
        connect(field_, &QLineEdit::textChanged, this, wantName);
        // Run once now, so a blank starting name starts with the button off.
        wantName();
    }
    if (look.minimumWidth > 0) setMinimumWidth(look.minimumWidth);
}

// The field was filled with shownName(first_), which may differ from first_. While the field still
// reads so, first_ is returned exactly as it was given.
QString NamePrompt::name() const { return field_->text() == shownName(first_) ? first_ : field_->text(); }

void NamePrompt::confirm() {
    // Without a check, every name is taken.
    const std::optional<QString> refused = check_ ? check_(name()) : std::nullopt;
    if (!refused) {
        accept();
        return;
    }
    // The typed text stays in the field, so it can be mended rather than retyped.
    setText(refusal_, *refused);
    refusal_->show();
    field_->setFocus();
}

}  // namespace quorvane::ui
