#pragma once
// CRC-16/XMODEM: polynomial 0x1021, initial value 0, most significant bit first, no reflection,
// no final XOR. "123456789" gives 0x31C3.

#include <cstddef>
#include <cstdint>

namespace kiv {

std::uint16_t Crc16XModem(const std::uint8_t *data, std::size_t count, std::uint16_t crc = 0);

} // namespace kiv
