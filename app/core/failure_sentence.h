#pragma once

#include <QString>

#include <exception>
#include <string>

namespace quorvane {

// What the app says about a failure, by its kind: the words the agent server and the
// command-line tool give, as a sentence. A first-run failure says what to do, naming the
// device (or "The device" when the name is empty); a fault of the program keeps its own text.
QString failureSentence(std::exception_ptr error, const std::string& deviceName);

}  // namespace quorvane
