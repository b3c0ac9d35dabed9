#include "simdevice/internal.h"

#include <openssl/err.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace simdevice {

using tessellon::Date;
using tessellon::PlistArray;
using tessellon::PlistFormat;

namespace {

constexpr std::uint16_t lockdownPort = 62078;
constexpr std::uint32_t maxFrameBytes = 64u * 1024 * 1024;
const char* const springboardService = "com.apple.springboardservices";
const char* const installationProxyService = "com.apple.mobile.installation_proxy";

// ---- icon-state shapes, as the device classifies entries ----

// A dictionary's value under a key. Unlike PlistValue::find it builds no string, which
// matters when every entry of a large state is looked at several times.
const PlistValue* valueAt(const PlistValue& v, std::string_view key) {
    const PlistDict* dict = v.asDict();
    if (!dict) return nullptr;
    auto it = dict->find(key);
    return it == dict->end() ? nullptr : &it->second;
}

// What an entry is, as the device tells entries apart, from one walk over its keys: a
// large state has thousands of entries and each is looked at several times per write.
struct EntryShape {
    bool folder = false;
    const std::string* appID = nullptr; // set for an app (neither folder nor widget)
};

EntryShape shapeOf(const PlistValue& v) {
    using namespace std::string_view_literals;
    EntryShape shape;
    const PlistDict* dict = v.asDict();
    if (!dict) return shape;
    bool widget = false;
    const PlistValue* identifier = nullptr;
    for (const auto& [key, value] : *dict) {
        if (key == "displayIdentifier"sv) identifier = &value;
        else if (key == "listType"sv) shape.folder = value.asString() && *value.asString() == "folder";
        else if (key == "elements"sv || (key == "elementType"sv && value.asString() && *value.asString() == "widget"))
            widget = true;
    }
    if (!shape.folder && !widget && identifier) shape.appID = identifier->asString();
    return shape;
}

bool isFolder(const PlistValue& v) { return shapeOf(v).folder; }

const std::string* appID(const PlistValue& v) { return shapeOf(v).appID; }

// Every list of entries inside a folder, when the folder has the expected shape.
std::vector<PlistArray*> folderLists(PlistValue& folder) {
    std::vector<PlistArray*> lists;
    PlistDict* dict = folder.asDict();
    auto it = dict->find("iconLists");
    if (it == dict->end() || !it->second.asArray()) return lists;
    for (PlistValue& list : *it->second.asArray())
        if (PlistArray* apps = list.asArray()) lists.push_back(apps);
    return lists;
}

// Calls visit(app, id) for every app; `id` lives in the app's dictionary, so it is read
// before the visit changes that dictionary.
template <typename F>
void forEachApp(PlistValue& state, F&& visit) {
    PlistArray* lists = state.asArray();
    if (!lists) return;
    for (PlistValue& list : *lists) {
        PlistArray* entries = list.asArray();
        if (!entries) continue;
        for (PlistValue& entry : *entries) {
            const EntryShape shape = shapeOf(entry);
            if (shape.appID) visit(entry, *shape.appID);
            else if (shape.folder)
                for (PlistArray* apps : folderLists(entry))
                    for (PlistValue& app : *apps)
                        if (const std::string* id = appID(app)) visit(app, *id);
        }
    }
}

// A set of views stays valid only while the state is left as it is.
template <typename Set>
Set appIDs(const PlistValue& state) {
    Set ids;
    forEachApp(const_cast<PlistValue&>(state), [&](PlistValue&, const std::string& id) { ids.emplace(id); });
    return ids;
}

void removeApps(PlistArray& entries, const std::function<bool(const std::string&)>& drop) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const PlistValue& e) {
                                     const std::string* id = appID(e);
                                     return id && drop(*id);
                                 }),
                  entries.end());
}

void removeAppsEverywhere(PlistValue& state, const std::function<bool(const std::string&)>& drop) {
    for (PlistValue& list : *state.asArray()) {
        PlistArray* entries = list.asArray();
        if (!entries) continue;
        removeApps(*entries, drop);
        for (PlistValue& entry : *entries)
            if (isFolder(entry))
                for (PlistArray* apps : folderLists(entry)) removeApps(*apps, drop);
    }
}

// What the device keeps of a written state: apps neither installed nor already on the
// home screen go; apps of the previous state that the new one leaves out come back
// (dock apps to the dock, loose page apps to the end of the same page or the last
// page, folder apps into a folder of the same name on a page, else loose).
PlistValue normalise(PlistValue sent, const PlistValue& previous,
                     const std::unordered_set<std::string_view>& installed) {
    const auto known = appIDs<std::unordered_set<std::string_view>>(previous);
    // Owned strings: apps put back below move the entries of `sent` around. Filled by the
    // same walk that drops apps, with every app that stays.
    std::unordered_set<std::string> present;
    removeAppsEverywhere(sent, [&](const std::string& id) {
        if (!installed.count(id) && !known.count(id)) return true;
        present.insert(id);
        return false;
    });
    PlistArray& lists = *sent.asArray();
    static const PlistArray nothing;
    // A state that was never a list of lists (set by a test) has nothing to put back.
    const PlistArray& before = previous.asArray() ? *previous.asArray() : nothing;
    auto placeOnPage = [&](const PlistValue& app, std::size_t pageIndex) {
        if (lists.size() < 2) {
            lists.push_back(PlistValue::array({app}));
            return;
        }
        const std::size_t target = std::min(pageIndex, lists.size() - 2) + 1;
        if (PlistArray* page = lists[target].asArray()) page->push_back(app);
    };
    if (!before.empty() && before[0].asArray()) {
        if (lists.empty()) lists.push_back(PlistValue::array());
        for (const PlistValue& entry : *before[0].asArray()) {
            const std::string* id = appID(entry);
            if (id && present.insert(*id).second)
                if (PlistArray* dock = lists[0].asArray()) dock->push_back(entry);
        }
    }
    for (std::size_t p = 1; p < before.size(); ++p) {
        const PlistArray* page = before[p].asArray();
        if (!page) continue;
        for (const PlistValue& entry : *page) {
            const std::string* id = appID(entry);
            if (id && present.insert(*id).second) placeOnPage(entry, p - 1);
        }
    }
    for (std::size_t p = 1; p < before.size(); ++p) {
        const PlistArray* page = before[p].asArray();
        if (!page) continue;
        for (const PlistValue& entry : *page) {
            if (!isFolder(entry)) continue;
            const PlistValue* name = valueAt(entry, "displayName");
            for (PlistArray* apps : folderLists(const_cast<PlistValue&>(entry))) {
                for (const PlistValue& app : *apps) {
                    const std::string* id = appID(app);
                    if (!id || !present.insert(*id).second) continue;
                    bool placed = false;
                    for (std::size_t q = 1; q < lists.size() && !placed; ++q) {
                        PlistArray* target = lists[q].asArray();
                        if (!target) continue;
                        for (PlistValue& candidate : *target) {
                            const PlistValue* candidateName = valueAt(candidate, "displayName");
                            if (!isFolder(candidate) || !name || !candidateName || *candidateName != *name) continue;
                            PlistDict& dict = *candidate.asDict();
                            PlistValue& iconLists = dict["iconLists"];
                            if (!iconLists.isArray()) continue;
                            if (iconLists.asArray()->empty()) iconLists.asArray()->push_back(PlistValue::array());
                            if (PlistArray* last = iconLists.asArray()->back().asArray()) {
                                last->push_back(app);
                                placed = true;
                            }
                            break;
                        }
                    }
                    if (!placed) placeOnPage(app, p - 1);
                }
            }
        }
    }
    return sent;
}

