/*
 * check_image walks the image from byte 0 as tags, each an 8-byte head of ID and length read
 * little-endian by word_at. The header tag must come first; the first later end tag must carry a
 * 4-byte payload equal to crc32 over all bytes before it, and only a short XMODEM padding may
 * follow. Every outcome comes back as an ImageCheck whose detail names the tag count or the first
 * fault found.
 */
#include "tools/sensor-sim/image_check.h"

#include <array>
#include <cstdio>

namespace sensorsim {

namespace {

constexpr std::uint32_t kHeaderTag = 0x03A617EB;
constexpr std::uint32_t kEndTag = 0xFC0404FC;
constexpr std::uint64_t kTagHead = 8;
constexpr std::uint64_t kEndPayload = 4;
constexpr std::uint64_t kHeaderPayload = 8;
constexpr std::size_t kXmodemBlock = 128;

// Little-endian: bytes 01 02 03 04 at at give 0x04030201; the caller must ensure at + 4 <= size.
std::uint32_t word_at(std::string_view s, std::uint64_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::uint64_t>(i)]);
    return v;
}

std::string hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

} // namespace

// Reflected CRC-32 with polynomial 0xEDB88320, table built once on first call, all-ones start and
// final xor; "123456789" gives 0xCBF43926.
std::uint32_t crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = (c >> 8) ^ table[(c ^ b) & 0xFFu];
    return c ^ 0xFFFFFFFFu;
}

ImageCheck check_image(std::string_view image)
{
    const std::uint64_t size = image.size();
    if (size < kTagHead || word_at(image, 0) != kHeaderTag)
        return {false, "no GBL header tag"};
    std::uint64_t at = 0;
    for (unsigned n = 1;; ++n) {
        if (size - at < kTagHead)
            return {false, "tag " + std::to_string(n) + " at byte " + std::to_string(at) + " is cut short"};
        const std::uint32_t id = word_at(image, at);
        // Held in 64 bits, so at + 8 + length cannot wrap for any 32-bit length.
        const std::uint64_t length = word_at(image, at + 4);
        const std::uint64_t end = at + kTagHead + length;
        if (end > size)
            return {false,
                    "tag " + std::to_string(n) + " at byte " + std::to_string(at) + " runs past the end"};
        if (n == 1 && length < kHeaderPayload)
            return {false, "header tag too short"};
        if (n > 1 && id == kEndTag) {
            if (length != kEndPayload)
                return {false, "end tag of " + std::to_string(length) + " bytes"};
            const std::uint32_t stored = word_at(image, at + kTagHead);
            // The CRC covers the end tag's own ID and length, i.e. bytes [0, at + 8).
            const std::uint32_t computed = crc32(image.substr(0, at + kTagHead));
            if (stored != computed)
                return {false, "crc " + hex(stored) + " but the bytes give " + hex(computed)};
            // Only the padding of the last XMODEM block may follow.
            const std::string_view rest = image.substr(end);
            // Example: 100 bytes of 0x1A pass, any 128 bytes fail, and an empty rest passes.
            bool padding = rest.size() < kXmodemBlock;
            for (char c : rest)
                padding = padding && (c == '\0' || c == '\x1a');
            if (!padding)
                return {false, std::to_string(rest.size()) + " bytes after the end tag"};
            return {true, std::to_string(n) + " tags, crc " + hex(stored)};
        }
        at = end;
        // Landing exactly on the end without an end tag fails; a shorter leftover fails as cut
        // short on the next pass.
        if (at == size)
            return {false, "no end tag"};
    }
}

} // namespace sensorsim
