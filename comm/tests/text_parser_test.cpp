/*
 * Table-driven tests of TTextParser, a buffer of bounded capacity read from a head position toward
 * a tail, with 1-based positions. Each case runs on a fresh parser filled with SetText, then
 * checks what the reads return and what text is left unread. The tests cover the capacity bound,
 * token, line and CSV-field splitting, number reads, copies, single-character access, trims and
 * separator sets.
 */
#include "comm/text_parser.h"

#include <gtest/gtest.h>

#include <QStringList>

using kiv::TTextParser;

namespace {

// Builds text from code points so cases can hold CR (13), LF (10), ETX (3), NUL (0) and other
// control characters without escapes.
QString Chars(std::initializer_list<int> codes)
{
    QString s;
    for (int c : codes)
        s += QChar(c);
    return s;
}

TEST(TextParser, CapacityHasALowerBound)
{
    TTextParser small(10);
    // A capacity below 1024 is raised to 1024; a larger one is kept as given.
    EXPECT_EQ(small.MaxDataLength(), 1024);
    TTextParser large(5000);
    EXPECT_EQ(large.MaxDataLength(), 5000);
    // An empty parser has Head equal to Tail, both at position 1.
    EXPECT_EQ(small.Head(), 1);
    EXPECT_EQ(small.Tail(), 1);
    EXPECT_FALSE(small.Clear());
}

TEST(TextParser, AppendStopsAtCapacity)
{
    TTextParser p(1024);
    p.AddText(QString(1000, QLatin1Char('a')));
    p.AddText(QString(100, QLatin1Char('b')));
    // Appends stop one position before the capacity.
    EXPECT_EQ(p.GetCurrLen(), 1023);
    // 1000 'a' leave room for only 23 of the 100 'b': 1000 + 23 = 1023.
    EXPECT_TRUE(p.GetText().endsWith(QString(23, QLatin1Char('b'))));
    p.SetText(QString(1024, QLatin1Char('c')));
    // SetText may fill all 1024 positions, unlike AddText, and an append to a full buffer drops
    // its text.
    EXPECT_EQ(p.GetCurrLen(), 1024);
    p.AddText(QStringLiteral("x"));
    EXPECT_EQ(p.GetCurrLen(), 1024);
    EXPECT_FALSE(p.GetText().contains(QLatin1Char('x')));
}

struct TokenCase {
    const char *name;
    QString text;
    int maxLen;
    QStringList tokens;
};

TEST(TextParser, NextTokenSplitsAtSeparators)
{
    // Blank, ';', CR, LF, ETX, SI and NUL separate tokens, but ',' does not. With maxLen 4,
    // "abcdefghij" comes out as 4 + 4 + 2 characters before "k".
    const TokenCase cases[] = {
        {"two words", QStringLiteral("abc def"), 255, {"abc", "def"}},
        {"semicolon separates", QStringLiteral("12;34"), 255, {"12", "34"}},
        {"comma does not", QStringLiteral("12,34"), 255, {"12,34"}},
        {"line ends, ETX, SI, NUL",
         Chars({'a', 13, 10, 'b', 3, 'c', 15, 'd', 0, 'e'}),
         255,
         {"a", "b", "c", "d", "e"}},
        {"leading and trailing separators", QStringLiteral("  ; x ;; "), 255, {"x"}},
        {"pieces of MaxLen", QStringLiteral("abcdefghij k"), 4, {"abcd", "efgh", "ij", "k"}},
        {"empty", QString(), 255, {}},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        TTextParser p(1024);
        p.SetText(c.text);
        QStringList got;
        // At most 10 reads, so a parser that never returns an empty token cannot loop the test
        // forever.
        for (int i = 0; i < 10; ++i) {
            const QString t = p.NextToken(c.maxLen);
            // LastToken follows every result, the final empty one included.
            EXPECT_EQ(p.LastToken(), t);
            if (t.isEmpty())
                break;
            got << t;
        }
        EXPECT_EQ(got, c.tokens);
        // Once the empty token comes back, CheckLast and ParserDone both hold, so trailing
        // separators are consumed too.
        EXPECT_TRUE(p.CheckLast());
        EXPECT_TRUE(p.ParserDone());
    }
}

TEST(TextParser, NextTokenSetsWordPos)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("  ab cd"));
    p.NextToken(255);
    // WordPos is a 0-based index into the text as set: in "  ab cd" the 'c' of the second token is
    // at index 5.
    EXPECT_EQ(p.WordPos, 2); // token starts at position 3
    p.NextToken(255);
    EXPECT_EQ(p.WordPos, 5);
}

