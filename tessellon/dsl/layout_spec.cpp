/*
 * Converts the spec's two policy enums to and from their exact text names, flattens a spec
 * folder's app references, and resolves which unplaced-widget policy applies when the spec leaves
 * it unset.
 */
#include "tessellon/dsl/layout_spec.h"

namespace tessellon {

// Any value other than keep is written as "replace".
std::string rawValue(OtherPagesPolicy policy) { return policy == OtherPagesPolicy::keep ? "keep" : "replace"; }

// Matching is exact and case-sensitive; any other text yields nullopt for the caller to report.
std::optional<OtherPagesPolicy> otherPagesPolicyFromRawValue(std::string_view text) {
    if (text == "keep") return OtherPagesPolicy::keep;
    if (text == "replace") return OtherPagesPolicy::replace;
    return std::nullopt;
}

std::string rawValue(UnplacedWidgetPolicy policy) {
    switch (policy) {
    case UnplacedWidgetPolicy::keep: return "keep";
    case UnplacedWidgetPolicy::error: return "error";
    case UnplacedWidgetPolicy::drop: return "drop";
    }
    // Reached only by a value outside the three listed cases, which falls back to "keep".
    return "keep";
}

std::optional<UnplacedWidgetPolicy> unplacedWidgetPolicyFromRawValue(std::string_view text) {
    if (text == "keep") return UnplacedWidgetPolicy::keep;
    if (text == "error") return UnplacedWidgetPolicy::error;
    if (text == "drop") return UnplacedWidgetPolicy::drop;
    return std::nullopt;
}

// Contents are either one flat list or a list of pages; pages are joined in order, so
// [["a","b"],["c"]] gives ["a","b","c"].
std::vector<std::string> SpecFolder::allRefs() const {
    if (const auto* refs = contents.flatRefs()) return *refs;
    std::vector<std::string> all;
    for (const auto& page : *contents.pages()) all.insert(all.end(), page.begin(), page.end());
    return all;
}

// An explicit setting wins; otherwise patch specs keep unplaced widgets and full specs treat them
// as errors.
UnplacedWidgetPolicy LayoutSpec::widgetPolicy() const {
    if (unplacedWidgets) return *unplacedWidgets;
    return isPatch() ? UnplacedWidgetPolicy::keep : UnplacedWidgetPolicy::error;
}

} // namespace tessellon
