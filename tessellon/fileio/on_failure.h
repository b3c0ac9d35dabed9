#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace tessellon {

// Undoes a half-done step when its scope is left by a failure, and only then, without
// catching the failure on its way to the caller. The undo must not fail itself.
template <class Undo>
class OnFailure {
    static_assert(std::is_nothrow_invocable_v<Undo&>, "an undo that can fail would end the program");

public:
    explicit OnFailure(Undo undo) : undo_(std::move(undo)), failuresBefore_(std::uncaught_exceptions()) {}
    ~OnFailure() {
        if (std::uncaught_exceptions() > failuresBefore_) undo_();
    }
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;

private:
    Undo undo_;
    int failuresBefore_;
};

} // namespace tessellon
