/*
 * Checks a GBL container held in memory and turns the result into text for the user. CheckGblImage
 * walks the tags from offset zero. For each tag it checks the head and the payload length against
 * the bytes left, then records the tag in Tags. It reads the header, the first application tag and
 * the end tag through ReadRecord, and stops at the first fault or at a sound end tag. The end
 * tag's CRC is compared with GblCrc32 over every byte before the CRC field. GblFaultText and
 * GblSummary read only the returned TGblImage.
 */
#include "app/image/gbl_image.h"
#include "services/text_catalogue.h"

#include <algorithm>

namespace flashwright {

using kiv::Say;

namespace {

constexpr std::uint32_t CrcPolynomial = 0xEDB88320u; // reflected
constexpr std::uint32_t CrcInitXor = 0xFFFFFFFFu;
// The main loop of GblCrc32 folds eight input bytes per step, so eight lookup tables are built.
constexpr int CrcSlices = 8;

using TCrcTables = std::array<std::array<std::uint32_t, 256>, CrcSlices>;

// Runs at compile time. Table 0 is the usual byte-at-a-time table. Table s gives the CRC
// contribution of a byte followed by s zero bytes, made by pushing table s-1's entry through one
// more step of table 0. This lets GblCrc32 fold eight input bytes into the state with eight
// independent lookups.
constexpr TCrcTables MakeCrcTables()
{
    TCrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ CrcPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < CrcSlices; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
    return t;
}

// A constant built once; GblCrc32 only reads it, which keeps the pure functions usable from any
// thread.
constexpr TCrcTables CrcTables = MakeCrcTables();

// Copies sizeof(R) bytes at data+offset into a record; memcpy sidesteps unaligned and aliasing
// reads. The caller must already know that all those bytes lie inside the buffer.
template <typename R> R ReadRecord(const char *data, qint64 offset)
{
    static_assert(std::is_trivially_copyable_v<R>);
    R r;
    std::memcpy(&r, data + offset, sizeof(R));
    return r;
}

// Eight bytes: the ID word and the length word.
constexpr qint64 TagHeadSize = qint64(sizeof(TGblTagHead));

// The record size a tag's payload needs at least (end tag: exactly); 0 for the others.
qint64 RecordSize(std::uint32_t id, bool first)
{
    // The first tag is checked against the header record whatever its ID; CheckGblImage has
    // already matched its first word to the header ID.
    if (first)
        return qint64(sizeof(TGblHeaderPayload));
    if (id == gbltag::Application)
        return qint64(sizeof(TGblApplicationPayload));
    if (id == gbltag::End)
        return qint64(sizeof(TGblEndPayload));
    // Any other tag may have any length, zero included.
    return 0;
}

} // namespace

// Starts from the inverse of the earlier result, so calls chain: GblCrc32(b, m, GblCrc32(a, n)) is
// the CRC of a followed by b. In each eight-byte block, the first four bytes are XORed into the
// state and looked up in tables 7 to 4, since they lie furthest from the block's end; the next
// four use tables 3 to 0.
std::uint32_t GblCrc32(const char *data, qint64 size, std::uint32_t crc)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(data);
    std::uint32_t c = crc ^ CrcInitXor;
    qint64 n = size;
    const auto &t = CrcTables;
    while (n >= CrcSlices) {
        const std::uint32_t lo = c ^ LoadLe32(p);
        const std::uint32_t hi = LoadLe32(p + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += CrcSlices;
        n -= CrcSlices;
    }
    // The up to seven bytes left over go one at a time through table 0.
    while (n-- > 0)
        c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c ^ CrcInitXor;
}

TGblImage CheckGblImage(const char *data, qint64 size)
{
    // Size is set first, so every return, faulty or sound, carries the file length.
    TGblImage g;
    g.Size = size;
    // Stores where the walk stopped and returns a copy of g, so each fault exit is a single
    // return.
    auto fault = [&g](TGblFault f, int tag, qint64 offset) {
        g.Fault = f;
        g.FaultTag = tag;
        g.FaultOffset = offset;
        return g;
    };
    // FaultTagIdKnown tells a buffer too short for even an ID apart from one whose first word is
    // wrong; GblFaultText chooses its sentence by it.
    if (size < 4 || LoadLe32(reinterpret_cast<const std::uint8_t *>(data)) != gbltag::Header) {
        g.FaultTagIdKnown = size >= 4;
        if (g.FaultTagIdKnown)
            g.FaultTagId = LoadLe32(reinterpret_cast<const std::uint8_t *>(data));
        return fault(TGblFault::NotGbl, 1, 0);
    }
    qint64 offset = 0;
    // index numbers the tags from 1; offset is where the current head starts. The loop ends only
    // through a return: a fault, the end tag, or the bytes running out right after a whole tag.
    for (int index = 1;; ++index) {
        const qint64 left = size - offset;
        // Too few bytes for a whole head; the ID is still kept when its four bytes are there.
        // Example: offset 40 in a 45-byte file gives Needed 48 and Have 45.
        if (left < TagHeadSize) {
            g.FaultTagIdKnown = left >= 4;
            if (g.FaultTagIdKnown)
                g.FaultTagId = LoadLe32(reinterpret_cast<const std::uint8_t *>(data + offset));
            g.Needed = offset + TagHeadSize;
            g.Have = size;
            return fault(TGblFault::CutShort, index, offset);
        }
        const TGblTagHead head = ReadRecord<TGblTagHead>(data, offset);
        // From here on, any fault reported at this tag carries its ID.
        g.FaultTagIdKnown = true;
        g.FaultTagId = head.Id();
        // In 64 bits: a length near 2^32 cannot wrap around.
        const qint64 end = offset + TagHeadSize + qint64(head.Length());
        // The payload runs past the buffer; Needed is the file length that would hold the whole
        // tag.
        if (end > size) {
            g.Needed = end;
            g.Have = size;
            return fault(TGblFault::CutShort, index, offset);
        }
        // record is the least payload the tag needs. The end tag's payload must be exactly that,
        // since it holds only the CRC.
        const qint64 record = RecordSize(head.Id(), index == 1);
        const bool isEnd = index > 1 && head.Id() == gbltag::End;
        // Example: an application tag of length 20 fails with Needed 28 and Have 20; an end tag of
        // length 8 fails with Needed 4 and Have 8.
        if (qint64(head.Length()) < record || (isEnd && qint64(head.Length()) != record)) {
            g.Needed = record;
            g.Have = head.Length();
            return fault(TGblFault::ShortPayload, index, offset);
        }
        // Only tags that passed the length checks are listed. The tag is listed before its payload
        // is read, so Tags includes the end tag when a later check on it fails.
        g.Tags.push_back(TGblTag{head.Id(), head.Length(), offset});
        const qint64 payload = offset + TagHeadSize;
        // Only the first tag is read as the header; a later tag with the header ID is just listed.
        if (index == 1) {
            const auto h = ReadRecord<TGblHeaderPayload>(data, payload);
            g.HeaderRead = true;
            g.FormatVersion = h.FormatVersion();
            g.ImageType = h.ImageType();
        } else if (head.Id() == gbltag::Application && !g.HasApplication) {
            const auto a = ReadRecord<TGblApplicationPayload>(data, payload);
            g.HasApplication = true;
            g.ApplicationType = a.Type();
            g.ApplicationVersion = a.Version();
            g.Capabilities = a.Capabilities();
            g.ProductId = a.ProductId();
        } else if (isEnd) {
            g.CrcRead = true;
            g.StoredCrc = ReadRecord<TGblEndPayload>(data, payload).Crc();
            // payload is the offset of the CRC field, so the CRC covers every byte before it, the
            // end tag's own head included.
            g.ComputedCrc = GblCrc32(data, payload);
            // This comes before the CRC comparison, so a file with bytes after the end tag reports
            // TrailingBytes even when its CRC differs too. Needed is where the end tag ends; Have
            // minus Needed is the count of extra bytes.
            if (end != size) {
                g.Needed = end;
                g.Have = size;
                return fault(TGblFault::TrailingBytes, index, offset);
            }
            if (g.StoredCrc != g.ComputedCrc)
                return fault(TGblFault::CrcMismatch, index, offset);
            // Tags that only describe the image; any other tag may carry what is programmed.
            const auto describes = [](const TGblTag &t) {
                return t.Id == gbltag::Header || t.Id == gbltag::Application || t.Id == gbltag::Metadata ||
                       t.Id == gbltag::VersionDependency || t.Id == gbltag::EncryptionInit || t.Id == gbltag::End;
            };
            // Checked last: only a complete container with a correct CRC can fail this way. Tags
            // is never empty here, since it holds at least the header and the end tag.
            if (std::all_of(g.Tags.cbegin(), g.Tags.cend(), describes))
                return fault(TGblFault::NoProgramData, index, offset);
            // A sound image names no tag, so the end tag's ID, set above, is cleared.
            g.FaultTagIdKnown = false;
            g.FaultTagId = 0;
            return g;
        }
        // The next head starts right after this payload; a zero-length tag moves on by its eight
        // head bytes only.
        offset = end;
        // The buffer ends exactly after a whole tag that is not the end tag. The fault gets this
        // tag's number and offset, not a position after it.
        if (offset == size) {
            // The fault is after the last whole tag: it is named.
            g.FaultTagId = head.Id();
            return fault(TGblFault::NoEndTag, index, g.Tags.back().Offset);
        }
    }
}

// TagWhere uses this to name a tag in messages and shows the hex ID instead when this gives
// "unknown".
QString GblTagName(std::uint32_t id)
{
    switch (id) {
    case gbltag::Header:
        return QStringLiteral("header");
    case gbltag::Bootloader:
        return QStringLiteral("bootloader");
    case gbltag::Application:
        return QStringLiteral("application");
    case gbltag::Metadata:
        return QStringLiteral("metadata");
    case gbltag::ProgramData:
        return QStringLiteral("program data");
    case gbltag::EraseAndProgram:
        return QStringLiteral("erase and program");
    case gbltag::VersionDependency:
        return QStringLiteral("version dependency");
    case gbltag::EncryptionInit:
        return QStringLiteral("encryption init");
    case gbltag::End:
        return QStringLiteral("end");
    default:
        return QStringLiteral("unknown");
    }
}

// Each byte of the word, highest first, becomes one decimal field.
QString GblVersionDots(std::uint32_t v)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

QString GblHex32(std::uint32_t value)
{
    // number() gives lower-case hex without leading zeros; padding to eight digits and then
    // upper-casing gives, for example, 0x00ABCDEF for 0xabcdef.
    return QStringLiteral("0x") + QString::number(value, 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

QString GroupedNumber(qint64 n)
{
    const bool negative = n < 0;
    // The sign is handled apart, so commas go only between digits.
    QString digits = QString::number(negative ? -n : n);
    // Inserts from the right, every three digits: "1234567" gets commas at 4, then at 1, giving
    // "1,234,567". The i > 0 test keeps a comma from going before the first digit, so "123456"
    // gets only one.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString GblImageTypeText(std::uint32_t type)
{
    QStringList parts;
    if (type & gbltype::Encrypted)
        parts << QStringLiteral("encrypted (AES-CCM)");
    if (type & gbltype::Signed)
        parts << QStringLiteral("signed (ECDSA-P256)");
    // Bits other than the two named ones are not dropped; they are shown together as one hex
    // value.
    const std::uint32_t other = type & ~(gbltype::Encrypted | gbltype::Signed);
    // Example: 0x101 gives "encrypted (AES-CCM), signed (ECDSA-P256)"; 0x002 gives "+ 0x00000002".
    if (parts.isEmpty() && other == 0)
        return QStringLiteral("plain");
    if (other != 0)
        parts << QStringLiteral("+ ") + GblHex32(other);
    return parts.join(QStringLiteral(", "));
}

namespace {

// "tag 3 (program data)", or "tag 3" when its ID is not there.
QString TagWhere(const TGblImage &g)
{
    // FaultTag is the tag's number; the name or hex ID is added only when the ID's four bytes were
    // there.
    QString s = QStringLiteral("%1").arg(g.FaultTag);
    if (g.FaultTagIdKnown)
        s += QStringLiteral(" (") +
             (GblTagName(g.FaultTagId) == QLatin1String("unknown") ? GblHex32(g.FaultTagId)
                                                                   : GblTagName(g.FaultTagId)) +
             QLatin1Char(')');
    return s;
}

} // namespace

QString GblFaultText(const TGblImage &g, const QString &shownName)
{
    const QString tag = TagWhere(g);
    const QString at = QString::number(g.FaultOffset);
    // Each case reads only the fields CheckGblImage sets for that fault; Needed and Have mean
    // different things from one fault to the next.
    switch (g.Fault) {
    case TGblFault::None:
        return QString();
    case TGblFault::NotGbl:
        // FaultTagIdKnown is false here only when the buffer held fewer than four bytes.
        if (!g.FaultTagIdKnown)
            return Say("Gbl_NotGblShort",
                       "The file \"%s\" is not a GBL firmware image: it has %s bytes, less than a tag.",
                       {shownName, QString::number(g.Size)});
        return Say(
            "Gbl_NotGbl",
            "The file \"%s\" is not a GBL firmware image: it begins with %s, not with the header tag %s.",
            {shownName, GblHex32(g.FaultTagId), GblHex32(gbltag::Header)});
    case TGblFault::CutShort:
        return Say(
            "Gbl_CutShort",
            "The firmware file \"%s\" is cut short: tag %s at byte %s needs %s bytes, the file has %s.",
            {shownName, tag, at, QString::number(g.Needed), QString::number(g.Have)});
    case TGblFault::NoEndTag:
        return Say("Gbl_NoEndTag",
                   "The firmware file \"%s\" is cut short: it ends after tag %s at byte %s, without the "
                   "end tag.",
                   {shownName, tag, at});
    case TGblFault::ShortPayload:
        return Say("Gbl_ShortPayload",
                   "The firmware file \"%s\" is damaged: tag %s at byte %s has %s bytes of payload, it "
                   "needs %s.",
                   {shownName, tag, at, QString::number(g.Have), QString::number(g.Needed)});
    // Example: an end tag ending at byte 1000 of a 1004-byte file gives Needed 1000 and Have 1004,
    // so 4 bytes are named.
    case TGblFault::TrailingBytes:
        return Say("Gbl_TrailingBytes",
                   "The firmware file \"%s\" is damaged: %s bytes follow the end tag (tag %s at byte %s).",
                   {shownName, QString::number(g.Have - g.Needed), tag, at});
    case TGblFault::CrcMismatch:
        return Say("Gbl_CrcMismatch",
                   "The firmware file \"%s\" is damaged: its checksum is %s, the file's bytes give %s.",
                   {shownName, GblHex32(g.StoredCrc), GblHex32(g.ComputedCrc)});
    case TGblFault::NoProgramData:
        return Say("Gbl_NoProgramData",
                   "The firmware file \"%s\" holds nothing to program: none of its %s tags carries program "
                   "data.",
                   {shownName, QString::number(g.Tags.size())});
    }
    // Reached only for a value outside the enumeration.
    return QString();
}

QString GblSummary(const TGblImage &g)
{
    // The byte count appears in every summary, grouped with commas.
    const QString bytes = Say("Gbl_Bytes", "%s bytes", {GroupedNumber(g.Size)});
    if (!g.IsGbl())
        return Say("Gbl_SummaryNotGbl", "not a GBL image, %s", {bytes});
    QStringList parts{QStringLiteral("GBL")};
    // HeaderRead is false when the first tag was cut short or too short, and ImageType is then not
    // shown; a plain type adds nothing after "GBL".
    if (g.HeaderRead && g.ImageType != gbltype::Plain)
        parts << GblImageTypeText(g.ImageType);
    if (g.HasApplication)
        parts << Say("Gbl_SummaryApplication", "application %s", {GblVersionDots(g.ApplicationVersion)});
    parts << bytes;
    // NotGbl has already returned; ShortPayload and TrailingBytes fall to the default and show as
    // damaged.
    switch (g.Fault) {
    case TGblFault::None:
        parts << Say("Gbl_SummaryCrcOk", "checksum correct");
        break;
    case TGblFault::CrcMismatch:
        parts << Say("Gbl_SummaryCrcWrong", "checksum wrong");
        break;
    case TGblFault::CutShort:
    case TGblFault::NoEndTag:
        parts << Say("Gbl_SummaryCutShort", "cut short");
        break;
    case TGblFault::NoProgramData:
        parts << Say("Gbl_SummaryNoProgramData", "checksum correct, no program data");
        break;
    default:
        parts << Say("Gbl_SummaryDamaged", "damaged");
        break;
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace flashwright
