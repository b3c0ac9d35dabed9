#pragma once

#include "tessellon/model/layout.h"
#include "tessellon/model/plist_value.h"
#include "tessellon/transport/transport_error.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessellon {

// A write's request, made ready ahead of its send.
struct IconStateRequest {
    PlistValue state; // what is sent when it was not framed
    std::optional<FramedRequest> framed;
};

// What the verified writer needs of the home-screen service. Held by reference.
class SpringBoardSession {
public:
    virtual ~SpringBoardSession() = default;

    virtual TransportKind transport() const = 0;
    virtual PlistValue getIconState() = 0;
    // The icon state's reply frame undecoded, for a caller that compares bytes; nothing when
    // this session has no such form (getIconState answers then).
    virtual std::optional<Bytes> getIconStateData() { return std::nullopt; }
    virtual void setIconState(PlistValue state) = 0;
    // Builds what sendIconState sends (the layout's icon state) without touching the
    // connection, so that another thread can do it while the connection is busy. A session
    // that forwards to another forwards both or neither.
    virtual IconStateRequest prepareIconState(const HomeScreenLayout& state) const;
    virtual void sendIconState(IconStateRequest request) { setIconState(std::move(request.state)); }
    virtual PlistValue getHomeScreenIconMetrics() = 0;
    virtual Bytes getIconPNGData(const std::string& displayIdentifier) = 0;
    virtual Bytes getHomeScreenWallpaperPNGData() = 0;
    virtual std::int64_t getInterfaceOrientation() = 0;
};

// The device's "com.apple.springboardservices": one request, one reply frame, no state.
// Closes its channel only when a bounded request (icon state, metrics) times out;
// otherwise the device connection does.
class SpringBoardClient : public SpringBoardSession {
public:
    static constexpr const char* serviceName = "com.apple.springboardservices";
    SpringBoardClient(std::shared_ptr<DeviceTransport> channel, TransportKind kind,
                      double requestTimeout = defaultDeviceRequestTimeout)
        : channel_(std::move(channel)), transport_(kind), requestTimeout_(requestTimeout) {}

    TransportKind transport() const override { return transport_; }
    const std::shared_ptr<DeviceTransport>& channel() const { return channel_; }

    double requestTimeout() const { return requestTimeout_; }

    // These three are bounded by the request time-out.
    PlistValue getIconState() override;
    std::optional<Bytes> getIconStateData() override;
    // getIconState's reading of a reply frame.
    static PlistValue iconStateFromData(const Bytes& data);
    // The layout of an icon state the device sent; one the codec refuses broke the protocol
    // (TransportError::protocolError).
    static HomeScreenLayout layoutFromIconState(PlistValue iconState);
    // Awaits exactly one reply frame; throws TransportError::protocolError naming the device's
    // text when it is a refusal ({"Error": text}), drops it otherwise.
    void setIconState(PlistValue state) override;
    // The request framed as setIconState frames it, written straight from the layout.
    IconStateRequest prepareIconState(const HomeScreenLayout& state) const override;
    void sendIconState(IconStateRequest request) override;
    PlistValue getHomeScreenIconMetrics() override;
    Bytes getIconPNGData(const std::string& displayIdentifier) override {
        return getIconPNGData(displayIdentifier, std::nullopt);
    }
    Bytes getIconPNGData(const std::string& displayIdentifier, std::optional<double> timeout);
    Bytes getHomeScreenWallpaperPNGData() override { return getHomeScreenWallpaperPNGData(std::nullopt); }
    Bytes getHomeScreenWallpaperPNGData(std::optional<double> timeout);
    std::int64_t getInterfaceOrientation() override;

    // A short English description of a reply, for error texts.
    static std::string shape(const PlistValue& value);

private:
    std::shared_ptr<DeviceTransport> channel_;
    TransportKind transport_;
    double requestTimeout_;
};

} // namespace tessellon
