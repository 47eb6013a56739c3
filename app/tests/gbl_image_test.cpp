// The GBL container reader against containers written by tools/gbl-make/gbl_writer.h (its own
// CRC, bit by bit): sound images of every type, every truncation, a flipped bit in every region,
// wrong CRCs, trailing bytes, lengths past 32 bits, and a seeded random-mutation loop.

#include "app/image/gbl_image.h"
#include "services/tests/test_qstring_print.h"
#include "tools/gbl-make/gbl_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace flashwright;

namespace {

// The bytes in an allocation of exactly their size: a read past the end is one the address
// sanitizer sees.
TGblImage Check(const std::string &bytes)
{
    std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    return CheckGblImage(exact.get(), qint64(bytes.size()));
}

std::string Small(std::uint32_t type = gblmake::kTypePlain)
{
    gblmake::ImageSpec want;
    want.image_type = type;
    want.program_bytes = 300;
    want.chunk = 128;
    return gblmake::image(want);
}

QString Text(const TGblImage &g) { return GblFaultText(g, QStringLiteral("fw.gbl")); }

TEST(GblCrc, KnownValueAndTheBitwiseCrcAtEveryLength)
{
    EXPECT_EQ(GblCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(GblCrc32("", 0), 0u);
    const std::string data = gblmake::bytes(100, 3);
    for (std::size_t n = 0; n <= data.size(); ++n) {
        EXPECT_EQ(GblCrc32(data.data(), qint64(n)), gblmake::crc32(std::string_view(data).substr(0, n))) << n;
        // Continued in two pieces gives the same.
        EXPECT_EQ(GblCrc32(data.data() + n / 3, qint64(n - n / 3), GblCrc32(data.data(), qint64(n / 3))),
                  gblmake::crc32(std::string_view(data).substr(0, n)))
            << n;
    }
}

TEST(GblImage, SoundContainersOfEveryType)
{
    const struct {
        const char *Name;
        std::uint32_t Type;
        bool Encrypted, Signed;
        QString Summary;
    } cases[] = {
        {"plain", gblmake::kTypePlain, false, false, "GBL, application 1.2.0.3, 400 bytes, checksum correct"},
        {"encrypted", gblmake::kTypeEncrypted, true, false,
         "GBL, encrypted (AES-CCM), application 1.2.0.3, 424 bytes, checksum correct"},
        {"signed", gblmake::kTypeSigned, false, true,
         "GBL, signed (ECDSA-P256), application 1.2.0.3, 472 bytes, checksum correct"},
        {"both", gblmake::kTypeEncrypted | gblmake::kTypeSigned, true, true,
         "GBL, encrypted (AES-CCM), signed (ECDSA-P256), application 1.2.0.3, 496 bytes, checksum correct"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string bytes = Small(c.Type);
        const TGblImage g = Check(bytes);
        ASSERT_TRUE(g.Sound()) << Text(g).toStdString();
        EXPECT_TRUE(Text(g).isEmpty());
        EXPECT_EQ(g.Encrypted(), c.Encrypted);
        EXPECT_EQ(g.Signed(), c.Signed);
        EXPECT_EQ(g.FormatVersion, 0x03000000u);
        EXPECT_TRUE(g.HasApplication);
        EXPECT_EQ(g.ApplicationVersion, 0x01020003u);
        EXPECT_EQ(g.ApplicationType, 32u);
        EXPECT_EQ(g.ProductId.toHex(), QByteArray("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"));
        EXPECT_EQ(g.StoredCrc, gblmake::crc32(std::string_view(bytes).substr(0, bytes.size() - 4)));
        EXPECT_EQ(g.ComputedCrc, g.StoredCrc);
        EXPECT_EQ(g.Tags.front().Id, gbltag::Header);
        EXPECT_EQ(g.Tags.back().Id, gbltag::End);
        EXPECT_EQ(g.Tags.back().Offset, qint64(bytes.size()) - 12);
        EXPECT_EQ(GblSummary(g), c.Summary);
    }
    // Header, application, program data 3 x (4 + 128/128/44), end.
    const TGblImage plain = Check(Small());
    ASSERT_EQ(plain.Tags.size(), 6u);
    const std::uint32_t ids[] = {gbltag::Header,      gbltag::Application, gbltag::ProgramData,
                                 gbltag::ProgramData, gbltag::ProgramData, gbltag::End};
    const std::uint32_t lengths[] = {8, 28, 132, 132, 48, 4};
    const qint64 offsets[] = {0, 16, 52, 192, 332, 388};
    for (std::size_t i = 0; i < plain.Tags.size(); ++i) {
        EXPECT_EQ(plain.Tags[i].Id, ids[i]) << i;
        EXPECT_EQ(plain.Tags[i].Length, lengths[i]) << i;
        EXPECT_EQ(plain.Tags[i].Offset, offsets[i]) << i;
    }
}

TEST(GblImage, ZeroLengthAndUnknownTagsAreNoFault)
{
    const std::string bytes = gblmake::container(
        gblmake::kTypePlain, {gblmake::tag(0x12345678, ""), gblmake::tag(gblmake::kMetadata, ""),
                              gblmake::tag(gblmake::kProgramData, ""), gblmake::tag(0xDEADBEEF, "xyz")});
    const TGblImage g = Check(bytes);
    ASSERT_TRUE(g.Sound()) << Text(g).toStdString();
    EXPECT_FALSE(g.HasApplication);
    EXPECT_EQ(g.Tags.size(), 6u);
    EXPECT_EQ(GblSummary(g), "GBL, 63 bytes, checksum correct");
    // Header and end only, or with nothing but facts between: nothing to program.
    for (const auto &tags : {std::vector<std::string>{},
                             std::vector<std::string>{gblmake::tag(gblmake::kMetadata, "m")}}) {
        const TGblImage empty = Check(gblmake::container(gblmake::kTypePlain, tags));
        EXPECT_EQ(empty.Fault, TGblFault::NoProgramData);
        EXPECT_EQ(Text(empty), QStringLiteral("The firmware file \"fw.gbl\" holds nothing to program: none of its "
                                              "%1 tags carries program data.")
                                   .arg(tags.size() + 2));
        EXPECT_EQ(GblSummary(empty), QStringLiteral("GBL, %1 bytes, checksum correct, no program data")
                                         .arg(tags.empty() ? 28 : 37));
    }
}

TEST(GblImage, FaultsNameWhatIsWrongAndWhere)
{
    const std::string good = Small();
    std::string wrongCrc = good;
    wrongCrc[wrongCrc.size() - 1] ^= 0x80;
    const std::string computed =
        GblHex32(gblmake::crc32(std::string_view(good).substr(0, good.size() - 4))).toStdString();
    const std::string stored =
        GblHex32(gblmake::crc32(std::string_view(good).substr(0, good.size() - 4)) ^ 0x80000000u)
            .toStdString();
    // A program data tag whose length reaches 2^32 + 59 bytes past its start.
    const std::string huge =
        gblmake::header_tag(0) + gblmake::le32(gblmake::kProgramData) + gblmake::le32(0xFFFFFFFFu) + "abc";
    const std::string longEnd = gblmake::header_tag(0) + gblmake::tag(gblmake::kEnd, "12345678");
    const std::string random = gblmake::bytes(500, 9);
    const QString randomFirst = GblHex32(LoadLe32(reinterpret_cast<const std::uint8_t *>(random.data())));
    const struct {
        const char *Name;
        std::string Bytes;
        TGblFault Fault;
        QString Text;
    } cases[] = {
        {"empty file", "", TGblFault::NotGbl,
         "The file \"fw.gbl\" is not a GBL firmware image: it has 0 bytes, less than a tag."},
        {"random bytes", random, TGblFault::NotGbl,
         "The file \"fw.gbl\" is not a GBL firmware image: it begins with " + randomFirst +
             ", not with the header tag 0x03A617EB."},
        {"only the header tag", gblmake::header_tag(0), TGblFault::NoEndTag,
         "The firmware file \"fw.gbl\" is cut short: it ends after tag 1 (header) at byte 0, without the end "
         "tag."},
        {"wrong CRC", wrongCrc, TGblFault::CrcMismatch,
         QString::fromStdString("The firmware file \"fw.gbl\" is damaged: its checksum is " + stored +
                                ", the file's bytes give " + computed + ".")},
        {"trailing bytes", good + "\x1a\x1a", TGblFault::TrailingBytes,
         "The firmware file \"fw.gbl\" is damaged: 2 bytes follow the end tag (tag 6 (end) at byte 388)."},
        {"length past 32 bits", huge, TGblFault::CutShort,
         "The firmware file \"fw.gbl\" is cut short: tag 2 (program data) at byte 16 needs 4294967319 bytes, "
         "the file has 27."},
        {"cut inside a program data tag", good.substr(0, 250), TGblFault::CutShort,
         "The firmware file \"fw.gbl\" is cut short: tag 4 (program data) at byte 192 needs 332 bytes, the "
         "file has 250."},
        {"cut inside a tag's ID", good.substr(0, 194), TGblFault::CutShort,
         "The firmware file \"fw.gbl\" is cut short: tag 4 at byte 192 needs 200 bytes, the file has 194."},
        {"short header",
         gblmake::tag(gblmake::kHeader, "1234") + gblmake::end_tag(gblmake::tag(gblmake::kHeader, "1234")),
         TGblFault::ShortPayload,
         "The firmware file \"fw.gbl\" is damaged: tag 1 (header) at byte 0 has 4 bytes of payload, it needs "
         "8."},
        {"short application",
         gblmake::container(0, {gblmake::tag(gblmake::kApplication, std::string(27, 'a'))}),
         TGblFault::ShortPayload,
         "The firmware file \"fw.gbl\" is damaged: tag 2 (application) at byte 16 has 27 bytes of payload, "
         "it "
         "needs 28."},
        {"end tag of 8 bytes", longEnd, TGblFault::ShortPayload,
         "The firmware file \"fw.gbl\" is damaged: tag 2 (end) at byte 16 has 8 bytes of payload, it needs "
         "4."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const TGblImage g = Check(c.Bytes);
        EXPECT_EQ(g.Fault, c.Fault) << Text(g).toStdString();
        EXPECT_EQ(Text(g), c.Text);
        EXPECT_FALSE(g.Sound());
    }
}

TEST(GblImage, TruncationAtEveryByte)
{
    const std::string good = Small(gblmake::kTypeSigned);
    const TGblImage whole = Check(good);
    ASSERT_TRUE(whole.Sound());
    for (std::size_t n = 0; n < good.size(); ++n) {
        const TGblImage g = Check(good.substr(0, n));
        // The tag the cut falls into (or after).
        std::size_t t = 0;
        while (t + 1 < whole.Tags.size() && whole.Tags[t + 1].Offset <= qint64(n))
            ++t;
        const qint64 tagEnd = whole.Tags[t].Offset + 8 + whole.Tags[t].Length;
        TGblFault expected = TGblFault::CutShort;
        int tag = int(t) + 1;
        if (n < 4)
            expected = TGblFault::NotGbl;
        else if (qint64(n) == whole.Tags[t].Offset) {
            expected = TGblFault::NoEndTag; // a whole tag ends here
            tag = int(t);
        }
        ASSERT_EQ(g.Fault, expected) << n << ": " << Text(g).toStdString();
        if (expected == TGblFault::CutShort) {
            EXPECT_EQ(g.FaultTag, tag) << n;
            EXPECT_EQ(g.FaultOffset, whole.Tags[t].Offset) << n;
            EXPECT_EQ(g.Needed, qint64(n) - whole.Tags[t].Offset < 8 ? whole.Tags[t].Offset + 8 : tagEnd)
                << n;
            EXPECT_EQ(g.Have, qint64(n));
        } else if (expected == TGblFault::NoEndTag) {
            EXPECT_EQ(g.FaultTag, tag) << n;
        }
        EXPECT_FALSE(Text(g).isEmpty());
    }
}

TEST(GblImage, AFlippedBitInEveryRegion)
{
    const std::string good = Small(gblmake::kTypeEncrypted);
    const TGblImage whole = Check(good);
    ASSERT_TRUE(whole.Sound());
    // The region of a byte and the faults a flip there may give.
    struct Region {
        const char *Name;
        qint64 From, To;
        std::vector<TGblFault> Faults;
    };
    std::vector<Region> regions;
    for (std::size_t t = 0; t < whole.Tags.size(); ++t) {
        const TGblTag &tag = whole.Tags[t];
        const bool first = t == 0, last = t + 1 == whole.Tags.size();
        regions.push_back({"tag ID", tag.Offset, tag.Offset + 4,
                           first  ? std::vector{TGblFault::NotGbl}
                           : last ? std::vector{TGblFault::NoEndTag}
                                  : std::vector{TGblFault::CrcMismatch, TGblFault::ShortPayload}});
        regions.push_back({"tag length",
                           tag.Offset + 4,
                           tag.Offset + 8,
                           {TGblFault::CutShort, TGblFault::ShortPayload, TGblFault::NoEndTag,
                            TGblFault::CrcMismatch, TGblFault::TrailingBytes}});
        regions.push_back({"payload", tag.Offset + 8, tag.Offset + 8 + tag.Length, {TGblFault::CrcMismatch}});
    }
    int flips = 0;
    for (const Region &r : regions) {
        for (qint64 at = r.From; at < r.To; ++at)
            for (int bit = 0; bit < 8; ++bit) {
                std::string bad = good;
                bad[std::size_t(at)] = char(bad[std::size_t(at)] ^ (1 << bit));
                const TGblImage g = Check(bad);
                ++flips;
                ASSERT_FALSE(g.Sound()) << r.Name << " byte " << at << " bit " << bit;
                EXPECT_NE(std::find(r.Faults.begin(), r.Faults.end(), g.Fault), r.Faults.end())
                    << r.Name << " byte " << at << " bit " << bit << ": " << Text(g).toStdString();
                EXPECT_FALSE(Text(g).isEmpty());
            }
    }
    EXPECT_EQ(flips, int(good.size()) * 8);
}

TEST(GblImage, NumbersAndNames)
{
    EXPECT_EQ(GblVersionDots(0x01020003), "1.2.0.3");
    EXPECT_EQ(GblVersionDots(0xFF000AFF), "255.0.10.255");
    EXPECT_EQ(GblHex32(0x01020003), "0x01020003");
    EXPECT_EQ(GblHex32(0xfc0404fc), "0xFC0404FC");
    EXPECT_EQ(GroupedNumber(68097), "68,097");
    EXPECT_EQ(GroupedNumber(999), "999");
    EXPECT_EQ(GroupedNumber(16777216), "16,777,216");
    EXPECT_EQ(GblTagName(gbltag::EraseAndProgram), "erase and program");
    EXPECT_EQ(GblTagName(0x76A617EB), "version dependency");
    EXPECT_EQ(GblTagName(0x11111111), "unknown");
    EXPECT_EQ(GblImageTypeText(0), "plain");
    EXPECT_EQ(GblImageTypeText(0x102), "signed (ECDSA-P256), + 0x00000002");
    TGblImage notGbl = Check(std::string(65536, 'x'));
    EXPECT_EQ(GblSummary(notGbl), "not a GBL image, 65,536 bytes");
    std::string cut = Small();
    cut.resize(200);
    EXPECT_EQ(GblSummary(Check(cut)), "GBL, application 1.2.0.3, 200 bytes, cut short");
}

// Random mutations of sound containers: no crash, no read outside the bytes (the address
// sanitizer watches the exact allocation), and every input either sound (and then truly a
// container: its last 12 bytes the end tag with the CRC of the bytes before) or refused with a
// sentence.
TEST(GblImageFuzz, RandomMutationsAreAcceptedOrRefusedWithACause)
{
    std::mt19937 random(20261213u);
    const std::vector<std::string> seeds = {
        Small(), Small(gblmake::kTypeEncrypted | gblmake::kTypeSigned),
        gblmake::container(
            0, {gblmake::tag(0x1, ""), gblmake::tag(gblmake::kApplication, std::string(28, 'a'))}),
        gblmake::header_tag(0)};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int sound = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string s = seeds[pick(seeds.size())];
        const int mutations = 1 + int(pick(4));
        for (int m = 0; m < mutations; ++m) {
            switch (pick(7)) {
            case 0: // flip a bit
                if (!s.empty())
                    s[pick(s.size())] ^= char(1 << pick(8));
                break;
            case 1: // a random byte
                if (!s.empty())
                    s[pick(s.size())] = char(pick(256));
                break;
            case 2: // cut
                s.resize(pick(s.size() + 1));
                break;
            case 3: // append
                s += gblmake::bytes(pick(40), std::uint32_t(random()));
                break;
            case 4: // insert or remove a byte
                if (!s.empty() && pick(2))
                    s.erase(pick(s.size()), 1);
                else
                    s.insert(pick(s.size() + 1), 1, char(pick(256)));
                break;
            case 5: // a length field of a tag boundary set to an edge value
                if (s.size() >= 8) {
                    const std::uint32_t edges[] = {0,  1,  3,          4,          7,          8,
                                                   27, 28, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF7, 0xFFFFFFFF};
                    const std::string v = gblmake::le32(edges[pick(std::size(edges))]);
                    s.replace(4, 4, v);
                }
                break;
            case 6: // a valid end tag over whatever is there now
                s += gblmake::end_tag(s);
                break;
            }
        }
        const TGblImage g = Check(s);
        // A container whose structure and checksum hold (with or without program data).
        if (g.Sound() || g.Fault == TGblFault::NoProgramData) {
            ++sound;
            ASSERT_GE(s.size(), 20u);
            EXPECT_EQ(LoadLe32(reinterpret_cast<const std::uint8_t *>(s.data() + s.size() - 12)),
                      gbltag::End);
            EXPECT_EQ(gblmake::crc32(std::string_view(s).substr(0, s.size() - 4)),
                      LoadLe32(reinterpret_cast<const std::uint8_t *>(s.data() + s.size() - 4)));
            EXPECT_EQ(GblFaultText(g, "f").isEmpty(), g.Sound());
        } else {
            ++refused;
            ASSERT_FALSE(GblFaultText(g, "f").isEmpty()) << round;
        }
        EXPECT_FALSE(GblSummary(g).isEmpty());
    }
    // Both ways out are taken.
    EXPECT_GT(sound, 100);
    EXPECT_GT(refused, 1000);
}

} // namespace
