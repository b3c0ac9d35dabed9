/*
 * Tests the provenance checks of LayoutValidator::validate: whether each app is installed or at
 * least was read from a device, whether widgets and unrecognized entries match copies a device
 * holds, and which baseline apps the layout leaves out. Each case supplies an optional installed
 * list, an optional baseline read from this device, trusted layouts, layouts from other devices,
 * and the full ordered list of expected issues. The string helpers rebuild each rule's exact text
 * around an identifier. Layout-wide issues carry the path "state". Omitted apps are reported at
 * their baseline paths in identifier order, and an app held twice there is reported once, at
 * page[2][0].
 */
#include "validation_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace tessellon;
using namespace tessellon::build;
using namespace validation_test;
using Rule = ValidationRule;

// Error text for when there is no installed list and no baseline or trusted layout holds the
// identifier.
std::string noProvenance(const std::string& id) {
    return id + " has no device-read provenance and the installed-app list is unavailable. Never invent a "
                "displayIdentifier.";
}
// Error text for when an installed list exists, lacks the identifier, and nothing vouches for it.
std::string notInstalled(const std::string& id) {
    return id + " is not installed: SpringBoard would silently drop it AND perturb the layout around it. "
                "Never invent a displayIdentifier";
}
// Warning text for an app missing from the installed list but held by a trusted layout.
std::string uninstalled(const std::string& id) {
    return id + " is no longer installed. It was read from this device earlier (a snapshot), so it is not invented, "
                "but SpringBoard will drop the entry and close the gap around it; the restored layout will "
                "not match the snapshot exactly";
}
// Warning text for an app missing from the installed list and vouched for only by another device's
// layout.
std::string crossDevice(const std::string& id) {
    return id + " is not installed here. It was read from another device, so the identifier is real, not "
                "invented. SpringBoard will drop it and close the gap around it.";
}
// A dock app goes back to the dock, any other to its page.
std::string omitted(const std::string& id, bool fromDock = false) {
    return id +
           " is on the device's home screen but absent from this layout. SpringBoard will re-insert it at the "
           "end of " +
           (fromDock ? "the dock" : "its former page") + "; \"remove from home screen\" is not expressible";
}
// Raised once at "state" whenever the installed list is absent, ahead of any per-app issue.
const std::string unavailableText =
    "installed-app list unavailable; app availability cannot be predicted. Identifiers without device-read "
    "provenance are refused.";
const std::string crossLayoutText =
    "This layout uses app provenance from another device. It will be validated against this device and read back "
    "after applying; predicted app drops and any additional drift will be reported separately.";
// Raised once when no baseline exists and the layout holds a widget or unrecognized entry; apps
// and folders alone do not need it.
const std::string uncheckedText = "no baseline state provided; widget provenance and .unknown verbatim-ness unchecked";
// Starts with ". " because it is appended directly after the list of app names.
const std::string dropTail =
    ". SpringBoard will drop these entries, leaving no blank spaces; everything after each dropped entry shifts up "
    "within its page or container. The result will differ from the saved layout. Any changes beyond the predicted "
    "drops and reflow will be reported as unexpected.";

struct ProvenanceCase {
    std::string name;
    HomeScreenLayout target;
    std::optional<AppIdentifierSet> installed;
    std::optional<HomeScreenLayout> baseline;
    std::vector<HomeScreenLayout> trusted;
    std::vector<HomeScreenLayout> others;
    std::vector<ValidationIssue> expected;
};

