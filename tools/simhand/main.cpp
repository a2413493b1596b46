// tavro-simhand [count]: starts `count` simulated hands (default 1), prints
// each one's serial port name on its own line and runs until SIGINT or SIGTERM.

#include "tools/simhand/simhand.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <vector>

int main(int argc, char **argv)
{
    int count = 1;
    if (argc > 1) {
        char *end = nullptr;
        const long n = std::strtol(argv[1], &end, 10);
        if (argc > 2 || end == argv[1] || *end != '\0' || n < 1 || n > 64) {
            std::fprintf(stderr, "usage: %s [count 1-64]\n", argv[0]);
            return 2;
        }
        count = int(n);
    }

    // Block the stop signals before any thread starts, then wait for them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::vector<std::unique_ptr<SimHand>> hands;
    for (int i = 0; i < count; ++i) {
        hands.push_back(std::make_unique<SimHand>());
        simhand::makeLifelike(*hands.back(), i + 1);
        if (!hands.back()->isValid()) {
            std::fprintf(stderr, "cannot open a pseudo-terminal\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(hands.back()->portName()));
        std::fflush(stdout);
    }

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
