/*
 * Computes the CRC-16 with a 256-entry table built at compile time. Each input byte costs one
 * table lookup, most significant bit first.
 */
#include "links/crc16.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> makeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Entry i is the remainder of byte i, placed in the high byte, after eight shift steps
        // with polynomial 0x1021.
        uint16_t r = uint16_t(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 0x8000) ? uint16_t((r << 1) ^ 0x1021) : uint16_t(r << 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = makeTable();

} // namespace

uint16_t crc16(const void *data, uint32_t length)
{
    const auto *p = static_cast<const uint8_t *>(data);
    uint16_t r = 0;
    for (uint32_t i = 0; i < length; ++i)
        r = uint16_t((r << 8) ^ kTable[((r >> 8) ^ p[i]) & 0xFF]);
    return r;
}

uint16_t crc16Block(const uint8_t *block)
{
    return crc16(block, kCrcBlockSize);
}
