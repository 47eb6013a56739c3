/*
 * Tests the scaled-integer text logic of TIntImageLogic. It covers parsing typed text into a
 * 64-bit value with Comma implied decimal places, and rendering that value back with padding, sign
 * and length rules. It also covers filtering keystrokes, checking range and null state, and
 * storing the raw value in an ini file. Most tests are tables whose rows each run through a fresh
 * object, so no state carries between rows.
 */
#include "services/ini_file.h"
#include "services/int_image_logic.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Builds a default logic object with only the decimal-place count set, the setting most rows vary.
TIntImageLogic WithComma(int comma)
{
    TIntImageLogic l;
    l.Comma = comma;
    return l;
}

} // namespace

TEST(IntImageLogic, TextToValue)
{
    struct Row {
        const char *text;
        int comma;
        qint64 value;
        bool error;
        bool null;
    };
    // The value is the text times ten to the power Comma, rounded half to even: "0.125" is 12.5
    // hundredths and gives 12, "0.135" gives 14, and "-2.5" at Comma 0 gives -2. A bare "1F" is an
    // error, while "$", "H" or "0X" mark hex. "1E3" is read as an exponent, so at Comma 2 it
    // becomes 1000 × 100 = 100000. Blank text sets NullValue instead of Error.
    const Row rows[] = {
        {"1.5", 2, 150, false, false},
        {"0.125", 2, 12, false, false}, // ties to even
        {"0.135", 2, 14, false, false},
        {"0.375", 2, 38, false, false},
        {"-2.5", 0, -2, false, false},
        {"3.5", 0, 4, false, false},
        {"1F", 0, 0, true, false},
        {"$1F", 0, 31, false, false},
        {"1FH", 0, 31, false, false},
        {"0X1F", 0, 31, false, false},
        {"1E3", 0, 1000, false, false},
        {"1E3", 2, 100000, false, false},
        {"", 2, 0, false, true},
        {"   ", 2, 0, false, true},
        {"abc", 0, 0, true, false},
        {"3000000000", 0, 3000000000LL, false, false},
        {"21474836.48", 2, 2147483648LL, false, false},
        {"1E30", 0, 0, true, false}, // beyond 64 bits
    };
    for (const auto &r : rows) {
        TIntImageLogic l = WithComma(r.comma);
        const qint64 v = l.TextToInt(QString::fromLatin1(r.text));
        EXPECT_EQ(v, r.value) << r.text;
        EXPECT_EQ(l.Error, r.error) << r.text;
        EXPECT_EQ(l.NullValue, r.null) << r.text;
    }
}

TEST(IntImageLogic, ValueToText)
{
    struct Row {
        qint64 value;
        int comma, exponent, leadZero, maxLength;
        bool showPlus;
        const char *text;
    };
    // The point goes Comma digits from the right, and Exponent appends zeros: 5 with Exponent 2
    // shows "500.0". LeadZero pads the digits, then MaxLength keeps the rightmost ones, so "0007"
    // cut to 2 gives "07". ShowPlus leaves zero unsigned.
    const Row rows[] = {
        {5, 2, 0, 0, 0, false, "0.05"},
        {5, 3, 0, 0, 0, false, "0.005"},
        {-5, 3, 0, 0, 0, false, "-0.005"},
        {1234, 2, 0, 0, 0, false, "12.34"},
        {7, 0, 0, 4, 0, false, "0007"},
        {7, 0, 0, 4, 2, false, "07"},
        {5, 0, 2, 0, 0, false, "500.0"},
        {150, 2, 0, 0, 0, true, "+1.50"},
        {0, 2, 0, 0, 0, true, "0.00"},
        {std::numeric_limits<qint64>::min(), 0, 0, 0, 0, false, "-9223372036854775808"},
    };
    for (const auto &r : rows) {
        TIntImageLogic l;
        l.Comma = r.comma;
        l.Exponent = r.exponent;
        l.LeadZero = r.leadZero;
        l.MaxLength = r.maxLength;
        l.ShowPlus = r.showPlus;
        EXPECT_EQ(l.IntToText(false, r.value), QString::fromLatin1(r.text)) << r.text;
    }
    TIntImageLogic l;
    // With NullValue set, a first argument of true gives empty text, while false still prints the
    // value.
    l.NullValue = true;
    EXPECT_EQ(l.IntToText(true, 5), QString());
    EXPECT_EQ(l.IntToText(false, 5), QStringLiteral("5"));
}

