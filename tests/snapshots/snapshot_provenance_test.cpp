/*
 * Tests for SnapshotProvenance, the record of who wrote a snapshot. They cover the texts each case
 * shows and how fromLabel maps a raw label to a case. They check how payloads compare, and that
 * every case survives a round trip through JSON and plist. They also check which malformed shapes
 * decoding refuses, and the DecodingError kind, dotted coding path and message it gives.
 */
#include "tessellon/snapshots/decoding_error.h"
#include "tessellon/snapshots/snapshot_provenance.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using nlohmann::json;
using tessellon::DecodingError;
using tessellon::PlistValue;
using tessellon::SnapshotProvenance;

namespace {

// One row per case: the provenance and the four texts it must show.
struct TextsCase {
    SnapshotProvenance provenance;
    bool isAgent;
    std::string actor;
    std::string headline;
    std::string detail;
};

// Only agent() and agentRestore() report isAgent; restore() and unlabeled() both name the actor
// "Unknown".
TEST(SnapshotProvenanceTest, TextsOfEveryCase) {
    // The two cli rows show that an empty payload drops the parenthesised part of the headline,
    // while "ladder-3" appears inside it.
    const std::vector<TextsCase> cases = {
        {SnapshotProvenance::app(), false, "Quorvane", "Quorvane applied changes",
         "Recorded by this app's Apply Changes, which is also how a staged snapshot is restored."},
        {SnapshotProvenance::agent(), true, "Agent", "An agent applied a layout over MCP",
         "Recorded by the apply_layout tool. The record does not identify which agent or client."},
        {SnapshotProvenance::agentRestore(), true, "Agent", "An agent restored an earlier snapshot over MCP",
         "Recorded by the restore_snapshot MCP tool before restoring an earlier snapshot."},
        {SnapshotProvenance::restore(), false, "Unknown", "An earlier snapshot was restored",
         "Recorded by the kit's restore path. The calling app or agent is not recorded."},
        {SnapshotProvenance::cliWrite(), false, "CLI", "A layout was written from the command line",
         "Recorded by quorvane-cli."},
        {SnapshotProvenance::cliRestore(), false, "CLI", "An earlier snapshot was restored from the command line",
         "Recorded by quorvane-cli."},
        {SnapshotProvenance::cli("ladder-3"), false, "CLI", "Written from the command line (ladder-3)",
         "Recorded by the quorvane command-line test ladder."},
        {SnapshotProvenance::cli(""), false, "CLI", "Written from the command line",
         "Recorded by the quorvane command-line test ladder."},
        {SnapshotProvenance::unlabeled(), false, "Unknown", "A write with no recorded author",
         "The author is not recorded."},
        {SnapshotProvenance::unrecognized("gui-apply"), false, "Unknown", "A write labeled \u201Cgui-apply\u201D",
         "The author is not determined. A filename label is not recorded provenance."},
    };
    for (const TextsCase& c : cases) {
        // The headline names the failing row, since every row's headline is distinct.
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(c.provenance.isAgent(), c.isAgent);
        EXPECT_EQ(c.provenance.actor(), c.actor);
        EXPECT_EQ(c.provenance.headline(), c.headline);
        EXPECT_EQ(c.provenance.detail(), c.detail);
    }
}

// Only a missing or empty label becomes unlabeled(). Any other text is kept verbatim as
// unrecognized, with no trimming or case folding, even when it matches a label the writers use.
TEST(SnapshotProvenanceTest, FromLabelNeverMapsKnownLabels) {
    struct Case {
        std::optional<std::string> label;
        SnapshotProvenance expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, SnapshotProvenance::unlabeled()},
        {std::string(), SnapshotProvenance::unlabeled()},
        {std::string("   "), SnapshotProvenance::unrecognized("   ")},
        {std::string("gui-apply"), SnapshotProvenance::unrecognized("gui-apply")},
        {std::string("mcp-apply"), SnapshotProvenance::unrecognized("mcp-apply")},
        {std::string("mcp-apply-saved"), SnapshotProvenance::unrecognized("mcp-apply-saved")},
        {std::string("pre-restore"), SnapshotProvenance::unrecognized("pre-restore")},
        {std::string(" Mixed Case "), SnapshotProvenance::unrecognized(" Mixed Case ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.value_or("<none>"));
        EXPECT_EQ(SnapshotProvenance::fromLabel(c.label), c.expected);
    }
}

// agentRestore() and restore() are two cases, so equality and every text must tell them apart.
TEST(SnapshotProvenanceTest, RestoreCasesShareALabelButNotTheirTexts) {
    const auto agentRestore = SnapshotProvenance::agentRestore();
    const auto restore = SnapshotProvenance::restore();
    EXPECT_NE(agentRestore, restore);
    EXPECT_NE(agentRestore.headline(), restore.headline());
    EXPECT_EQ(agentRestore.actor(), "Agent");
    EXPECT_EQ(restore.actor(), "Unknown");
    EXPECT_TRUE(agentRestore.isAgent());
    EXPECT_FALSE(restore.isAgent());
}

// Payloads are compared after canonical normalization, so composed U+00E9 equals "e" plus
// combining U+0301.
TEST(SnapshotProvenanceTest, PayloadsCompareAsCanonicalText) {
    // "é" composed and decomposed.
    EXPECT_EQ(SnapshotProvenance::cli("caf\u00E9"), SnapshotProvenance::cli("cafe\u0301"));
    // Normalization does not drop the accent: "cafe" stays distinct from "café".
    EXPECT_NE(SnapshotProvenance::cli("cafe"), SnapshotProvenance::cli("caf\u00E9"));
    // Equality checks the case as well as the payload.
    EXPECT_NE(SnapshotProvenance::cli("x"), SnapshotProvenance::unrecognized("x"));
}

// Each case is encoded as one key named after it, mapped to an empty object or to {"_0": payload}.
// Each row is checked three ways: encoding, decoding the same text, and a plist round trip.
TEST(SnapshotProvenanceTest, CodedFormOfEveryCase) {
    struct Case {
        SnapshotProvenance provenance;
        std::string json;
    };
    const std::vector<Case> cases = {
        {SnapshotProvenance::app(), R"({"app":{}})"},
        {SnapshotProvenance::agent(), R"({"agent":{}})"},
        {SnapshotProvenance::agentRestore(), R"({"agentRestore":{}})"},
        {SnapshotProvenance::restore(), R"({"restore":{}})"},
        {SnapshotProvenance::cli("x"), R"({"cli":{"_0":"x"}})"},
        {SnapshotProvenance::cli(""), R"({"cli":{"_0":""}})"},
        {SnapshotProvenance::unlabeled(), R"({"unlabeled":{}})"},
        {SnapshotProvenance::unrecognized("ラベル ✓"), R"({"unrecognized":{"_0":"ラベル ✓"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.provenance.toJson(), json::parse(c.json));
        EXPECT_EQ(SnapshotProvenance::fromJson(json::parse(c.json)), c.provenance);
        EXPECT_EQ(SnapshotProvenance::fromPlist(c.provenance.toPlist()), c.provenance);
    }
}

// Extra members inside the case object are ignored, and so are top-level keys that name no case.
// "gui-apply" is one of these, so {"gui-apply":{},"agent":{}} decodes as agent.
TEST(SnapshotProvenanceTest, DecodingAcceptsIgnoredMembers) {
    struct Case {
        std::string json;
        SnapshotProvenance expected;
    };
    const std::vector<Case> cases = {
        {R"({"app":{"extra":1},"note":"x"})", SnapshotProvenance::app()},
        {R"({"gui-apply":{},"agent":{}})", SnapshotProvenance::agent()},
        {R"({"cli":{"_0":"n","_1":"ignored"}})", SnapshotProvenance::cli("n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(SnapshotProvenance::fromJson(json::parse(c.json)), c.expected);
    }
}

// Each row must throw a DecodingError. The expected path starts from the "provenance" root passed
// to fromJson and gains ".case" and then "._0" as decoding goes deeper.
TEST(SnapshotProvenanceTest, DecodingRefusals) {
    struct Case {
        std::string json;
        DecodingError::Kind kind;
        std::string codingPath;
        // Set only where the exact message is pinned; other rows check kind and path alone.
        std::optional<std::string> text;
    };
    // Used both for no known key, including {} and {"gui-apply":{}}, and for more than one known
    // key.
    const std::string keyCount = "Invalid number of keys found, expected one.";
    const std::vector<Case> cases = {
        {R"({"app":{},"agent":{}})", DecodingError::Kind::typeMismatch, "provenance", keyCount},
        {R"({})", DecodingError::Kind::typeMismatch, "provenance", keyCount},
        {R"({"gui-apply":{}})", DecodingError::Kind::typeMismatch, "provenance", keyCount},
        {R"("app")", DecodingError::Kind::typeMismatch, "provenance", std::nullopt},
        {R"({"cli":{}})", DecodingError::Kind::keyNotFound, "provenance.cli", std::nullopt},
        {R"({"cli":{"_0":5}})", DecodingError::Kind::typeMismatch, "provenance.cli._0", std::nullopt},
        {R"({"app":"x"})", DecodingError::Kind::typeMismatch, "provenance.app", std::nullopt},
        {R"({"unrecognized":[]})", DecodingError::Kind::typeMismatch, "provenance.unrecognized", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            // Reaching the next line means decoding succeeded, which is the failure here.
            SnapshotProvenance::fromJson(json::parse(c.json), "provenance");
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.codingPath(), c.codingPath);
            if (c.text) {
                EXPECT_EQ(std::string(error.what()), *c.text);
            }
        }
    }
}

// The plist decoder refuses the shapes JSON refuses: two known keys, none, a cli without "_0", a
// non-dictionary case value, and a top level that is not a dictionary.
TEST(SnapshotProvenanceTest, PlistDecodingRefusesTheSameShapes) {
    using tessellon::PlistDict;
    const std::vector<PlistValue> refused = {
        PlistValue::dict({{"app", PlistValue::dict()}, {"agent", PlistValue::dict()}}),
        PlistValue::dict(),
        PlistValue::dict({{"cli", PlistValue::dict()}}),
        PlistValue::dict({{"app", PlistValue::string("x")}}),
        PlistValue::string("app"),
    };
    for (const PlistValue& value : refused) EXPECT_THROW(SnapshotProvenance::fromPlist(value), DecodingError);
    // Two known keys must give the same message as the JSON decoder, not just some error.
    try {
        SnapshotProvenance::fromPlist(
            PlistValue::dict({{"unlabeled", PlistValue::dict()}, {"restore", PlistValue::dict()}}));
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid number of keys found, expected one.");
    }
}

} // namespace
