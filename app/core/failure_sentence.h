#pragma once

#include "tessellon/actions/action_failure.h"
#include "tessellon/model/failure_kind.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvane {

// A call on the library of saved layouts (list, save, rename, delete), for the words of its
// failures.
struct SavedLayoutsCall {
    // The layout the call was about, by name; none for one not yet saved.
    std::optional<std::string> layout;
    // The device the layout belongs to, by name or identifier; empty when not known.
    std::string device;
    // Reading the list, which changes nothing.
    bool listing = false;
};

// What a failure is about, for its words: the device's name, and the saved layout a write
// was planned from when it was one, or the library call that failed.
struct FailureSubject {
    std::string deviceName;
    std::optional<std::string> savedLayout;
    std::optional<SavedLayoutsCall> savedLayouts;
};

// An action's refusal (nothing written), carried through the editor's operations as the
// library's thrown failures are, with its kind.
class ActionRefusal : public std::exception, public tessellon::ClassifiedFailure {
public:
    explicit ActionRefusal(tessellon::ActionFailure failure) : failure_(std::move(failure)) {}
    const tessellon::ActionFailure& failure() const { return failure_; }
    const char* what() const noexcept override { return failure_.message.c_str(); }
    tessellon::FailureKind failureKind() const noexcept override { return failure_.kind; }

private:
    tessellon::ActionFailure failure_;
};

// What the app says about a failure, by its kind: the words the agent server and the
// command-line tool give, as a sentence, except where the app has its own. A first-run
// failure says what to do, naming the device (or "The device" when the name is empty); a
// busy device names the device and the write that holds it; a saved layout that changed
// after its plan was made says so by its name; a failed call on the saved layouts names the
// layout, its device or the library's folder; a fault of the program keeps its own text.
QString failureSentenceFor(std::exception_ptr error, const FailureSubject& subject);
QString failureSentence(std::exception_ptr error, const std::string& deviceName);

}  // namespace quorvane