TEST(TextParser, NextTokenClearAfter)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral(" ab  cd"));
    // After the first read the unread text starts at the blank that follows "ab"; the second read,
    // with true, leaves nothing.
    EXPECT_EQ(p.NextToken(255, false), QStringLiteral("ab"));
    EXPECT_EQ(p.GetText(), QStringLiteral("  cd"));
    EXPECT_EQ(p.NextToken(255, true), QStringLiteral("cd"));
    EXPECT_EQ(p.GetCurrLen(), 0);
}

struct LineCase {
    const char *name;
    QString text;
    bool skip;
    QStringList lines; // read until the first empty result
    QString rest;      // unread text afterwards
};

TEST(TextParser, NextLine)
{
    // With skip, a leading LF and leading blanks or ETX are passed over, but a leading CR yields
    // an empty line and consumes nothing; CR CR LF between "x" and "y" ends one line.
    const LineCase cases[] = {
        {"LF first is skipped",
         Chars({10, 'A', 'B', 'C', 13, 10, 'D', 'E', 'F'}),
         true,
         {"ABC", "DEF"},
         QString()},
        {"CR first gives an empty line",
         Chars({13, 10, 'A', 'B', 'C'}),
         true,
         {},
         Chars({13, 10, 'A', 'B', 'C'})},
        {"blanks and ETX are skipped", Chars({' ', 3, 'x', 13, 13, 10, 'y'}), true, {"x", "y"}, QString()},
        {"without skipping a leading LF stops", Chars({10, 'A'}), false, {}, Chars({10, 'A'})},
        {"line without end", QStringLiteral("abc"), true, {"abc"}, QString()},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        TTextParser p(1024);
        p.SetText(c.text);
        QStringList got;
        for (int i = 0; i < 10; ++i) {
            // CpNextLine runs first and must return what NextLine then consumes; it reads the line
            // without consuming it.
            const QString copy = p.CpNextLine(c.skip);
            const QString line = p.NextLine(c.skip);
            EXPECT_EQ(copy, line);
            if (line.isEmpty())
                break;
            got << line;
        }
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(p.GetText(), c.rest);
        // After the stop, a further NextLine still returns empty and leaves the rest as it was.
        EXPECT_TRUE(p.NextLine(c.skip).isEmpty());
    }
}

TEST(TextParser, CsvFields)
{
    struct Field {
        int index;
        const char *value;
        bool exists;
    };
    struct CsvCase {
        const char *name;
        QString text;
        QChar delimiter;
        std::vector<Field> fields;
    };
    // Indices are 0-based from the start of the buffer. A CR LF ends a field like the delimiter,
    // so the numbering runs across lines, and ';' delimits even when another delimiter is set.
    // GetTokenResult tells an empty existing field from a missing one: in "a;;b" field 1 is ""
    // with true and field 3 is "" with false.
    const CsvCase cases[] = {
        {"empty field counts",
         QStringLiteral("a;;b"),
         QLatin1Char(';'),
         {{0, "a", true}, {1, "", true}, {2, "b", true}, {3, "", false}}},
        {"lines continue the numbering",
         Chars({'a', ';', 'b', 13, 10, 'c', ';', 'd'}),
         QLatin1Char(';'),
         {{1, "b", true}, {2, "c", true}, {3, "d", true}, {4, "", false}}},
        {"own delimiter and semicolon",
         QStringLiteral("a,b;c"),
         QLatin1Char(','),
         {{0, "a", true}, {1, "b", true}, {2, "c", true}}},
        {"control characters before a field",
         Chars({1, 2, 'x', ';', 9, 'y'}),
         QLatin1Char(';'),
         {{0, "x", true}, {1, "y", true}}},
        {"no field after a trailing delimiter",
         QStringLiteral("a;b;"),
         QLatin1Char(';'),
         {{1, "b", true}, {2, "", false}, {3, "", false}}},
        {"empty buffer has no field", QString(), QLatin1Char(';'), {{0, "", false}, {1, "", false}}},
        {"control characters up to the tail",
         Chars({'a', ';', 1, 9}),
         QLatin1Char(';'),
         {{0, "a", true}, {1, "", false}}},
        {"empty fields before the last one",
         QStringLiteral(";;x"),
         QLatin1Char(';'),
         {{0, "", true}, {1, "", true}, {2, "x", true}}},
    };
    for (const CsvCase &c : cases) {
        SCOPED_TRACE(c.name);
        TTextParser p(1024);
        p.CVS_Delimiter = c.delimiter;
        p.SetText(c.text);
        for (const Field &f : c.fields) {
            SCOPED_TRACE(f.index);
            EXPECT_EQ(p.GetCsvToken(f.index), QString::fromLatin1(f.value));
            EXPECT_EQ(p.GetTokenResult, f.exists);
        }
    }
}

