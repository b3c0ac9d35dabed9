#pragma once

#include "tessellon/model/plist_value.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessellon {

// One app icon. Typed fields are present only when the device sent the key with
// the right kind; everything else travels verbatim in `extra`.
struct App {
    std::string displayIdentifier;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> displayName;
    std::optional<std::string> bundleVersion;
    std::optional<Date> iconModDate;
    PlistDict extra;

    friend bool operator==(const App&, const App&) = default;
};

// A folder of apps; each interior page is a list of apps and may be empty.
struct Folder {
    std::string displayName;
    std::vector<std::vector<App>> pages;
    PlistDict extra;

    friend bool operator==(const Folder&, const Folder&) = default;
};

// A widget or Smart Stack, held as the device's whole dictionary.
struct Widget {
    PlistDict raw;

    std::string id() const;
    std::string gridSize() const;
    PlistArray elements() const;
    bool isStack() const;
    std::vector<std::string> containerBundleIdentifiers() const;
    std::string elementSummary() const;

    friend bool operator==(const Widget&, const Widget&) = default;
};

// One slot's content. The alternative index is the case number: app, folder,
// widget, unknown (kept exactly as read).
class LayoutEntry {
public:
    enum class Kind { app = 0, folder = 1, widget = 2, unknown = 3 };

    LayoutEntry(App app) : value_(std::move(app)) {}
    LayoutEntry(Folder folder) : value_(std::move(folder)) {}
    LayoutEntry(Widget widget) : value_(std::move(widget)) {}
    static LayoutEntry unknown(PlistValue raw) { return LayoutEntry(std::move(raw)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isApp() const { return kind() == Kind::app; }
    bool isFolder() const { return kind() == Kind::folder; }
    bool isWidget() const { return kind() == Kind::widget; }
    bool isUnknown() const { return kind() == Kind::unknown; }

    const App* app() const { return std::get_if<App>(&value_); }
    const Folder* folder() const { return std::get_if<Folder>(&value_); }
    const Widget* widget() const { return std::get_if<Widget>(&value_); }
    const PlistValue* unknownValue() const { return std::get_if<PlistValue>(&value_); }
    App* app() { return std::get_if<App>(&value_); }
    Folder* folder() { return std::get_if<Folder>(&value_); }
    Widget* widget() { return std::get_if<Widget>(&value_); }
    PlistValue* unknownValue() { return std::get_if<PlistValue>(&value_); }

    friend bool operator==(const LayoutEntry&, const LayoutEntry&) = default;

private:
    explicit LayoutEntry(PlistValue raw) : value_(std::move(raw)) {}
    std::variant<App, Folder, Widget, PlistValue> value_;
};

struct Page {
    std::vector<LayoutEntry> entries;

    friend bool operator==(const Page&, const Page&) = default;
};

struct HomeScreenLayout {
    Page dock;
    std::vector<Page> pages; // pages[0] is home page 1

    friend bool operator==(const HomeScreenLayout&, const HomeScreenLayout&) = default;
};

} // namespace tessellon
