#pragma once
// The firmware image as a GBL container, the format the sensor's bootloader takes. A container
// is a sequence of tags, each an ID and a payload length (little-endian 32-bit words) followed by
// the payload. The header tag comes first (format version, image type); the end tag comes last,
// its payload the CRC-32 (the common one of zip and Ethernet) of every byte of the file before
// the CRC field; nothing follows it. Tags in between are passed over by their length; an unknown
// ID is no fault.
//
// CheckGblImage works on bytes already in memory (the snapshot of app/image/firmware_image.h): it reads
// them once, never outside them, and raises nothing. Every input ends as a sound container or
// with one fault that says what is wrong and where (TGblImage). Pure functions; any thread.

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace flashwright {

// Tag IDs.
namespace gbltag {
constexpr std::uint32_t Header = 0x03A617EB;
constexpr std::uint32_t Bootloader = 0xF50909F5;
constexpr std::uint32_t Application = 0xF40A0AF4;
constexpr std::uint32_t Metadata = 0xF60808F6;
constexpr std::uint32_t ProgramData = 0xFE0101FE;
constexpr std::uint32_t EraseAndProgram = 0xFD0303FD;
constexpr std::uint32_t VersionDependency = 0x76A617EB;
constexpr std::uint32_t EncryptionInit = 0xFA0606FA;
constexpr std::uint32_t End = 0xFC0404FC;
} // namespace gbltag

// Bits of the header's image type; they combine.
namespace gbltype {
constexpr std::uint32_t Plain = 0;
constexpr std::uint32_t Encrypted = 0x001; // AES-CCM
constexpr std::uint32_t Signed = 0x100;    // ECDSA-P256
} // namespace gbltype

inline std::uint32_t LoadLe32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The fixed-layout records of a container, as they lie in the file (little endian, unaligned).
// Copied out of the file's bytes once their whole size is known to be there.

// A tag's head: ID, payload length.
struct TGblTagHead {
    std::array<std::uint8_t, 8> Bytes;
    std::uint32_t Id() const { return LoadLe32(&Bytes[0]); }
    std::uint32_t Length() const { return LoadLe32(&Bytes[4]); }
};
static_assert(sizeof(TGblTagHead) == 8 && std::is_trivially_copyable_v<TGblTagHead>);

// The start of the header tag's payload: format version, image type (gbltype bits).
struct TGblHeaderPayload {
    std::array<std::uint8_t, 8> Bytes;
    std::uint32_t FormatVersion() const { return LoadLe32(&Bytes[0]); }
    std::uint32_t ImageType() const { return LoadLe32(&Bytes[4]); }
};
static_assert(sizeof(TGblHeaderPayload) == 8 && std::is_trivially_copyable_v<TGblHeaderPayload>);

// The application tag's payload: application type, version, capabilities, product ID.
struct TGblApplicationPayload {
    static constexpr std::size_t ProductIdSize = 16;
    std::array<std::uint8_t, 28> Bytes;
    std::uint32_t Type() const { return LoadLe32(&Bytes[0]); }
    std::uint32_t Version() const { return LoadLe32(&Bytes[4]); }
    std::uint32_t Capabilities() const { return LoadLe32(&Bytes[8]); }
    QByteArray ProductId() const
    {
        return QByteArray(reinterpret_cast<const char *>(&Bytes[12]), ProductIdSize);
    }
};
static_assert(sizeof(TGblApplicationPayload) == 28 && std::is_trivially_copyable_v<TGblApplicationPayload>);

// The end tag's payload: the CRC-32.
struct TGblEndPayload {
    std::array<std::uint8_t, 4> Bytes;
    std::uint32_t Crc() const { return LoadLe32(&Bytes[0]); }
};
static_assert(sizeof(TGblEndPayload) == 4 && std::is_trivially_copyable_v<TGblEndPayload>);

// One tag as found: its ID, payload length and where its head starts.
struct TGblTag {
    std::uint32_t Id = 0;
    std::uint32_t Length = 0;
    qint64 Offset = 0;
};

enum class TGblFault {
    None,
    NotGbl,        // the file does not begin with the header tag
    CutShort,      // a tag reaches past the end of the file
    NoEndTag,      // the file ends after a whole tag, but without the end tag
    ShortPayload,  // the header, application or end tag is shorter than its record
    TrailingBytes, // bytes follow the end tag
    CrcMismatch,   // the end tag's CRC differs from the file's bytes
    NoProgramData, // a sound container whose tags carry no data to program (header, facts, end)
};

struct TGblImage {
    qint64 Size = 0;
    TGblFault Fault = TGblFault::None;
    // Where the fault is: the tag's number (1 = the first), ID (when its four bytes are there)
    // and the byte where its head starts. NotGbl: FaultTagId holds the first word when present.
    int FaultTag = 0;
    bool FaultTagIdKnown = false;
    std::uint32_t FaultTagId = 0;
    qint64 FaultOffset = 0;
    // CutShort: the length the file would need to hold the tag, and the file's length.
    // ShortPayload: the payload length the record needs, and the tag's length.
    // TrailingBytes: Have - Needed bytes follow the end tag that ends at Needed.
    qint64 Needed = 0;
    qint64 Have = 0;

    bool HeaderRead = false;
    std::uint32_t FormatVersion = 0;
    std::uint32_t ImageType = 0;
    bool HasApplication = false;
    std::uint32_t ApplicationType = 0;
    std::uint32_t ApplicationVersion = 0;
    std::uint32_t Capabilities = 0;
    QByteArray ProductId;
    bool CrcRead = false;
    std::uint32_t StoredCrc = 0;   // the end tag's CRC field
    std::uint32_t ComputedCrc = 0; // the CRC of the bytes before it
    std::vector<TGblTag> Tags;     // every whole tag, in file order

    bool Sound() const { return Fault == TGblFault::None; }
    bool IsGbl() const { return Fault != TGblFault::NotGbl; }
    bool Encrypted() const { return (ImageType & gbltype::Encrypted) != 0; }
    bool Signed() const { return (ImageType & gbltype::Signed) != 0; }
};

// Checks the container in data[0, size).
TGblImage CheckGblImage(const char *data, qint64 size);
inline TGblImage CheckGblImage(const QByteArray &data)
{
    return CheckGblImage(data.constData(), data.size());
}

// The CRC-32 of zip and Ethernet (reflected polynomial 0xEDB88320, start and final XOR
// 0xFFFFFFFF), slicing by eight. crc continues an earlier result (0 to start).
std::uint32_t GblCrc32(const char *data, qint64 size, std::uint32_t crc = 0);

// "program data"; "unknown" for an ID of none of the named tags.
QString GblTagName(std::uint32_t id);
// "1.2.0.3" for 0x01020003 (the bytes from the highest).
QString GblVersionDots(std::uint32_t version);
// "0x01020003".
QString GblHex32(std::uint32_t value);
// "68,097": digits grouped by three with commas (fixed, whatever the system's locale).
QString GroupedNumber(qint64 n);
// "plain", "encrypted (AES-CCM)", "signed (ECDSA-P256)", "encrypted (AES-CCM), signed
// (ECDSA-P256)", with any other bits as "+ 0x...".
QString GblImageTypeText(std::uint32_t type);

// The fault as one sentence naming the file (as shown) and where it is; empty for a sound image.
QString GblFaultText(const TGblImage &image, const QString &shownName);
// The facts in one line for the window and the log: "GBL, application 1.2.0.3, 68,097 bytes,
// checksum correct" (an encrypted or signed type named after "GBL"); "not a GBL image, 65,536
// bytes"; for a damaged one "checksum wrong", "cut short" or "damaged" in place of the checksum.
QString GblSummary(const TGblImage &image);

} // namespace flashwright
