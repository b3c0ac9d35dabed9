// quorvane-simdevice SOCKET-PATH SCENARIO.json
// Serves the scenario's devices on the socket until SIGINT or SIGTERM. SIGUSR1 detaches every
// device and SIGUSR2 attaches them again, as unplugging and plugging in would; SIGHUP pairs every
// device with the computer again, as tapping Trust after "Reset Location & Privacy" would.

#include "simdevice/simdevice.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quorvane-simdevice SOCKET-PATH SCENARIO.json\n";
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    sigaddset(&signals, SIGHUP);
    // Blocked before any thread starts, so only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        simdevice::Scenario scenario = simdevice::loadScenarioFile(argv[2]);
        std::vector<std::string> udids;
        for (const simdevice::DeviceScenario& device : scenario.devices) udids.push_back(device.udid);
        simdevice::Simulator simulator(std::move(scenario.devices));
        for (simdevice::Fault& fault : scenario.faults) simulator.addFault(std::move(fault));
        simulator.start(argv[1]);
        std::cout << "ready " << simulator.socketPath() << std::endl;
        for (;;) {
            int received = 0;
            sigwait(&signals, &received);
            if (received == SIGHUP) {
                for (const std::string& udid : udids) simulator.pairAgain(udid);
                std::cout << "paired again" << std::endl;
                continue;
            }
            if (received != SIGUSR1 && received != SIGUSR2) break;
            for (const std::string& udid : udids) simulator.setListed(udid, received == SIGUSR2);
            // An unplugged phone's links drop with it; usbmuxd's own sockets stay.
            if (received == SIGUSR1)
                for (auto channel : {simdevice::Channel::lockdown, simdevice::Channel::springboard,
                                     simdevice::Channel::installationProxy})
                    simulator.closeConnections(channel);
            std::cout << (received == SIGUSR2 ? "attached" : "detached") << std::endl;
        }
        simulator.stop();
    } catch (const std::exception& e) {
        std::cerr << "quorvane-simdevice: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
