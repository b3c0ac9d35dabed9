#pragma once

#include "tessellon/actions/action_json.h"
#include "tessellon/model/failure_kind.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// A refused argument of an action: its kind is invalid_argument, or invalid_spec for a
// layout spec that is not an object. Some refusals carry a finer code (unknown_snapshot) with
// the value refused and the candidates.
class ArgumentError : public std::exception, public ClassifiedFailure {
public:
    ArgumentError(std::string code, std::string message, std::optional<std::string> value = std::nullopt,
                  std::vector<std::string> candidates = {})
        : code(std::move(code)), message(std::move(message)), value(std::move(value)),
          candidates(std::move(candidates)) {}

    std::string code;
    std::string message;
    std::optional<std::string> value;
    std::vector<std::string> candidates;
    // Members listed beside the others (the devices of a several_devices refusal).
    Json facts = Json::object();

    Json jsonObject() const;
    const char* what() const noexcept override { return message.c_str(); }
    FailureKind failureKind() const noexcept override {
        return code == "invalid_spec" ? FailureKind::invalidSpec : FailureKind::invalidArgument;
    }
};

// A stale_plan refusal of a write bound to a fingerprint that no longer matches the device.
struct StaleBaseline {
    std::string expected;
    std::string current;
};

// What an action refused before anything was written: its kind, a finer code where the kind
// has several (checksum_mismatch, not_confirmed), the words and the members listed with them.
struct ActionFailure {
    ActionFailure() = default;
    ActionFailure(FailureKind kind, std::string message, Json facts = Json::object(), std::string code = {})
        : kind(kind), message(std::move(message)), facts(std::move(facts)), code(std::move(code)) {}
    // "expectedBaseline" and "currentBaseline", in the front end's `sentence`.
    static ActionFailure stale(StaleBaseline baseline, std::string sentence) {
        ActionFailure failure(FailureKind::stalePlan, std::move(sentence),
                              Json{{"applied", false},
                                   {"expectedBaseline", baseline.expected},
                                   {"currentBaseline", baseline.current},
                                   {"drift", Json::array()}});
        failure.staleBaseline = std::move(baseline);
        return failure;
    }

    FailureKind kind = FailureKind::internal;
    std::string message;
    Json facts = Json::object();
    std::string code;
    std::optional<StaleBaseline> staleBaseline;

    std::string wireCode() const { return code.empty() ? std::string(failureCode(kind)) : code; }
};

// A failure as every front end answers it, built once from whatever was thrown: its kind (the
// front end's one switch: the server's code, the CLI's exit status, the app's sentence), its
// wire code, its words, the members listed with them, and the device it met, when it met one.
struct Failure {
    FailureKind kind = FailureKind::internal;
    std::string code;
    std::string message;
    Json facts = Json::object();
    // As the call's answers name the device; null when none had been chosen.
    Json device;

    // {"error", "message"}, the facts and "device".
    Json document() const;
};

// Never fails: a failure that cannot be read is an internal one.
Failure failureOf(std::exception_ptr error);

// {"error", "message"} and the facts.
Json failureDocument(const ActionFailure& failure);
// Whatever an action threw, as an error document with its code and facts; never fails.
Json failureDocument(std::exception_ptr error);

} // namespace tessellon
