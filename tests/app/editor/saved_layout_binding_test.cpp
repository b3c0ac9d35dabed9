#include "app/editor/saved_layout_binding.h"

#include "app/core/failure_sentence.h"
#include "tessellon/diagnostics/failure_facts.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using tessellon::Uuid;

// The editor's own refusals: neither is a failure of the device or the library, so a busy
// editor is not taken for another write holding the device.
TEST(SavedLayoutBinding, TheEditorsOwnRefusalsSayWhatToDo) {
    const EditorBusyError busy("Loading snapshot…");
    EXPECT_STREQ(busy.what(), "Wait for the current operation to finish (Loading snapshot…) before saving a layout.");
    EXPECT_NE(tessellon::factsOf(std::make_exception_ptr(busy)).kind, tessellon::FailureKind::deviceBusy);
    EXPECT_EQ(
        failureSentence(std::make_exception_ptr(busy), "Test Phone"),
        QString::fromUtf8("Wait for the current operation to finish (Loading snapshot…) before saving a layout."));
    EXPECT_EQ(
        foreignStageText("iPad setup"),
        "\"\u2068iPad setup\u2069\" was captured on another device and cannot be edited here. Use Apply Anyway to "
        "plan it against this device.");
}

TEST(SavedLayoutBinding, EqualityIsFieldByField) {
    const SavedLayoutBinding base{Uuid::random(), Uuid::random(), "abc", "Work", "f00"};
    EXPECT_EQ(base, base);
    auto other = base;
    other.revision = Uuid::random();
    EXPECT_NE(base, other);
    other = base;
    other.baselineFingerprint = "f01";
    EXPECT_NE(base, other);
    other = base;
    other.name = "Home";
    EXPECT_NE(base, other);
}

}  // namespace
}  // namespace quorvane
