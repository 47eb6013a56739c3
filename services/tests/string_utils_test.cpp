/*
 * Table-driven checks of the string, hex, code-page and pointer helpers, each case feeding a UTF-8
 * literal through S and comparing the result. The cases pin down edge behaviour that is easy to
 * break when changing a helper: empty and blank input, NUL characters inside a QString, one-based
 * indexes, case folding limited to a-z, and the end-of-text rule of the whole-word prefix check.
 * ReplaceChars rescans from the start until no match is left, except when the new text holds the
 * old one, where it makes a single pass. The code-page tests require all 256 byte values to map
 * one to one onto characters and back.
 */
#include "services/ansi_codepage.h"
#include "services/hex_buffers.h"
#include "services/message_box.h"
#include "services/pointer_checks.h"
#include "services/string_utils.h"
#include "services/tests/test_qstring_print.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cstring>

using namespace kiv;

namespace {

// Turns UTF-8 literals into QStrings, so the tables can hold non-ASCII text as byte escapes.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

struct StrCase {
    const char *in;
    const char *out;
};

} // namespace

TEST(ConvertStrWS, NamesControlCharacters)
{
    // Control characters become their names in angle brackets and character 255 becomes <FF>,
    // while ä is kept.
    const StrCase cases[] = {
        {"A\r\n", "A<CR><LF>"},       {"", ""},
        {"plain text", "plain text"}, {"\x1f|\x7f|\t|\x11|\x13", "<US>|<DEL>|<TAB>|<XON>|<XOFF>"},
        {"\xc3\xbf", "<FF>"}, // character 255
        {"\xc3\xa4", "\xc3\xa4"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConvertStrWS(S(c.in)), S(c.out)) << c.in;
    // Built from QChar because a NUL in a C string literal would end it.
    EXPECT_EQ(ConvertStrWS(QString(QChar(0)) + QLatin1Char('x')), QStringLiteral("<NUL>x"));
}

TEST(InertText, ShowsControlCharactersByTheirCodesAndKeepsPrintableText)
{
    // Control characters, the single-character U+009B included, become backslash codes; printable
    // text, an emoji included, passes unchanged, and an existing backslash-x text is not escaped
    // again.
    const StrCase cases[] = {
        {"\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
        {"a\r\nb\tc\x7f", "a\\x0d\\x0ab\\x09c\\x7f"},
        {"\xc2\x9b" "31m", "\\u009b31m"}, // the one-character CSI
        {"\xc3\xbf \xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80 \\x1b", "\xc3\xbf \xc3\xa4 \xe2\x82\xac \xf0\x9f\x98\x80 \\x1b"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InertText(S(c.in)), S(c.out)) << c.in;
    EXPECT_EQ(InertText(QString(QChar(0)) + QLatin1Char('x')), QStringLiteral("\\x00x"));
}

TEST(OptimizeStr, ReducesToOneLine)
{
    // Whitespace runs and line breaks collapse to one space and the ends are trimmed, yet a lone
    // tab between words stays.
    const StrCase cases[] = {
        {"  a  b  ", "a b"},  {"\r\nline1\r\n\r\nline2 \r\n", "line1 line2"}, {"a\tb", "a\tb"}, {" \t ", ""},
        {"x \n \r y", "x y"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OptimizeStr(S(c.in)), S(c.out)) << c.in;
    const QString withNul =
        QStringLiteral("ab") + QChar(0) + QStringLiteral("c ") + QChar(0) + QStringLiteral(" d");
    // NULs are dropped in both; OptimizeStrX keeps the two spaces left around the second one, and
    // OptimizeStr collapses them.
    EXPECT_EQ(OptimizeStrX(withNul), QStringLiteral("abc  d"));
    EXPECT_EQ(OptimizeStr(withNul), QStringLiteral("abc d"));
}

TEST(OptimizeStr, VariantV)
{
    // OptimizeStrV works in place and also drops backspace characters.
    const StrCase cases[] = {
        {"\b a\r\nb   c \b", "a b c"},
        {"  x  ", "x"},
        {"\b\b", ""},
    };
    for (const auto &c : cases) {
        QString s = S(c.in);
        OptimizeStrV(s);
        EXPECT_EQ(s, S(c.out)) << c.in;
    }
}

TEST(TrimCopy, OneBasedOnTrimmedText)
{
    struct Case {
        const char *in;
        int index;
        int count;
        const char *out;
    } cases[] = {
        {"  12345678901 ", 1, 8, "12345678"},
        {" abc ", 2, 5, "bc"},
        {"abc", 0, 2, "ab"},
        {"abc", 4, 1, ""},
        {"abc", 1, -1, ""},
        {"abc", 3, 1, "c"},
    };
    // The text is trimmed first and the index is one-based: 2 and 5 on ' abc ' give bc; 0 acts
    // like 1; an index past the end or a negative count gives empty.
    for (const auto &c : cases) {
        EXPECT_EQ(TrimCopy(S(c.in), c.index, c.count), S(c.out)) << c.in << " " << c.index;
        QString out;
        TrimCopy(S(c.in), c.index, c.count, out);
        EXPECT_EQ(out, S(c.out));
    }
}

TEST(StringIsEmpty, BlankMeansUpToSpace)
{
    // Blank means no character above a space, so character 1 counts as blank while byte 0xA0 does
    // not.
    EXPECT_TRUE(StringIsEmpty(QString()));
    EXPECT_TRUE(StringIsEmpty(QStringLiteral(" \t\r\n\x01")));
    EXPECT_FALSE(StringIsEmpty(QStringLiteral("  x ")));
    EXPECT_TRUE(StringIsNotEmpty(QStringLiteral(".")));
    EXPECT_TRUE(StringIsEmpty(QByteArray(" \x02\t", 3)));
    EXPECT_FALSE(StringIsEmpty(QByteArray("\xA0")));
    EXPECT_TRUE(StringIsNotEmpty(QByteArray("a")));
}

TEST(Pos1, PrefixTests)
{
    struct Case {
        const char *prefix;
        const char *s;
        bool wholeWord;
        bool u;
        bool s_;
    } cases[] = {
        {"client>", "CLIENT> ok", false, true, false},
        {"CLIENT>", "CLIENT> ok", false, true, true},
        {"CLIENTS", "CLIENT", false, false, false},
        {"", "abc", false, false, false},
        {"ab", "abc", true, false, false},
        {"ab", "ab,c", true, true, true},
        {"AB", "ab\tc", true, true, false},
        {"ab", "ab", true, false, false},               // the end of the text is no break character
        {"\xc3\xa4", "\xc3\x84x", false, false, false}, // only a-z fold
        {"a[", "A{", false, false, false},
    };
    // Pos1u folds only a-z and Pos1s compares exactly; whole-word needs a break character such as
    // a comma or tab after the prefix. [ and { differ from each other as A does from a, yet do not
    // fold, nor do Ä and ä; an empty prefix never matches.
    for (const auto &c : cases) {
        EXPECT_EQ(Pos1u(S(c.prefix), S(c.s), c.wholeWord), c.u) << c.prefix << " / " << c.s;
        EXPECT_EQ(Pos1s(S(c.prefix), S(c.s), c.wholeWord), c.s_) << c.prefix << " / " << c.s;
    }
}

TEST(ReplaceChars, SearchesAgainFromTheStartUnlessThatWouldNeverEnd)
{
    struct Case {
        const char *s;
        const char *oldPart;
        const char *newPart;
        bool result;
        const char *out;
    } cases[] = {
        {"a-b-c", "-", "+", true, "a+b+c"},
        {"a    b", "  ", " ", true, "a b"},  // runs shrink until none is left
        {"aab", "ab", "b", true, "b"},       // a replacement makes a new match before it
        {"xaaabby", "ab", "", true, "xay"},  // matches made on both sides of the gap
        {"abab", "ab", "ba", true, "bbaa"},  // the same length, found again further back
        {"aaa", "a", "aa", true, "aaaaaa"},  // new text holds the old one: one pass
        {"a  b", " ", "  ", true, "a    b"}, // the same, growing
        {"abc", "", "x", false, "abc"},      // empty old text
        {"abc", "b", "b", false, "abc"},
        {"abc", "x", "y", false, "abc"},
        {"a--b", "-", "", true, "ab"},
    };
    // Traces: aab with ab to b gives ab, then b, since a replacement can make a new match; four
    // spaces shrink to one; a to aa on aaa makes one pass, since new text holding the old would
    // never run out. An empty old text, an unchanged replacement or no match returns false.
    for (const auto &c : cases) {
        QString s = S(c.s);
        EXPECT_EQ(ReplaceChars(s, S(c.oldPart), S(c.newPart)), c.result) << c.s;
        EXPECT_EQ(s, S(c.out)) << c.s;
    }
}

TEST(StringHelpers, SmallOperations)
{
    QString s = QStringLiteral("abc");
    // CR LF is added only once, and a two-character text such as ab gets none.
    AddLineBreakWennNead(s);
    EXPECT_EQ(s, QStringLiteral("abc\r\n"));
    AddLineBreakWennNead(s);
    EXPECT_EQ(s, QStringLiteral("abc\r\n"));
    QString shortText = QStringLiteral("ab");
    AddLineBreakWennNead(shortText);
    EXPECT_EQ(shortText, QStringLiteral("ab"));

    // One-based, with the fallback for 0 and for an index past the end.
    EXPECT_EQ(GetCharFromString(QStringLiteral("abc"), 1, QLatin1Char('?')), QLatin1Char('a'));
    EXPECT_EQ(GetCharFromString(QStringLiteral("abc"), 3, QLatin1Char('?')), QLatin1Char('c'));
    EXPECT_EQ(GetCharFromString(QStringLiteral("abc"), 0, QLatin1Char('?')), QLatin1Char('?'));
    EXPECT_EQ(GetCharFromString(QStringLiteral("abc"), 4, QLatin1Char('?')), QLatin1Char('?'));

    QString r = QStringLiteral("a<>b<>c");
    RemoveChars(r, QStringLiteral("<>"));
    EXPECT_EQ(r, QStringLiteral("abc"));

    // With rfReplaceAll and rfIgnoreCase every a or A and b or B is replaced; with flags 0, only
    // the first exact match.
    EXPECT_EQ(StringReplaceExt(QStringLiteral("aAbB"), {QStringLiteral("a"), QStringLiteral("b")},
                               {QStringLiteral("x"), QStringLiteral("y")}, rfReplaceAll | rfIgnoreCase),
              QStringLiteral("xxyy"));
    EXPECT_EQ(StringReplaceExt(QStringLiteral("aAa"), {QStringLiteral("a")}, {QStringLiteral("x")}, 0),
              QStringLiteral("xAa"));
    // ß becomes SS, so the upper-case text can be longer than the input.
    EXPECT_EQ(Upper_Case(S("stra\xc3\x9f"
                           "e \xc3\xa4")),
              S("STRASSE \xc3\x84"));
}

TEST(IsWildCardStr, MatchesMasks)
{
    struct Case {
        const char *s;
        const char *mask;
        bool match;
    } cases[] = {
        {"USB Serial Port", "USB*", true},
        {"USB Serial Port", "*Serial*", true},
        {"USB Serial Port", "*Port", true},
        {"USB Serial Port", "USB?Serial*", true},
        {"USB Serial Port", "*Modem*", false},
        {"abc", "a?", false},
        {"", "*", true},
        {"", "?", false},
        {"abcbc", "a*bc", true},
    };
    for (const auto &c : cases) {
        // pos tells how far the match got: the whole length on success, never past the end
        // otherwise; abXd against abc? stops at 2, the first mismatch.
        int pos = -1;
        EXPECT_EQ(IsWildCardStr(S(c.s), S(c.mask), pos), c.match) << c.s << " ~ " << c.mask;
        if (c.match)
            EXPECT_EQ(pos, int(strlen(c.s)));
        else
            EXPECT_LE(pos, int(strlen(c.s)));
    }
    int pos = -1;
    EXPECT_FALSE(IsWildCardStr(QStringLiteral("abXd"), QStringLiteral("abc?"), pos));
    EXPECT_EQ(pos, 2);
}

TEST(Filters, KeepTheirCharacterSets)
{
    struct Case {
        QString (*fn)(const QString &);
        const char *in;
        const char *out;
    } cases[] = {
        {NumFilter09, "COM12 (x-3)", "123"},
        {NumFilter, "a-1b2", "-12"},
        {NumFilter, "abc", "0"},
        {NumFilterHF, "$1F,x.-hHgG9", "$1F,.-hH9"},
        {NumFilterPM, "+1-2x3\r45", "+1-23"},
        {NumFilterPMF, "1,5e-3 kg\r9", "1,5e-3"},
        {FirstNumCharsFromStr, "12,5.3abc7", "12,5.3"},
        {FirstNumCharsFromStr, "x12", ""},
    };
    // NumFilter gives 0 when no digit is left; the PM and PMF forms stop at the first CR, dropping
    // 45 and 9; FirstNumCharsFromStr takes only the leading run of digits, commas and dots.
    for (const auto &c : cases)
        EXPECT_EQ(c.fn(S(c.in)), S(c.out)) << c.in;
}

TEST(Numbers, MaxMinInRange)
{
    EXPECT_EQ(Max(3, -4), 3);
    EXPECT_EQ(Min(3, -4), -4);
    EXPECT_EQ(Min(qint64(1) << 40, qint64(5)), 5);
    // InRange takes its bounds in either order and includes both ends.
    EXPECT_TRUE(InRange(5.0, 1.0, 1.0));
    EXPECT_TRUE(InRange(1.0, 5.0, 5.0));
    EXPECT_TRUE(InRange(5.0, 1.0, 3.3));
    EXPECT_FALSE(InRange(5.0, 1.0, 5.01));
    EXPECT_FALSE(InRange(1.0, 5.0, 0.99));
}

TEST(HexBuffers, BothDirections)
{
    const QByteArray bytes("\x00\x1f\xa0\xff", 4);
    // Hex comes out upper case, and BuffToStrDisp puts a space before each byte.
    EXPECT_EQ(BinToHexStrW(bytes), QStringLiteral("001FA0FF"));
    EXPECT_EQ(BinToHexStrA(bytes), QByteArray("001FA0FF"));
    EXPECT_EQ(BuffToStrDisp(bytes), QStringLiteral(" 00 1F A0 FF"));
    EXPECT_EQ(BuffToStrDisp(QByteArray()), QString());

    QByteArray back;
    // Either case is read; the count is in bytes, so 4 takes 8 digits.
    EXPECT_TRUE(HexStrToBinW(QStringLiteral("001fA0FF"), back, 4));
    EXPECT_EQ(back, bytes);

    struct Bad {
        const char *text;
        int count;
    } bad[] = {{"001FA0F", 4}, {"001FA0FF00", 4}, {"001GA0FF", 4}, {"", 2}};
    // Wrong length, a non-hex digit or empty text fails, yet the output is still resized to count
    // bytes.
    for (const auto &b : bad) {
        back = QByteArray("junk");
        EXPECT_FALSE(HexStrToBinW(S(b.text), back, b.count)) << b.text;
        EXPECT_EQ(back.size(), b.count);
    }
    back = QByteArray("junk");
    EXPECT_FALSE(HexStrToBinW(QStringLiteral("12"), back, 2));
    EXPECT_EQ(back, QByteArray(2, '\0')); // zero-filled even on a wrong length

    const QString text = S("Z\xc3\xa4hler \xe2\x82\xac");
    // Each UTF-16 unit becomes four hex digits, low byte first, so A is 4100; a length that is not
    // a multiple of four unpacks to empty.
    EXPECT_EQ(BinStr(QStringLiteral("A")), QStringLiteral("4100"));
    EXPECT_EQ(UnBinStr(BinStr(text)), text);
    EXPECT_EQ(UnBinStr(QStringLiteral("410")), QString());
}

TEST(AnsiCodepage, EveryByteRoundTrips)
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    const QString text = StrAnsiToUnicode(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(StrUnicodeToAnsi(text), all);
    // distinct characters: the table is one to one
    QSet<QChar> seen(text.begin(), text.end());
    EXPECT_EQ(seen.size(), 256);
}

TEST(AnsiCodepage, Windows1252Mapping)
{
    struct Case {
        unsigned char byte;
        char16_t ch;
    } cases[] = {{0x41, u'A'},   {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
                 {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0x96, 0x2013}, {0xE4, 0x00E4}};
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D, undefined in Windows-1252, map to the same-numbered control
    // characters, so every byte still round-trips.
    for (const auto &c : cases) {
        EXPECT_EQ(AnsiCharToUnicode(c.byte).unicode(), c.ch) << int(c.byte);
        unsigned char b = 0;
        EXPECT_TRUE(UnicodeCharToAnsi(QChar(c.ch), b));
        EXPECT_EQ(b, c.byte);
    }
    // outside the code page: one '?' per character, surrogate pairs included
    const QString outside = QString(QChar(0x3A9)) + QStringLiteral("x") + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(StrUnicodeToAnsi(outside), QByteArray("?x?"));
    QString viaOut;
    StrAnsiToUnicode(QByteArray("\x80"), viaOut);
    EXPECT_EQ(viaOut, QString(QChar(0x20AC)));
}

TEST(PointerChecks, ModesOfCheckPtr)
{
    int value = 0;
    const void *good = &value;
    const void *allOnes = reinterpret_cast<const void *>(~std::uintptr_t(0));
    EXPECT_TRUE(PtrIsBad(nullptr));
    EXPECT_TRUE(PtrIsBad(allOnes));
    EXPECT_TRUE(PtrIsGood(good));

    QList<std::uint32_t> flags;
    TMsgBoxResult answer = mbrs_Ok;
    SetMessageBoxProc([&](const QString &, std::uint32_t f, int) {
        flags << f;
        return answer;
    });
    // A good pointer passes without a box; roeSilent reports a bad one with no box, roeMsgBxShow
    // shows one, and roeMsgBxAsk returns false when answered OK and true on Cancel.
    EXPECT_FALSE(CheckPtr(good, QStringLiteral("m"), roeRaise));
    EXPECT_TRUE(CheckPtr(nullptr, QStringLiteral("m"), roeSilent));
    EXPECT_TRUE(CheckPtr(nullptr, QStringLiteral("m"), roeMsgBxShow));
    EXPECT_FALSE(CheckPtr(nullptr, QStringLiteral("m"), roeMsgBxAsk)); // answered OK
    answer = mbrs_Cancel;
    EXPECT_TRUE(CheckPtr(allOnes, QStringLiteral("m"), roeMsgBxAsk));
    SetMessageBoxProc();
    // Three boxes in all: neither the silent nor the passing check shows one.
    EXPECT_EQ(flags, (QList<std::uint32_t>{0x121, 0x10000121, 0x10000121}));

    try {
        // roeRaise throws EInvalidPointer, its message being the given text after a fixed prefix.
        CheckPtr(nullptr, QStringLiteral("Channel"), roeRaise);
        FAIL() << "no exception";
    } catch (const EInvalidPointer &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("PTR CHECK ERROR: Channel"));
    }
}
