#pragma once

// What the sensor's bootloader checks in a received image before it runs it: a GBL container
// (tags of ID and length, little endian; the header tag 0x03A617EB first; the end tag
// 0xFC0404FC last, holding the CRC-32 of every byte before its CRC field). The XMODEM padding
// of the last block (fewer than 128 bytes of 0x00 or 0x1A) may follow the end tag.

#include <cstdint>
#include <string>
#include <string_view>

namespace sensorsim {

struct ImageCheck {
    bool ok = false;
    std::string detail; // ok: "<tags> tags, crc 0x..."; else the fault
};

ImageCheck check_image(std::string_view image);

// CRC-32 of zip and Ethernet.
std::uint32_t crc32(std::string_view bytes);

} // namespace sensorsim