void putBE32(Bytes& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
void putLE32(Bytes& out, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t le32(const std::uint8_t* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}

PlistFormat formatOf(const Bytes& body) {
    static const char magic[] = "bplist00";
    return body.size() >= 8 && std::memcmp(body.data(), magic, 8) == 0 ? PlistFormat::binary : PlistFormat::xml;
}

std::string textOf(const PlistValue& v, const char* key) {
    const PlistValue* found = v.find(key);
    return found && found->asString() ? *found->asString() : std::string();
}

PlistValue dictOf(std::initializer_list<std::pair<const std::string, PlistValue>> items) {
    return PlistValue::dict(PlistDict(items));
}

} // namespace

PlistDict defaultMetrics() {
    return {
        {"homeScreenIconColumns", PlistValue::integer(4)},         {"homeScreenIconRows", PlistValue::integer(6)},
        {"homeScreenIconDockMaxCount", PlistValue::integer(4)},    {"homeScreenIconMaxPages", PlistValue::integer(15)},
        {"homeScreenIconFolderColumns", PlistValue::integer(3)},   {"homeScreenIconFolderRows", PlistValue::integer(3)},
        {"homeScreenIconFolderMaxPages", PlistValue::integer(15)},
    };
}

std::string makeSocketPath() {
    char folder[] = "/tmp/qsim-XXXXXX";
    if (!mkdtemp(folder)) throw std::runtime_error(std::string("simdevice: mkdtemp: ") + std::strerror(errno));
    return std::string(folder) + "/usbmuxd";
}

// ---- the server ----

struct DeviceState {
    DeviceScenario scenario;
    std::vector<std::int64_t> ids; // one per link
    bool listed = true;
    // Links left out while the device is listed, by kind and by DeviceID.
    std::set<Link> unlistedLinks;
    std::set<std::int64_t> unlistedIDs;
    bool lists(std::size_t link) const {
        return !unlistedLinks.count(scenario.links[link]) && !unlistedIDs.count(ids[link]);
    }
    PairRecordMaterial pair;
    std::optional<PairRecordMaterial> servedPair;
    const detail::Identity* identity = nullptr;
    struct Owned {
        std::optional<PlistValue> bundleVersion;
        std::optional<PlistValue> iconModDate;
    };
    std::unordered_map<std::string, Owned> owned; // device-owned app keys by displayIdentifier
    std::map<std::uint16_t, Channel> startedPorts;
    std::uint16_t nextPort = 49200;
    int writes = 0;
    int reads = 0;
    // The icon state (the scenario's moves here). Never changed in place, so a reply can be
    // encoded from it outside the lock and a write can let go of the old one after replying.
    std::shared_ptr<const PlistValue> iconState;
    // Counts changes of the icon state: a reply encoded outside the lock is kept only if
    // the state it shows is still the device's.
    std::uint64_t iconStateVersion = 0;
    // The "getIconState" reply frame per reply format (binary, XML), kept until the icon
    // state changes: at scale, encoding the whole state for every read is most of the
    // simulator's own work. Shared, so a reader can still send it after a writer moved on.
    std::shared_ptr<const Bytes> iconStateFrames[2];
    // The installed apps' identifiers (views into scenario.installedApps), made by the
    // first write after the installed apps change.
    std::optional<std::unordered_set<std::string_view>> installedIDs;
    // "Lookup" reply frames by reply format and attributes asked for (none: all), kept
    // until the installed apps change.
    std::map<std::pair<PlistFormat, std::optional<std::set<std::string, std::less<>>>>, std::shared_ptr<const Bytes>>
        lookupFrames;
};

// Every change of a device's icon state goes through here, so no kept reply outlives it.
void replaceIconState(DeviceState& d, PlistValue state) {
    d.iconState = std::make_shared<const PlistValue>(std::move(state));
    ++d.iconStateVersion;
    for (auto& frame : d.iconStateFrames) frame.reset();
}

std::shared_ptr<const Bytes>& keptIconStateFrame(DeviceState& d, PlistFormat format) {
    return d.iconStateFrames[format == PlistFormat::binary ? 0 : 1];
}

// A state set from outside is the device's own: its apps' versions and dates are the
// ones a later write gets back.
void learnOwnedKeys(DeviceState& d, const PlistValue& state) {
    forEachApp(const_cast<PlistValue&>(state), [&](PlistValue& app, const std::string& id) {
        DeviceState::Owned& owned = d.owned[id];
        if (const PlistValue* v = valueAt(app, "bundleVersion")) owned.bundleVersion = *v;
        if (const PlistValue* v = valueAt(app, "iconModDate")) owned.iconModDate = *v;
    });
}

struct Simulator::Impl {
    mutable std::mutex mu;
    std::condition_variable cv;
    std::vector<std::unique_ptr<DeviceState>> devices;
    std::int64_t nextDeviceID = 1;
    bool listNothing = false;
    // Counts changes of what "ListDevices" shows; "Listen" connections follow it.
    std::uint64_t listVersion = 0;
    std::vector<Fault> faults;
    mutable std::vector<RecordedRequest> recorded;
    // Bodies of logged requests by their place in `recorded`, decoded when the log is
    // read: a large write then costs no copy of the state it sent.
    mutable std::map<std::size_t, Bytes> undecoded;
    std::string systemBUID = detail::randomUUID();
    std::map<const detail::Identity*, SSL_CTX*> contexts;

    std::string path;
    bool ownsFolder = false; // made by start() without a path
    int listenFd = -1;
    int wake[2] = {-1, -1};
    bool running = false;
    bool stopping = false;
    std::thread acceptor;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Worker> workers;
    std::set<int> openFds;
    struct Peer {
        Channel channel = Channel::usbmux;
        std::string udid;
    };
    std::map<int, Peer> peers; // what each open connection has become

    ~Impl() {
        for (auto& [identity, ctx] : contexts) SSL_CTX_free(ctx);
    }

    DeviceState* device(const std::string& udid) {
        for (auto& d : devices)
            if (d->scenario.udid == udid) return d.get();
        return nullptr;
    }
    DeviceState& requireDevice(const std::string& udid) {
        DeviceState* d = device(udid);
        if (!d) throw std::invalid_argument("simdevice: no device " + udid);
        return *d;
    }

    void add(DeviceScenario scenario) {
        auto state = std::make_unique<DeviceState>();
        if (scenario.metrics.empty()) scenario.metrics = defaultMetrics();
        if (!scenario.iconState.isArray()) throw std::invalid_argument("simdevice: icon state is not an array");
        for (std::size_t i = 0; i < scenario.links.size(); ++i) state->ids.push_back(nextDeviceID++);
        state->identity = &detail::pairingIdentity(scenario.sha1Certificates);
        state->pair = state->identity->pem;
        state->pair.hostID = detail::randomUUID();
        state->pair.systemBUID = systemBUID;
        if (device(scenario.udid)) throw std::invalid_argument("simdevice: two devices with UDID " + scenario.udid);
        learnOwnedKeys(*state, scenario.iconState);
        replaceIconState(*state, std::move(scenario.iconState));
        state->scenario = std::move(scenario);
        devices.push_back(std::move(state));
    }

    SSL_CTX* context(const detail::Identity* identity) {
        std::lock_guard lock(mu);
        SSL_CTX*& ctx = contexts[identity];
        if (!ctx) ctx = detail::serverContext(*identity);
        return ctx;
    }

    std::optional<Fault> takeFault(Channel channel, const std::string& request, const std::string& udid, bool handshake,
                                   std::optional<std::uint16_t> port = std::nullopt) {
        std::lock_guard lock(mu);
        for (Fault& f : faults) {
            if (f.times == 0 || f.channel != channel) continue;
            // Service channels meet their handshake fault when the tunnel opens; lockdown
            // meets it as the reply to the request that switches to TLS.
            const bool handshakeFault = f.action == Fault::Action::failTLSHandshake;
            if (channel != Channel::lockdown && handshakeFault != handshake) continue;
            if (!handshake && !f.request.empty() && f.request != request) continue;
            if (!f.udid.empty() && f.udid != udid) continue;
            if (f.port && (!port || *f.port != *port)) continue;
            if (f.after > 0) {
                --f.after;
                continue;
            }
            if (f.times > 0) --f.times;
            return f;
        }
        return std::nullopt;
    }

    void record(RecordedRequest r) {
        std::lock_guard lock(mu);
        recorded.push_back(std::move(r));
    }

    // Waits up to `delay`; false when the simulator is stopping.
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(mu);
        return !cv.wait_for(lock, delay, [&] { return stopping; });
    }

    void closeFd(int fd) {
        std::lock_guard lock(mu);
        openFds.erase(fd);
        peers.erase(fd);
        ::close(fd);
    }

    // Under the lock: "Listen" connections tell their host what changed.
    void listChanged() {
        ++listVersion;
        cv.notify_all();
    }

    void serve(int fd);
    void acceptLoop();
    void decodeLog() const; // under the lock
};