std::vector<ProvenanceCase> provenanceCases() {
    const HomeScreenLayout one = layout(dock{app("x")});
    const HomeScreenLayout safari = layout(dock{app("com.apple.mobilesafari", "Safari")});
    std::vector<ProvenanceCase> cases;

    // App availability.
    // clang-format off
    cases.push_back({"no list, no provenance", one, std::nullopt, std::nullopt, {}, {},
                     {W(Rule::installedListUnavailable, "state", unavailableText), E(Rule::unknownApp, "dock[0]", noProvenance("x"))}});
    // Without an installed list, a baseline or a trusted layout spares the app its error. Another
    // device's layout spares it too, but adds the crossDeviceLayout warning.
    cases.push_back({"no list, app in the baseline", one, std::nullopt, one, {}, {},
                     {W(Rule::installedListUnavailable, "state", unavailableText)}});
    cases.push_back({"no list, app in a trusted source", one, std::nullopt, std::nullopt, {one}, {},
                     {W(Rule::installedListUnavailable, "state", unavailableText)}});
    cases.push_back({"no list, app in another device's layout", one, std::nullopt, std::nullopt, {}, {one},
                     {W(Rule::installedListUnavailable, "state", unavailableText), W(Rule::crossDeviceLayout, "state", crossLayoutText)}});
    // clang-format on
    cases.push_back({"installed wins over every source", one, AppIdentifierSet{"x"}, std::nullopt, {}, {}, {}});
    // clang-format off
    cases.push_back({"not installed but inside a baseline folder", one, AppIdentifierSet{}, layout(dock{}, pages{{folder("F", {{app("x")}})}}),
                     {}, {}, {}});
    // A baseline alone raises nothing for an app missing from an empty installed list. A trusted
    // layout draws uninstalledApp and outranks another device's layout, which supplies only the
    // crossDeviceLayout and predicted-drops warnings.
    cases.push_back({"trusted source wins over another device", one, AppIdentifierSet{}, std::nullopt, {one}, {one},
                     {W(Rule::uninstalledApp, "dock[0]", uninstalled("x")), W(Rule::crossDeviceLayout, "state", crossLayoutText),
                      W(Rule::predictedAppDrops, "state", "1 layout app is not installed here: x" + dropTail)}});
    // An unknown app is reported at its first occurrence, here the first slot of folder F's first
    // page.
    cases.push_back({"unknown app stands at its first occurrence (folder)",
                     layout(dock{app("a")}, pages{{app("b")}, {folder("F", {{app("ghost")}})}}), AppIdentifierSet{"a", "b"},
                     std::nullopt, {}, {}, {E(Rule::unknownApp, "page[2][0].page[0][0]", notInstalled("ghost"))}});
    // The duplicate error, placed at the second occurrence, comes before the unknownApp error
    // placed at the first.
    cases.push_back({"unknown app stands at its first occurrence (loose)",
                     layout(dock{app("a")}, pages{{app("b"), app("c"), app("d"), app("ghost")}, {folder("F", {{app("ghost")}})}}),
                     AppIdentifierSet{"a", "b", "c", "d"}, std::nullopt, {}, {},
                     {E(Rule::duplicateApp, "page[2][0].page[0][0]",
                        "ghost appears 2 times (page[1][3], page[2][0].page[0][0]); refusing to reproduce "
                        "Configurator's duplicate bug"),
                      E(Rule::unknownApp, "page[1][3]", notInstalled("ghost"))}});
    // Issues follow identifier order alpha, mid, zeta rather than dock order. mid, held by a
    // trusted layout, draws a warning instead of an error.
    cases.push_back({"identifiers are judged in text order",
                     layout(dock{app("zeta"), app("alpha"), app("mid")}), AppIdentifierSet{}, std::nullopt, {layout(dock{app("mid")})}, {},
                     {E(Rule::unknownApp, "dock[1]", notInstalled("alpha")), W(Rule::uninstalledApp, "dock[2]", uninstalled("mid")),
                      E(Rule::unknownApp, "dock[0]", notInstalled("zeta"))}});
    // clang-format on
    // A decomposed "é" sorts after "f" in the standard text order (composed forms), not by its raw bytes.
    const std::string decomposed = std::string("e\xCC\x81") + "x";
    // clang-format off
    cases.push_back({"identifiers are judged in composed text order", layout(dock{app(decomposed), app("f")}),
                     AppIdentifierSet{}, std::nullopt, {}, {},
                     {E(Rule::unknownApp, "dock[1]", notInstalled("f")), E(Rule::unknownApp, "dock[0]", notInstalled(decomposed))}});
    // clang-format on

    // Cross-device layouts and predicted drops.
    // clang-format off
    cases.push_back({"app from another device not installed here", safari, AppIdentifierSet{"other"}, std::nullopt, {}, {safari},
                     {W(Rule::crossDeviceApp, "dock[0]", crossDevice("com.apple.mobilesafari")),
                      W(Rule::crossDeviceLayout, "state", crossLayoutText),
                      W(Rule::predictedAppDrops, "state",
                        "1 layout app is not installed here: Safari (com.apple.mobilesafari)" + dropTail)}});
    // Installed here, the app needs no vouching, so only the layout-wide cross-device warning
    // remains.
    cases.push_back({"app from another device installed here", safari, AppIdentifierSet{"com.apple.mobilesafari"}, std::nullopt,
                     {}, {safari}, {W(Rule::crossDeviceLayout, "state", crossLayoutText)}});
    // Predicted drops are reported only when another device's layout is involved; a trusted
    // layout's uninstalled app draws only its own warning.
    cases.push_back({"trusted source alone raises no drop warning", one, AppIdentifierSet{}, std::nullopt, {one}, {},
                     {W(Rule::uninstalledApp, "dock[0]", uninstalled("x"))}});
    // clang-format on

    // Widgets against the device's copies.
    {
        // The device holds com.w at the small size; target widgets with that identifier are
        // compared against it.
        const HomeScreenLayout device = layout(dock{app("a")}, pages{{widget("small", "com.w")}});
        const AppIdentifierSet installed{"a"};
        // clang-format off
        cases.push_back({"widget resized to a known size", layout(dock{app("a")}, pages{{widget("large", "com.w")}}), installed,
                         device, {}, {}, {}});
        // "Large" is unrecognized, so the cost warning comes first. It is then refused as a
        // resize, with the device's held size quoted.
        cases.push_back({"widget resized to an unknown size", layout(dock{app("a")}, pages{{widget("Large", "com.w")}}), installed,
                         device, {}, {},
                         {W(Rule::widgetGridSize, "page[1][0]", "unrecognized gridSize \"Large\": slot cost unknown, counting as small (4)"),
                          E(Rule::widgetGridSize, "page[1][0]",
                            "widget Large widget: com.w (com.w) resized to gridSize \"Large\", which the device does not "
                            "honour (it holds \"small\"). Use one of small, medium, large, extraLarge; a size "
                            "SpringBoard cannot render may come back as a dead tile that still reads back \"clean\"")}});
        // clang-format on
        const HomeScreenLayout twoCopies =
            layout(dock{app("a")}, pages{{widget("medium", "com.w"), widget("small", "com.w")}, {widget("", "com.w")}});
        // The device holds com.w at three sizes. The message lists each once, sorted, with the
        // empty size first.
        cases.push_back(
            {"held sizes are listed once each, in order",
             layout(dock{app("a")}, pages{{widget("tiny", "com.w")}}),
             installed,
             twoCopies,
             {},
             {},
             {W(Rule::widgetGridSize, "page[1][0]",
                "unrecognized gridSize \"tiny\": slot cost unknown, counting as small (4)"),
              E(Rule::widgetGridSize, "page[1][0]",
                "widget tiny widget: com.w (com.w) resized to gridSize \"tiny\", which the device does not "
                "honour (it holds \"\" / \"medium\" / \"small\"). Use one of small, medium, large, extraLarge; a "
                "size SpringBoard cannot render may come back as a dead tile that still reads back \"clean\"")}});
        // Writing back the device's own unrecognized size draws only the cost warning, no resize
        // error.
        const HomeScreenLayout odd = layout(dock{app("a")}, pages{{widget("jumbo", "com.w")}});
        // clang-format off
        cases.push_back({"device's own odd size written back", odd, installed, odd, {}, {},
                         {W(Rule::widgetGridSize, "page[1][0]", "unrecognized gridSize \"jumbo\": slot cost unknown, counting as small (4)")}});
        // clang-format on
        Widget changed = widget("medium", "com.w", "com.other");
        // clang-format off
        cases.push_back({"widget changed beyond its size", layout(dock{app("a")}, pages{{changed}}), installed, device, {}, {},
                         {E(Rule::widgetModified, "page[1][0]",
                            "widget com.w differs from the device's copy beyond gridSize (widgetIdentifier); preserve widget "
                            "entries verbatim")}});
        // clang-format on
        Widget extraKeys = widget("small", "com.w");
        // With iconType removed and zIndex added, the shape error names the missing key. The
        // modified error lists both keys, sorted, counting keys present on only one side.
        extraKeys.raw.erase("iconType");
        extraKeys.raw["zIndex"] = integer(2);
        cases.push_back(
            {"changed keys are sorted and include one-sided keys",
             layout(dock{app("a")}, pages{{extraKeys}}),
             installed,
             device,
             {},
             {},
             {E(Rule::widgetShape, "page[1][0]",
                "widget entry missing iconType; it must retain the wire shape verbatim"),
              E(Rule::widgetModified, "page[1][0]",
                "widget com.w differs from the device's copy beyond gridSize (iconType, zIndex); preserve widget "
                "entries verbatim")}});
        Widget keyed = widget("small", "com.w");
        // The device copy holds both keys at 1 and the target at 2, so both differ; f sorts ahead
        // of the decomposed key.
        keyed.raw[decomposed] = integer(1);
        keyed.raw["f"] = integer(1);
        Widget rekeyed = keyed;
        rekeyed.raw[decomposed] = integer(2);
        rekeyed.raw["f"] = integer(2);
        // clang-format off
        cases.push_back({"changed keys sort by their composed forms", layout(dock{app("a")}, pages{{rekeyed}}), installed,
                         layout(dock{app("a")}, pages{{keyed}}), {}, {},
                         {E(Rule::widgetModified, "page[1][0]",
                            "widget com.w differs from the device's copy beyond gridSize (f, " + decomposed +
                                "); preserve widget entries verbatim")}});
        // clang-format on
        const HomeScreenLayout oddSizes =
            layout(dock{app("a")}, pages{{widget(decomposed, "com.w")}, {widget("f", "com.w")}});
        // clang-format off
        cases.push_back({"held sizes sort by their composed forms", layout(dock{app("a")}, pages{{widget("g", "com.w")}}),
                         installed, oddSizes, {}, {},
                         {W(Rule::widgetGridSize, "page[1][0]", "unrecognized gridSize \"g\": slot cost unknown, counting as small (4)"),
                          E(Rule::widgetGridSize, "page[1][0]",
                            "widget g widget: com.w (com.w) resized to gridSize \"g\", which the device does not honour "
                            "(it holds \"f\" / \"" + decomposed + "\"). Use one of small, medium, large, extraLarge; a "
                            "size SpringBoard cannot render may come back as a dead tile that still reads back \"clean\"")}});
        // clang-format on
        const HomeScreenLayout stranger = layout(dock{app("a")}, pages{{widget("small", "com.stranger")}});
        // clang-format off
        cases.push_back({"widget read only from another device", stranger, AppIdentifierSet{"a"}, layout(dock{app("a")}), {}, {stranger},
                         {W(Rule::crossDeviceLayout, "state", crossLayoutText),
                          E(Rule::widgetProvenance, "page[1][0]",
                            "widget small widget: com.stranger (com.stranger) was not read from the device; a synthesized "
                            "widget is accepted but renders as a dead blank tile")}});
        // A trusted layout that holds the widget vouches for it, and with no other device's layout
        // involved nothing is raised.
        cases.push_back({"widget vouched for by a trusted source", stranger, AppIdentifierSet{"a"}, layout(dock{app("a")}), {stranger}, {},
                         {}});
        // clang-format on
    }

    // Unrecognised entries.
    {
        // The device holds one copy of this unrecognized entry; each copy covers at most one
        // identical target entry.
        const PlistValue odd = dict({{"iconType", str("mystery")}});
        const HomeScreenLayout device = layout(dock{app("a")}, pages{{unknown(odd)}});
        // clang-format off
        cases.push_back({"each device entry vouches for one target entry", layout(dock{app("a")}, pages{{unknown(odd), unknown(odd)}}),
                         AppIdentifierSet{"a"}, device, {}, {},
                         {E(Rule::unknownEntry, "page[1][1]",
                            "unrecognized entry shape that was not read verbatim from the device; refusing to write blind")}});
        // The baseline and the trusted layout each hold one copy, covering both target entries.
        cases.push_back({"trusted sources add their entries", layout(dock{app("a")}, pages{{unknown(odd), unknown(odd)}}),
                         AppIdentifierSet{"a"}, device, {device}, {}, {}});
        // clang-format on
    }

    // Omitted apps.
    cases.push_back({"omitted apps at their baseline paths, by identifier",
                     layout(dock{app("a")}),
                     AppIdentifierSet{"a"},
                     layout(dock{app("a"), app("z")}, pages{{app("m"), folder("F", {{app("b")}})}, {app("m")}}),
                     {},
                     {},
                     {W(Rule::omittedApp, "page[1][1]", omitted("b")), W(Rule::omittedApp, "page[2][0]", omitted("m")),
                      W(Rule::omittedApp, "dock[1]", omitted("z", true))}});
    // clang-format off
    cases.push_back({"omitted apps in composed text order", layout(dock{app("a")}), AppIdentifierSet{"a"},
                     layout(dock{app("a"), app(decomposed), app("f")}), {}, {},
                     {W(Rule::omittedApp, "dock[2]", omitted("f", true)),
                      W(Rule::omittedApp, "dock[1]", omitted(decomposed, true))}});
    // clang-format on

    // Without a baseline.
    // clang-format off
    cases.push_back({"no baseline and a widget", layout(dock{app("a")}, pages{{widget("small", "w"), unknown(str("?"))}}),
                     AppIdentifierSet{"a"}, std::nullopt, {}, {}, {W(Rule::provenanceUnchecked, "state", uncheckedText)}});
    // Apps and folders need no baseline, and every app is installed, so nothing is raised.
    cases.push_back({"no baseline, apps and folders only", layout(dock{app("a")}, pages{{folder("F", {{app("b")}})}}),
                     AppIdentifierSet{"a", "b"}, std::nullopt, {}, {}, {}});
    // clang-format on
    return cases;
}

TEST(ValidatorProvenance, AppAvailabilityWidgetsEntriesAndOmissions) {
    for (const auto& c : provenanceCases()) {
        SCOPED_TRACE(c.name);
        // Each case runs on phone metrics with its own installed list, baseline, trusted layouts
        // and other-device layouts.
        ValidationContext context(phone(), c.installed, c.baseline, c.trusted, c.others);
        expectIssues(LayoutValidator::validate(c.target, context), c.expected);
    }
}

} // namespace
