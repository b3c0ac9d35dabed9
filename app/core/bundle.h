#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace quorvane::bundle {

// The reverse-domain name the app goes by; its settings, log categories and device queue are
// named after it.
inline constexpr std::string_view identifier = "com.fennimoor.quorvane";

// The names settings are filed under, read from a reverse-domain identifier:
// "com.fennimoor.quorvane" gives organisation "fennimoor", domain "fennimoor.com" and
// application "quorvane".
struct SettingsNames {
    QString organizationName;
    QString organizationDomain;
    QString applicationName;
};
SettingsNames settingsNames(std::string_view reverseDomain = identifier);

// The label of the application's device queue.
std::string deviceQueueLabel();

}  // namespace quorvane::bundle
