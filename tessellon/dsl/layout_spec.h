#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessellon {

// What happens to the device's pages that a spec does not name.
enum class OtherPagesPolicy { keep, replace };
std::string rawValue(OtherPagesPolicy policy);
std::optional<OtherPagesPolicy> otherPagesPolicyFromRawValue(std::string_view text);

// What happens to a device widget that a spec does not place.
enum class UnplacedWidgetPolicy { keep, error, drop };
std::string rawValue(UnplacedWidgetPolicy policy);
std::optional<UnplacedWidgetPolicy> unplacedWidgetPolicyFromRawValue(std::string_view text);

// A reference to a widget already on the device, optionally with a new grid size.
struct WidgetRef {
    std::string uuid;
    std::optional<std::string> size;

    friend bool operator==(const WidgetRef&, const WidgetRef&) = default;
};

// A folder of app references, either auto-paginated or with explicit interior pages.
struct SpecFolder {
    class Contents {
    public:
        enum class Kind { flat = 0, paged = 1 };

        static Contents flat(std::vector<std::string> refs) {
            return Contents(Storage(std::in_place_index<0>, std::move(refs)));
        }
        static Contents paged(std::vector<std::vector<std::string>> pages) {
            return Contents(Storage(std::in_place_index<1>, std::move(pages)));
        }

        Kind kind() const { return static_cast<Kind>(value_.index()); }
        // Null when the contents have the other kind.
        const std::vector<std::string>* flatRefs() const { return std::get_if<0>(&value_); }
        const std::vector<std::vector<std::string>>* pages() const { return std::get_if<1>(&value_); }

        friend bool operator==(const Contents&, const Contents&) = default;

    private:
        using Storage = std::variant<std::vector<std::string>, std::vector<std::vector<std::string>>>;
        explicit Contents(Storage value) : value_(std::move(value)) {}
        Storage value_;
    };

    std::string name;
    Contents contents = Contents::flat({});

    // Every reference in order: the flat list, or the interior pages concatenated.
    std::vector<std::string> allRefs() const;

    friend bool operator==(const SpecFolder&, const SpecFolder&) = default;
};

// One item of a spec page: an app reference, a folder or a widget reference.
class SpecItem {
public:
    enum class Kind { app = 0, folder = 1, widget = 2 };

    static SpecItem app(std::string ref) { return SpecItem(Storage(std::in_place_index<0>, std::move(ref))); }
    SpecItem(SpecFolder folder) : value_(std::move(folder)) {}
    SpecItem(WidgetRef widget) : value_(std::move(widget)) {}

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // Null when the item has another kind.
    const std::string* appRef() const { return std::get_if<0>(&value_); }
    const SpecFolder* folder() const { return std::get_if<1>(&value_); }
    const WidgetRef* widget() const { return std::get_if<2>(&value_); }

    friend bool operator==(const SpecItem&, const SpecItem&) = default;

private:
    using Storage = std::variant<std::string, SpecFolder, WidgetRef>;
    explicit SpecItem(Storage value) : value_(std::move(value)) {}
    Storage value_;
};

struct SpecPage {
    std::optional<std::int64_t> number; // 1-based; nothing when absent or refused
    std::vector<SpecItem> items;

    friend bool operator==(const SpecPage&, const SpecPage&) = default;
};

// A parsed layout spec.
struct LayoutSpec {
    static constexpr std::int64_t currentVersion = 1;

    LayoutSpec(std::int64_t version, std::optional<std::vector<std::string>> dock, std::vector<SpecPage> pages,
               OtherPagesPolicy otherPages, std::optional<UnplacedWidgetPolicy> unplacedWidgets)
        : version(version), dock(std::move(dock)), pages(std::move(pages)), otherPages(otherPages),
          unplacedWidgets(unplacedWidgets) {}

    std::int64_t version;
    // Nothing when the spec has no "dock" (unlike an empty dock).
    std::optional<std::vector<std::string>> dock;
    std::vector<SpecPage> pages;
    OtherPagesPolicy otherPages;
    // As given; nothing when the spec does not say.
    std::optional<UnplacedWidgetPolicy> unplacedWidgets;

    bool isPatch() const { return otherPages == OtherPagesPolicy::keep; }
    // The given policy, else keep in patch mode and error in full mode.
    UnplacedWidgetPolicy widgetPolicy() const;

    friend bool operator==(const LayoutSpec&, const LayoutSpec&) = default;
};

} // namespace tessellon