TEST(TextParser, RandomAccessIgnoresTheHead)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("a;b c"));
    p.NextToken(255);
    p.NextToken(255);
    // The two reads have moved the head past "a;b", yet field 0 is still "a": random access counts
    // from the buffer start, not the head. GetToken splits at blanks and ';', so "a;b c" has
    // fields a, b, c.
    EXPECT_EQ(p.GetCsvToken(0), QStringLiteral("a"));
    EXPECT_EQ(p.GetToken(0), QStringLiteral("a"));
    EXPECT_EQ(p.GetToken(2), QStringLiteral("c"));
    EXPECT_TRUE(p.GetTokenResult);
    EXPECT_EQ(p.GetToken(3), QString());
    EXPECT_FALSE(p.GetTokenResult);
    // The random reads did not move the head: only the text left by the two NextToken calls
    // remains.
    EXPECT_EQ(p.GetText(), QStringLiteral("c"));
}

TEST(TextParser, NumberReads)
{
    struct NumCase {
        QString text;
        bool hex;
        int value;
        bool error;
    };
    // A hex read fails on a non-hex digit, a minus sign or no text; a decimal read skips "x" and
    // "y" around "7" without error but fails on "1-2". Values are checked only when no error is
    // expected.
    const NumCase cases[] = {
        {QStringLiteral("1F"), true, 31, false},    {QStringLiteral("ff"), true, 255, false},
        {QStringLiteral("G1"), true, 0, true},      {QStringLiteral("-1"), true, 0, true},
        {QStringLiteral(""), true, 0, true},        {QStringLiteral("123"), false, 123, false},
        {QStringLiteral("-45"), false, -45, false}, {QStringLiteral("x7y"), false, 7, false},
        {QStringLiteral("1-2"), false, 0, true},
    };
    for (const NumCase &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TTextParser p(1024);
        p.SetText(c.text);
        const int v = c.hex ? int(p.NextHexByte()) : p.NextDecInt();
        EXPECT_EQ(p.HasError(), c.error);
        if (!c.error) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(TextParser, NextHexByteReadsTwoDigitsAtATime)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("0A1B"));
    // Exactly two hex digits are consumed per call, so "0A1B" gives 0x0A, then 0x1B.
    EXPECT_EQ(p.NextHexByte(), 0x0A);
    EXPECT_EQ(p.NextHexByte(), 0x1B);
    EXPECT_FALSE(p.HasError());
}

TEST(TextParser, CopyToStrReturnsTheWholeRange)
{
    struct CopyCase {
        int from, count;
        const char *expected;
    };
    // From is 0-based from the head, where "CDEFG" starts after SkipNext(2). A negative start
    // counts as 0 and a count past the end stops at the end, so (-3, 2) gives "CD" and (0, 100)
    // the whole rest. The target is replaced every time, also by "".
    const CopyCase cases[] = {
        {0, 5, "CDEFG"}, {0, 100, "CDEFG"}, {1, 3, "DEF"}, {4, 1, "G"}, {5, 1, ""}, {-3, 2, "CD"}, {0, 0, ""},
    };
    TTextParser p(1024);
    p.SetText(QStringLiteral("ABCDEFG"));
    p.SkipNext(2);
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.from);
        QString d = QStringLiteral("old");
        p.CopyToStr(d, c.from, c.count);
        EXPECT_EQ(d, QString::fromLatin1(c.expected));
    }
    // Copying consumes nothing: all five unread characters remain.
    EXPECT_EQ(p.GetCurrLen(), 5);
}

