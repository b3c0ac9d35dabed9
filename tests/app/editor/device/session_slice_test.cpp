// The session as the app opens it over the wire: the device's measured canvas and its name.
#include "app/editor/editor_session.h"
#include "editor_test_access.h"
#include "sim_world.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;

TEST(EditorSessionSlice, CanvasGeometryFollowsTheOrientation) {
    SimWorld world({simIPad("P")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    auto* editor = model->editor();
    ASSERT_NE(editor, nullptr);
    // The simulated iPad starts in portrait with the measured geometry.
    EXPECT_EQ(editor->canvas().geometry(), DeviceCanvasGeometry::measuredIPadPortrait());
    int changes = 0;
    QObject::connect(&editor->canvas(), &EditorCanvas::geometryChanged, [&] { ++changes; });
    EditorTestAccess::canvas(*editor).setOrientation(CanvasOrientation::landscape);
    // The repeated set to the same orientation emits no second geometryChanged, so changes stays
    // at 1.
    EditorTestAccess::canvas(*editor).setOrientation(CanvasOrientation::landscape);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor->canvas().geometry(), DeviceCanvasGeometry::landscapePreview());
    // With the portrait measurement cleared, the geometry is empty even while the orientation is
    // landscape.
    EditorTestAccess::canvas(*editor).setPortraitGeometry(std::nullopt);
    EXPECT_FALSE(editor->canvas().geometry());  // never the landscape preview for an unmeasured device
}

TEST(EditorSessionSlice, AnUnnamedDeviceIsCalledByItsUdidAndIdentityMatchesTheApp) {
    auto phone = simPhone("A");
    SimWorld world({phone});
    // Every lockdown GetValue gets an error reply, so no device name is read and the editor shows
    // the udid, "A".
    world.sim.addFault(simFault(Channel::lockdown, "GetValue", Fault::Action::errorReply, -1));
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_EQ(model->editor()->deviceName(), QStringLiteral("A"));
    // Compares pointers: the editor connection's identity is the very connection object the app
    // model holds.
    EXPECT_EQ(model->editor()->connection()->identity(), model->connection().get());
}

}  // namespace
}  // namespace quorvane
