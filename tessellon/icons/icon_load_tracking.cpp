/*
 * Tracks where each icon identifier's fetch stands and decides what a failed fetch leads to.
 * fromError turns a caught error into a failure kind. fail reads the attempt number from the
 * stored state, asks IconLoadPolicy::decision for retry, park or miss, and stores the matching
 * state. The caller drives the rest: begin starts attempt 1, resume turns a retrying entry back to
 * loading, resumeParked restarts parked entries, and succeed, forget and resetMisses settle or
 * clear entries.
 */
#include "tessellon/icons/icon_load_tracking.h"

#include "tessellon/transport/transport_error.h"
#include "tessellon/transport/wire_limits.h"

namespace tessellon {

// Only a TransportError gets a specific kind, and only for a time-out, a missing field named
// exactly "pngData", or a closed connection; any other missing field, any other kind and every
// other exception fall through to transport with what() as its text.
IconFetchFailure IconFetchFailure::fromError(const std::exception& error) {
    if (const auto* transportError = dynamic_cast<const TransportError*>(&error)) {
        switch (transportError->kind()) {
        case TransportError::Kind::timeout: return timeout(transportError->seconds());
        case TransportError::Kind::missingReplyField:
            if (transportError->field() == "pngData") return noPNGData(transportError->reply());
            break;
        case TransportError::Kind::connectionClosed: return connectionClosed();
        default: break;
        }
    }
    return transport(error.what());
}

// Rethrowing is how the object an exception_ptr holds is reached; a std::exception goes on to the
// overload above.
IconFetchFailure IconFetchFailure::fromError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fromError(e);
    } catch (...) {
        // A fetch may fail with any type; the icon still counts as failed, not as pending.
        return transport("unknown error");
    }
}

// Each kind builds its sentence from the fields its factory filled; connectionClosed breaks out to
// the return below the switch.
std::string IconFetchFailure::description() const {
    switch (kind_) {
    case Kind::noPNGData: return "reply had no pngData (" + text_ + ")";
    case Kind::placeholder: return "device returned its generic placeholder (icon not rendered yet)";
    case Kind::undecodable: return std::to_string(bytes_) + " bytes did not decode as an image";
    case Kind::timeout: return "no reply within " + wholeSecondsText(seconds_) + " s";
    case Kind::transport: return text_;
    case Kind::connectionClosed: break;
    }
    return "connection closed";
}

// A time-out is missed and a closed connection parked, whatever the attempt. Other failures take
// their delay from the placeholder list or from retryDelays: with retryDelays {1, 5}, attempt 1
// retries after 1, attempt 2 after 5, and attempt 3 is a miss.
IconLoadPolicy::Decision IconLoadPolicy::decision(const IconFetchFailure& failure, int attempt) const {
    if (failure.kind() == IconFetchFailure::Kind::timeout) return Decision::miss();
    if (failure.isConnectionClosed()) return Decision::park();
    const std::vector<double>& delays = failure.isPlaceholder() ? placeholderRetryDelays : retryDelays;
    // Attempts below 1 are never retried, which also keeps the size_t cast and the index in range.
    if (attempt >= 1 && static_cast<std::size_t>(attempt) <= delays.size()) {
        return Decision::retry(delays[static_cast<std::size_t>(attempt) - 1]);
    }
    return Decision::miss();
}

// For example, transport text "reset" after 2 attempts reads "reset after 2 attempts".
std::string IconMiss::reason() const {
    return failure.description() + " after " + std::to_string(attempts) + " attempt" + (attempts == 1 ? "" : "s");
}

std::optional<IconLoadState> IconLoadTracker::operator[](const std::string& identifier) const {
    const auto found = states_.find(identifier);
    if (found == states_.end()) return std::nullopt;
    return found->second;
}

std::optional<IconMiss> IconLoadTracker::miss(const std::string& identifier) const {
    const auto found = states_.find(identifier);
    if (found == states_.end() || found->second.kind() != IconLoadState::Kind::missed) return std::nullopt;
    return found->second.miss();
}

// Built anew on each call; missCount and parkedCount build these lists too, so a count is a full
// pass over the states.
std::vector<IconMiss> IconLoadTracker::misses() const {
    std::vector<IconMiss> result;
    for (const auto& [identifier, state] : states_) {
        if (state.kind() == IconLoadState::Kind::missed) result.push_back(*state.miss());
    }
    return result;
}

