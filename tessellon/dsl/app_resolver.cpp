/*
 * Maps a spec's app reference to one bundle identifier, or to an error issue. An exact installed
 * identifier wins first. Then comes a lookup of the name's key over installed and baseline apps,
 * and then, only when the installed list is unknown, any reference shaped like a bundle ID.
 * Everything else fails with up to three suggestions. The name tables are built from the device
 * context either at construction or on first lookup, and the suggestion vocabulary is built later
 * from the tables' word list.
 */
#include "tessellon/dsl/app_resolver.h"

#include "tessellon/text/text.h"
#include "tessellon/validation/layout_validator.h"

#include <algorithm>

namespace tessellon {

namespace {

// A dot and no space: "com.example.mail" qualifies, while "Mail" and "Mr. Mail" do not.
bool looksLikeBundleID(const std::string& reference) {
    return reference.find('.') != std::string::npos && reference.find(' ') == std::string::npos;
}

} // namespace

AppResolver::AppResolver(const DeviceContext& context) : AppResolver(context, false) {}

AppResolver AppResolver::deferred(const DeviceContext& context) { return AppResolver(context, true); }

AppResolver AppResolver::deferred(const DeviceContext& context, const std::optional<AppIdentifierSet>& installed) {
    return AppResolver(context, installed);
}

// Keeps the caller's optional by address and leaves installedBundleIDs_ empty;
// installedBundleIDs() then reads through borrowed_. The tables wait for first use.
AppResolver::AppResolver(const DeviceContext& context, const std::optional<AppIdentifierSet>& installed)
    : borrowed_(&installed), source_(&context) {}

// Copies the installed identifiers at once in both cases; only the tables are deferred or built
// here.
AppResolver::AppResolver(const DeviceContext& context, bool deferTables)
    : installedBundleIDs_(context.installedIdentifiers()) {
    if (deferTables) source_ = &context;
    else tables_ = buildTables(context);
}

AppResolver::Tables AppResolver::buildTables(const DeviceContext& context) {
    Tables tables;
    // For baseline entries, every identifier becomes a suggestion word and a non-empty name also
    // gets a name key, but no displayNamesByBundleID entry is made.
    auto learn = [&](const std::string& id, const std::optional<std::string>& name) {
        tables.words.push_back(id);
        if (name && !name->empty()) {
            tables.bundleIDsByName[text::nameKey(*name)].insert(id);
            tables.words.push_back(*name);
        }
    };
    if (context.installedApps) {
        for (const auto& app : *context.installedApps) {
            tables.words.push_back(app.bundleID);
            if (!app.displayName) continue;
            if (!app.displayName->empty()) {
                tables.bundleIDsByName[text::nameKey(*app.displayName)].insert(app.bundleID);
                tables.words.push_back(*app.displayName);
            }
            tables.displayNamesByBundleID[app.bundleID] = *app.displayName;
        }
    }
    // Apps inside folders are learnt too, so a name resolves even when its app sits only in a
    // folder on the baseline.
    LayoutValidator::forEachEntry(context.baseline, [&](const LayoutEntry& entry, const std::string&) {
        if (const App* app = entry.app()) {
            learn(app->displayIdentifier, app->displayName);
        } else if (const Folder* folder = entry.folder()) {
            for (const auto& page : folder->pages)
                for (const auto& member : page) learn(member.displayIdentifier, member.displayName);
        }
    });
    return tables;
}

// Builds once while source_ is set and then clears it, so later calls return the stored tables
// unchanged.
const AppResolver::Tables& AppResolver::tables() const {
    if (source_) {
        tables_ = buildTables(*source_);
        source_ = nullptr;
    }
    return tables_;
}

const Suggestions::Vocabulary& AppResolver::preparedVocabulary() const {
    if (!vocabulary_) {
        tables();
        // Moves the words out and leaves the tables' list empty. From here on, only the vocabulary
        // holds them.
        std::vector<std::string> words = std::move(tables_.words);
        tables_.words = {};
        std::sort(words.begin(), words.end(), text::StandardLess());
        // std::unique removes only adjacent equal words, hence the sort before it.
        words.erase(std::unique(words.begin(), words.end()), words.end());
        vocabulary_.emplace(std::move(words));
    }
    return *vocabulary_;
}

AppResolver::Resolution AppResolver::resolve(const std::string& reference, const std::string& location) const {
    const std::optional<AppIdentifierSet>& installed = installedBundleIDs();
    // An exact installed identifier resolves to itself without building the tables at all.
    if (installed && installed->count(reference) > 0) return Resolution::resolved(reference);

    const auto& byName = tables().bundleIDsByName;
    // Example: two apps both shown as "Mail" put two identifiers under one key. They are sorted,
    // and the error lists both as candidates instead of picking one.
    if (const auto found = byName.find(text::nameKey(reference)); found != byName.end()) {
        std::vector<std::string> ids(found->second.begin(), found->second.end());
        std::sort(ids.begin(), ids.end(), text::StandardLess());
        if (ids.size() == 1) return Resolution::resolved(ids.front());
        std::string list;
        for (std::size_t i = 0; i < ids.size(); ++i) list += (i > 0 ? ", " : "") + ids[i];
        std::string message = "\"" + reference + "\" names " + std::to_string(ids.size()) + " installed apps (" + list +
                              "). Use a bundle ID; the compiler reports ambiguity rather than guessing";
        return Resolution::failed(CompileIssue(ValidationSeverity::error, CompileIssueCode::ambiguousName, location,
                                               reference, {}, std::move(ids), std::move(message)));
    }

    const bool bundleIDShape = looksLikeBundleID(reference);
    // With no installed list to check against, a dotted reference is accepted unchecked. With a
    // list, it falls through to the failure below.
    if (!installed && bundleIDShape) return Resolution::resolved(reference);

    // Up to three nearest vocabulary words. The issue code then tells a dotted reference
    // (unknown_bundle_id) from a name (unknown_name).
    auto suggestions = Suggestions::closest(reference, preparedVocabulary(), 3);
    std::string message = "\"" + reference + "\" matches no installed bundle ID and no display name";
    if (!suggestions.empty()) {
        message += ". Did you mean ";
        for (std::size_t i = 0; i < suggestions.size(); ++i) message += (i > 0 ? ", \"" : "\"") + suggestions[i] + "\"";
        message += "?";
    }
    return Resolution::failed(CompileIssue(
        ValidationSeverity::error, bundleIDShape ? CompileIssueCode::unknownBundleID : CompileIssueCode::unknownName,
        location, reference, std::move(suggestions), {}, std::move(message)));
}

} // namespace tessellon
