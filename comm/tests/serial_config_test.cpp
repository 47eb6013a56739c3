// The 52-byte configuration record and its stored hexadecimal form.

#include "comm/serial_config.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kiv;

namespace {

// Reads size bytes as a little-endian number, from the highest byte down, shifting each one in.
// For example, bytes 04 03 02 01 at offset 0 give 0x01020304.
std::uint32_t LittleEndianAt(const QByteArray &b, int offset, int size)
{
    std::uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b[offset + i]);
    return v;
}

} // namespace

// ClearCommConfig overwrites the earlier baud rate and Fill, zeroes every byte and returns 52. It
// then sets dwSize to 52 at byte 0 and DCBlength to 28 at byte 8.
TEST(SerialConfigRecord, ClearGivesSizesAndZeros)
{
    TCommConfigRecord cfg;
    cfg.dcb.BaudRate = 9600;
    cfg.Fill = 0xBEEF;
    EXPECT_EQ(ClearCommConfig(cfg), 52u);
    const QByteArray b = CommConfigToBytes(cfg);
    ASSERT_EQ(b.size(), 52);
    for (int i = 0; i < 52; ++i) {
        const std::uint8_t expected = i == 0 ? 52 : i == 8 ? 28 : 0;
        EXPECT_EQ(static_cast<std::uint8_t>(b[i]), expected) << "byte " << i;
    }
}

// Each field is set alone to a value with distinct bytes, so a wrong offset or size shows up. A
// default record serialises to all zeros, so any other nonzero byte is an error.
TEST(SerialConfigRecord, EveryFieldSitsAtItsOffset)
{
    struct Case {
        const char *Name;
        int Offset;
        int Size;
        std::uint32_t Value;
        std::function<void(TCommConfigRecord &, std::uint32_t)> Set;
    };
    // Layout: an 8-byte header, the 28-byte DCB at offsets 8 to 35, provider fields from 36 to 49,
    // and Fill at 50 and 51.
    const Case cases[] = {
        {"dwSize", 0, 4, 0x01020304, [](auto &c, auto v) { c.dwSize = v; }},
        {"wVersion", 4, 2, 0x0506, [](auto &c, auto v) { c.wVersion = v; }},
        {"wReserved", 6, 2, 0x0708, [](auto &c, auto v) { c.wReserved = v; }},
        {"DCBlength", 8, 4, 0x090A0B0C, [](auto &c, auto v) { c.dcb.DCBlength = v; }},
        {"BaudRate", 12, 4, 115200, [](auto &c, auto v) { c.dcb.BaudRate = v; }},
        {"Flags", 16, 4, 0x1311, [](auto &c, auto v) { c.dcb.Flags = v; }},
        {"dcb.wReserved", 20, 2, 0x1112, [](auto &c, auto v) { c.dcb.wReserved = v; }},
        {"XonLim", 22, 2, 2048, [](auto &c, auto v) { c.dcb.XonLim = v; }},
        {"XoffLim", 24, 2, 512, [](auto &c, auto v) { c.dcb.XoffLim = v; }},
        {"ByteSize", 26, 1, 7, [](auto &c, auto v) { c.dcb.ByteSize = v; }},
        {"Parity", 27, 1, 2, [](auto &c, auto v) { c.dcb.Parity = v; }},
        {"StopBits", 28, 1, 1, [](auto &c, auto v) { c.dcb.StopBits = v; }},
        {"XonChar", 29, 1, 0x11, [](auto &c, auto v) { c.dcb.XonChar = v; }},
        {"XoffChar", 30, 1, 0x13, [](auto &c, auto v) { c.dcb.XoffChar = v; }},
        {"ErrorChar", 31, 1, 0x3F, [](auto &c, auto v) { c.dcb.ErrorChar = v; }},
        {"EofChar", 32, 1, 0x1A, [](auto &c, auto v) { c.dcb.EofChar = v; }},
        {"EvtChar", 33, 1, 0x0D, [](auto &c, auto v) { c.dcb.EvtChar = v; }},
        {"wReserved1", 34, 2, 0x2122, [](auto &c, auto v) { c.dcb.wReserved1 = v; }},
        {"dwProviderSubType", 36, 4, 1, [](auto &c, auto v) { c.dwProviderSubType = v; }},
        {"dwProviderOffset", 40, 4, 0x31323334, [](auto &c, auto v) { c.dwProviderOffset = v; }},
        {"dwProviderSize", 44, 4, 0x41424344, [](auto &c, auto v) { c.dwProviderSize = v; }},
        {"wcProviderData", 48, 2, 0x5152, [](auto &c, auto v) { c.wcProviderData = v; }},
        {"Fill", 50, 2, 0xA1A2, [](auto &c, auto v) { c.Fill = v; }},
    };
    for (const Case &c : cases) {
        TCommConfigRecord cfg;
        c.Set(cfg, c.Value);
        const QByteArray b = CommConfigToBytes(cfg);
        ASSERT_EQ(b.size(), 52);
        EXPECT_EQ(LittleEndianAt(b, c.Offset, c.Size), c.Value) << c.Name;
        // Nothing else changed.
        QByteArray rest = b;
        rest.replace(c.Offset, c.Size, QByteArray(c.Size, '\0'));
        EXPECT_EQ(rest, QByteArray(52, '\0')) << c.Name;
        // And it comes back.
        const auto back = CommConfigFromBytes(b);
        ASSERT_TRUE(back.has_value()) << c.Name;
        EXPECT_EQ(*back, cfg) << c.Name;
    }
}

