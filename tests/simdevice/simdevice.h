#pragma once

// A simulated device for the test suite: a usbmux daemon on a Unix socket with one or
// more devices behind it, each speaking lockdown (port 62078, TLS after StartSession),
// SpringBoard services and the installation proxy over real tunnels. It is an
// independent peer of the device-link client and shares no code with it.

#include "tessellon/model/plist_value.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simdevice {

using tessellon::Bytes;
using tessellon::PlistDict;
using tessellon::PlistValue;

enum class Link { usb, network };
enum class ReplyFormat { xml, binary };

// The conversations a request can belong to.
enum class Channel { usbmux, lockdown, springboard, installationProxy };

struct InstalledApp {
    std::string bundleIdentifier;
    std::optional<std::string> displayName; // "CFBundleDisplayName"; left out when absent
    std::optional<std::string> bundleName;  // "CFBundleName"; left out when absent
};

// A scripted change applied to the state a "setIconState" leaves behind, so that the
// read-back differs from what the device is predicted to do.
struct WritePerturbation {
    // Swap two entries of one list of the icon state (list 0 is the dock).
    struct Swap {
        std::size_t list = 1;
        std::size_t first = 0;
        std::size_t second = 1;
    };
    std::optional<Swap> swap;
    // Remove this app (by "displayIdentifier") wherever it stands, even if installed.
    std::optional<std::string> dropApp;
};

struct DeviceScenario {
    std::string udid;
    // A device with both links is listed twice, with two DeviceIDs.
    std::vector<Link> links{Link::usb};
    std::string name = "Simulated iPhone";
    std::string productType = "iPhone14,2";
    std::string productVersion = "17.4";
    std::vector<InstalledApp> installedApps;
    // The icon state as "getIconState" returns it: [dock, page, page, ...].
    PlistValue iconState = PlistValue::array();
    // The "getHomeScreenIconMetrics" reply; defaultMetrics() when left empty.
    PlistDict metrics;
    // "getIconPNGData" by "bundleId"; other identifiers get defaultIconPNG (empty: no "pngData").
    std::map<std::string, Bytes> iconPNGs;
    Bytes defaultIconPNG;
    Bytes wallpaperPNG;
    std::int64_t orientation = 1;

    bool sessionTLS = true;                     // "EnableSessionSSL" in the StartSession reply
    bool serviceTLS = false;                    // "EnableServiceSSL" in StartService replies
    ReplyFormat replyFormat = ReplyFormat::xml; // service-channel replies
    bool sha1Certificates = false;              // pairing record certificates signed with SHA-1

    // Device-owned keys: every "getIconState" sets a fresh "iconModDate" (and
    // "bundleVersion" suffix) on every app when true; otherwise they stay as stored.
    bool changeIconModDateOnRead = false;
    // Applied after the device's own normalisation of a written state.
    WritePerturbation perturbation;
};

// The standard seven metric keys for a 4x6 phone grid with a dock of 4.
PlistDict defaultMetrics();

// A fault applied to matching requests. `request` is the "MessageType", "Request",
// "command" or "Command" to match; empty matches every request of the channel (and,
// for connection-level actions, every connection). `udid` empty matches every device.
struct Fault {
    enum class Action {
        refuse,           // usbmux: {"MessageType":"Result","Number": resultCode}; others: {"Error": errorText}
        errorReply,       // reply {"Error": errorText}
        replaceReply,     // send `reply` instead of the real reply (any plist value)
        closeBeforeReply, // close the connection without replying
        closeMidHeader,   // send 2 bytes of the reply header, then close
        closeMidFrame,    // send the header and half of the body, then close
        splitReply,       // send the reply in several small writes
        coalesceReply,    // hold the reply back and send it in one write with the next reply
        delayReply,       // wait `delay` before replying
        withholdReply,    // never answer this request; the connection stays open, later requests are answered
        failTLSHandshake, // lockdown: the matched request's reply asks for TLS, then garbage and close;
                          // services (request not matched): garbage instead of the handshake
        headerLength,     // usbmux: reply with this header length (15: short; 16: empty body)
        changeIconStateAfterReply, // the reply is made as usual; then the device's icon state becomes `reply`
        replaceReplyText,          // lockdown: send `replyText` as the reply's body, byte for byte
    };
    Channel channel = Channel::usbmux;
    std::string request;
    std::string udid;
    Action action = Action::refuse;
    int times = 1; // matching requests it applies to; -1: every one
    int after = 0; // matching requests answered as usual before it applies
    std::int64_t resultCode = 3;
    std::string errorText = "InvalidService";
    std::optional<PlistValue> reply;
    std::string replyText;
    std::chrono::milliseconds delay{0};
    std::uint32_t headerLength = 15;
    // usbmux "Connect" only: match this device port alone (62078 is lockdown).
    std::optional<std::uint16_t> port;
};

