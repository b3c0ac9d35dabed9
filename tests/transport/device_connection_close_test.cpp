// close() from another thread while a request waits for a reply that never comes:
// the waiting call fails with connectionClosed and returns.
#include "transport/sim_support.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace tessellon;
using namespace sim_test;

namespace {

// One call held open: the simulator withholds its reply to `request` on `channel`, and `call` is
// what sends that request through the connection.
struct PendingCase {
    const char* name;
    Channel channel;
    std::string request;  // withheld; the call waits on it
    std::function<void(DeviceConnection&)> call;
};

} // namespace

// Each case gets its own simulator and connection, so a fault or a close in one case cannot reach
// the next.
TEST(DeviceConnectionClose, FromAnotherThreadEndsEveryPendingRequest) {
    const std::vector<PendingCase> cases = {
        {"icon state", Channel::springboard, "getIconState", [](DeviceConnection& c) { c.session()->getIconState(); }},
        {"icon-state write", Channel::springboard, "setIconState",
         [](DeviceConnection& c) { c.session()->setIconState(homeScreen()); }},
        {"metrics within the device context", Channel::springboard, "getHomeScreenIconMetrics",
         [](DeviceConnection& c) { c.deviceContext(); }},
        {"installed apps", Channel::installationProxy, "Lookup", [](DeviceConnection& c) { c.refreshInstalledApps(); }},
        {"icon", Channel::springboard, "getIconPNGData",
         [](DeviceConnection& c) { c.session()->getIconPNGData("com.apple.calculator"); }},
        {"probe of a reconnect", Channel::lockdown, "QueryType", [](DeviceConnection& c) { c.reconnect(1, 0); }},
    };
    for (const PendingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimLink link({phone("A")});
        link.options.probeTimeout = 600;  // only close() may end the wait
        const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
        // Counted after connect() but before the fault, so the wait below sees only the request
        // the pending call sends, not those sent while opening.
        const std::size_t before = link.count(c.channel, c.request);
        link.sim->addFault(fault(c.channel, c.request, Fault::Action::withholdReply));

        // The call runs on its own thread and blocks on the withheld reply; the lambda captures by
        // reference, which holds because get() below finishes it within this iteration.
        auto pending = std::async(std::launch::async, [&] { c.call(*connection); });
        // close() must come only after the request is sent, or the test would check a call that
        // failed before waiting.
        ASSERT_TRUE(waitFor([&] { return link.count(c.channel, c.request) > before; }))
            << "the request never reached the device";
        // Joined at once, so close() has returned before the pending call is checked.
        std::thread([&] { connection->close(); }).join();

        if (pending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            link.sim->stop();  // lets the stuck call end so the test can report instead of hanging
            ADD_FAILURE() << "the pending call did not return after close()";
        }
        // get() rethrows whatever the call threw; a normal return means close() did not fail the
        // wait.
        try {
            pending.get();
            ADD_FAILURE() << "the pending call succeeded";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.kind(), TransportError::Kind::connectionClosed) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected error: " << error.what();
        }
        // The connection stays closed after the waiting call has failed.
        EXPECT_FALSE(connection->isAlive());
    }
}

// Several threads close at once, some while a request waits: one close happens, none fails.
TEST(DeviceConnectionClose, ConcurrentClosesAreSafe) {
    SimLink link({phone("A")});
    const auto connection = DeviceConnection::connect("A", false, 1, 0, link.options);
    link.sim->addFault(fault(Channel::springboard, "getIconState", Fault::Action::withholdReply));
    auto pending = std::async(std::launch::async, [&] { connection->session()->getIconState(); });
    ASSERT_TRUE(waitFor([&] { return link.count(Channel::springboard, "getIconState") > 0; }));
    std::vector<std::thread> closers;
    // Four closers race each other and the blocked call; each is joined before the result is
    // checked, so none of them may throw or block.
    for (int i = 0; i < 4; ++i) closers.emplace_back([&] { connection->close(); });
    for (auto& closer : closers) closer.join();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The blocked call fails with the closed-connection error, whichever closer won the race.
    EXPECT_EQ(errorText([&] { pending.get(); }), TransportError::connectionClosed().description());
    EXPECT_FALSE(connection->isAlive());
}
