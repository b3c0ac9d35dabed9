/*
 * Splits a reverse-domain identifier into the three names settings are filed under, and builds the
 * device queue's label from the app's own identifier.
 */
#include "app/core/bundle.h"

#include <QStringList>

#include <algorithm>

namespace quorvane::bundle {

SettingsNames settingsNames(std::string_view reverseDomain) {
    const QStringList parts =
        QString::fromUtf8(reverseDomain.data(), qsizetype(reverseDomain.size())).split('.', Qt::SkipEmptyParts);
    SettingsNames names;
    // With no parts all three names stay empty; with a single part only the application name is
    // set.
    if (parts.isEmpty()) return names;
    names.applicationName = parts.last();
    const QStringList owner = parts.mid(0, parts.size() - 1);
    if (owner.isEmpty()) return names;
    names.organizationName = owner.last();
    QStringList domain = owner;
    std::reverse(domain.begin(), domain.end());
    names.organizationDomain = domain.join('.');
    return names;
}

std::string deviceQueueLabel() { return std::string(identifier) + ".device"; }

}  // namespace quorvane::bundle
