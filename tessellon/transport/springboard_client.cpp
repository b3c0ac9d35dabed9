/*
 * Issues SpringBoard service commands over a PlistChannel. Each method builds a dict with a
 * "command" key, sends it, and checks the reply's type or fields, throwing TransportError with a
 * description of what arrived. Icon state is read in stages (raw bytes, then a checked array, then
 * a decoded layout), so a caller can stop at any stage. Writes go either as a PlistValue or as a
 * prebuilt binary frame from prepareIconState, and only an "Error" string in the write's reply is
 * acted on. Device-supplied text in messages is limited with boundedDeviceText.
 */
#include "tessellon/transport/springboard_client.h"

#include "tessellon/codec/layout_codec.h"
#include "tessellon/model/device_identifier.h"
#include "tessellon/model/plist_binary.h"
#include "tessellon/text/text.h"

#include <algorithm>
#include <vector>

namespace tessellon {

namespace {

PlistDict command(const char* name) { return PlistDict{{"command", PlistValue::string(name)}}; }

// Renders one dict entry for shape(). Strings are quoted and bounded, data shows only its byte
// count, and containers and other types show their type name, so nothing nested is expanded.
std::string item(const std::string& key, const PlistValue& value) {
    std::string rendered;
    switch (value.type()) {
    case PlistValue::Type::string:
        rendered = "\"" + boundedDeviceText(*value.asString(), maximumDeviceNameLength) + "\"";
        break;
    case PlistValue::Type::integer: rendered = std::to_string(*value.asInteger()); break;
    case PlistValue::Type::boolean: rendered = *value.asBoolean() ? "true" : "false"; break;
    case PlistValue::Type::data: rendered = "<" + std::to_string(value.asData()->size()) + " bytes>"; break;
    default: rendered = "<" + value.typeName() + ">"; break;
    }
    return boundedDeviceText(key, maximumDeviceNameLength) + ": " + rendered;
}

// The write's reply is otherwise dropped: only a refusal in it is said.
void refuseOnError(const Bytes& reply) {
    std::optional<PlistValue> value;
    try {
        // A reply that does not parse is ignored rather than thrown, since only a stated refusal
        // should fail the write.
        value = PlistValue::fromPlistData(reply);
    } catch (const std::exception&) {
        return; // a reply that is no property list says nothing of the write
    }
    // Only a string "Error" counts as a refusal. Any other reply is accepted.
    if (const PlistValue* error = value->find("Error"); error != nullptr && error->isString())
        throw TransportError::protocolError("the device refused setIconState: " +
                                            boundedDeviceText(*error->asString(), maximumDeviceNameLength));
}

} // namespace

PlistValue SpringBoardClient::getIconState() { return iconStateFromData(*getIconStateData()); }

std::optional<Bytes> SpringBoardClient::getIconStateData() {
    PlistDict request = command("getIconState");
    request["formatVersion"] = PlistValue::string("2");
    return boundedRequestRaw(*channel_, request, requestTimeout_);
}

PlistValue SpringBoardClient::iconStateFromData(const Bytes& data) {
    PlistValue reply = readingAnswer("getIconState", [&] { return PlistValue::fromPlistData(data); });
    // The layout codec expects the top level to be an array of icon lists, so any other type is
    // rejected here with its type name.
    if (!reply.isArray()) {
        throw TransportError::protocolError("getIconState: expected array of icon lists, got " + reply.typeName());
    }
    return reply;
}

HomeScreenLayout SpringBoardClient::layoutFromIconState(PlistValue iconState) {
    // Decoding errors pass through readingAnswer under the getIconState name.
    return readingAnswer("getIconState", [&] { return LayoutCodec::decode(std::move(iconState)); });
}

IconStateRequest SpringBoardSession::prepareIconState(const HomeScreenLayout& state) const {
    // No prebuilt frame, so sendIconState falls back to setIconState with this encoded value.
    return {LayoutCodec::encode(state), std::nullopt};
}

void SpringBoardClient::setIconState(PlistValue state) {
    PlistDict request = command("setIconState");
    request["iconState"] = std::move(state);
    refuseOnError(boundedRequestRaw(*channel_, frameRequest(std::move(request), PlistFormat::binary), requestTimeout_));
}

IconStateRequest SpringBoardClient::prepareIconState(const HomeScreenLayout& state) const {
    static const std::string commandKey = "command", name = "setIconState", stateKey = "iconState";
    // The frame is built with room for the 4-byte length at the front; the length is written
    // afterwards, once the body size is known.
    constexpr std::size_t lengthBytes = 4;
    FramedRequest framed;
    framed.format = PlistFormat::binary;
    framed.command = name;
    framed.frame = plist::writeBinaryRequest(commandKey, name, stateKey, state, lengthBytes);
    const std::size_t length = framed.frame.size() - lengthBytes;
    // The length header is 32 bits, so larger bodies cannot be framed.
    if (length > 0xFFFFFFFFull) throw TransportError::protocolError("request frame too large");
    // Writes the length big-endian. Example: a 0x0001A2B3-byte body gives header bytes 00 01 A2
    // B3.
    for (std::size_t i = 0; i < lengthBytes; ++i)
        framed.frame[i] = static_cast<std::uint8_t>(length >> (8 * (lengthBytes - 1 - i)));
    // The state value is left empty because the frame already carries it.
    return {PlistValue(), std::move(framed)};
}

void SpringBoardClient::sendIconState(IconStateRequest request) {
    // Requests without a frame are sent the ordinary way.
    if (!request.framed) return setIconState(std::move(request.state));
    refuseOnError(boundedRequestRaw(*channel_, std::move(*request.framed), requestTimeout_));
}

PlistValue SpringBoardClient::getHomeScreenIconMetrics() {
    PlistValue reply = boundedRequest(*channel_, command("getHomeScreenIconMetrics"), requestTimeout_);
    if (!reply.isDict()) {
        throw TransportError::protocolError("getHomeScreenIconMetrics: expected dict, got " + reply.typeName());
    }
    return reply;
}

Bytes SpringBoardClient::getIconPNGData(const std::string& displayIdentifier, std::optional<double> timeout) {
    PlistDict request = command("getIconPNGData");
    request["bundleId"] = PlistValue::string(displayIdentifier);
    // Uses the caller's timeout rather than requestTimeout_.
    PlistValue reply = channel_->request(request, PlistFormat::binary, timeout);
    if (const PlistValue* png = reply.find("pngData"); png != nullptr && png->isData()) return *png->asData();
    // The error names the request, the missing field and the reply's shape.
    throw TransportError::missingReplyField("getIconPNGData(" + displayIdentifier + ")", "pngData", shape(reply));
}

Bytes SpringBoardClient::getHomeScreenWallpaperPNGData(std::optional<double> timeout) {
    PlistValue reply = channel_->request(command("getHomeScreenWallpaperPNGData"), PlistFormat::binary, timeout);
    if (const PlistValue* png = reply.find("pngData"); png != nullptr && png->isData()) return *png->asData();
    throw TransportError::protocolError("getHomeScreenWallpaperPNGData: no pngData in reply");
}

std::int64_t SpringBoardClient::getInterfaceOrientation() {
    // No timeout is passed, so this waits until a reply arrives or the channel closes.
    PlistValue reply = channel_->request(command("getInterfaceOrientation"), PlistFormat::binary);
    if (const PlistValue* orientation = reply.find("interfaceOrientation");
        orientation != nullptr && orientation->isInteger()) {
        return *orientation->asInteger();
    }
    throw TransportError::protocolError("getInterfaceOrientation: no interfaceOrientation in reply");
}

std::string SpringBoardClient::shape(const PlistValue& value) {
    if (const PlistArray* array = value.asArray()) return "an array of " + std::to_string(array->size());
    if (const PlistDict* dict = value.asDict()) {
        if (dict->empty()) return "an empty dict";
        std::vector<const PlistDict::value_type*> entries;
        for (const auto& entry : *dict) entries.push_back(&entry);
        // Keys are sorted with text::less so the message is the same whatever order the dict holds
        // them in.
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return text::less(a->first, b->first); });
        std::string out = "a dict {";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) out += ", ";
            out += item(entries[i]->first, entries[i]->second);
        }
        // Said in an error text, and the device chooses how many entries there are.
        return boundedDeviceText(out + "}", maximumDeviceNameLength);
    }
    return "a " + value.typeName();
}

} // namespace tessellon
