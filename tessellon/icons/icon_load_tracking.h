#pragma once

#include "tessellon/text/text.h"

#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessellon {

// Why one icon fetch failed.
class IconFetchFailure {
public:
    enum class Kind { noPNGData, placeholder, undecodable, timeout, transport, connectionClosed };

    static IconFetchFailure noPNGData(std::string reply) {
        return IconFetchFailure(Kind::noPNGData, std::move(reply), 0, 0);
    }
    static IconFetchFailure placeholder(long long bytes) { return IconFetchFailure(Kind::placeholder, {}, bytes, 0); }
    static IconFetchFailure undecodable(long long bytes) { return IconFetchFailure(Kind::undecodable, {}, bytes, 0); }
    static IconFetchFailure timeout(double seconds) { return IconFetchFailure(Kind::timeout, {}, 0, seconds); }
    static IconFetchFailure transport(std::string text) {
        return IconFetchFailure(Kind::transport, std::move(text), 0, 0);
    }
    static IconFetchFailure connectionClosed() { return IconFetchFailure(Kind::connectionClosed, {}, 0, 0); }

    // The failure an error stands for: a TransportError time-out, missing "pngData" or
    // closed connection by its case; anything else by its text.
    static IconFetchFailure fromError(const std::exception& error);
    static IconFetchFailure fromError(std::exception_ptr error);

    Kind kind() const { return kind_; }
    // noPNGData: the reply; transport: the error text.
    const std::string& text() const { return text_; }
    long long bytes() const { return bytes_; }
    double seconds() const { return seconds_; }

    bool isRetryable() const { return kind_ != Kind::timeout && kind_ != Kind::connectionClosed; }
    bool isPlaceholder() const { return kind_ == Kind::placeholder; }
    bool isConnectionClosed() const { return kind_ == Kind::connectionClosed; }
    std::string description() const;

    friend bool operator==(const IconFetchFailure& a, const IconFetchFailure& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.bytes_ == b.bytes_ && a.seconds_ == b.seconds_;
    }

private:
    IconFetchFailure(Kind kind, std::string text, long long bytes, double seconds)
        : kind_(kind), text_(std::move(text)), bytes_(bytes), seconds_(seconds) {}

    Kind kind_;
    std::string text_;
    long long bytes_;
    double seconds_;
};

// Retry delays and what a failure leads to.
struct IconLoadPolicy {
    struct Decision {
        enum class Kind { retry, miss, park };
        Kind kind = Kind::miss;
        double after = 0; // retry only

        static Decision retry(double after) { return Decision{Kind::retry, after}; }
        static Decision miss() { return Decision{Kind::miss, 0}; }
        static Decision park() { return Decision{Kind::park, 0}; }

        friend bool operator==(const Decision&, const Decision&) = default;
    };

    std::vector<double> retryDelays;
    std::vector<double> placeholderRetryDelays;

    int maxAttempts() const { return static_cast<int>(retryDelays.size()) + 1; }
    int maxPlaceholderAttempts() const { return static_cast<int>(placeholderRetryDelays.size()) + 1; }

    Decision decision(const IconFetchFailure& failure, int attempt) const;

    friend bool operator==(const IconLoadPolicy&, const IconLoadPolicy&) = default;
};

// An icon that was given up on.
struct IconMiss {
    std::string identifier;
    IconFetchFailure failure;
    int attempts = 0;

    // "<failure> after N attempt(s)".
    std::string reason() const;

    friend bool operator==(const IconMiss&, const IconMiss&) = default;
};

class IconLoadState {
public:
    enum class Kind { loading, retrying, parked, missed, loaded };

    static IconLoadState loading(int attempt) { return IconLoadState(Kind::loading, attempt, 0, std::nullopt); }
    static IconLoadState retrying(int attempt, double after) {
        return IconLoadState(Kind::retrying, attempt, after, std::nullopt);
    }
    static IconLoadState parked(int attempt) { return IconLoadState(Kind::parked, attempt, 0, std::nullopt); }
    static IconLoadState missed(IconMiss miss) { return IconLoadState(Kind::missed, 0, 0, std::move(miss)); }
    static IconLoadState loaded() { return IconLoadState(Kind::loaded, 0, 0, std::nullopt); }

    Kind kind() const { return kind_; }
    // loading, retrying, parked.
    int attempt() const { return attempt_; }
    // retrying.
    double after() const { return after_; }
    // missed.
    const std::optional<IconMiss>& miss() const { return miss_; }

    friend bool operator==(const IconLoadState&, const IconLoadState&) = default;

private:
    IconLoadState(Kind kind, int attempt, double after, std::optional<IconMiss> miss)
        : kind_(kind), attempt_(attempt), after_(after), miss_(std::move(miss)) {}

    Kind kind_;
    int attempt_;
    double after_;
    std::optional<IconMiss> miss_;
};

// One state per icon identifier; a plain value whose owner serialises access.
class IconLoadTracker {
public:
    explicit IconLoadTracker(IconLoadPolicy policy) : policy_(std::move(policy)) {}

    const IconLoadPolicy& policy() const { return policy_; }
    std::optional<IconLoadState> operator[](const std::string& identifier) const;

    std::optional<IconMiss> miss(const std::string& identifier) const;
    // Ascending by identifier.
    std::vector<IconMiss> misses() const;
    int missCount() const { return static_cast<int>(misses().size()); }
    std::vector<std::string> parked() const;
    bool isParked(const std::string& identifier) const;
    int parkedCount() const { return static_cast<int>(parked().size()); }

    // 1 when the identifier was untracked and is now loading; nothing otherwise.
    std::optional<int> begin(const std::string& identifier);
    void succeed(const std::string& identifier);
    IconLoadPolicy::Decision fail(const std::string& identifier, const IconFetchFailure& failure);
    // The attempt now loading, for a retrying identifier.
    std::optional<int> resume(const std::string& identifier);
    // Parked identifiers back to loading, ascending.
    std::vector<std::string> resumeParked();
    // A loaded identifier becomes untracked.
    bool forget(const std::string& identifier);
    // Missed identifiers become untracked, ascending.
    std::vector<std::string> resetMisses();

    friend bool operator==(const IconLoadTracker&, const IconLoadTracker&) = default;

private:
    IconLoadPolicy policy_;
    // Ordered by the standard text order, so every list comes out ascending.
    std::map<std::string, IconLoadState, text::StandardLess> states_;
};

} // namespace tessellon
