#pragma once

#include "app/views/ui/box_layout.h"

#include <QDialog>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane::ui {

// The window-modal dialog that asks for a name: a heading that is also its title, what the
// name is for, the name field, then Cancel and the confirming button (the default). With a
// check, the confirming button is off while the name is blank, a name the check refuses keeps
// the dialog open and says why under the field, the typed text kept to mend; typing hides the
// refusal again.
class NamePrompt : public QDialog {
    Q_OBJECT

public:
    struct Words {
        QString title;
        QString message;
        QString confirm;
        // The field's text at the start.
        QString name;
    };
    struct Look {
        QFont::Weight headingWeight = QFont::DemiBold;
        BoxSpacing spacing = {};
        int minimumWidth = 0;
    };
    // Why a name is refused, or nothing when it is taken.
    using Check = std::function<std::optional<QString>(const QString& name)>;

    NamePrompt(const Words& words, const Look& look, Check check, QWidget* parent);

    QLineEdit* nameField() const { return field_; }
    // The name given: the field shows the first name inert, so while it still reads as shown
    // that name stands as it was; a name the person changed stands as typed.
    QString name() const;
    QLabel* message() const { return message_; }
    // Hidden until a name is refused.
    QLabel* refusal() const { return refusal_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void confirm();

    Check check_;
    QString first_;
    QLabel* message_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* refusal_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace quorvane::ui
