#pragma once

#include "app/shell/app_model.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace quorvane {

class AppModel;
class Clock;
class MCPRegistration;

// The sheet that shows how to register the bundled agent server with an agent host and
// copies the registration texts.
class MCPSetupSheet : public QDialog {
    Q_OBJECT

public:
    enum class Field { path, command, json };

    // `programFolder`: where this program and the server are installed side by side.
    MCPSetupSheet(AppModel* model, Clock& clock, const QString& programFolder, QWidget* parent = nullptr);

    std::optional<Field> copied() const { return copied_; }
    // The copy button of a snippet; null when the server is missing.
    QPushButton* copyButton(Field field) const;
    // The snippet text shown for a field; empty when missing.
    QString snippetText(Field field) const;
    bool serverFound() const { return found_; }

    void copy(const QString& text, Field field);

private:
    QLayout* buildTitle();
    // The introduction, the three snippets and the closing note.
    void addRegistration(QVBoxLayout* layout, const MCPRegistration& registration, const QString& programFolder);
    QLayout* buildSnippet(const QString& title, const std::string& snippet, Field field, const char* name);
    QWidget* buildMissingNotice(const QString& programFolder);
    void setCopied(std::optional<Field> field);

    QPointer<AppModel> model_;
    Clock& clock_;
    std::optional<Field> copied_;
    bool found_ = false;
    QPushButton* buttons_[3] = {nullptr, nullptr, nullptr};
    QLabel* texts_[3] = {nullptr, nullptr, nullptr};
};

// A fixed text with `code` words turned into a code style, for a rich-text label. Data never
// goes through here: escape it and append it separately.
QString inlineCode(const QString& fixedText);

}  // namespace quorvane
