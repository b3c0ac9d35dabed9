#pragma once

#include "tessellon/dsl/compile_issue.h"
#include "tessellon/dsl/suggestions.h"
#include "tessellon/model/device_context.h"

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

    explicit AppResolver(const DeviceContext& context);

    // `location` is the reference's place in the spec, copied into a failure's issue.
    Resolution resolve(const std::string& reference, const std::string& location) const;

    // Nothing when the installed-app list could not be read.
    const std::optional<std::set<std::string>>& installedBundleIDs() const { return installedBundleIDs_; }
    // Lower-cased display name to every app (installed or on the baseline) showing it.
    const std::map<std::string, std::set<std::string>>& bundleIDsByName() const { return bundleIDsByName_; }
    // Installed apps' display names, the empty name included.
    const std::map<std::string, std::string>& displayNamesByBundleID() const { return displayNamesByBundleID_; }
    // Sorted suggestion vocabulary without duplicates.
    const std::vector<std::string>& vocabulary() const { return vocabulary_.candidates(); }

private:
    void learn(const std::string& id, const std::optional<std::string>& name, std::vector<std::string>& words);

    std::optional<std::set<std::string>> installedBundleIDs_;
    std::map<std::string, std::set<std::string>> bundleIDsByName_;
    std::map<std::string, std::string> displayNamesByBundleID_;
    Suggestions::Vocabulary vocabulary_;
};

} // namespace tessellon
