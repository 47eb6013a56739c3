/*
 * Computes CRC-16/XMODEM bit by bit, starting from crc, so a message can be checksummed in several
 * pieces.
 */
#include "comm/crc16.h"

namespace kiv {

std::uint16_t Crc16XModem(const std::uint8_t *data, std::size_t count, std::uint16_t crc)
{
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= std::uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

} // namespace kiv
