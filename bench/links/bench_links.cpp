// Speed of the serial link's own work, beside the line's limit: 460800 baud
// carries 46,080 bytes a second.

#include "links/comport.h"
#include "links/comportserial.h"
#include "links/crc16.h"
#include "links/tavrohandcontroller.h"
#include "tools/simhand/simhand.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Stands in for a device: every write succeeds and there is never data to wait for. It keeps the
// receive callback the controller installs, so the benchmark can push bytes straight into the
// controller's receiver.
class NullPort : public tavro::ComPort
{
public:
    bool write(const uint8_t *, size_t) override { return true; }
    bool waitForReadyRead(int) override { return false; }
    void setReceiveCallback(std::function<void(uint8_t *, size_t)> cb) override { callback = std::move(cb); }
    std::function<void(uint8_t *, size_t)> callback;
};

// A frame from the hand (id 1), as the simulated hand builds it; a damaged
// one carries a CRC that does not match.
void appendFrame(std::vector<uint8_t> &out, uint8_t command, const QByteArray &data, bool damage)
{
    QByteArray f = simhand::buildFrame(1, command, data);
    // Flipping the low bit of each of the last two bytes keeps the frame's length and header
    // intact, so the frame can only be rejected by its checksum.
    if (damage) {
        f[f.size() - 2] = char(f[f.size() - 2] ^ 0x01);
        f[f.size() - 1] = char(f[f.size() - 1] ^ 0x01);
    }
    out.insert(out.end(), f.cbegin(), f.cend());
}

// Valid status, position and temperature frames, damaged frames and
// garbage (bytes that never form a header), about 1 MiB.
std::vector<uint8_t> mixedStream()
{
    // The fixed seed gives the same stream on every run and for every chunk size, so the chunk
    // sizes are compared over identical bytes.
    std::mt19937 rng(42);
    std::vector<uint8_t> out;
    const QByteArray status(60, 0x21), positions(20, 0x10), temps(10, 0x19);
    // Stops after the first piece that reaches 1,048,576 bytes, so the stream ends up slightly
    // over 1 MiB.
    while (out.size() < (1u << 20)) {
        // Six cases with equal odds: three valid frame kinds, a damaged position frame, a short
        // command-13 frame, and a garbage run.
        switch (rng() % 6) {
        case 0: appendFrame(out, 50, status, false); break;
        case 1: appendFrame(out, 9, positions, false); break;
        case 2: appendFrame(out, 12, temps, false); break;
        case 3: appendFrame(out, 9, positions, true); break;
        case 4: appendFrame(out, 13, QByteArray("\x01\x00", 2), false); break;
        default:
            // Each garbage run is 0 to 39 bytes, and every byte is below 0xE0.
            for (int i = 0, n = int(rng() % 40); i < n; ++i)
                out.push_back(uint8_t(rng() % 0xE0));
            break;
        }
    }
    return out;
}

// Drops every Qt message, so any logging the controller does for bad frames costs no output time
// while it is being timed.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

static void BM_Crc16(benchmark::State &state)
{
    // Each byte is i*31 truncated to 8 bits; for example, i = 9 gives 279, which becomes 23.
    std::vector<uint8_t> data(size_t(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc16(data.data(), uint32_t(data.size())));
    // The throughput is iterations times the buffer length, which can be read against the line's
    // 46,080 bytes a second.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(8)->Arg(71)->Arg(2048);

static void BM_Receiver(benchmark::State &state)
{
    // Built once, outside the timed loop, so generating the stream is not measured.
    const std::vector<uint8_t> stream = mixedStream();
    const size_t chunk = size_t(state.range(0));
    auto previous = qInstallMessageHandler(quiet);
    for (auto _ : state) {
        // A fresh port and controller on each pass, so every pass parses the stream from an empty
        // receive state.
        NullPort port;
        tavro::TavroHandController c;
        c.attachPort(&port);
        // The callback takes a writable pointer, so each pass gets its own copy of the stream; the
        // copy is made inside the timed loop and counts in the time.
        std::vector<uint8_t> copy = stream;
        // The last chunk is cut short by the min. A chunk of 1 makes one call per byte, which
        // shows the per-call cost.
        for (size_t pos = 0; pos < copy.size(); pos += chunk)
            port.callback(copy.data() + pos, std::min(chunk, copy.size() - pos));
        // Reading a parsed value keeps the parsing from being optimised away.
        benchmark::DoNotOptimize(c.jointPositions[0]);
    }
    qInstallMessageHandler(previous);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
BENCHMARK(BM_Receiver)->Arg(1)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

static void BM_WaitedCommandRoundTrip(benchmark::State &state)
{
    SimHand hand;
    ComPortSerial port;
    tavro::TavroHandController c;
    c.attachPort(&port);
    // Skipped with an error when the simulated hand or its port is unavailable, rather than timing
    // calls that cannot reach it.
    if (!hand.isValid() || !port.open(hand.portName(), 460800)) {
        state.SkipWithError("no pty");
        return;
    }
    // A failed saveParameters does not stop the run; failures are counted and reported, so a fast
    // time that comes from failing calls is visible.
    int64_t failures = 0;
    for (auto _ : state)
        if (!c.saveParameters())
            ++failures;
    state.counters["failures"] = double(failures);
    port.close();
}
// Real time is used because the round trip is mostly spent waiting for the reply, which CPU time
// would not count.
BENCHMARK(BM_WaitedCommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
