#pragma once

#include "support/layout_builder.h"
#include "support/temp_folder.h"
#include "tessellon/codec/layout_codec.h"
#include "tessellon/snapshots/snapshot_store.h"
#include "tessellon/transport/installation_proxy_client.h"
#include "tessellon/transport/springboard_client.h"
#include "tessellon/verification/verified_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace writer_test {

using namespace tessellon;

// The standard metrics reply of a 4×6 phone with a dock of 4.
inline PlistValue metricsReply() {
    return PlistValue::dict({
        {"homeScreenIconColumns", PlistValue::integer(4)},
        {"homeScreenIconRows", PlistValue::integer(6)},
        {"homeScreenIconDockMaxCount", PlistValue::integer(4)},
        {"homeScreenIconMaxPages", PlistValue::integer(15)},
        {"homeScreenIconFolderColumns", PlistValue::integer(3)},
        {"homeScreenIconFolderRows", PlistValue::integer(3)},
        {"homeScreenIconFolderMaxPages", PlistValue::integer(15)},
    });
}

// An in-process SpringBoard: holds an icon state, logs every call, and can be
// told to fail a call or to change things just before a read.
class FakeSession : public SpringBoardSession {
public:
    explicit FakeSession(PlistValue state) : state(std::move(state)) {}

    PlistValue state;
    TransportKind kind = TransportKind::usb;
    // What the device makes of a written state; by default it keeps it as sent.
    std::function<PlistValue(const PlistValue& sent)> normalize;
    std::exception_ptr setError;
    // The device takes the write, and then its answer fails with setError.
    bool setErrorAfterTaking = false;
    // Built on another thread while the session reads: it must not touch the log.
    std::exception_ptr prepareError;
    // Keyed by the 1-based number of the getIconState call.
    std::map<int, std::exception_ptr> getErrors;
    std::map<int, std::function<void(FakeSession&)>> beforeGet;
    std::vector<std::string> log;
    int gets = 0;
    // Whether reads can also be had as the reply's bytes, as a device connection's can.
    bool givesData = false;

    TransportKind transport() const override { return kind; }
    PlistValue getIconState() override { return read("getIconState"); }
    std::optional<Bytes> getIconStateData() override {
        if (!givesData) return std::nullopt;
        return read("getIconStateData").plistData(PlistFormat::binary);
    }
    IconStateRequest prepareIconState(const HomeScreenLayout& sent) const override {
        if (prepareError) std::rethrow_exception(prepareError);
        return SpringBoardSession::prepareIconState(sent);
    }
    void setIconState(PlistValue sent) override {
        log.push_back("setIconState");
        if (setError && !setErrorAfterTaking) std::rethrow_exception(setError);
        state = normalize ? normalize(sent) : std::move(sent);
        if (setError) std::rethrow_exception(setError);
    }
    PlistValue getHomeScreenIconMetrics() override {
        log.push_back("getHomeScreenIconMetrics");
        return metricsReply();
    }
    Bytes getIconPNGData(const std::string&) override { throw std::logic_error("not used by the writer"); }
    Bytes getHomeScreenWallpaperPNGData() override { throw std::logic_error("not used by the writer"); }
    std::int64_t getInterfaceOrientation() override { throw std::logic_error("not used by the writer"); }

private:
    PlistValue read(const char* name) {
        ++gets;
        log.push_back(name);
        if (auto hook = beforeGet.find(gets); hook != beforeGet.end()) hook->second(*this);
        if (auto error = getErrors.find(gets); error != getErrors.end()) std::rethrow_exception(error->second);
        return state;
    }
};

class FakeProvider : public InstalledAppsProvider {
public:
    explicit FakeProvider(std::set<std::string> ids) : ids(std::move(ids)) {}
    std::set<std::string> ids;
    std::exception_ptr error;
    int calls = 0;
    std::set<std::string> installedAppIdentifiers() override {
        ++calls;
        if (error) std::rethrow_exception(error);
        return ids;
    }
};

using test_support::TempFolder;

// Snapshot files (not sidecars) of a device folder.
inline std::vector<std::filesystem::path> snapshotFiles(const SnapshotStore& store, const std::string& udid) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    const auto folder = store.deviceFolder(udid);
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        if (item.path().extension() == ".plist") files.push_back(item.path());
    }
    return files;
}

} // namespace writer_test