struct RecordedRequest {
    Channel channel = Channel::usbmux;
    std::string udid; // the tunnel's device; on the daemon socket the device a "ReadPairRecord"
                      // or "Connect" names, else empty
    std::string name; // "MessageType", "Request", "command" or "Command"
    PlistValue body;  // the whole request dictionary (or whatever plist value arrived)
    tessellon::PlistFormat format = tessellon::PlistFormat::xml;
    bool overTLS = false;
    // usbmux header fields (zero elsewhere).
    std::uint32_t version = 0;
    std::uint32_t messageType = 0;
    std::uint32_t tag = 0;
};

// The host's pairing record the simulator keeps for a device.
struct PairRecordMaterial {
    std::string hostID;
    std::string systemBUID;
    Bytes hostCertificate;   // PEM
    Bytes hostPrivateKey;    // PEM
    Bytes rootCertificate;   // PEM
    Bytes rootPrivateKey;    // PEM
    Bytes deviceCertificate; // PEM, the device's own TLS certificate

    // The dictionary served as "PairRecordData" (serialised).
    PlistValue asPlist() const;
};

// A certificate and key of no pairing record, for refusal tests (cached per process).
PairRecordMaterial foreignIdentity();

// A fresh folder under /tmp holding a socket path well below 104 bytes.
std::string makeSocketPath();

// A scenario file: its devices and the faults armed from the start.
struct Scenario {
    std::vector<DeviceScenario> devices;
    std::vector<Fault> faults;
};

// Reads a scenario file (JSON, format in tests/simdevice/README.md). Relative file
// names inside are taken from the file's folder. Throws std::runtime_error with the
// offending key on a malformed file.
Scenario loadScenarioFile(const std::string& jsonPath);
// The devices of a scenario file.
std::vector<DeviceScenario> loadScenario(const std::string& jsonPath);

// A small valid PNG of one colour (width x height, RGBA).
Bytes makePNG(std::uint32_t width, std::uint32_t height, std::uint32_t rgba);

class Simulator {
public:
    explicit Simulator(std::vector<DeviceScenario> devices = {});
    ~Simulator(); // stops and joins every thread
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Listens on the path (replacing a stale socket file) and serves until stop().
    void start(const std::string& socketPath);
    // Starts on makeSocketPath().
    void start();
    void stop();
    const std::string& socketPath() const;

    void addDevice(DeviceScenario device);
    // DeviceIDs of the device's listed links, in link order.
    std::vector<std::int64_t> deviceIDs(const std::string& udid) const;

    // Vanish and come back: an unlisted device is left out of "ListDevices" and refuses Connect.
    // Like every change of the list (addDevice, setListNothing), this is told to "Listen"
    // connections as "Detached" or "Attached" at once: detaching and attaching a device.
    void setListed(const std::string& udid, bool listed);
    // The same for one link of the device (every entry of that kind); its other links stay.
    void setListed(const std::string& udid, Link link, bool listed);
    // The same for one entry of the list, by its DeviceID: one of two entries of a kind (a
    // second device giving the same identifier over the same link).
    void setListed(std::int64_t deviceID, bool listed);
    // "ListDevices" answers an empty list while true.
    void setListNothing(bool nothing);

    PlistValue iconState(const std::string& udid) const;
    void setIconState(const std::string& udid, PlistValue state);
    void setInstalledApps(const std::string& udid, std::vector<InstalledApp> apps);
    // Number of "setIconState" requests the device accepted.
    int iconStateWrites(const std::string& udid) const;

    PairRecordMaterial pairRecordFor(const std::string& udid) const;
    // The person paired the device with this computer again: a new HostID, which the device
    // now takes in place of the old one and "ReadPairRecord" serves. Returns the new record.
    PairRecordMaterial pairAgain(const std::string& udid);
    // Serve this record through "ReadPairRecord" instead of the device's own, while the
    // device still accepts only its own pairing (nothing: back to the own record).
    void servePairRecord(const std::string& udid, std::optional<PairRecordMaterial> record);

    void addFault(Fault fault);
    void clearFaults();

    std::vector<RecordedRequest> recordedRequests() const;
    std::vector<RecordedRequest> recordedRequests(Channel channel) const;
    void clearRecordedRequests();
    // Open connections the simulator is serving right now (daemon sockets and tunnels).
    int openConnections() const;
    // Closes, from the device's side, the open tunnels of a channel (daemon sockets are
    // Channel::usbmux) of one device or, with an empty udid, of every device: a link that
    // drops on its own. Unlisting a device with setListed does not do this by itself.
    void closeConnections(Channel channel, const std::string& udid = "");

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace simdevice
