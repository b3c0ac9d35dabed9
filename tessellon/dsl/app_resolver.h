#pragma once

#include "tessellon/dsl/compile_issue.h"
#include "tessellon/dsl/suggestions.h"
#include "tessellon/state/device_context.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace tessellon {

// Turns a spec's app reference (bundle identifier or display name) into one bundle
// identifier, or into an issue that says why not. It never guesses.
class AppResolver {
public:
    // The outcome of one reference: the identifier, or an error issue.
    class Resolution {
    public:
        static Resolution resolved(std::string bundleID) { return Resolution(std::move(bundleID)); }
        static Resolution failed(CompileIssue issue) { return Resolution(std::move(issue)); }

        bool isResolved() const { return value_.index() == 0; }
        // Null for the other case.
        const std::string* bundleID() const { return std::get_if<std::string>(&value_); }
        const CompileIssue* issue() const { return std::get_if<CompileIssue>(&value_); }

        friend bool operator==(const Resolution&, const Resolution&) = default;

    private:
        explicit Resolution(std::string id) : value_(std::move(id)) {}
        explicit Resolution(CompileIssue issue) : value_(std::move(issue)) {}
        std::variant<std::string, CompileIssue> value_;
    };

    // Reads everything it needs from `context` now.
    explicit AppResolver(const DeviceContext& context);
    // Reads the name tables from `context` only when a lookup first needs them; `context`
    // must outlive the resolver. For callers that mostly resolve installed bundle IDs.
    static AppResolver deferred(const DeviceContext& context);
    // The same with the context's installed identifiers as the caller built them, which must
    // stay as they are while it resolves: one set for the resolver and the rest of the caller.
    static AppResolver deferred(const DeviceContext& context, const std::optional<AppIdentifierSet>& installed);

    // `location` is the reference's place in the spec, copied into a failure's issue.
    Resolution resolve(const std::string& reference, const std::string& location) const;

    // Nothing when the installed-app list could not be read.
    const std::optional<std::set<std::string>>& installedBundleIDs() const {
        return borrowed_ ? *borrowed_ : installedBundleIDs_;
    }
    // Lower-cased display name to every app (installed or on the baseline) showing it.
    const std::map<std::string, std::set<std::string>>& bundleIDsByName() const { return tables().bundleIDsByName; }
    // Installed apps' display names, the empty name included.
    const std::map<std::string, std::string>& displayNamesByBundleID() const { return tables().displayNamesByBundleID; }
    // Sorted suggestion vocabulary without duplicates.
    const std::vector<std::string>& vocabulary() const { return preparedVocabulary().candidates(); }

private:
    struct Tables {
        std::map<std::string, std::set<std::string>> bundleIDsByName;
        std::map<std::string, std::string> displayNamesByBundleID;
        std::vector<std::string> words; // unsorted, with duplicates, until the vocabulary is built
    };

    AppResolver(const DeviceContext& context, bool deferTables);
    AppResolver(const DeviceContext& context, const std::optional<AppIdentifierSet>& installed);
    static Tables buildTables(const DeviceContext& context);
    // The tables and the vocabulary are built on first use when deferred: a spec of
    // installed bundle IDs needs neither, and sorting and folding the vocabulary costs
    // more than resolving a full spec. Not safe to share between threads before then.
    const Tables& tables() const;
    const Suggestions::Vocabulary& preparedVocabulary() const;

    std::optional<std::set<std::string>> installedBundleIDs_;
    const std::optional<AppIdentifierSet>* borrowed_ = nullptr; // used instead of installedBundleIDs_
    mutable const DeviceContext* source_ = nullptr;             // set until the tables are built
    mutable Tables tables_;
    mutable std::optional<Suggestions::Vocabulary> vocabulary_;
};

} // namespace tessellon
