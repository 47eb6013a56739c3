// The one-line tokenizer: character classes, dividers, the decimal comma and the three
// reading styles.

#include "script/one_line_text_parser.h"
#include "test_number_format.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

TEST(OneLineTextParser, NameThenNumberWithDivider)
{
    T1LineTextParser t;
    t.SetText(QStringLiteral(" X , 5"));
    QString s;
    // NextString returns true only for a quoted item. The unquoted X keeps the blank before the
    // comma, and the comma is recorded as LastDivider.
    EXPECT_FALSE(t.NextString(s));
    EXPECT_EQ(s, QStringLiteral("X "));
    EXPECT_EQ(t.LastDivider(), QLatin1Char(','));
    EXPECT_TRUE(t.NextNumber(s));
    EXPECT_EQ(s, QStringLiteral("5"));
    // Nothing follows 5, so no divider is recorded and the text is at its end.
    EXPECT_TRUE(t.LastDivider().isNull());
    EXPECT_TRUE(t.Eof());
}

TEST(OneLineTextParser, QuotedStrings)
{
    T1LineTextParser t;
    QString s;
    t.SetText(QStringLiteral("'a,b' \"c;d\" , e"));
    EXPECT_TRUE(t.NextString(s));
    EXPECT_EQ(s, QStringLiteral("a,b"));
    EXPECT_TRUE(t.LastDivider().isNull()); // only a blank before the next part
    EXPECT_TRUE(t.NextString(s));
    EXPECT_EQ(s, QStringLiteral("c;d"));
    // The blank and the comma after "c;d" are stepped over, and the comma is recorded.
    EXPECT_EQ(t.LastDivider(), QLatin1Char(','));
    // e is unquoted, so the result is false.
    EXPECT_FALSE(t.NextString(s));
    EXPECT_EQ(s, QStringLiteral("e"));
    EXPECT_TRUE(t.Eof());

    // An unterminated quote ends at the end of the text; MaxLen cuts the kept text.
    t.SetText(QStringLiteral("'abcdef"));
    // Still true, since the item began with a quote.
    EXPECT_TRUE(t.NextString(s, 3));
    EXPECT_EQ(s, QStringLiteral("abc"));
    EXPECT_TRUE(t.Eof());
}

TEST(OneLineTextParser, NumbersWithDecimalComma)
{
    T1LineTextParser t;
    QString s;
    t.SetText(QStringLiteral("3,5;7"));
    // The comma between 3 and 5 is a decimal comma and stays in the number. The semicolon ends the
    // number and becomes the divider.
    EXPECT_TRUE(t.NextNumber(s));
    EXPECT_EQ(s, QStringLiteral("3,5"));
    EXPECT_EQ(t.LastDivider(), QLatin1Char(';'));
    EXPECT_EQ(t.GetText(), QStringLiteral("7"));
    // GetText and sNext both give the unread rest.
    EXPECT_EQ(t.sNext(), QStringLiteral("7"));
    EXPECT_TRUE(t.NextNumber(s));
    EXPECT_EQ(s, QStringLiteral("7"));

    // Blanks inside become one blank; another separator ends the number and is consumed.
    t.SetText(QStringLiteral("  2  +\t3 , 4"));
    EXPECT_TRUE(t.NextNumber(s));
    EXPECT_EQ(s, QStringLiteral("2 + 3"));
    EXPECT_EQ(t.LastDivider(), QLatin1Char(','));
    t.SetText(QStringLiteral("2^3 x"));
    // ^ is a separator here, so the number ends at 2 and ^ is consumed, leaving "3 x".
    EXPECT_TRUE(t.NextNumber(s));
    EXPECT_EQ(s, QStringLiteral("2"));
    EXPECT_EQ(t.GetText(), QStringLiteral("3 x"));
    t.SetText(QStringLiteral(" ; 1"));
    // A divider with no number before it gives false, but the divider is still recorded.
    EXPECT_FALSE(t.NextNumber(s));
    EXPECT_EQ(t.LastDivider(), QLatin1Char(';'));
}

