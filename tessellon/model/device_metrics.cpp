/*
 * Reads and writes the home-screen grid metrics in two forms: the device's reply, keyed by its
 * "homeScreenIcon…" names, and the stored JSON record, keyed by short names. One table pairs each
 * wire key and record key with its DeviceMetrics member, so fromWire, fromJson and toJson walk the
 * same seven fields in the same order. Capacities and widget slot costs are column × row products
 * that saturate rather than overflow, and widget sizes map to footprints whose width is capped at
 * the page's columns.
 */
#include "tessellon/model/device_metrics.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

namespace tessellon {

namespace {

// Stored records may be hand-edited; a product that would overflow saturates.
std::int64_t saturatingProduct(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    // When the product overflows, opposite signs saturate to the minimum and like signs to the
    // maximum.
    if (__builtin_mul_overflow(a, b, &result)) {
        return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                                    : std::numeric_limits<std::int64_t>::max();
    }
    return result;
}

// Table order is reading order: the first faulty key is the one reported.
constexpr DeviceMetrics::Field metricsKeys[] = {
    {"homeScreenIconColumns", "columns", &DeviceMetrics::columns},
    {"homeScreenIconRows", "rows", &DeviceMetrics::rows},
    {"homeScreenIconDockMaxCount", "dockCapacity", &DeviceMetrics::dockCapacity},
    {"homeScreenIconMaxPages", "maxPages", &DeviceMetrics::maxPages},
    {"homeScreenIconFolderColumns", "folderColumns", &DeviceMetrics::folderColumns},
    {"homeScreenIconFolderRows", "folderRows", &DeviceMetrics::folderRows},
    {"homeScreenIconFolderMaxPages", "folderMaxPages", &DeviceMetrics::folderMaxPages},
};

// Shared by both JSON flavours; it throws at the first key in table order that is absent or not an
// integer.
template <class Json>
DeviceMetrics metricsFromJson(const Json& record) {
    if (!record.is_object()) throw RecordDecodingError("device metrics: expected an object");
    DeviceMetrics metrics;
    for (const DeviceMetrics::Field& key : metricsKeys) {
        auto it = record.find(key.recordKey);
        if (it == record.end()) {
            throw RecordDecodingError(std::string("device metrics: missing key \"") + key.recordKey + "\"");
        }
        // Integral reals such as 6.0 and Booleans are refused: the record holds integers only.
        bool fits = it->is_number_integer();
        // nlohmann keeps non-negative parsed integers as unsigned, so a value above the int64
        // maximum, such as 2^63, is refused here rather than wrapped by the get below.
        if (it->is_number_unsigned()) {
            fits = it->template get<std::uint64_t>() <=
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        }
        if (!fits) {
            throw RecordDecodingError(std::string("device metrics: \"") + key.recordKey + "\" is not a 64-bit integer");
        }
        metrics.*key.member = it->template get<std::int64_t>();
    }
    return metrics;
}

template <class Json>
Json metricsToJson(const DeviceMetrics& metrics) {
    Json record = Json::object();
    // With ordered_json the keys keep table order; plain json sorts them by key.
    for (const DeviceMetrics::Field& key : metricsKeys) record[key.recordKey] = metrics.*key.member;
    return record;
}

} // namespace

std::span<const DeviceMetrics::Field> DeviceMetrics::fields() { return metricsKeys; }

std::int64_t WidgetFootprint::slotCost() const { return saturatingProduct(columns, rows); }

DeviceMetrics DeviceMetrics::fromWire(const PlistValue& reply) {
    DeviceMetrics metrics;
    for (const DeviceMetrics::Field& key : metricsKeys) {
        // A key that is absent or holds anything but an integer throws, so every field is set once
        // the loop ends.
        const PlistValue* value = reply.find(key.wireKey);
        if (!value || !value->isInteger()) throw MetricsError::missingKey(key.wireKey);
        metrics.*key.member = *value->asInteger();
    }
    return metrics;
}

std::int64_t DeviceMetrics::pageCapacity() const { return saturatingProduct(columns, rows); }

std::int64_t DeviceMetrics::folderPageCapacity() const { return saturatingProduct(folderColumns, folderRows); }

std::optional<WidgetFootprint> DeviceMetrics::widgetFootprint(std::string_view gridSize) const {
    // The width is capped at the page's columns: on a 3-column grid "small" is 2 × 2 but "medium"
    // is 3 × 2.
    if (gridSize == "small") return WidgetFootprint{std::min<std::int64_t>(2, columns), 2};
    if (gridSize == "medium") return WidgetFootprint{std::min<std::int64_t>(4, columns), 2};
    if (gridSize == "large") return WidgetFootprint{std::min<std::int64_t>(4, columns), 4};
    if (gridSize == "extraLarge") return WidgetFootprint{std::min<std::int64_t>(4, columns), 8};
    return std::nullopt;
}

std::optional<std::int64_t> DeviceMetrics::widgetSlotCost(std::string_view gridSize) const {
    // For example "large" on a 6-column grid costs 4 × 4 = 16 slots.
    if (auto footprint = widgetFootprint(gridSize)) return footprint->slotCost();
    return std::nullopt;
}

const std::vector<std::string>& DeviceMetrics::widgetGridSizes() {
    // Built once on first use; C++ makes that first initialisation thread-safe.
    static const std::vector<std::string> sizes{"small", "medium", "large", "extraLarge"};
    return sizes;
}

bool DeviceMetrics::isKnownWidgetGridSize(std::string_view gridSize) {
    const auto& sizes = widgetGridSizes();
    // An exact byte match: "Small" or " small" is not known.
    return std::find(sizes.begin(), sizes.end(), gridSize) != sizes.end();
}

nlohmann::ordered_json DeviceMetrics::toJson() const { return metricsToJson<nlohmann::ordered_json>(*this); }

DeviceMetrics DeviceMetrics::fromJson(const nlohmann::ordered_json& record) { return metricsFromJson(record); }

DeviceMetrics DeviceMetrics::fromJson(const nlohmann::json& record) { return metricsFromJson(record); }

void to_json(nlohmann::ordered_json& j, const DeviceMetrics& metrics) { j = metrics.toJson(); }
// Builds the plain-json form directly, since toJson returns the ordered form.
void to_json(nlohmann::json& j, const DeviceMetrics& metrics) { j = metricsToJson<nlohmann::json>(metrics); }
void from_json(const nlohmann::ordered_json& j, DeviceMetrics& metrics) { metrics = DeviceMetrics::fromJson(j); }
void from_json(const nlohmann::json& j, DeviceMetrics& metrics) { metrics = DeviceMetrics::fromJson(j); }

} // namespace tessellon
