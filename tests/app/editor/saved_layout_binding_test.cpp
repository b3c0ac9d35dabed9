#include "app/editor/saved_layout_binding.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

using tessellon::SavedLayoutError;
using tessellon::Uuid;

TEST(SavedLayoutApplyError, TextsAndKinds) {
    using tessellon::FailureKind;
    const Uuid id = Uuid::random();
    struct Case {
        SavedLayoutApplyError error;
        std::string text;
        FailureKind kind;
    };
    // clang-format off
    const Case cases[] = {
        {SavedLayoutApplyError::recordChanged("Work", SavedLayoutError::notFound(id)),
         "Saved layout \"\u2068Work\u2069\" was deleted from the library after this plan was made. Nothing was written. Open "
         "Saved Layouts again and plan it afresh.", FailureKind::savedLayoutNotFound},
        {SavedLayoutApplyError::recordChanged("Work", SavedLayoutError::staleRevision(id)),
         "Saved layout \"\u2068Work\u2069\" was changed (renamed or replaced) by another window or an agent after this plan was "
         "made. Nothing was written. Open Saved Layouts again and plan it afresh.", FailureKind::staleRevision},
        {SavedLayoutApplyError::recordChanged("Work", SavedLayoutError::invalidRecord("The stored layout bytes changed.")),
         "Saved layout \"\u2068Work\u2069\" could not be read again (Saved layout is unavailable: The stored layout bytes "
         "changed.) after this plan was made. Nothing was written. Open Saved Layouts again and plan it afresh.",
         FailureKind::savedLayoutUnavailable},
        {SavedLayoutApplyError::planMismatch("Home"),
         "The plan being applied is not the one made for saved layout \"\u2068Home\u2069\". Nothing was written. Plan it again.", FailureKind::invalidArgument},
        {SavedLayoutApplyError::editorBusy("Loading snapshot…"),
         "Wait for the current operation to finish (Loading snapshot…) before saving a layout.", FailureKind::deviceBusy},
        {SavedLayoutApplyError::foreignStage("iPad setup"),
         "\"\u2068iPad setup\u2069\" was captured on another device and cannot be edited here. Use Apply Anyway to plan it "
         "against this device.", FailureKind::invalidArgument},
    };
    // clang-format on
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
        EXPECT_EQ(c.error.failureKind(), c.kind) << c.text;
    }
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
