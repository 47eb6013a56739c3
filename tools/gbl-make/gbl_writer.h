#pragma once
// Writes GBL containers for the tests, the benchmarks and scripts/run: the header tag, chosen
// tags, program data of reproducible bytes and the end tag with its CRC-32. Plain C++ of its
// own (the CRC bit by bit), so that it checks the program's reader rather than sharing it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gblmake {

inline constexpr std::uint32_t kHeader = 0x03A617EB;
inline constexpr std::uint32_t kApplication = 0xF40A0AF4;
inline constexpr std::uint32_t kMetadata = 0xF60808F6;
inline constexpr std::uint32_t kProgramData = 0xFE0101FE;
inline constexpr std::uint32_t kEncryptionInit = 0xFA0606FA;
inline constexpr std::uint32_t kSignature = 0xF70A0AF7; // not among the named tags of the reader
inline constexpr std::uint32_t kEnd = 0xFC0404FC;

inline constexpr std::uint32_t kTypePlain = 0;
inline constexpr std::uint32_t kTypeEncrypted = 0x001;
inline constexpr std::uint32_t kTypeSigned = 0x100;

inline std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// The CRC-32 of zip and Ethernet, bit by bit.
inline std::uint32_t crc32(std::string_view bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

// One tag: ID, payload length, payload.
inline std::string tag(std::uint32_t id, std::string_view payload)
{
    return le32(id) + le32(static_cast<std::uint32_t>(payload.size())) + std::string(payload);
}

inline std::string header_tag(std::uint32_t image_type, std::uint32_t format_version = 0x03000000)
{
    return tag(kHeader, le32(format_version) + le32(image_type));
}

inline std::string application_tag(std::uint32_t version, std::uint32_t type = 32,
                                   std::uint32_t capabilities = 0,
                                   const std::array<std::uint8_t, 16> &product_id = {})
{
    std::string payload = le32(type) + le32(version) + le32(capabilities);
    for (std::uint8_t b : product_id)
        payload += static_cast<char>(b);
    return tag(kApplication, payload);
}

// Reproducible bytes (a linear congruential generator).
inline std::string bytes(std::size_t size, std::uint32_t seed)
{
    std::string s(size, '\0');
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto &c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// The end tag for a file whose bytes before it are `before`.
inline std::string end_tag(const std::string &before)
{
    const std::string head = le32(kEnd) + le32(4);
    return head + le32(crc32(before + head));
}

// A whole container: the header, the given tags, the end tag.
inline std::string container(std::uint32_t image_type, const std::vector<std::string> &tags)
{
    std::string s = header_tag(image_type);
    for (const auto &t : tags)
        s += t;
    return s + end_tag(s);
}

// What a build writes: header, encryption init (encrypted), application, program data in tags of
// at most chunk bytes, a signature (signed), end.
struct ImageSpec {
    std::uint32_t image_type = kTypePlain;
    std::uint32_t version = 0x01020003;
    std::size_t program_bytes = 4096;
    std::size_t chunk = 65536;
    std::uint32_t seed = 1;
    bool application = true;
};

inline std::string image(const ImageSpec &want)
{
    std::vector<std::string> tags;
    if (want.image_type & kTypeEncrypted)
        tags.push_back(tag(kEncryptionInit,
                           le32(static_cast<std::uint32_t>(want.program_bytes)) + bytes(12, want.seed + 7)));
    if (want.application) {
        std::array<std::uint8_t, 16> product{};
        for (std::size_t i = 0; i < product.size(); ++i)
            product[i] = static_cast<std::uint8_t>(0xA0 + i);
        tags.push_back(application_tag(want.version, 32, 0, product));
    }
    const std::string program = bytes(want.program_bytes, want.seed);
    std::uint32_t address = 0;
    for (std::size_t at = 0; at < program.size() || (at == 0 && program.empty()); at += want.chunk) {
        const std::string piece = program.substr(at, want.chunk);
        tags.push_back(tag(kProgramData, le32(address) + piece));
        address += static_cast<std::uint32_t>(piece.size());
        if (program.empty())
            break;
    }
    if (want.image_type & kTypeSigned)
        tags.push_back(tag(kSignature, bytes(64, want.seed + 11)));
    return container(want.image_type, tags);
}

} // namespace gblmake