TEST(OneLineTextParser, DecimalCommaRule)
{
    const struct {
        const char *Text;
        int CommaPos;
        bool IsToken;
    } cases[] = {
        {",5", 1, true},   {"x ,5", 3, true}, {"\t,5", 2, true}, {"(,5", 2, true}, {"*,5", 2, true},
        {"+,5", 2, true},  {"-,5", 2, true},  {"/,5", 2, true},  {"^,5", 2, true}, {"3,5", 2, true},
        {"X,5", 2, false}, {"),5", 2, false}, {"3,x", 2, false}, {"3,", 2, false}, {"3, 5", 2, false},
    };
    // IsTokenChar takes a 1-based position, so ",5" asks about position 1. A comma is a token
    // character when a digit follows it directly and it stands at the start or after a blank, tab,
    // '(', + - * / ^, or a digit. After a letter or ')', before a non-digit, at the end, or before
    // a blank it is not. So "3,5" is true and "3, 5" false.
    T1LineTextParser t;
    for (const auto &c : cases) {
        t.SetText(QString::fromLatin1(c.Text));
        EXPECT_EQ(t.IsTokenChar(c.CommaPos), c.IsToken) << c.Text;
    }
}

TEST(OneLineTextParser, CharacterClasses)
{
    T1LineTextParser t;
    // Only the ends of the digit and letter ranges are listed, so the boundaries of each range are
    // what gets checked.
    const QString tokenChars = QStringLiteral("\"#$%&'()*+-./09<=>@AZ[]_az");
    t.SetText(tokenChars);
    for (int i = 1; i <= tokenChars.size(); ++i)
        EXPECT_TRUE(t.IsTokenChar(i)) << tokenChars.at(i - 1).toLatin1();
    // Non-ASCII letters, control characters and DEL count as separators, like blank and tab.
    const QString separators = QStringLiteral(" \t!:;?\\^{|}~`\x7f\u00e4\u20ac\x01");
    t.SetText(separators);
    for (int i = 1; i <= separators.size(); ++i)
        EXPECT_FALSE(t.IsTokenChar(i)) << int(separators.at(i - 1).unicode());

    QString s;
    // The separators ! and ? are skipped before X and Y, and the non-ASCII letters split Größe
    // into Gr and e.
    t.SetText(QStringLiteral("!X ?Y Gr\u00f6\u00dfe"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("X"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("Y"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("Gr"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("e"));
    EXPECT_TRUE(t.Eof());
}

TEST(OneLineTextParser, TokensLimitsAndDividers)
{
    T1LineTextParser t;
    QString s;
    t.SetText(QStringLiteral("ABCDEFG next"));
    t.NextToken(3, s);
    EXPECT_EQ(s, QStringLiteral("ABCD")); // MaxLen + 1 characters kept, the rest dropped
    // The rest of the overlong token and the blank after it are dropped.
    EXPECT_EQ(t.GetText(), QStringLiteral("next"));

    // The character that ends a token is consumed, a divider too: the divider step after it
    // finds no further divider.
    t.SetText(QStringLiteral("CMD,rest;x"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("CMD"));
    EXPECT_TRUE(t.LastDivider().isNull());
    EXPECT_EQ(t.GetText(), QStringLiteral("rest;x"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("rest"));
    EXPECT_TRUE(t.LastDivider().isNull());
    EXPECT_EQ(t.NextToken(), QStringLiteral("x"));
    EXPECT_TRUE(t.LastDivider().isNull());
    // A second divider is the divider step's: recorded and stepped over.
    t.SetText(QStringLiteral("A,;5"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("A"));
    EXPECT_EQ(t.LastDivider(), QLatin1Char(';'));
    EXPECT_EQ(t.GetText(), QStringLiteral("5"));

    // An empty item between two dividers.
    t.SetText(QStringLiteral("a,,b"));
    EXPECT_FALSE(t.NextString(s));
    EXPECT_EQ(s, QStringLiteral("a"));
    EXPECT_FALSE(t.NextString(s));
    EXPECT_EQ(s, QString());
    // The second comma belongs to the empty item and is recorded.
    EXPECT_EQ(t.LastDivider(), QLatin1Char(','));
    EXPECT_FALSE(t.NextString(s));
    EXPECT_EQ(s, QStringLiteral("b"));
    EXPECT_TRUE(t.LastDivider().isNull());
}

TEST(OneLineTextParser, WordPositionAndTokenEvent)
{
    T1LineTextParser t;
    QStringList seen;
    QList<int> positions;
    // The handler gets the raw token before NextToken returns it and may replace it. Here it
    // uppercases, so NextToken gives AB and CD.
    t.SetOnToken([&](T1LineTextParser *sender, QString &token) {
        EXPECT_EQ(sender, &t);
        seen << token;
        positions << sender->WordPos();
        token = token.toUpper();
    });
    t.SetText(QStringLiteral("  ab  cd"));
    EXPECT_EQ(t.Head(), 3);
    // Head is 1-based, so 'a' is at 3, while WordPos reports 2 for the same word. Later, the word
    // cd at head position 7 is reported as 6.
    EXPECT_EQ(t.WordPos(), 2);
    EXPECT_EQ(t.NextToken(), QStringLiteral("AB"));
    EXPECT_EQ(t.sNext(), QStringLiteral("cd"));
    EXPECT_EQ(t.NextToken(), QStringLiteral("CD"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("ab"), QStringLiteral("cd")}));
    EXPECT_EQ(positions, (QList<int>{6, 6})); // the next word has already been found
}

TEST(OneLineTextParser, HeadMovement)
{
    T1LineTextParser t;
    t.SetText(QStringLiteral("abc"));
    // Tail is the text length. Head runs from 1 up to Tail + 1, the end position.
    EXPECT_EQ(t.Tail(), 3);
    EXPECT_EQ(t.GetCurrentChar(), QLatin1Char('a'));
    // An offset before the start reads the first character, and one past the end reads a null
    // character.
    EXPECT_EQ(t.GetCurrentChar(-5), QLatin1Char('a'));
    EXPECT_EQ(t.GetCurrentChar(2), QLatin1Char('c'));
    EXPECT_TRUE(t.GetCurrentChar(3).isNull());
    // With false, GetNextChar only looks ahead. With true it also moves the head past the returned
    // character, from 1 to 3.
    EXPECT_EQ(t.GetNextChar(1, false), QLatin1Char('b'));
    EXPECT_EQ(t.Head(), 1);
    EXPECT_EQ(t.GetNextChar(1, true), QLatin1Char('b'));
    EXPECT_EQ(t.Head(), 3);
    t.NextChar();
    EXPECT_EQ(t.Head(), 4);
    t.NextChar();
    // At the end position, NextChar no longer moves the head.
    EXPECT_EQ(t.Head(), 4);
    EXPECT_TRUE(t.GetCurrentChar().isNull());
    EXPECT_EQ(t.GetText(), QString());
    // SetHead clamps to the range 1 to Tail + 1.
    t.SetHead(-3);
    EXPECT_EQ(t.Head(), 1);
    t.SetHead(100);
    EXPECT_EQ(t.Head(), 4);
    // Clear leaves an empty text with Head 1, Tail 0 and WordPos 0, which counts as Eof.
    t.Clear();
    EXPECT_EQ(t.Head(), 1);
    EXPECT_EQ(t.Tail(), 0);
    EXPECT_EQ(t.WordPos(), 0);
    EXPECT_TRUE(t.Eof());
    EXPECT_TRUE(t.GetCurrentChar().isNull());
}

} // namespace