TEST(SerialConfigRecord, FlagBitsOfTheDefaultConfiguration)
{
    TDcb d;
    d.BaudRate = 19200;
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.EofChar = 0x1A;
    d.Flags = 0xFFFFFFFF;
    // SetDefCommDcb replaces the flag word outright with 0x1311, whatever it held before, and sets
    // 8N1 and the XON/XOFF characters. The baud rate, both limits and EofChar keep their values.
    SetDefCommDcb(d);
    EXPECT_EQ(d.Flags, 0x1311u);
    EXPECT_TRUE(d.fBinary());
    EXPECT_EQ(d.fDtrControl(), DTR_CONTROL_ENABLE);
    EXPECT_EQ(d.fRtsControl(), RTS_CONTROL_ENABLE);
    EXPECT_TRUE(d.fOutX());
    EXPECT_TRUE(d.fInX());
    EXPECT_FALSE(d.fParity());
    EXPECT_EQ(d.ByteSize, 8);
    EXPECT_EQ(d.Parity, NOPARITY);
    EXPECT_EQ(d.StopBits, ONESTOPBIT);
    EXPECT_EQ(d.XonChar, 0x11);
    EXPECT_EQ(d.XoffChar, 0x13);
    // What the defaults leave alone.
    EXPECT_EQ(d.BaudRate, 19200u);
    EXPECT_EQ(d.XonLim, 2048);
    EXPECT_EQ(d.XoffLim, 512);
    EXPECT_EQ(d.EofChar, 0x1A);

    // A device that reports no rate gets the customary one.
    TDcb noRate;
    // A rate of 0 is replaced by DefaultBaudRate.
    SetDefCommDcb(noRate);
    EXPECT_EQ(noRate.BaudRate, DefaultBaudRate);
}

TEST(SerialConfigHex, StoredFormIsUpperCaseLittleEndian)
{
    TCommConfigRecord cfg;
    ClearCommConfig(cfg);
    cfg.dcb.BaudRate = 115200; // 0x0001C200
    cfg.dcb.Flags = 0x1311;
    cfg.dcb.ByteSize = 8;
    // Each byte becomes two upper-case digits in memory order, so 115200 (0x0001C200) is written
    // as 00C20100. The first 54 digits cover the 27 bytes up to ByteSize, and 52 bytes give 104
    // digits in all.
    const QString hex = CommConfigToHex(cfg);
    ASSERT_EQ(hex.size(), 104);
    // dwSize, wVersion, wReserved, DCBlength, BaudRate, flag word, wReserved, XonLim, XoffLim,
    // ByteSize; the rest is zero.
    EXPECT_EQ(hex.left(54), QStringLiteral("34000000"
                                           "0000"
                                           "0000"
                                           "1C000000"
                                           "00C20100"
                                           "11130000"
                                           "0000"
                                           "0000"
                                           "0000"
                                           "08"));
    EXPECT_EQ(hex.mid(54), QString(50, QLatin1Char('0')));
    const auto back = CommConfigFromHex(hex);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, cfg);
    // Lower-case digits are read as well.
    const auto lower = CommConfigFromHex(hex.toLower());
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(*lower, cfg);
}

TEST(SerialConfigHex, OnlyExactly104HexDigitsAreTaken)
{
    TCommConfigRecord cfg;
    ClearCommConfig(cfg);
    const QString good = CommConfigToHex(cfg);
    // Rejected cases: empty text, 102 digits, 106 digits, an odd 103 digits, a non-hex letter, an
    // embedded space, and a "0x" ending.
    const QString bad[] = {
        QString(),
        good.left(102),
        good + QStringLiteral("00"),
        good.left(103),
        QStringLiteral("G") + good.mid(1),
        good.left(50) + QStringLiteral(" 0") + good.mid(52),
        good.left(102) + QStringLiteral("0x"),
    };
    for (const QString &text : bad)
        EXPECT_FALSE(CommConfigFromHex(text).has_value()) << text.toStdString();
}

TEST(SerialConfigHex, UsableRecords)
{
    TCommConfigRecord cfg;
    ClearCommConfig(cfg);
    // A cleared record has a baud rate of 0 and a ByteSize of 0. After that, ByteSize 9, Parity 5
    // and StopBits 3 each make it unusable.
    EXPECT_FALSE(CommConfigUsable(cfg)); // no baud rate, no data bits
    cfg.dcb.BaudRate = 9600;
    cfg.dcb.ByteSize = 8;
    EXPECT_TRUE(CommConfigUsable(cfg));
    cfg.dcb.ByteSize = 9;
    EXPECT_FALSE(CommConfigUsable(cfg));
    cfg.dcb.ByteSize = 5;
    cfg.dcb.Parity = 5;
    EXPECT_FALSE(CommConfigUsable(cfg));
    cfg.dcb.Parity = SPACEPARITY;
    cfg.dcb.StopBits = 3;
    EXPECT_FALSE(CommConfigUsable(cfg));
}
