// A target that misbehaves on purpose on two inputs, so that the fuzz build
// and its smoke runs are themselves checked to fail on what they say they
// fail on: the input "slow" takes 20 s, far beyond the smoke runs'
// slow-input limit yet within a limit of a minute; the input "undefined"
// overflows a signed int. Every other input returns at once.

#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <thread>

namespace {
volatile int g_sink = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    if (input == "slow") {
        // Stands for an input that is slow to process; nothing is awaited,
        // so a sleep takes the time without holding a core.
        std::this_thread::sleep_for(std::chrono::seconds(20));
    } else if (input == "undefined") {
        volatile int largest = INT_MAX;
        g_sink = largest + 1;
    }
    return 0;
}
