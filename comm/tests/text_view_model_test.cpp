// The text view's model: line index, appends, the front cut with its marker, GetLine, limits.

#include "comm/text_view_model.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kiv;

namespace {

// TextIndex starts with 0 and holds the offset just past each CR, plus the text length when the
// text does not end there: "ab\r\nc" gives 0, 3, 5, so the LF opens the second line. GetLinesCnt
// is the entry count minus one; MaxLen is the widest line without its line ends.
struct IndexCase {
    const char *name;
    std::vector<QString> appends;
    std::vector<int> index;
    int lines;
    bool lineBreak;
    int maxLen;
};

class ModelIndex : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ModelIndex, IndexAndLineBreak)
{
    const IndexCase &c = GetParam();
    TTextViewModel m;
    for (const QString &s : c.appends)
        m.AddText(s);
    EXPECT_EQ(m.TextIndex(), c.index);
    EXPECT_EQ(m.GetLinesCnt(), c.lines);
    EXPECT_EQ(m.IsLineBreak(), c.lineBreak);
    EXPECT_EQ(m.MaxLen(), c.maxLen);
    // The index after appends in pieces equals the index built from the whole text at once.
    TTextViewModel whole;
    QString all;
    for (const QString &s : c.appends)
        all += s;
    whole.AddText(all);
    EXPECT_EQ(whole.TextIndex(), c.index);
}