std::vector<std::string> IconLoadTracker::parked() const {
    std::vector<std::string> result;
    for (const auto& [identifier, state] : states_) {
        if (state.kind() == IconLoadState::Kind::parked) result.push_back(identifier);
    }
    return result;
}

bool IconLoadTracker::isParked(const std::string& identifier) const {
    const auto found = states_.find(identifier);
    return found != states_.end() && found->second.kind() == IconLoadState::Kind::parked;
}

// An identifier tracked in any state, even loaded or missed, is refused; forget or resetMisses
// must clear it first.
std::optional<int> IconLoadTracker::begin(const std::string& identifier) {
    if (states_.contains(identifier)) return std::nullopt;
    states_.emplace(identifier, IconLoadState::loading(1));
    return 1;
}

// Overwrites any state, or adds an untracked identifier, so a success counts even without begin.
void IconLoadTracker::succeed(const std::string& identifier) {
    states_.insert_or_assign(identifier, IconLoadState::loaded());
}

// An untracked, missed or loaded identifier counts as attempt 1. A retry stores the next attempt
// for resume; a park keeps the failed attempt; a miss records the count. With retryDelays {2},
// attempt 1 failing becomes retrying(2, 2), and after resume its failure is missed after 2
// attempts.
IconLoadPolicy::Decision IconLoadTracker::fail(const std::string& identifier, const IconFetchFailure& failure) {
    int attempt = 1;
    if (const auto found = states_.find(identifier); found != states_.end()) {
        switch (found->second.kind()) {
        case IconLoadState::Kind::loading:
        case IconLoadState::Kind::retrying:
        case IconLoadState::Kind::parked: attempt = found->second.attempt(); break;
        case IconLoadState::Kind::missed:
        case IconLoadState::Kind::loaded: break;
        }
    }
    const IconLoadPolicy::Decision decision = policy_.decision(failure, attempt);
    switch (decision.kind) {
    case IconLoadPolicy::Decision::Kind::retry:
        states_.insert_or_assign(identifier, IconLoadState::retrying(attempt + 1, decision.after));
        break;
    case IconLoadPolicy::Decision::Kind::park:
        states_.insert_or_assign(identifier, IconLoadState::parked(attempt));
        break;
    case IconLoadPolicy::Decision::Kind::miss:
        states_.insert_or_assign(identifier, IconLoadState::missed(IconMiss{identifier, failure, attempt}));
        break;
    }
    return decision;
}

// fail already raised the attempt number, so it is returned unchanged and the delay dropped.
std::optional<int> IconLoadTracker::resume(const std::string& identifier) {
    const auto found = states_.find(identifier);
    if (found == states_.end() || found->second.kind() != IconLoadState::Kind::retrying) return std::nullopt;
    const int attempt = found->second.attempt();
    found->second = IconLoadState::loading(attempt);
    return attempt;
}

// Each parked entry keeps its attempt number; only values are assigned during the walk, no entries
// inserted or erased.
std::vector<std::string> IconLoadTracker::resumeParked() {
    std::vector<std::string> resumed;
    for (auto& [identifier, state] : states_) {
        if (state.kind() == IconLoadState::Kind::parked) {
            state = IconLoadState::loading(state.attempt());
            resumed.push_back(identifier);
        }
    }
    return resumed;
}

// Entries still loading, retrying, parked or missed stay, and false is returned as for an
// untracked identifier.
bool IconLoadTracker::forget(const std::string& identifier) {
    const auto found = states_.find(identifier);
    if (found == states_.end() || found->second.kind() != IconLoadState::Kind::loaded) return false;
    states_.erase(found);
    return true;
}

// erase returns the next iterator, so the loop advances only when nothing was erased; removed
// identifiers can be begun again.
std::vector<std::string> IconLoadTracker::resetMisses() {
    std::vector<std::string> reset;
    for (auto it = states_.begin(); it != states_.end();) {
        if (it->second.kind() == IconLoadState::Kind::missed) {
            reset.push_back(it->first);
            it = states_.erase(it);
        } else {
            ++it;
        }
    }
    return reset;
}

} // namespace tessellon
