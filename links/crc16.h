#pragma once
// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR),
// the checksum of every hand frame and of the firmware packets.

#include <cstdint>

// CRC over `length` bytes at `data`; 0 for no bytes.
uint16_t crc16(const void *data, uint32_t length);

// Size of one firmware packet.
constexpr uint32_t kCrcBlockSize = 2048;

// CRC over exactly one 2048-byte firmware packet.
uint16_t crc16Block(const uint8_t *block);
