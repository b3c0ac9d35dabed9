#include "sim_world.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using namespace quorvane::testing;

TEST(ConnectionLostErrorTest, NamesTheTransport) {
    struct Case {
        tessellon::TransportKind transport;
        const char* expected;
    };
    const Case cases[] = {
        {tessellon::TransportKind::network,
         "Kitchen iPad is not reachable over Wi-Fi. Unlock it or plug it in; Quorvane keeps trying to reconnect. Your "
         "edits are kept."},
        {tessellon::TransportKind::usb,
         "Kitchen iPad is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. Your edits are "
         "kept."},
        {tessellon::TransportKind::unknown,
         "Kitchen iPad is not reachable over USB. Check the cable; Quorvane keeps trying to reconnect. Your edits are "
         "kept."},
    };
    for (const auto& c : cases) {
        const ConnectionLostError error(QStringLiteral("Kitchen iPad"), c.transport);
        EXPECT_EQ(error.description(), c.expected);
        EXPECT_STREQ(error.what(), c.expected);
    }
}

TEST(EditorSessionSlice, CanvasGeometryFollowsTheOrientation) {
    SimWorld world({simIPad("P")});
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "P"));
    auto* editor = model->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->canvas().geometry(), DeviceCanvasGeometry::measuredIPadPortrait());
    int changes = 0;
    QObject::connect(&editor->canvas(), &EditorCanvas::geometryChanged, [&] { ++changes; });
    editor->canvas().setOrientation(CanvasOrientation::landscape);
    editor->canvas().setOrientation(CanvasOrientation::landscape);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor->canvas().geometry(), DeviceCanvasGeometry::landscapePreview());
    editor->canvas().setPortraitGeometry(std::nullopt);
    EXPECT_FALSE(editor->canvas().geometry());  // never the landscape preview for an unmeasured device
}

TEST(EditorSessionSlice, AnUnnamedDeviceIsCalledByItsUdidAndIdentityMatchesTheApp) {
    auto phone = simPhone("A");
    SimWorld world({phone});
    world.sim.addFault(simFault(Channel::lockdown, "GetValue", Fault::Action::errorReply, -1));
    auto model = world.makeModel();
    ASSERT_TRUE(SimWorld::connectAndWait(*model, "A"));
    ASSERT_NE(model->editor(), nullptr);
    EXPECT_EQ(model->editor()->deviceName(), QStringLiteral("A"));
    EXPECT_EQ(model->editor()->connection()->identity(), model->connection().get());
}

}  // namespace
}  // namespace quorvane
