#pragma once

// An editing session over the device in memory, for the editor's tests.

#include "editor/editor_layouts.h"
#include "editor_kit.h"

namespace quorvane::testing {

inline KitDevice kitDevice() {
    KitDevice device;
    device.udid = kUdid;
    device.layout = deviceLayout();
    device.installedApps.emplace();
    for (const auto& id : installedIdentifiers()) device.installedApps->push_back({id, "Name of " + id});
    return device;
}

class EditorTest : public KitEditorTest {
protected:
    void start(KitDevice device = kitDevice()) { KitEditorTest::start(std::move(device)); }
};

}  // namespace quorvane::testing
