#pragma once
// The byte port the hand controller writes to and waits on. The port hands
// every batch of arriving bytes to one receive callback.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavro {

class ComPort
{
public:
    virtual ~ComPort() = default;
    // Sends `len` bytes; false when they could not be handed to the line.
    virtual bool write(const uint8_t *data, size_t len) = 0;
    // Waits up to `msecs` for bytes; arriving bytes reach the receive
    // callback synchronously, inside this call. With 0 it takes in what has
    // already arrived without waiting (false when nothing had).
    virtual bool waitForReadyRead(int msecs) = 0;
    // Stores the callback that receives arriving bytes (replaces an earlier one).
    virtual void setReceiveCallback(std::function<void(uint8_t *, size_t)> callback) = 0;
};

} // namespace tavro