TEST(IntImageLogic, FormatTextAndAutoComma)
{
    TIntImageLogic l = WithComma(2);
    // FormatText parses and then re-renders, so "1.5" is stored as 150 and shown with both
    // decimals.
    l.FormatText(QStringLiteral("1.5"));
    EXPECT_EQ(l.Text, QStringLiteral("1.50"));
    EXPECT_EQ(l.Value, 150);

    TIntImageLogic a;
    // With AutoComma, the decimal count comes from the typed text: "3,25" has two digits after the
    // comma, so Comma becomes 2 and the separator is shown as a point.
    a.AutoComma = true;
    a.SetTextEx(QStringLiteral("3,25"));
    EXPECT_EQ(a.Text, QStringLiteral("3.25"));
    EXPECT_EQ(a.Comma, 2);
    EXPECT_EQ(a.Value, 325);

    TIntImageLogic bad = WithComma(2);
    bad.FormatText(QStringLiteral("12x"));
    EXPECT_TRUE(bad.Error);
    EXPECT_EQ(bad.Text, QStringLiteral("12x")); // a failed text stays as typed
}

TEST(IntImageLogic, CommaRescalesKeepingTheShownNumber)
{
    TIntImageLogic l = WithComma(1);
    l.FormatText(QStringLiteral("2.5"));
    ASSERT_EQ(l.Value, 25);
    // SetComma rescales so the shown number stays the same: 25 at one place becomes 2500 at three.
    EXPECT_TRUE(l.SetComma(3));
    EXPECT_EQ(l.Text, QStringLiteral("2.500"));
    EXPECT_EQ(l.Value, 2500);
    l.MaxCommaPos = 3;
    // MaxCommaPos caps the count, so a larger request returns false and leaves Comma unchanged.
    EXPECT_FALSE(l.SetComma(4));
    EXPECT_EQ(l.Comma, 3);
    l.SetNc(1); // the digits stay, the point moves
    EXPECT_EQ(l.Text, QStringLiteral("250.0"));
}

TEST(IntImageLogic, KeyFilter)
{
    struct Row {
        const char *text;
        int comma;
        bool autoComma;
        int maxLength;
        int caret;
        bool whole;
        char key;
        char result; // 0: dropped
        const char *textAfter;
    };
    // KeyP returns the character to insert, or nothing to drop the key, and may edit Text itself.
    // A sign key with part of the text selected toggles the sign in place and is dropped. The
    // largest value negates to "-9223372036854775807". A comma turns into a point when Comma or
    // AutoComma allows decimals.
    const Row rows[] = {
        {"12", 0, false, 0, 2, false, '5', '5', "12"},
        {"12", 0, false, 2, 2, false, '5', 0, "12"},   // at the length limit
        {"12", 0, false, 0, 2, false, 'a', 'A', "12"}, // hex digits pass, upper-cased
        {"12", 0, false, 0, 2, false, 'h', 'H', "12"},
        {"12", 0, false, 0, 2, false, 'x', 'X', "12"},
        {"12", 0, false, 0, 2, false, '$', '$', "12"},
        {"12", 0, false, 0, 2, false, 'g', 0, "12"},
        {"12", 0, false, 0, 2, false, ' ', 0, "12"},
        {"12", 0, false, 0, 2, false, '.', 0, "12"}, // no decimals: no point
        {"12", 2, false, 0, 2, false, ',', '.', "12"},
        {"1.2", 2, false, 0, 3, false, '.', 0, "1.2"}, // one point only
        {"12", 0, true, 0, 2, false, ',', '.', "12"},
        {"7", 0, false, 0, 1, false, '-', 0, "-7"},
        {"7", 0, false, 0, 1, true, '-', '-', "7"}, // whole text selected: typed normally
        {"", 0, false, 0, 0, false, '-', '-', ""},
        {"-7", 0, false, 0, 2, false, '+', 0, "7"},
        // The lowest 64-bit value has no positive counterpart: it stays.
        {"-9223372036854775808", 0, false, 0, 20, false, '+', 0, "-9223372036854775808"},
        {"9223372036854775807", 0, false, 0, 19, false, '-', 0, "-9223372036854775807"},
        {"12", 0, false, 0, 2, false, '\b', '\b', "12"},
    };
    for (const auto &r : rows) {
        TIntImageLogic l;
        l.Comma = r.comma;
        l.AutoComma = r.autoComma;
        l.MaxLength = r.maxLength;
        l.Text = QString::fromLatin1(r.text);
        const auto got = l.KeyP(QChar(r.key), r.caret, r.whole);
        if (r.result)
            EXPECT_EQ(got, std::optional<QChar>(QChar(r.result))) << r.text << " " << r.key;
        else
            EXPECT_FALSE(got.has_value()) << r.text << " " << r.key;
        EXPECT_EQ(l.Text, QString::fromLatin1(r.textAfter)) << r.text << " " << r.key;
    }
}

