// quorvane-simdevice SOCKET-PATH SCENARIO.json
// Serves the scenario's devices on the socket until SIGINT or SIGTERM.

#include "simdevice/simdevice.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quorvane-simdevice SOCKET-PATH SCENARIO.json\n";
        return 2;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before any thread starts, so only sigwait below receives them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        simdevice::Scenario scenario = simdevice::loadScenarioFile(argv[2]);
        simdevice::Simulator simulator(std::move(scenario.devices));
        for (simdevice::Fault& fault : scenario.faults) simulator.addFault(std::move(fault));
        simulator.start(argv[1]);
        std::cout << "ready " << simulator.socketPath() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
        simulator.stop();
    } catch (const std::exception& e) {
        std::cerr << "quorvane-simdevice: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
