/*
 * Pins the exact text of each TransportError kind, their equality, TransportKind's two string
 * mappings, the timeout conversion helpers and PairRecord's key check. Expected texts are written
 * out in full, so any change in wording, rounding or ordering fails here.
 */
#include "tessellon/transport/pair_record.h"
#include "tessellon/transport/transport_error.h"
#include "tessellon/transport/wire_limits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace tessellon;

// Mux codes 1, 2, 3 and 6 print names. Others, including 0, 4, 5 and -1, print as "code N".
// Time-outs print truncated whole seconds, so 20.5 gives 20 and 0.25 gives 0.
TEST(TransportError, Descriptions) {
    struct Case {
        TransportError error;
        std::string text;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {TransportError::posix("read", ECONNRESET),
         std::string("read failed: ") + std::strerror(ECONNRESET) + " (errno " + std::to_string(ECONNRESET) + ")"},
        {TransportError::protocolError("usbmux: payload is not a dictionary"),
         "protocol error: usbmux: payload is not a dictionary"},
        {TransportError::muxError("ReadPairRecord", 3), "usbmuxd ReadPairRecord failed: ConnectionRefused"},
        {TransportError::muxError("ReadPairRecord", 5), "usbmuxd ReadPairRecord failed: code 5"},
        {TransportError::muxError("Connect(port 62078)", 1), "usbmuxd Connect(port 62078) failed: BadCommand"},
        {TransportError::muxError("x", 2), "usbmuxd x failed: BadDevice"},
        {TransportError::muxError("x", 6), "usbmuxd x failed: BadVersion"},
        {TransportError::muxError("x", 0), "usbmuxd x failed: code 0"},
        {TransportError::muxError("x", 4), "usbmuxd x failed: code 4"},
        {TransportError::muxError("Connect(port 1)", -1), "usbmuxd Connect(port 1) failed: code -1"},
        {TransportError::lockdownError("StartService", "InvalidService"), "lockdown StartService failed: InvalidService"},
        {TransportError::timeout("getIconPNGData", 20.5), "getIconPNGData: no reply within 20 s"},
        {TransportError::timeout("QueryType", 0.0), "QueryType: no reply within 0 s"},
        {TransportError::missingReplyField("getIconPNGData(com.example.Notes)", "pngData", "an empty dict"),
         "getIconPNGData(com.example.Notes): reply has no `pngData`; reply was an empty dict"},
        {TransportError::connectionClosed(), "connection closed by peer"},
        {TransportError::unanswered("setIconState", 60.0), "The device did not answer within 60 s"},
        {TransportError::unanswered("getIconState", 0.25), "The device did not answer within 0 s"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // what() must return the same text as description().
        EXPECT_EQ(c.error.description(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
}

TEST(TransportError, EqualityIsFieldWise) {
    EXPECT_EQ(TransportError::timeout("a", 1.5), TransportError::timeout("a", 1.5));
    EXPECT_NE(TransportError::timeout("a", 1.5), TransportError::timeout("a", 2.5));
    EXPECT_NE(TransportError::muxError("a", 1), TransportError::muxError("a", 2));
    // The kind takes part in equality, so errors of different kinds differ whatever their texts.
    EXPECT_NE(TransportError::protocolError("a"), TransportError::lockdownError("a", ""));
    EXPECT_EQ(TransportError::connectionClosed(), TransportError::connectionClosed());
}

// Matching ignores case but not surrounding spaces. Any other text, including an empty one and
// Wi-Fi, maps to unknown.
TEST(TransportKind, FromConnectionType) {
    struct Case {
        const char* type;
        TransportKind kind;
    };
    for (const Case c :
         {Case{"USB", TransportKind::usb}, Case{"usb", TransportKind::usb}, Case{"Network", TransportKind::network},
          Case{"NETWORK", TransportKind::network}, Case{"network", TransportKind::network},
          Case{"", TransportKind::unknown}, Case{"?", TransportKind::unknown}, Case{"Wi-Fi", TransportKind::unknown},
          Case{"usb ", TransportKind::unknown}}) {
        EXPECT_EQ(TransportKind::fromConnectionType(c.type), c.kind) << c.type;
    }
}

// Raw values are a separate, case-sensitive spelling: USB, Wi-Fi and unknown. Lowercase names are
// rejected, and a kind hashes as its raw value does.
TEST(TransportKind, RawValues) {
    EXPECT_EQ(TransportKind::fromRawValue("USB"), TransportKind(TransportKind::usb));
    EXPECT_EQ(TransportKind::fromRawValue("Wi-Fi"), TransportKind(TransportKind::network));
    EXPECT_EQ(TransportKind::fromRawValue("unknown"), TransportKind(TransportKind::unknown));
    EXPECT_EQ(TransportKind::fromRawValue("usb"), std::nullopt);
    EXPECT_EQ(TransportKind::fromRawValue("network"), std::nullopt);
    EXPECT_EQ(TransportKind(TransportKind::usb).rawValue(), "USB");
    EXPECT_EQ(TransportKind(TransportKind::network).rawValue(), "Wi-Fi");
    EXPECT_EQ(TransportKind(TransportKind::unknown).rawValue(), "unknown");
    EXPECT_TRUE(TransportKind(TransportKind::network).isWireless());
    EXPECT_FALSE(TransportKind(TransportKind::usb).isWireless());
    EXPECT_FALSE(TransportKind(TransportKind::unknown).isWireless());
    EXPECT_EQ(std::hash<TransportKind>()(TransportKind::usb), std::hash<std::string>()("USB"));
}

// Milliseconds are truncated toward zero, so -0.0019 s gives -1. Nanosecond conversion clamps at
// the int64 limits, since max / 10 times a million overflows. timeoutSeconds keeps whole
// milliseconds (0.0504 gives 0.05). wholeSecondsText truncates and prints int64 max for huge
// inputs.
TEST(TimeoutConversion, TruncatesToWholeMillisecondsAndSaturates) {
    EXPECT_EQ(timeoutMilliseconds(0.0004), 0);
    EXPECT_EQ(timeoutMilliseconds(20.5), 20500);
    EXPECT_EQ(timeoutMilliseconds(-0.0019), -1);
    EXPECT_EQ(millisecondsToNanoseconds(20500), 20500000000);
    EXPECT_EQ(millisecondsToNanoseconds(std::numeric_limits<std::int64_t>::max() / 10),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(millisecondsToNanoseconds(std::numeric_limits<std::int64_t>::min() / 10),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(timeoutSeconds(5.0), 5.0);
    EXPECT_EQ(timeoutSeconds(0.0504), 0.05);
    EXPECT_EQ(wholeSecondsText(2.9), "2");
    EXPECT_EQ(wholeSecondsText(-2.9), "-2");
    EXPECT_EQ(wholeSecondsText(1e300), "9223372036854775807");
}

// fromDict needs HostID and SystemBUID as strings and the three certificate and key entries as
// data. Extra keys are ignored. On failure the message lists every present key, sorted, including
// keys of the wrong type.
TEST(PairRecord, RequiresFiveTypedKeys) {
    const Bytes pem{'P', 'E', 'M'};
    PlistDict full{{"HostID", PlistValue::string("host")},     {"SystemBUID", PlistValue::string("buid")},
                   {"HostCertificate", PlistValue::data(pem)}, {"HostPrivateKey", PlistValue::data(pem)},
                   {"RootCertificate", PlistValue::data(pem)}, {"WiFiMACAddress", PlistValue::string("ignored")}};
    const PairRecord record = PairRecord::fromDict(full);
    EXPECT_EQ(record, (PairRecord{"host", "buid", pem, pem, pem}));

    struct Case {
        const char* name;
        PlistDict dict;
        std::string message;
    };
    PlistDict textCertificate = full;
    textCertificate["HostCertificate"] = PlistValue::string("PEM");
    const std::vector<Case> cases = {
        {"two keys",
         {{"SystemBUID", PlistValue::string("b")}, {"HostID", PlistValue::string("h")}},
         "pair record missing required keys; has [\"HostID\", \"SystemBUID\"]"},
        {"empty", {}, "pair record missing required keys; has []"},
        {"certificate as text", textCertificate,
         "pair record missing required keys; has [\"HostCertificate\", \"HostID\", \"HostPrivateKey\", "
         "\"RootCertificate\", \"SystemBUID\", \"WiFiMACAddress\"]"},
    };
    // Accepting any of these dicts is a failure. The error must be a protocolError with the exact
    // message.
    for (const Case& c : cases) {
        try {
            PairRecord::fromDict(c.dict);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const TransportError& error) {
            EXPECT_EQ(error, TransportError::protocolError(c.message)) << c.name;
        }
    }
}