TEST(IntImageLogic, RangeAndNull)
{
    TIntImageLogic l;
    l.MinValue = 1;
    l.MaxValue = 10;
    // The limits render with the value's own settings, giving "1..10", and 11 lies outside them.
    l.FormatText(QStringLiteral("11"));
    EXPECT_FALSE(l.InRange());
    EXPECT_EQ(l.IntToText(false, l.MinValue) + QStringLiteral("..") + l.IntToText(false, l.MaxValue),
              QStringLiteral("1..10"));
    l.FormatText(QStringLiteral("10"));
    EXPECT_TRUE(l.InRange());
    l.FormatText(QString());
    EXPECT_TRUE(l.NullValue);
    EXPECT_FALSE(l.InRange()); // an empty field counts as 0

    TIntImageLogic free;
    // With no limits set, a negative value counts as in range.
    free.FormatText(QStringLiteral("-99999"));
    EXPECT_TRUE(free.InRange());
}

TEST(IntImageLogic, FloatValueRoundsTiesToEven)
{
    TIntImageLogic l = WithComma(2);
    // 0.125 and 0.375 are exact in binary, so these are true ties: 12.5 rounds to 12 and 37.5 to
    // 38.
    l.SetAsFloat(0.125L);
    EXPECT_EQ(l.Text, QStringLiteral("0.12"));
    l.SetAsFloat(0.375L);
    EXPECT_EQ(l.Text, QStringLiteral("0.38"));
    EXPECT_EQ(double(l.GetAsFloat()), 0.38);
}

TEST(IntImageLogic, StoresTheFull64BitValue)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TKIV_CustomIniFile ini(dir.filePath(QStringLiteral("v.ini")), iForWrite);
    struct Row {
        const char *key;
        int comma;
        const char *text;
        const char *stored;
    };
    const Row rows[] = {
        {"A", 0, "3000000000", "3000000000"},
        {"B", 2, "21474836.48", "2147483648"},
        {"C", 0, "-5", "-5"},
        {"D", 0, "", ""},
    };
    for (const auto &r : rows) {
        TIntImageLogic l = WithComma(r.comma);
        l.FormatText(QString::fromLatin1(r.text));
        // WriteValue stores the scaled integer rather than the shown text, so "21474836.48" is
        // written as 2147483648 and a null value as an empty entry.
        l.WriteValue(ini, QStringLiteral("S"), QString::fromLatin1(r.key));
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QString::fromLatin1(r.key), QStringLiteral("?")),
                  QString::fromLatin1(r.stored));
        TIntImageLogic back = WithComma(r.comma);
        // An empty entry reads back as a null value with empty text, not as the default 77.
        back.ReadValue(ini, QStringLiteral("S"), QString::fromLatin1(r.key), 77);
        EXPECT_EQ(back.Text, QString::fromLatin1(r.text)) << r.key;
        EXPECT_EQ(back.NullValue, *r.text == 0) << r.key;
    }
    // Earlier files: 32-bit values and a broken entry.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Old"), QStringLiteral("-2147483648"));
    ini.WriteString(QStringLiteral("S"), QStringLiteral("Bad"), QStringLiteral("zz"));
    TIntImageLogic old;
    old.ReadValue(ini, QStringLiteral("S"), QStringLiteral("Old"), 0);
    EXPECT_EQ(old.Value, -2147483648LL);
    // An entry that isn't a number makes the value null.
    old.ReadValue(ini, QStringLiteral("S"), QStringLiteral("Bad"), 77);
    EXPECT_TRUE(old.NullValue);
}

TEST(IntImageLogic, ListValueByNumberOrName)
{
    const QList<TIntChoice> choices{{QStringLiteral("Slow"), 9600},
                                    {QStringLiteral("Fast"), 115200},
                                    {QStringLiteral("Minus"), 0xFFFFFFFFLL}};
    struct Row {
        const char *text;
        int maxLength;
        qint64 value;
        bool error;
    };
    // Names match regardless of case and surrounding spaces, and the choice's value is read as 32
    // bits, so 0xFFFFFFFF gives -1. MaxLength trims both the text and the names before comparing.
    // Text that matches no name falls back to its digits.
    const Row rows[] = {
        {"42", 0, 42, false},       {"fast", 0, 115200, false},
        {" Slow ", 0, 9600, false}, {"minus", 0, -1, false}, // 32-bit, sign-extended
        {"Fa", 2, 115200, false},                            // cut to MaxLength on both sides
        {"x12y", 0, 12, false},                              // not a name: the number in the filtered text
    };
    for (const auto &r : rows) {
        TIntImageLogic l;
        l.MaxLength = r.maxLength;
        EXPECT_EQ(IntListGetValue(l, QString::fromLatin1(r.text), choices), r.value) << r.text;
        EXPECT_EQ(l.Error, r.error) << r.text;
    }
    EXPECT_EQ(FindChoiceOfValue(choices, 115200), 1);
    // This returns index 0, the choice named "5", rather than index 1 whose value is 5. A value no
    // choice holds gives -1.
    EXPECT_EQ(FindChoiceOfValue({{QStringLiteral("5"), 1}, {QStringLiteral("x"), 5}}, 5), 0);
    EXPECT_EQ(FindChoiceOfValue(choices, 7), -1);
}