namespace {

// One connection's byte stream, plain or inside TLS.
class Wire {
public:
    Wire(int fd, Simulator::Impl& sim) : fd_(fd), sim_(sim) {}
    ~Wire() { dropTLS(); }

    bool overTLS() const { return ssl_ != nullptr; }
    // Set after a read ended because the peer closed its TLS session cleanly.
    bool tlsClosedByPeer() const { return tlsClosed_; }

    bool readExact(std::uint8_t* out, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (ssl_) {
                const int n = SSL_read(ssl_, out + done, static_cast<int>(size - done));
                if (n <= 0) {
                    tlsClosed_ = SSL_get_error(ssl_, n) == SSL_ERROR_ZERO_RETURN;
                    ERR_clear_error();
                    return false;
                }
                done += static_cast<std::size_t>(n);
            } else {
                const ssize_t n = ::recv(fd_, out + done, size - done, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
        }
        return true;
    }

    bool writeAll(const std::uint8_t* data, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (ssl_) {
                const int n = SSL_write(ssl_, data + done, static_cast<int>(size - done));
                if (n <= 0) {
                    ERR_clear_error();
                    return false;
                }
                done += static_cast<std::size_t>(n);
            } else {
                const ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return false;
                done += static_cast<std::size_t>(n);
            }
        }
        return true;
    }
    bool writeAll(const Bytes& bytes) { return writeAll(bytes.data(), bytes.size()); }

    bool startTLS(SSL_CTX* ctx) {
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        if (SSL_accept(ssl_) != 1) {
            ERR_clear_error();
            SSL_free(ssl_);
            ssl_ = nullptr;
            return false;
        }
        return true;
    }

    // After the peer's close_notify: answer it and go back to the plain stream.
    void dropTLS() {
        if (!ssl_) return;
        if (tlsClosed_) SSL_shutdown(ssl_);
        ERR_clear_error();
        SSL_free(ssl_);
        ssl_ = nullptr;
        tlsClosed_ = false;
    }

    // Sends a reply frame as the fault says; false when the connection must end.
    bool sendFrame(const Bytes& frame, std::size_t headerSize, const std::optional<Fault>& fault) {
        using A = Fault::Action;
        const A action = fault ? fault->action : A::refuse;
        if (fault) {
            switch (action) {
            case A::closeBeforeReply: return false;
            case A::closeMidHeader: writeAll(frame.data(), std::min<std::size_t>(2, frame.size())); return false;
            case A::closeMidFrame:
                writeAll(frame.data(), std::min(frame.size(), headerSize + (frame.size() - headerSize) / 2));
                return false;
            case A::withholdReply: return true;
            case A::coalesceReply: held_.insert(held_.end(), frame.begin(), frame.end()); return true;
            case A::delayReply:
                if (!sim_.pause(fault->delay)) return false;
                break;
            case A::splitReply: {
                Bytes all = std::move(held_);
                held_.clear();
                all.insert(all.end(), frame.begin(), frame.end());
                // A partial length prefix, the rest of the header, then the body in two halves.
                const std::size_t cuts[] = {2, headerSize, headerSize + (all.size() - headerSize) / 2, all.size()};
                std::size_t from = 0;
                for (std::size_t cut : cuts) {
                    cut = std::min(cut, all.size());
                    if (cut <= from) continue;
                    if (!writeAll(all.data() + from, cut - from)) return false;
                    from = cut;
                    if (from < all.size() && !sim_.pause(std::chrono::milliseconds(5))) return false;
                }
                return true;
            }
            default: break;
            }
        }
        Bytes all = std::move(held_);
        held_.clear();
        all.insert(all.end(), frame.begin(), frame.end());
        return writeAll(all);
    }

