#pragma once

#include "tessellon/saved_layouts/saved_layout.h"
#include "tessellon/saved_layouts/uuid.h"

#include <exception>
#include <string>

namespace quorvane {

// Ties the plan under review to the saved-layout record it was made from, so applying
// writes that record only while it and the device are still what the plan was made against.
struct SavedLayoutBinding {
    tessellon::Uuid id;
    tessellon::Uuid revision;
    std::string payloadChecksum;
    std::string name;
    // The fingerprint of the device state the plan was made against.
    std::string baselineFingerprint;

    friend bool operator==(const SavedLayoutBinding&, const SavedLayoutBinding&) = default;
};

// Saving a layout waits for nobody: while another operation of the editor runs (its busy
// message given), the save is refused and nothing is saved. The editor's own state, neither
// the device's nor the library's.
class EditorBusyError : public std::exception {
public:
    explicit EditorBusyError(const std::string& busyMessage)
        : text_("Wait for the current operation to finish (" + busyMessage + ") before saving a layout.") {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Why a saved layout of another device is not staged for editing here.
std::string foreignStageText(const std::string& name);

}  // namespace quorvane
