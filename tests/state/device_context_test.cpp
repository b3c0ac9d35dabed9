/*
 * Checks how DeviceContext picks its wire state and baseline fingerprint from what it holds. A raw
 * tree is used when present; otherwise the stored reply is parsed back; otherwise the baseline
 * layout is encoded. The tests also show that editing baseline leaves the wire and fingerprint
 * unchanged while a raw tree is kept, and that InstalledApp equality compares both of its fields.
 */
#include "tessellon/state/device_context.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/state/baseline_fingerprint.h"

#include "model/plist_builders.h"

#include <gtest/gtest.h>

using namespace tessellon;
using namespace plist_builders;

namespace {

// Mixes apps carrying owned keys, a widget dict and a bare integer among the entries, giving the
// wire tests a tree that is more than plain apps.
PlistValue deviceState() {
    return a(
        {a({d({{"displayIdentifier", s("com.apple.mobilephone")}, {"iconModDate", PlistValue::date(Date(10.5))}})}),
         a({d({{"displayIdentifier", s("com.apple.mobilemail")}, {"bundleVersion", s("3")}}),
            d({{"elementType", s("widget")}, {"gridSize", s("small")}}), PlistValue::integer(1)})});
}

// Passed unchanged to every context; none of these checks depend on its values.
const DeviceMetrics metrics{4, 6, 4, 15, 3, 3, 15};

TEST(DeviceContextTest, WireIsTheRawStateWhenPresent) {
    // A raw state that differs from the layout proves the layout is not consulted.
    const PlistValue raw = deviceState();
    // Constructor arguments in the order these tests use: layout, metrics, optional installed
    // apps, optional raw tree, optional reply bytes.
    const DeviceContext context{HomeScreenLayout{}, metrics, std::nullopt, raw, std::nullopt};
    EXPECT_EQ(context.wire(), raw);
    EXPECT_EQ(context.baselineFingerprint(), BaselineFingerprint::of(raw));
    // takeWire is called on a copy because it is not const; it must return the same tree that
    // wire() gave.
    DeviceContext done = context;
    EXPECT_EQ(done.takeWire(), raw);
}

TEST(DeviceContextTest, WireFallsBackToTheEncodedLayout) {
    const PlistValue raw = deviceState();
    const HomeScreenLayout layout = LayoutCodec::decode(raw);
    const DeviceContext withoutWire{layout, metrics, std::vector<InstalledApp>{}, std::nullopt, std::nullopt};
    const DeviceContext withWire{layout, metrics, std::nullopt, raw, std::nullopt};
    EXPECT_EQ(withoutWire.wire(), LayoutCodec::encode(layout));
    // Equal fingerprints show that encoding the decoded layout fingerprints the same as the raw
    // tree it came from.
    EXPECT_EQ(withoutWire.baselineFingerprint(), withWire.baselineFingerprint());
    DeviceContext done = withoutWire;
    EXPECT_EQ(done.takeWire(), LayoutCodec::encode(layout));
}

TEST(DeviceContextTest, ChangingBaselineDoesNotTouchWireOrFingerprint) {
    const PlistValue raw = deviceState();
    DeviceContext context{LayoutCodec::decode(raw), metrics, std::nullopt, raw, std::nullopt};
    const std::string before = context.baselineFingerprint();
    context.baseline.pages.clear();
    context.baseline.dock.entries.clear();
    EXPECT_EQ(context.wire(), raw);
    EXPECT_EQ(context.baselineFingerprint(), before);

    // With the raw tree gone and no reply kept, the wire falls back to encoding the emptied
    // baseline, so the fingerprint now differs.
    context.baselineWire.reset();
    EXPECT_NE(context.baselineFingerprint(), before);
}

// Only the reply kept: the wire and the fingerprint are the reply's, not the layout's.
TEST(DeviceContextTest, WireIsReadFromTheReplyWhenOnlyItIsKept) {
    const PlistValue raw = deviceState();
    for (PlistFormat format : {PlistFormat::binary, PlistFormat::xml}) {
        // The format is cast to int because the trace needs a printable value.
        SCOPED_TRACE(static_cast<int>(format));
        const Bytes reply = raw.plistData(format);
        const PlistValue read = PlistValue::fromPlistData(reply);
        DeviceContext context{HomeScreenLayout{}, metrics, std::nullopt, std::nullopt, reply};
        EXPECT_EQ(context.wire(), read);
        EXPECT_EQ(context.baselineFingerprint(), BaselineFingerprint::of(read));
        EXPECT_EQ(context.takeWire(), read);
        // The reply bytes stay in the context after takeWire.
        EXPECT_TRUE(context.baselineWireData);
    }
    // A tree present is the wire, whatever the reply holds.
    const DeviceContext both{HomeScreenLayout{}, metrics, std::nullopt, raw,
                             PlistValue::array().plistData(PlistFormat::binary)};
    EXPECT_EQ(both.wire(), raw);
    EXPECT_EQ(both.baselineFingerprint(), BaselineFingerprint::of(raw));
}

TEST(InstalledAppTest, Equality) {
    EXPECT_NE((InstalledApp{"com.example.a", std::nullopt}), (InstalledApp{"com.example.a", std::string("A")}));
    EXPECT_EQ((InstalledApp{"com.example.a", std::string("A")}), (InstalledApp{"com.example.a", std::string("A")}));
    EXPECT_NE((InstalledApp{"com.example.a", std::string("A")}), (InstalledApp{"com.example.b", std::string("A")}));
}

} // namespace