TEST(TextParser, SingleCharacterAccess)
{
    TTextParser p(1024);
    // On an empty parser FirstChar finds no character, not even NUL, and Get1Char returns NUL.
    EXPECT_FALSE(p.FirstChar(QChar(0)));
    EXPECT_EQ(p.Get1Char(1), QChar(0));
    p.SetText(QStringLiteral("A"));
    EXPECT_TRUE(p.FirstChar(QLatin1Char('A')));
    EXPECT_FALSE(p.FirstChar(QLatin1Char('B')));
    // CharAt is 1-based from the head: 1 gives 'A', while 0 and 2, outside the text, give NUL.
    EXPECT_EQ(p.CharAt(1), QLatin1Char('A'));
    EXPECT_EQ(p.CharAt(2), QChar(0));
    EXPECT_EQ(p.CharAt(0), QChar(0));
    // GetChar(-1) reaches 'A', while GetChar(1) gives NUL.
    EXPECT_EQ(p.GetChar(-1), QLatin1Char('A'));
    EXPECT_EQ(p.GetChar(1), QChar(0));
}

TEST(TextParser, Get1CharKeepsTheHeadInsideTheText)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("AB"));
    // A step of 5 on "AB" returns 'A' and stops the head at the tail, so the 'C' appended later is
    // the next character read, and the read after it gives NUL.
    EXPECT_EQ(p.Get1Char(5), QLatin1Char('A'));
    EXPECT_EQ(p.Head(), p.Tail());
    p.AddText(QStringLiteral("C"));
    EXPECT_EQ(p.Get1Char(1), QLatin1Char('C'));
    EXPECT_EQ(p.Get1Char(1), QChar(0));
}

TEST(TextParser, NextTokenSCLosesNoCharacter)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("ab;c d;"));
    // NextTokenSC splits only at ';', so "c d" keeps its blank.
    EXPECT_EQ(p.NextTokenSC(255), QStringLiteral("ab"));
    EXPECT_EQ(p.WordPos, 0);
    EXPECT_EQ(p.NextTokenSC(255), QStringLiteral("c d"));
    EXPECT_EQ(p.NextTokenSC(255), QString());
    EXPECT_EQ(p.Head(), p.Tail());
    p.AddText(QStringLiteral("xy"));
    EXPECT_EQ(p.NextTokenSC(255), QStringLiteral("xy"));
    // Reading the appended "xy" leaves the head at or before the tail.
    EXPECT_LE(p.Head(), p.Tail());

    // A field cut by MaxLen keeps its next character for the following read.
    p.SetText(QStringLiteral("abcdef;g"));
    EXPECT_EQ(p.NextTokenSC(4), QStringLiteral("abcd"));
    EXPECT_EQ(p.NextTokenSC(4), QStringLiteral("ef"));
    EXPECT_EQ(p.NextTokenSC(4), QStringLiteral("g"));
}

TEST(TextParser, TokenFromTail)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("abc defgh  "));
    // TokenFromTail reads backward: the trailing blanks are skipped, MaxLen 3 takes the last three
    // characters "fgh", and WordPos 7 is the 0-based index of 'f'. The following read returns the
    // "de" left before them.
    EXPECT_EQ(p.TokenFromTail(3), QStringLiteral("fgh"));
    EXPECT_EQ(p.WordPos, 7);
    EXPECT_EQ(p.TokenFromTail(255), QStringLiteral("de"));
    EXPECT_EQ(p.TokenFromTail(255), QStringLiteral("abc"));
    EXPECT_EQ(p.TokenFromTail(255), QString());
    EXPECT_EQ(p.GetCurrLen(), 0);
    // Nothing unread: the positions stay, and new text is read from its first character.
    const int tail = p.Tail();
    EXPECT_EQ(p.TokenFromTail(255), QString());
    EXPECT_EQ(p.Tail(), tail);
}

TEST(TextParser, BracketsAndQuotes)
{
    TTextParser p(1024);
    QString s;
    // NextParam returns true for bracketed content, blanks kept, false for a plain word ("c" stops
    // at '['), and true with the rest for an unterminated bracket.
    p.SetText(QStringLiteral(" [a b] c[d"));
    EXPECT_TRUE(p.NextParam(s, 255));
    EXPECT_EQ(s, QStringLiteral("a b"));
    EXPECT_FALSE(p.NextParam(s, 255));
    EXPECT_EQ(s, QStringLiteral("c"));
    EXPECT_TRUE(p.NextParam(s, 255)); // unterminated: the rest
    EXPECT_EQ(s, QStringLiteral("d"));

    p.SetText(QStringLiteral("'x y' ;z \"open"));
    // NextString works the same way with quotes: quoted "x y" gives true, plain "z" false, the
    // unterminated "open" true with the rest.
    EXPECT_TRUE(p.NextString(s, 255));
    EXPECT_EQ(s, QStringLiteral("x y"));
    EXPECT_EQ(p.GetText(), QStringLiteral(";z \"open")); // the delimiter stays unread
    // Cut(n) makes position n the new head and drops n - 1 characters, here the ';'.
    p.Cut(2);
    EXPECT_FALSE(p.NextString(s, 255));
    EXPECT_EQ(s, QStringLiteral("z"));
    EXPECT_TRUE(p.NextString(s, 255));
    EXPECT_EQ(s, QStringLiteral("open"));
}

