#pragma once

#include "app/history/history_hosts.h"

#include <QPointer>

#include <functional>

namespace quorvane {

class AppModel;
class EditorModel;

// The write history window over the application model and whatever editing session it holds
// at the moment.
class AppWriteHistoryHost : public WriteHistoryHost {
    Q_OBJECT
public:
    using Reveal = std::function<void(const std::filesystem::path&)>;

    AppWriteHistoryHost(AppModel* app, Reveal reveal, QObject* parent = nullptr);

    std::optional<QString> lockdownName(const std::string& udid) const override;
    std::optional<std::string> editorUDID() const override;
    QString editorDeviceName() const override;
    ReviewEditor* reviewEditor() const override;
    bool writeInFlight() const override;
    bool hasUnappliedEdits() const override;
    Task<CurrentLayout> currentLayout(std::string udid) override;
    void stageSnapshot(const tessellon::Snapshot& snapshot) override;
    void reveal(const std::filesystem::path& file) override;
    void closeWriteHistory() override;

private:
    // Follows the session the application holds now.
    void follow();
    EditorModel* editor() const;

    QPointer<AppModel> app_;
    Reveal reveal_;
    QPointer<EditorModel> followed_;
    // Names and icons of the followed session.
    ReviewEditor* names_ = nullptr;
};

}  // namespace quorvane
