// Feeds arbitrary byte streams, in arbitrary chunks, to the hand
// controller's receiver and through it to the whole reply dispatch.
//
// Input: byte 0 picks the set-up (the record's joint, a known or open device
// id, the notify mode); then repeated [chunk length][chunk bytes].

#include "links/comport.h"
#include "links/tavrohandcontroller.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class NullPort : public tavro::ComPort
{
public:
    bool write(const uint8_t *, size_t) override { return true; }
    bool waitForReadyRead(int) override { return false; }
    void setReceiveCallback(std::function<void(uint8_t *, size_t)> cb) override { callback = std::move(cb); }
    std::function<void(uint8_t *, size_t)> callback;
};

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    NullPort port;
    tavro::TavroHandController c;
    c.attachPort(&port);
    const uint8_t setup = data[0];
    c.statusRecordJoint = setup % 12;                 // 0 to 11
    if (setup & 0x10)
        c.deviceId = 0x0001;
    c.notifyMode = (setup & 0x20) ? 2 : 1;
    int calls = 0;
    c.replyCallback = [&calls](uint8_t command) {
        if (command != 50)
            abort();
        ++calls;
    };

    size_t pos = 1;
    while (pos < size) {
        const size_t want = size_t(data[pos++] % 96) + 1;
        const size_t len = std::min(want, size - pos);
        // A copy of exactly the chunk, so ASan sees any read past it.
        uint8_t *chunk = static_cast<uint8_t *>(malloc(len ? len : 1));
        if (len)
            memcpy(chunk, data + pos, len);
        port.callback(chunk, len);
        free(chunk);
        pos += len;
        // Whatever remains buffered is less than one largest frame (n = 255).
        if (c.rxBuffer.size() >= 255 + 7)
            abort();
    }

    {
        std::lock_guard<std::mutex> lock(c.statusMutex);
        const size_t n = c.statusRecord.size();
        if (n != 0 && n != 26 && n != 40)
            abort();
    }
    for (int sensor = 1; sensor <= 7; ++sensor)
        if (c.tactileBlock(sensor).size() != 25)
            abort();
    return 0;
}