// Every case also has to match the index built from the whole text in one append, so a CR and LF
// arriving in separate appends give the same index. An empty append resets the line-break flag.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelIndex,
    ::testing::Values(IndexCase{"Empty", {}, {0}, 0, false, 0},
                      IndexCase{"OneChar", {"a"}, {0, 1}, 1, false, 1},
                      // a, b, CR LF: one line of two characters, then the LF-only line.
                      IndexCase{"TwoCharsThenCrLf", {"a", "b", "\r\n"}, {0, 3, 4}, 2, true, 2},
                      IndexCase{"ThenOneMore", {"a", "b", "\r\n", "c"}, {0, 3, 5}, 2, false, 2},
                      IndexCase{"LoneCr", {"ab\r"}, {0, 3}, 1, true, 2},
                      IndexCase{"CrSplitFromLf", {"xyz\r", "\nq"}, {0, 4, 6}, 2, false, 3},
                      IndexCase{"EmptyLines", {"\r\r\r"}, {0, 1, 2, 3}, 3, true, 0},
                      IndexCase{
                          "WidestLineLater", {"ab\r\n", "abcdef\r\n", "x"}, {0, 3, 11, 13}, 3, false, 6},
                      IndexCase{"EmptyAppendClearsLineBreak", {"ab\r\n", ""}, {0, 3, 4}, 2, false, 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct ModelLineCase {
    const char *name;
    QString text;
    bool showAll;
    int line;
    bool nothing; // GetLine's (inverted) result
    int offset;
    int len;
};

class ModelGetLine : public ::testing::TestWithParam<ModelLineCase> {};

TEST_P(ModelGetLine, VisiblePart)
{
    const ModelLineCase &c = GetParam();
    TTextViewModel m;
    m.SetShowAll(c.showAll);
    m.AddText(c.text);
    // Both fields start at -7 so that a GetLine that fails to set them shows up in the checks.
    RLineParam p{-7, -7};
    EXPECT_EQ(m.GetLine(c.line, p), c.nothing);
    if (!c.nothing) {
        EXPECT_EQ(p.OffSet, c.offset);
        EXPECT_EQ(p.Len, c.len);
    }
}

// Without ShowAll a line holding only a CR or an LF has nothing to show; with ShowAll the LF-only
// line is that one LF at offset 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelGetLine,
    ::testing::Values(ModelLineCase{"FirstLineWithoutCr", "ab\r\ncd", false, 0, false, 1, 2},
                      ModelLineCase{"SecondLineWithoutLf", "ab\r\ncd", false, 1, false, 5, 2},
                      ModelLineCase{"FirstLineShowAllKeepsCr", "ab\r\ncd", true, 0, false, 1, 3},
                      ModelLineCase{"SecondLineShowAllKeepsLf", "ab\r\ncd", true, 1, false, 4, 3},
                      ModelLineCase{"LfOnlyLineIsEmpty", "ab\r\n", false, 1, true, 0, 0},
                      ModelLineCase{"LfOnlyLineShowAll", "ab\r\n", true, 1, false, 4, 1},
                      ModelLineCase{"CrOnlyLineIsEmpty", "\r", false, 0, true, 0, 0},
                      ModelLineCase{"Negative", "ab", false, -1, true, 0, 0},
                      ModelLineCase{"BeyondLast", "ab", false, 1, true, 0, 0},
                      ModelLineCase{"EmptyText", "", false, 0, true, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ModelCut, MoreThan4096EntriesDropsAThirdOfTheLinesAndMarksTheFront)
{
    TTextViewModel m;
    QString text;
    for (int i = 0; i < 4100; ++i)
        text += QStringLiteral("L%1\r\n").arg(i, 4, 10, QChar('0'));
    m.AddText(text);
    ASSERT_EQ(int(m.TextIndex().size()), 4102); // 0, 4100 CRs, the trailing LF
    // 4102 / 3 = 1367 lines go; each "Lnnnn\r\n" has 7 characters, so the cut length is the index
    // entry 1367 * 7 = 9569, just past the CR of line L1366.
    const int n = 4102 / 3;
    const int cutLen = m.TextIndex()[n];
    const QString lineBefore = m.LineText(n + 5);

    // The index already exceeds 4096 entries; the cut is made and reported by the append that
    // follows.
    const TTextCut cut = m.AddText(QStringLiteral("tail"));
    EXPECT_TRUE(cut.Cut);
    EXPECT_EQ(cut.LinesDropped, n);
    EXPECT_EQ(cut.CutLength, cutLen);
    EXPECT_EQ(m.Text().at(0), QChar(12));
    // The first line is the marker where the LF was; the old line n + 5 is now line 5.
    EXPECT_EQ(m.Text().left(6), QStringLiteral("\fL1367"));
    EXPECT_EQ(m.LineText(5), lineBefore);
    EXPECT_EQ(m.Text().size(), text.size() - cutLen + 4);
    EXPECT_TRUE(m.Text().endsWith(QStringLiteral("L4099\r\ntail")));
    // The index was rebuilt for the shortened text.
    TTextViewModel fresh;
    fresh.AddText(m.Text());
    EXPECT_EQ(m.TextIndex(), fresh.TextIndex());
    // The next append is no overflow.
    EXPECT_FALSE(m.AddText(QStringLiteral("x")).Cut);
}

struct LengthCutCase {
    const char *name;
    int maxLength;
    QString first;
    QString second;
    QString expected;
    int linesDropped;
};

class ModelLengthCut : public ::testing::TestWithParam<LengthCutCase> {};

TEST_P(ModelLengthCut, CutsBeforeAppending)
{
    const LengthCutCase &c = GetParam();
    TTextViewModel m;
    m.SetMaxLength(c.maxLength);
    m.AddText(c.first);
    const TTextCut cut = m.AddText(c.second);
    EXPECT_EQ(m.Text(), c.expected);
    EXPECT_EQ(cut.LinesDropped, c.linesDropped);
}

// ByLength: 9 characters exceed 8 and there are fewer than 9 entries, so 9 / 3 = 3 characters
// "abc" go and the marker replaces 'd'. ByLines: 8 CRs give 10 entries and 10 / 3 = 3 lines go.
INSTANTIATE_TEST_SUITE_P(
    Table, ModelLengthCut,
    ::testing::Values(
        // Not longer than the limit: no cut.
        LengthCutCase{"AtTheLimit", 9, "abcdefghi", "X", "abcdefghiX", 0},
        // Longer, fewer than 9 entries: a third of the length goes, the new first is the marker.
        LengthCutCase{"ByLength", 8, "abcdefghi", "X", "\fefghiX", 0},
        // Enough lines: entries div 3 lines go (10 entries: 3 lines).
        // The marker overwrites the first character after the cut ("d" here).
        LengthCutCase{"ByLines", 10, "a\rb\rc\rd\re\rf\rg\rh\rij", "X", "\f\re\rf\rg\rh\rijX", 3}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ModelLimits, FailAddTextIgnoresEverythingAndClearEmpties)
{
    TTextViewModel m;
    m.AddText(QStringLiteral("ab\r\n"));
    // While set, an append changes nothing.
    m.FailAddText = true;
    m.AddText(QStringLiteral("cd"));
    EXPECT_EQ(m.Text(), QStringLiteral("ab\r\n"));
    m.FailAddText = false;
    m.Clear();
    EXPECT_EQ(m.Text(), QString());
    // Clear leaves only the 0 entry, with no lines, no line break and a width of 0.
    EXPECT_EQ(m.TextIndex(), std::vector<int>{0});
    EXPECT_EQ(m.GetLinesCnt(), 0);
    EXPECT_FALSE(m.IsLineBreak());
    EXPECT_EQ(m.MaxLen(), 0);
}

TEST(ModelLimits, AStreamOfAppendsStaysBoundedAndIndexed)
{
    TTextViewModel m;
    m.SetMaxLength(65536);
    QString chunk;
    // Prefixes of 3 to 32 characters give lines of varied lengths; most carry no CR.
    for (int i = 0; i < 100; ++i)
        chunk += QStringLiteral("0123456789ABCDEF0123456789ABCDE\r\n").left(i % 30 + 3);
    for (int i = 0; i < 2000; ++i) {
        m.AddText(chunk);
        // The bounds let text and index exceed their limits by two chunks at most between cuts.
        ASSERT_LE(m.Text().size(), 65536 + 2 * chunk.size());
        ASSERT_LE(int(m.TextIndex().size()), TTextViewModel::MaxIndexEntries + 2 * 100);
    }
    TTextViewModel fresh;
    fresh.AddText(m.Text());
    // After many cuts the index still equals one rebuilt from scratch, and the text begins with
    // the marker.
    EXPECT_EQ(m.TextIndex(), fresh.TextIndex());
    EXPECT_EQ(m.Text().at(0), QChar(12));
}

TEST(ModelLimits, MeasureDecidesTheWidestLine)
{
    TTextViewModel m;
    // The measure replaces the character count: "abc" measures 6 and "de" 4, so the widest is 6.
    m.SetMeasure([](QStringView s) { return int(s.size()) * 2; });
    m.AddText(QStringLiteral("abc\r\nde\r\n"));
    EXPECT_EQ(m.MaxLen(), 6);
}

} // namespace