    // Garbage where a TLS handshake belongs.
    void failHandshake() {
        static const char junk[] = "HTTP/1.0 400 not a TLS peer\r\n\r\n";
        writeAll(reinterpret_cast<const std::uint8_t*>(junk), sizeof junk - 1);
    }

private:
    int fd_;
    Simulator::Impl& sim_;
    SSL* ssl_ = nullptr;
    bool tlsClosed_ = false;
    Bytes held_;
};

// Reads one BE-length frame; nothing when the stream ended or the length is absurd.
std::optional<Bytes> readFrame(Wire& wire) {
    std::uint8_t header[4];
    if (!wire.readExact(header, 4)) return std::nullopt;
    const std::uint32_t length = be32(header);
    if (length > maxFrameBytes) return std::nullopt;
    Bytes body(length);
    if (length && !wire.readExact(body.data(), length)) return std::nullopt;
    return body;
}

// The value in `format`; a text XML cannot carry (a name with a control code) goes out in the
// binary form, which carries any, and which the host reads on every channel.
Bytes sentForm(const PlistValue& value, PlistFormat format) {
    try {
        return value.plistData(format);
    } catch (const tessellon::PlistSerializationError& error) {
        if (format != PlistFormat::xml || !error.isUnwritable()) throw;
        return value.plistData(PlistFormat::binary);
    }
}

Bytes beFrame(const PlistValue& value, PlistFormat format) {
    Bytes body = sentForm(value, format);
    Bytes frame;
    putBE32(frame, static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

PlistValue parseOrRaw(const Bytes& body, bool& parsed) {
    try {
        parsed = true;
        return PlistValue::fromPlistData(body);
    } catch (const std::exception&) {
        parsed = false;
        return PlistValue::data(body);
    }
}

} // namespace

// ---- per-connection conversations ----

namespace {

struct Session {
    Simulator::Impl& sim;
    Wire wire;
    int fd;
    std::string udid;
};

PlistValue errorReply(const std::string& request, const std::string& text, const char* requestKey = "Request") {
    PlistDict d{{"Error", PlistValue::string(text)}};
    if (!request.empty()) d[requestKey] = PlistValue::string(request);
    return PlistValue::dict(std::move(d));
}

// Substitutes the reply a fault asks for; the real reply otherwise.
PlistValue faultedReply(const std::optional<Fault>& fault, PlistValue real, const std::string& request,
                        bool usbmux = false) {
    if (!fault) return real;
    switch (fault->action) {
    case Fault::Action::refuse:
        if (usbmux)
            return dictOf(
                {{"MessageType", PlistValue::string("Result")}, {"Number", PlistValue::integer(fault->resultCode)}});
        return errorReply(request, fault->errorText);
    case Fault::Action::errorReply: return errorReply(request, fault->errorText);
    case Fault::Action::replaceReply: return fault->reply ? *fault->reply : PlistValue::dict();
    default: return real;
    }
}

bool replaces(const std::optional<Fault>& fault) {
    return fault && (fault->action == Fault::Action::refuse || fault->action == Fault::Action::errorReply ||
                     fault->action == Fault::Action::replaceReply);
}

void applyScriptedChange(Simulator::Impl& sim, const std::optional<Fault>& fault, const std::string& udid) {
    if (!fault || fault->action != Fault::Action::changeIconStateAfterReply || !fault->reply) return;
    std::lock_guard lock(sim.mu);
    if (DeviceState* d = sim.device(udid)) {
        learnOwnedKeys(*d, *fault->reply);
        replaceIconState(*d, *fault->reply);
    }
}

void serveService(Session& s, Channel channel);
void serveLockdown(Session& s);

// What a daemon request is about: the device that "ReadPairRecord" or "Connect" names and
// the port "Connect" asks for (sent in network byte order).
struct MuxTarget {
    std::string udid;
    std::optional<std::uint16_t> port;
};

MuxTarget muxTarget(Simulator::Impl& sim, const std::string& type, const PlistValue& request) {
    MuxTarget target;
    if (type == "ReadPairRecord") target.udid = textOf(request, "PairRecordID");
    if (type != "Connect") return target;
    std::int64_t deviceID = -1;
    const PlistValue* id = request.find("DeviceID");
    const PlistValue* portNumber = request.find("PortNumber");
    if (id && id->asInteger()) deviceID = *id->asInteger();
    if (portNumber && portNumber->asInteger()) {
        const auto raw = static_cast<std::uint16_t>(*portNumber->asInteger());
        target.port = static_cast<std::uint16_t>((raw >> 8) | (raw << 8));
    }
    std::lock_guard lock(sim.mu);
    for (auto& d : sim.devices)
        if (std::find(d->ids.begin(), d->ids.end(), deviceID) != d->ids.end()) target.udid = d->scenario.udid;
    return target;
}

PlistValue muxResult(std::int64_t number) {
    return dictOf({{"MessageType", PlistValue::string("Result")}, {"Number", PlistValue::integer(number)}});
}

// The properties of one link of a listed device, as the daemon reports them.
PlistDict linkProperties(const DeviceState& d, std::size_t link) {
    const bool usb = d.scenario.links[link] == Link::usb;
    PlistDict props{
        {"ConnectionType", PlistValue::string(usb ? "USB" : "Network")},
        {"DeviceID", PlistValue::integer(d.ids[link])},
        {"SerialNumber", PlistValue::string(d.scenario.udid)},
    };
    if (usb) {
        props["LocationID"] = PlistValue::integer(0x01100000 + d.ids[link]);
        props["ProductID"] = PlistValue::integer(0x12A8);
        props["ConnectionSpeed"] = PlistValue::integer(480000000);
    } else {
        // A Darwin sockaddr_in for 10.0.0.<id>.
        Bytes address(16, 0);
        address[0] = 16;
        address[1] = 2;
        address[4] = 10;
        address[7] = static_cast<std::uint8_t>(d.ids[link]);
        props["NetworkAddress"] = PlistValue::data(address);
        props["EscapedFullServiceName"] = PlistValue::string(d.scenario.udid + "._apple-mobdev2._tcp.local.");
    }
    return props;
}

PlistValue deviceListReply(Simulator::Impl& sim) {
    PlistArray list;
    std::lock_guard lock(sim.mu);
    if (!sim.listNothing)
        for (auto& d : sim.devices) {
            if (!d->listed) continue;
            for (std::size_t i = 0; i < d->ids.size(); ++i) {
                if (!d->lists(i)) continue;
                list.push_back(dictOf({{"DeviceID", PlistValue::integer(d->ids[i])},
                                       {"MessageType", PlistValue::string("Attached")},
                                       {"Properties", PlistValue::dict(linkProperties(*d, i))}}));
            }
        }
    return dictOf({{"DeviceList", PlistValue::array(std::move(list))}});
}

// The links "ListDevices" shows now, by DeviceID (under the lock).
std::map<std::int64_t, PlistDict> listedLinks(Simulator::Impl& sim) {
    std::map<std::int64_t, PlistDict> links;
    if (sim.listNothing) return links;
    for (auto& d : sim.devices) {
        if (!d->listed) continue;
        for (std::size_t i = 0; i < d->ids.size(); ++i)
            if (d->lists(i)) links[d->ids[i]] = linkProperties(*d, i);
    }
    return links;
}

PlistValue pairRecordReply(Simulator::Impl& sim, const std::string& udid) {
    std::lock_guard lock(sim.mu);
    DeviceState* d = sim.device(udid);
    if (!d) return muxResult(2);
    return dictOf(
        {{"PairRecordData", PlistValue::data(d->servedPair.value_or(d->pair).asPlist().plistData(PlistFormat::xml))}});
}

// What a daemon connection turns into once its reply is sent.
enum class MuxNext { stay, lockdown, springboard, installationProxy };

PlistValue connectReply(Simulator::Impl& sim, const MuxTarget& target, MuxNext& next) {
    std::lock_guard lock(sim.mu);
    DeviceState* d = target.udid.empty() ? nullptr : sim.device(target.udid);
    if (!d || !d->listed) return muxResult(2);
    if (target.port == lockdownPort) {
        next = MuxNext::lockdown;
        return muxResult(0);
    }
    if (target.port && d->startedPorts.count(*target.port)) {
        // A started service's port takes one connection.
        next =
            d->startedPorts[*target.port] == Channel::springboard ? MuxNext::springboard : MuxNext::installationProxy;
        d->startedPorts.erase(*target.port);
        return muxResult(0);
    }
    return muxResult(3);
}

// The reply frame with its 16-byte header; a header-length fault sends a bare header.
Bytes muxFrame(const PlistValue& reply, std::uint32_t tag, const std::optional<Fault>& fault) {
    Bytes frame;
    if (fault && fault->action == Fault::Action::headerLength) {
        putLE32(frame, fault->headerLength);
        putLE32(frame, 1);
        putLE32(frame, 8);
        putLE32(frame, tag);
        return frame;
    }
    Bytes replyBody = sentForm(reply, PlistFormat::xml);
    putLE32(frame, static_cast<std::uint32_t>(16 + replyBody.size()));
    putLE32(frame, 1);
    putLE32(frame, 8);
    putLE32(frame, tag);
    frame.insert(frame.end(), replyBody.begin(), replyBody.end());
    return frame;
}

// True once the host has closed its end (or the socket was shut down here).
bool peerGone(int fd) {
    std::uint8_t byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// A "Listen" connection after its reply: "Attached" for every listed link, then "Detached"
// and "Attached" as the list changes, until the host goes or the simulator stops.
void serveListen(Simulator::Impl& sim, Wire& wire, int fd) {
    std::map<std::int64_t, PlistDict> told;
    for (;;) {
        std::map<std::int64_t, PlistDict> now;
        std::uint64_t version = 0;
        {
            std::lock_guard lock(sim.mu);
            if (sim.stopping) return;
            now = listedLinks(sim);
            version = sim.listVersion;
        }
        for (const auto& [id, properties] : told) {
            if (now.count(id)) continue;
            const PlistValue event =
                dictOf({{"MessageType", PlistValue::string("Detached")}, {"DeviceID", PlistValue::integer(id)}});
            if (!wire.writeAll(muxFrame(event, 0, std::nullopt))) return;
        }
        for (const auto& [id, properties] : now) {
            if (told.count(id)) continue;
            const PlistValue event = dictOf({{"MessageType", PlistValue::string("Attached")},
                                             {"DeviceID", PlistValue::integer(id)},
                                             {"Properties", PlistValue::dict(properties)}});
            if (!wire.writeAll(muxFrame(event, 0, std::nullopt))) return;
        }
        told = std::move(now);
        // The host sends nothing more: its going is seen by looking now and then.
        for (;;) {
            if (peerGone(fd)) return;
            std::unique_lock lock(sim.mu);
            if (sim.cv.wait_for(lock, std::chrono::milliseconds(20),
                                [&] { return sim.stopping || sim.listVersion != version; }))
                break;
        }
    }
}

Channel tunnelChannel(MuxNext next) {
    switch (next) {
    case MuxNext::lockdown: return Channel::lockdown;
    case MuxNext::springboard: return Channel::springboard;
    default: return Channel::installationProxy;
    }
}

} // namespace

void Simulator::Impl::serve(int fd) {
    Session s{*this, Wire(fd, *this), fd, {}};
    std::uint8_t header[16];
    while (s.wire.readExact(header, 16)) {
        const std::uint32_t length = le32(header);
        if (length < 16 || length - 16 > maxFrameBytes) break;
        Bytes body(length - 16);
        if (!body.empty() && !s.wire.readExact(body.data(), body.size())) break;
        bool parsed = false;
        PlistValue request = parseOrRaw(body, parsed);
        const std::string type = textOf(request, "MessageType");
        const std::uint32_t tag = le32(header + 12);
        const MuxTarget target = muxTarget(*this, type, request);
        record({Channel::usbmux, target.udid, type, request, formatOf(body), false, le32(header + 4), le32(header + 8),
                tag});

        const std::optional<Fault> fault = takeFault(Channel::usbmux, type, target.udid, false, target.port);
        PlistValue reply;
        MuxNext next = MuxNext::stay;
        bool listening = false;
        if (replaces(fault)) {
            // Answered by the fault alone: no port is used up, no tunnel opens.
            reply = faultedReply(fault, PlistValue::dict(), type, true);
        } else if (!parsed ||
                   !request.isDict()) { // NOLINT(bugprone-branch-clone): as an unknown type, said apart for the reader
            reply = muxResult(1);
        } else if (type == "ListDevices") {
            reply = deviceListReply(*this);
        } else if (type == "ReadPairRecord") {
            reply = pairRecordReply(*this, target.udid);
        } else if (type == "ReadBUID") {
            reply = dictOf({{"BUID", PlistValue::string(systemBUID)}});
        } else if (type == "Connect") {
            reply = connectReply(*this, target, next);
        } else if (type == "Listen") {
            reply = muxResult(0);
            listening = true;
        } else {
            reply = muxResult(1);
        }

        const Bytes frame = muxFrame(reply, tag, fault);
        if (fault && (fault->action == Fault::Action::withholdReply || fault->action == Fault::Action::coalesceReply))
            next = MuxNext::stay;
        if (next != MuxNext::stay) {
            // Known as a tunnel before the host can see the reply, so closeConnections finds it.
            std::lock_guard lock(mu);
            peers[fd] = {tunnelChannel(next), target.udid};
        }
        if (!s.wire.sendFrame(frame, 16, fault)) break;
        if (listening) {
            serveListen(*this, s.wire, fd);
            break;
        }
        if (next == MuxNext::stay) continue;
        s.udid = target.udid;
        if (next == MuxNext::lockdown) serveLockdown(s);
        else serveService(s, tunnelChannel(next));
        break;
    }
}

namespace {

void serveLockdown(Session& s) {
    Simulator::Impl& sim = s.sim;
    for (;;) {
        std::optional<Bytes> body = readFrame(s.wire);
        if (!body) {
            // A clean TLS close ends the session; the tunnel carries on in plaintext.
            if (s.wire.tlsClosedByPeer()) {
                s.wire.dropTLS();
                continue;
            }
            return;
        }
        bool parsed = false;
        PlistValue request = parseOrRaw(*body, parsed);
        const std::string name = textOf(request, "Request");
        sim.record({Channel::lockdown, s.udid, name, request, formatOf(*body), s.wire.overTLS(), 0, 0, 0});
        const std::optional<Fault> fault = sim.takeFault(Channel::lockdown, name, s.udid, false);

        PlistDict reply{{"Request", PlistValue::string(name)}};
        bool switchToTLS = false;
        bool goodbye = false;
        const detail::Identity* identity = nullptr;
        {
            std::lock_guard lock(sim.mu);
            DeviceState* d = sim.device(s.udid);
            if (!d) return;
            identity = d->identity;
            const DeviceScenario& sc = d->scenario;
            PlistDict values{
                {"DeviceName", PlistValue::string(sc.name)},
                {"ProductType", PlistValue::string(sc.productType)},
                {"ProductVersion", PlistValue::string(sc.productVersion)},
                {"UniqueDeviceID", PlistValue::string(sc.udid)},
                {"DeviceClass", PlistValue::string(sc.productType.rfind("iPad", 0) == 0 ? "iPad" : "iPhone")},
            };
            if (!parsed ||
                !request.isDict()) { // NOLINT(bugprone-branch-clone): as an unknown request, said apart for the reader
                reply["Error"] = PlistValue::string("InvalidRequest");
            } else if (name == "QueryType") {
                reply["Type"] = PlistValue::string("com.apple.mobile.lockdown");
            } else if (name == "GetValue") {
                const std::string key = textOf(request, "Key");
                const bool hasDomain = request.find("Domain") != nullptr;
                if (key.empty() && !hasDomain) reply["Value"] = PlistValue::dict(values);
                else if (!hasDomain && values.count(key)) reply["Value"] = values[key];
                else reply["Error"] = PlistValue::string("MissingValue");
                if (!key.empty()) reply["Key"] = PlistValue::string(key);
            } else if (name == "StartSession") {
                if (textOf(request, "HostID") != d->pair.hostID) {
                    reply["Error"] = PlistValue::string("InvalidHostID");
                } else {
                    reply["SessionID"] = PlistValue::string(detail::randomUUID());
                    reply["EnableSessionSSL"] = PlistValue::boolean(sc.sessionTLS);
                    switchToTLS = sc.sessionTLS;
                }
            } else if (name == "StopSession") {
            } else if (name == "StartService") {
                const std::string service = textOf(request, "Service");
                if (service == springboardService || service == installationProxyService) {
                    const std::uint16_t port = d->nextPort++;
                    if (d->nextPort < 49200) d->nextPort = 49200;
                    d->startedPorts[port] =
                        service == springboardService ? Channel::springboard : Channel::installationProxy;
                    reply["Service"] = PlistValue::string(service);
                    reply["Port"] = PlistValue::integer(port);
                    reply["EnableServiceSSL"] = PlistValue::boolean(sc.serviceTLS);
                } else {
                    reply["Error"] = PlistValue::string("InvalidService");
                }
            } else if (name == "Goodbye") {
                reply["Result"] = PlistValue::string("Success");
                goodbye = true;
            } else {
                reply["Error"] = PlistValue::string("InvalidRequest");
            }
        }

        PlistValue value = PlistValue::dict(std::move(reply));
        if (replaces(fault)) {
            value = faultedReply(fault, value, name);
            switchToTLS = false;
        }
        if (fault && fault->action == Fault::Action::failTLSHandshake) {
            PlistDict forced = value.dictValue().value_or(PlistDict{});
            forced["EnableSessionSSL"] = PlistValue::boolean(true);
            s.wire.sendFrame(beFrame(PlistValue::dict(std::move(forced)), PlistFormat::xml), 4, std::nullopt);
            s.wire.failHandshake();
            return;
        }
        if (fault && fault->action == Fault::Action::replaceReplyText) {
            // What no writer of ours would make (a reference to U+0000, say) reaches the reader as sent.
            Bytes frame;
            putBE32(frame, static_cast<std::uint32_t>(fault->replyText.size()));
            frame.insert(frame.end(), fault->replyText.begin(), fault->replyText.end());
            if (!s.wire.sendFrame(frame, 4, std::nullopt)) return;
            continue;
        }
        // The state changes before the host can see the reply, so no reader races it.
        applyScriptedChange(sim, fault, s.udid);
        if (!s.wire.sendFrame(beFrame(value, PlistFormat::xml), 4, fault)) return;
        if (goodbye) return;
        if (switchToTLS && !s.wire.overTLS() && !s.wire.startTLS(sim.context(identity))) return;
    }
}

// A "getIconState" read, made under the lock: the frame when it is ready, else the state
// to encode outside the lock (an unchanged state is encoded once per format; a stamped
// read differs every time, so it is made afresh).
struct IconStateRead {
    std::shared_ptr<const Bytes> frame;
    std::shared_ptr<const PlistValue> state;
    std::uint64_t version = 0;
};

IconStateRead readIconState(DeviceState& d, PlistFormat format) {
    DeviceScenario& sc = d.scenario;
    ++d.reads;
    if (!sc.changeIconModDateOnRead) {
        if (const auto& kept = keptIconStateFrame(d, format)) return {kept, nullptr, 0};
        return {nullptr, d.iconState, d.iconStateVersion};
    }
    PlistValue state = *d.iconState;
    const int n = d.reads;
    forEachApp(state, [&](PlistValue& app, const std::string& id) {
        DeviceState::Owned& owned = d.owned[id];
        double base = 700000000.0;
        if (owned.iconModDate && owned.iconModDate->asDate())
            base = owned.iconModDate->asDate()->secondsSinceReferenceDate;
        std::string version = "1";
        if (owned.bundleVersion && owned.bundleVersion->asString()) version = *owned.bundleVersion->asString();
        (*app.asDict())["iconModDate"] = PlistValue::date(Date(base + n));
        (*app.asDict())["bundleVersion"] = PlistValue::string(version + "." + std::to_string(n));
    });
    return {std::make_shared<const Bytes>(beFrame(state, format)), nullptr, 0};
}

// Encodes a state outside the lock and keeps the frame while that state is the device's.
std::shared_ptr<const Bytes> encodeIconState(Simulator::Impl& sim, const std::string& udid, const IconStateRead& read,
                                             PlistFormat format) {
    auto frame = std::make_shared<const Bytes>(beFrame(*read.state, format));
    std::lock_guard lock(sim.mu);
    DeviceState* d = sim.device(udid);
    if (d && d->iconStateVersion == read.version && !keptIconStateFrame(*d, format))
        keptIconStateFrame(*d, format) = frame;
    return frame;
}

// After a write's reply has gone out: the host reads the state back only after letting
// the device settle, so its reply is encoded now rather than while the host waits.
void prepareIconStateRead(Simulator::Impl& sim, const std::string& udid) {
    IconStateRead read;
    PlistFormat format = PlistFormat::xml;
    {
        std::lock_guard lock(sim.mu);
        DeviceState* d = sim.device(udid);
        if (!d || d->scenario.changeIconModDateOnRead) return;
        format = d->scenario.replyFormat == ReplyFormat::binary ? PlistFormat::binary : PlistFormat::xml;
        if (keptIconStateFrame(*d, format)) return;
        read = {nullptr, d->iconState, d->iconStateVersion};
    }
    encodeIconState(sim, udid, read, format);
}

// "setIconState": the written state, normalised as the device does, replaces the icon
// state. `sent` is taken apart; the request is logged from its bytes.
PlistValue writeIconState(DeviceState& d, PlistValue* sent) {
    DeviceScenario& sc = d.scenario;
    const PlistArray* lists = sent ? sent->asArray() : nullptr;
    if (!lists || lists->empty() ||
        !std::all_of(lists->begin(), lists->end(), [](const PlistValue& l) { return l.isArray(); }))
        return errorReply("", "InvalidIconState");
    if (!d.installedIDs) {
        d.installedIDs.emplace();
        for (const InstalledApp& app : sc.installedApps) d.installedIDs->insert(app.bundleIdentifier);
    }
    PlistValue kept = normalise(std::move(*sent), *d.iconState, *d.installedIDs);
    forEachApp(kept, [&](PlistValue& app, const std::string& id) {
        auto it = d.owned.find(id);
        if (it == d.owned.end()) return;
        if (it->second.bundleVersion) app.asDict()->insert_or_assign("bundleVersion", *it->second.bundleVersion);
        if (it->second.iconModDate) app.asDict()->insert_or_assign("iconModDate", *it->second.iconModDate);
    });
    if (sc.perturbation.dropApp) {
        const std::string drop = *sc.perturbation.dropApp;
        removeAppsEverywhere(kept, [&](const std::string& id) { return id == drop; });
    }
    if (const auto& swap = sc.perturbation.swap) {
        PlistArray& all = *kept.asArray();
        if (swap->list < all.size())
            if (PlistArray* list = all[swap->list].asArray())
                if (swap->first < list->size() && swap->second < list->size())
                    std::swap((*list)[swap->first], (*list)[swap->second]);
    }
    replaceIconState(d, std::move(kept));
    ++d.writes;
    return PlistValue::dict();
}

// Every SpringBoard command but "getIconState" (readIconState) and "setIconState"
// (writeIconState).
PlistValue springboardReply(DeviceState& d, const std::string& command, const PlistValue& request) {
    DeviceScenario& sc = d.scenario;
    if (command == "getHomeScreenIconMetrics") return PlistValue::dict(sc.metrics);
    if (command == "getIconPNGData") {
        const std::string id = textOf(request, "bundleId");
        auto it = sc.iconPNGs.find(id);
        const Bytes& png = it != sc.iconPNGs.end() ? it->second : sc.defaultIconPNG;
        if (png.empty()) return PlistValue::dict();
        return dictOf({{"pngData", PlistValue::data(png)}});
    }
    if (command == "getHomeScreenWallpaperPNGData") {
        if (sc.wallpaperPNG.empty()) return PlistValue::dict();
        return dictOf({{"pngData", PlistValue::data(sc.wallpaperPNG)}});
    }
    if (command == "getInterfaceOrientation")
        return dictOf({{"interfaceOrientation", PlistValue::integer(sc.orientation)}});
    return errorReply("", "UnknownCommand");
}

// The "Lookup" reply frame, kept per reply format and attributes asked for until the
// installed apps change.
std::shared_ptr<const Bytes> lookupFrame(DeviceState& d, const PlistValue& request, PlistFormat format) {
    std::optional<std::set<std::string, std::less<>>> wanted;
    if (const PlistValue* options = request.find("ClientOptions"))
        if (const PlistValue* attributes = options->find("ReturnAttributes"))
            if (const PlistArray* list = attributes->asArray()) {
                wanted.emplace();
                for (const PlistValue& a : *list)
                    if (a.asString()) wanted->insert(*a.asString());
            }
    std::shared_ptr<const Bytes>& kept = d.lookupFrames[{format, wanted}];
    if (kept) return kept;
    auto want = [&](const char* key) { return !wanted || wanted->count(key); };
    PlistDict result;
    for (const InstalledApp& app : d.scenario.installedApps) {
        PlistDict attributes;
        if (want("CFBundleIdentifier")) attributes["CFBundleIdentifier"] = PlistValue::string(app.bundleIdentifier);
        if (app.displayName && want("CFBundleDisplayName"))
            attributes["CFBundleDisplayName"] = PlistValue::string(*app.displayName);
        if (app.bundleName && want("CFBundleName")) attributes["CFBundleName"] = PlistValue::string(*app.bundleName);
        result[app.bundleIdentifier] = PlistValue::dict(std::move(attributes));
    }
    // Built in place: a list of entries would copy every app's attributes once more.
    PlistDict reply;
    reply["LookupResult"] = PlistValue::dict(std::move(result));
    reply["Status"] = PlistValue::string("Complete");
    kept = std::make_shared<const Bytes>(beFrame(PlistValue::dict(std::move(reply)), format));
    return kept;
}

void serveService(Session& s, Channel channel) {
    Simulator::Impl& sim = s.sim;
    bool tls = false;
    const detail::Identity* identity = nullptr;
    {
        std::lock_guard lock(sim.mu);
        DeviceState* d = sim.device(s.udid);
        if (!d) return;
        tls = d->scenario.serviceTLS;
        identity = d->identity;
    }
    if (tls) {
        if (sim.takeFault(channel, "", s.udid, true)) {
            s.wire.failHandshake();
            return;
        }
        if (!s.wire.startTLS(sim.context(identity))) return;
    }
    const char* commandKey = channel == Channel::springboard ? "command" : "Command";
    for (;;) {
        std::optional<Bytes> body = readFrame(s.wire);
        if (!body) return;
        bool parsed = false;
        PlistValue request = parseOrRaw(*body, parsed);
        const std::string command = textOf(request, commandKey);
        RecordedRequest logged{channel, s.udid, command, {}, formatOf(*body), s.wire.overTLS(), 0, 0, 0};
        if (!parsed) {
            logged.body = std::move(request);
            sim.record(std::move(logged));
            return; // a service drops a peer that sends garbage
        }
        const std::optional<Fault> fault = sim.takeFault(channel, command, s.udid, false);
        const bool write = channel == Channel::springboard && command == "setIconState";
        PlistValue reply;
        std::shared_ptr<const Bytes> frame;
        IconStateRead read;
        // Let go of only once the reply is out: freeing a large state takes a while.
        std::shared_ptr<const PlistValue> replaced;
        PlistFormat format = PlistFormat::xml;
        {
            std::lock_guard lock(sim.mu);
            DeviceState* d = sim.device(s.udid);
            if (d) {
                format = d->scenario.replyFormat == ReplyFormat::binary ? PlistFormat::binary : PlistFormat::xml;
                if (replaces(fault)) {
                    // answered by the fault below
                } else if (write) {
                    replaced = d->iconState;
                    PlistDict* fields = request.asDict();
                    auto sent = fields ? fields->find("iconState") : PlistDict::iterator();
                    reply = writeIconState(*d, fields && sent != fields->end() ? &sent->second : nullptr);
                } else if (channel == Channel::springboard) {
                    if (command == "getIconState") read = readIconState(*d, format);
                    else reply = springboardReply(*d, command, request);
                } else if (command == "Lookup") {
                    frame = lookupFrame(*d, request, format);
                } else {
                    reply = errorReply("", "UnknownCommand");
                }
            }
            // Logged once the request has served, still before the host can see the
            // reply: moved, not copied, and a write (whose state went into the device)
            // as the bytes that arrived, decoded when the log is read.
            if (write) sim.undecoded.emplace(sim.recorded.size(), std::move(*body));
            else logged.body = std::move(request);
            sim.recorded.push_back(std::move(logged));
            if (!d) return;
        }
        if (read.frame) frame = std::move(read.frame);
        else if (read.state) frame = encodeIconState(sim, s.udid, read, format);
        if (replaces(fault)) reply = faultedReply(fault, PlistValue::dict(), command);
        applyScriptedChange(sim, fault, s.udid);
        if (!frame) frame = std::make_shared<const Bytes>(beFrame(reply, format));
        if (!s.wire.sendFrame(*frame, 4, fault)) return;
        if (!write) continue;
        replaced.reset();
        prepareIconStateRead(sim, s.udid);
    }
}

} // namespace

void Simulator::Impl::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mu);
        if (stopping) {
            ::close(fd);
            return;
        }
        for (auto it = workers.begin(); it != workers.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = workers.erase(it);
            } else {
                ++it;
            }
        }
        openFds.insert(fd);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers.push_back({std::thread([this, fd, done] {
                               serve(fd);
                               closeFd(fd);
                               done->store(true);
                           }),
                           done});
    }
}