TEST(TextParser, Trims)
{
    struct TrimCase {
        const char *name;
        QString text;
        void (TTextParser::*trim)();
        QString rest;
    };
    // The tail trim drops CR, LF, ETX and NUL but keeps a last character (CR LF leaves CR);
    // Trim1CrLfFromTail drops one CR LF pair, never the whole text; the head and tail separator
    // trims drop blanks and ';'.
    const TrimCase cases[] = {
        {"tail", Chars({'A', 'B', 13, 10, 3, 0}), &TTextParser::TrimCrLfEtxFromTail, QStringLiteral("AB")},
        {"tail keeps one", Chars({13, 10}), &TTextParser::TrimCrLfEtxFromTail, Chars({13})},
        {"both ends", Chars({13, 3, 'A', 'B', 13, 10}), &TTextParser::TrimCrLfEtx, QStringLiteral("AB")},
        {"one CR LF", Chars({'A', 13, 10, 13, 10}), &TTextParser::Trim1CrLfFromTail, Chars({'A', 13, 10})},
        {"CR LF alone stays", Chars({13, 10}), &TTextParser::Trim1CrLfFromTail, Chars({13, 10})},
        {"head separators", QStringLiteral(" ; x y"), &TTextParser::TrimFromHead, QStringLiteral("x y")},
        {"tail separators", QStringLiteral("x y ; "), &TTextParser::TrimFromTail, QStringLiteral("x y")},
    };
    for (const TrimCase &c : cases) {
        SCOPED_TRACE(c.name);
        TTextParser p(1024);
        p.SetText(c.text);
        (p.*c.trim)();
        EXPECT_EQ(p.GetText(), c.rest);
    }
}

TEST(TextParser, MovesAndCopies)
{
    TTextParser p(1024);
    p.SetText(QStringLiteral("ABCDE"));
    p.Cut(3);
    EXPECT_EQ(p.GetText(), QStringLiteral("CDE"));
    // SkipNext returns the characters it consumes.
    EXPECT_EQ(p.SkipNext(2), QStringLiteral("CD"));
    QChar buf[4] = {QLatin1Char('x'), QLatin1Char('x'), QLatin1Char('x'), QLatin1Char('x')};
    // Only the one unread character is copied; the rest of the buffer keeps 'x', and the parser
    // still holds that character.
    p.MoveBuf(buf, 4);
    EXPECT_EQ(buf[0], QLatin1Char('E'));
    EXPECT_EQ(buf[1], QLatin1Char('x'));
    EXPECT_EQ(p.GetCurrLen(), 1);
    // SetHead stops at the capacity and SetTail at 0, so with the tail before the head the parser
    // counts as done.
    p.SetHead(100000);
    EXPECT_EQ(p.Head(), 1024);
    p.SetTail(-5);
    EXPECT_EQ(p.Tail(), 0);
    EXPECT_TRUE(p.ParserDone());
}

TEST(TextParser, SetSeparators)
{
    TTextParser p(1024);
    // The set is replaced: ',' becomes a separator and the blank a token character, so "a b,c"
    // splits only at the comma. Characters above 255 are never token characters.
    p.SetSeparators(QStringLiteral(",€"));
    EXPECT_FALSE(p.IsTokenChar(QLatin1Char(',')));
    EXPECT_FALSE(p.IsTokenChar(QChar(0x20AC))); // above 255: never a token character
    EXPECT_FALSE(p.CharSet.test(0x80));         // "€" is 0x80 in the code page
    EXPECT_TRUE(p.IsTokenChar(QLatin1Char(' ')));
    p.SetText(QStringLiteral("a b,c"));
    EXPECT_EQ(p.NextToken(255), QStringLiteral("a b"));
    EXPECT_EQ(p.NextToken(255), QStringLiteral("c"));
}

} // namespace
