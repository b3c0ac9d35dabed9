#pragma once

#include "tessellon/model/failure_kind.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/model/record_decoding_error.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessellon {

// The grid block one widget size covers on a page.
struct WidgetFootprint {
    std::int64_t columns = 0;
    std::int64_t rows = 0;

    // columns × rows, saturated at the int64 limits.
    std::int64_t slotCost() const;

    friend bool operator==(const WidgetFootprint&, const WidgetFootprint&) = default;
};

// The device's icon-metrics reply lacked a key or held a non-integer under it.
class MetricsError : public std::exception, public ClassifiedFailure {
public:
    enum class Kind { missingKey };

    static MetricsError missingKey(std::string key) { return MetricsError(Kind::missingKey, std::move(key)); }

    Kind kind() const { return kind_; }
    const std::string& key() const { return key_; }

    std::string description() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }
    // Only a device's answer is read into metrics this way: one without them broke the protocol.
    FailureKind failureKind() const noexcept override { return FailureKind::linkLost; }

    friend bool operator==(const MetricsError& a, const MetricsError& b) {
        return a.kind_ == b.kind_ && a.key_ == b.key_;
    }

private:
    MetricsError(Kind kind, std::string key)
        : kind_(kind), key_(std::move(key)), text_("getHomeScreenIconMetrics reply missing " + key_) {}

    Kind kind_;
    std::string key_;
    std::string text_;
};

// The home-screen grid as SpringBoard reports it. No value is range-checked.
struct DeviceMetrics {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int64_t dockCapacity = 0;
    std::int64_t maxPages = 0;
    std::int64_t folderColumns = 0;
    std::int64_t folderRows = 0;
    std::int64_t folderMaxPages = 0;

    // One field with its key in the device's reply and in stored records.
    struct Field {
        const char* wireKey;
        const char* recordKey;
        std::int64_t DeviceMetrics::*member;
    };
    // The seven in reading order, which is also the order of the stored record.
    static std::span<const Field> fields();

    // Reads the "getHomeScreenIconMetrics" reply: the seven "homeScreenIcon…" keys
    // must hold ints. Throws MetricsError for the first key that does not.
    static DeviceMetrics fromWire(const PlistValue& reply);

    // Products saturate at the int64 limits instead of overflowing.
    std::int64_t pageCapacity() const;
    std::int64_t folderPageCapacity() const;

    // Nothing for a size that is not one of widgetGridSizes() (compared exactly).
    std::optional<WidgetFootprint> widgetFootprint(std::string_view gridSize) const;
    std::optional<std::int64_t> widgetSlotCost(std::string_view gridSize) const;

    // "small", "medium", "large", "extraLarge".
    static const std::vector<std::string>& widgetGridSizes();
    static bool isKnownWidgetGridSize(std::string_view gridSize);

    // Stored record: {"columns","rows","dockCapacity","maxPages","folderColumns",
    // "folderRows","folderMaxPages"} in that order, each an integer. Decoding
    // requires all seven as JSON integers in int64 range (6.0 is refused) and
    // throws RecordDecodingError otherwise.
    nlohmann::ordered_json toJson() const;
    static DeviceMetrics fromJson(const nlohmann::ordered_json& record);
    static DeviceMetrics fromJson(const nlohmann::json& record);

    friend bool operator==(const DeviceMetrics&, const DeviceMetrics&) = default;
};

// nlohmann ADL hooks, same forms as toJson/fromJson.
void to_json(nlohmann::ordered_json& j, const DeviceMetrics& metrics);
void to_json(nlohmann::json& j, const DeviceMetrics& metrics);
void from_json(const nlohmann::ordered_json& j, DeviceMetrics& metrics);
void from_json(const nlohmann::json& j, DeviceMetrics& metrics);

} // namespace tessellon