// ---- public interface ----

Simulator::Simulator(std::vector<DeviceScenario> devices) : impl_(std::make_unique<Impl>()) {
    for (DeviceScenario& d : devices) impl_->add(std::move(d));
}

Simulator::~Simulator() { stop(); }

void Simulator::start() {
    const std::string path = makeSocketPath();
    try {
        start(path);
    } catch (...) {
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
        throw;
    }
    impl_->ownsFolder = true;
}

void Simulator::start(const std::string& socketPath) {
    Impl& m = *impl_;
    if (m.running) throw std::logic_error("simdevice: already running");
    if (socketPath.size() >= sizeof(sockaddr_un::sun_path))
        throw std::invalid_argument("simdevice: socket path too long: " + socketPath);
    // Peers that vanish must not kill the test process while we write to them.
    ::signal(SIGPIPE, SIG_IGN);
    // Make the certificates now, not in the middle of someone's TLS handshake.
    for (auto& d : m.devices) m.context(d->identity);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("simdevice: socket: ") + std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    struct stat info {};
    if (::lstat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(socketPath.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("simdevice: cannot listen on " + socketPath + ": " + std::strerror(error));
    }
    if (::pipe2(m.wake, O_CLOEXEC) != 0) {
        ::close(fd);
        throw std::runtime_error("simdevice: pipe failed");
    }
    m.listenFd = fd;
    m.path = socketPath;
    m.stopping = false;
    m.running = true;
    m.acceptor = std::thread([&m] { m.acceptLoop(); });
}

void Simulator::stop() {
    Impl& m = *impl_;
    if (!m.running) return;
    {
        std::lock_guard lock(m.mu);
        m.stopping = true;
        for (int fd : m.openFds) ::shutdown(fd, SHUT_RDWR);
    }
    m.cv.notify_all();
    const char byte = 0;
    [[maybe_unused]] ssize_t ignored = ::write(m.wake[1], &byte, 1);
    m.acceptor.join();
    std::list<Impl::Worker> workers;
    {
        std::lock_guard lock(m.mu);
        workers.swap(m.workers);
    }
    for (auto& w : workers) w.thread.join();
    ::close(m.listenFd);
    ::close(m.wake[0]);
    ::close(m.wake[1]);
    m.listenFd = m.wake[0] = m.wake[1] = -1;
    ::unlink(m.path.c_str());
    if (m.ownsFolder) ::rmdir(m.path.substr(0, m.path.rfind('/')).c_str());
    m.ownsFolder = false;
    m.running = false;
}

const std::string& Simulator::socketPath() const { return impl_->path; }

void Simulator::addDevice(DeviceScenario device) {
    // Certificates first, outside the lock: they may take a moment the first time.
    detail::pairingIdentity(device.sha1Certificates);
    std::lock_guard lock(impl_->mu);
    impl_->add(std::move(device));
    impl_->listChanged();
}

std::vector<std::int64_t> Simulator::deviceIDs(const std::string& udid) const {
    std::lock_guard lock(impl_->mu);
    return impl_->requireDevice(udid).ids;
}

void Simulator::setListed(const std::string& udid, bool listed) {
    std::lock_guard lock(impl_->mu);
    impl_->requireDevice(udid).listed = listed;
    impl_->listChanged();
}

void Simulator::setListed(const std::string& udid, Link link, bool listed) {
    std::lock_guard lock(impl_->mu);
    DeviceState& d = impl_->requireDevice(udid);
    if (listed) d.unlistedLinks.erase(link);
    else d.unlistedLinks.insert(link);
    impl_->listChanged();
}

void Simulator::setListed(std::int64_t deviceID, bool listed) {
    std::lock_guard lock(impl_->mu);
    for (auto& d : impl_->devices) {
        if (std::find(d->ids.begin(), d->ids.end(), deviceID) == d->ids.end()) continue;
        if (listed) d->unlistedIDs.erase(deviceID);
        else d->unlistedIDs.insert(deviceID);
        impl_->listChanged();
        return;
    }
    throw std::invalid_argument("simdevice: no DeviceID " + std::to_string(deviceID));
}

void Simulator::setListNothing(bool nothing) {
    std::lock_guard lock(impl_->mu);
    impl_->listNothing = nothing;
    impl_->listChanged();
}

PlistValue Simulator::iconState(const std::string& udid) const {
    std::lock_guard lock(impl_->mu);
    return *impl_->requireDevice(udid).iconState;
}

void Simulator::setIconState(const std::string& udid, PlistValue state) {
    std::lock_guard lock(impl_->mu);
    DeviceState& d = impl_->requireDevice(udid);
    learnOwnedKeys(d, state);
    replaceIconState(d, std::move(state));
}

void Simulator::setInstalledApps(const std::string& udid, std::vector<InstalledApp> apps) {
    std::lock_guard lock(impl_->mu);
    DeviceState& d = impl_->requireDevice(udid);
    d.scenario.installedApps = std::move(apps);
    d.installedIDs.reset();
    d.lookupFrames.clear();
}

int Simulator::iconStateWrites(const std::string& udid) const {
    std::lock_guard lock(impl_->mu);
    return impl_->requireDevice(udid).writes;
}

PairRecordMaterial Simulator::pairRecordFor(const std::string& udid) const {
    std::lock_guard lock(impl_->mu);
    return impl_->requireDevice(udid).pair;
}

void Simulator::closeConnections(Channel channel, const std::string& udid) {
    std::lock_guard lock(impl_->mu);
    for (int fd : impl_->openFds) {
        auto it = impl_->peers.find(fd);
        const Impl::Peer peer = it == impl_->peers.end() ? Impl::Peer{} : it->second;
        if (peer.channel == channel && (udid.empty() || peer.udid == udid)) ::shutdown(fd, SHUT_RDWR);
    }
}

PairRecordMaterial Simulator::pairAgain(const std::string& udid) {
    std::lock_guard lock(impl_->mu);
    DeviceState& d = impl_->requireDevice(udid);
    d.pair.hostID = detail::randomUUID();
    d.servedPair.reset();
    return d.pair;
}

void Simulator::servePairRecord(const std::string& udid, std::optional<PairRecordMaterial> record) {
    std::lock_guard lock(impl_->mu);
    impl_->requireDevice(udid).servedPair = std::move(record);
}

void Simulator::addFault(Fault fault) {
    std::lock_guard lock(impl_->mu);
    impl_->faults.push_back(std::move(fault));
}

void Simulator::clearFaults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}

void Simulator::Impl::decodeLog() const {
    for (auto& [index, bytes] : undecoded) {
        bool parsed = false;
        recorded[index].body = parseOrRaw(bytes, parsed);
    }
    undecoded.clear();
}

std::vector<RecordedRequest> Simulator::recordedRequests() const {
    std::lock_guard lock(impl_->mu);
    impl_->decodeLog();
    return impl_->recorded;
}

std::vector<RecordedRequest> Simulator::recordedRequests(Channel channel) const {
    std::lock_guard lock(impl_->mu);
    impl_->decodeLog();
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : impl_->recorded)
        if (r.channel == channel) out.push_back(r);
    return out;
}

void Simulator::clearRecordedRequests() {
    std::lock_guard lock(impl_->mu);
    impl_->recorded.clear();
    impl_->undecoded.clear();
}

int Simulator::openConnections() const {
    std::lock_guard lock(impl_->mu);
    return static_cast<int>(impl_->openFds.size());
}

} // namespace simdevice
