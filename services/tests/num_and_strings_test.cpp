/*
 * Tests the number-text helpers: zero-padded and scaled integer output, float output that ignores
 * the set separator, and text-to-number readers. The readers accept hex, binary, boolean words and
 * both decimal separators, and can fall back to an installed calculator. The number format and the
 * calculator are process-wide, so the fixture restores both after each test.
 */
#include "services/num_and_strings.h"
#include "services/number_format.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kiv;

namespace {

// Restores the process-wide number format and calculator after each test.
class NumText : public ::testing::Test {
protected:
    // Runs after every test, failed ones included, so a changed separator or calculator can't
    // reach the next test.
    void TearDown() override
    {
        ResetNumberFormat();
        SetCalculatorProc();
    }
    // A calculator that knows "2*3" (6.5 for "6.5") and nothing else.
    static void InstallCalculator()
    {
        SetCalculatorProc([](const QString &t) -> std::optional<long double> {
            if (t == QLatin1String("2*3"))
                return 6.0L;
            if (t == QLatin1String("x+0.5"))
                return 2.5L;
            return std::nullopt;
        });
    }
};

} // namespace

TEST_F(NumText, ZeroStrAndIntegerToStr)
{
    // Padding counts digits only, with the sign put in front: -5 at width 3 is "-005", and longer
    // numbers are not cut.
    EXPECT_EQ(ZeroStr(-5, 3), QStringLiteral("-005"));
    EXPECT_EQ(ZeroStr(42, 4), QStringLiteral("0042"));
    EXPECT_EQ(ZeroStr(12345, 3), QStringLiteral("12345"));
    EXPECT_EQ(ZeroStr(0, 0), QStringLiteral("0"));
    EXPECT_EQ(ZeroStr(std::numeric_limits<qint64>::min(), 1), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(ZeroStr(qint64(7), 2), QStringLiteral("07"));
    EXPECT_EQ(IntegerToStr(-1234567890123LL), QStringLiteral("-1234567890123"));
}

TEST_F(NumText, IntToText)
{
    struct Case {
        qint64 value;
        int decimals;
        bool plus;
        const char *out;
    } cases[] = {
        {1234, 2, false, "12.34"}, {5, 2, false, "0.05"},     {-5, 2, false, "-0.05"},
        {0, 3, true, "+0.000"},    {17, 0, false, "17"},      {5, -2, false, "500.0"},
        {-12, 0, true, "-12"},     {1500, 3, true, "+1.500"},
    };
    // Negative decimals multiply by a power of ten, so 5 with -2 is 500, shown with one decimal.
    // Unlike TIntImageLogic's ShowPlus, the plus flag here signs zero too.
    for (const auto &c : cases)
        EXPECT_EQ(IntToText(c.value, c.decimals, c.plus), QString::fromLatin1(c.out))
            << c.value << "/" << c.decimals;
}

TEST_F(NumText, FloatToStrStdIgnoresSeparator)
{
    // The decimal separator is set to a comma, yet the output keeps a point and drops trailing
    // zeros.
    SetNumberFormat(QLatin1Char(','), QLatin1Char('.'));
    EXPECT_EQ(FloatToStrStd(1.5L), QStringLiteral("1.5"));
    EXPECT_EQ(FloatToStrStd(-0.25L), QStringLiteral("-0.25"));
    EXPECT_EQ(FloatToStrStd(3.0L), QStringLiteral("3"));
}

TEST_F(NumText, StrToIntDefForms)
{
    struct Case {
        const char *text;
        qint64 value; // expected; failure when fails is set
        bool fails;
    } cases[] = {
        {"0x1F", 31, false},
        {"1Fh", 31, false},
        {"$1F", 31, false},
        {" 42 ", 42, false},
        {"-17", -17, false},
        {"+8", 8, false},
        {"on", 1, false},
        {"TRUE", 1, false},
        {"off", 0, false},
        {"False", 0, false},
        {"null", 0, false},
        {"abc", 0, true},
        {"", 0, true},
        {"1.5", 0, true},
        {"0x", 0, true},
        {"H", 0, true},
        {"2147483647", 2147483647, false},
        {"2147483648", 0, true},
        {"-2147483648", -2147483648LL, false},
        {"$FFFFFFFF", -1, false},
        {"$100000000", 0, true},
    };
    for (const auto &c : cases) {
        // failed starts as the opposite of the expected result, so the test shows it is written in
        // both directions. The range is 32 bits: "$FFFFFFFF" wraps to -1 but 33 bits fail. Boolean
        // words give 1 or 0 in any case.
        bool failed = !c.fails;
        const int v = StrToIntDef(QString::fromLatin1(c.text), -99, failed, false);
        EXPECT_EQ(failed, c.fails) << c.text;
        EXPECT_EQ(v, c.fails ? -99 : c.value) << c.text;
        EXPECT_EQ(StrToInt_Def(QString::fromLatin1(c.text), -99), c.fails ? -99 : c.value) << c.text;
    }
}

TEST_F(NumText, StrToInt64Forms)
{
    // The 64-bit readers accept the same forms at 64-bit limits: one past the maximum returns the
    // default, and sixteen F digits read as -1.
    EXPECT_EQ(StrToInt64_Def(QStringLiteral("9223372036854775807"), 0), std::numeric_limits<qint64>::max());
    EXPECT_EQ(StrToInt64_Def(QStringLiteral("9223372036854775808"), 5), 5);
    EXPECT_EQ(StrToInt64_Def(QStringLiteral("0xFFFFFFFFFFFFFFFF"), 0), -1);
    EXPECT_EQ(StrToInt64_Def(QStringLiteral("$100000000"), 0), 0x100000000LL);
    EXPECT_EQ(StrToInt64_Def(QStringLiteral("99999999999999999999"), 3), 3);
}

TEST_F(NumText, CalculatorFallbackAndFlags)
{
    bool failed = false;
    // The last argument enables the calculator, and with none installed the text fails.
    EXPECT_EQ(StrToIntDef(QStringLiteral("2*3"), -1, failed, true), -1); // no calculator installed
    EXPECT_TRUE(failed);

    InstallCalculator();
    EXPECT_EQ(StrToIntDef(QStringLiteral(" 2*3 "), -1, failed, true), 6);
    EXPECT_FALSE(failed);
    // The calculator's 2.5 rounds half to even, giving 2.
    EXPECT_EQ(StrToIntDef(QStringLiteral("x+0.5"), -1, failed, true), 2); // ties to even
    // With the flag false the calculator isn't consulted.
    EXPECT_EQ(StrToIntDef(QStringLiteral("2*3"), -1, failed, false), -1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(StrToInt64Def(QStringLiteral("2*3"), -1, failed, true), 6);

    // Ex: failures accumulate in the caller's flag and are never cleared
    bool any = false;
    EXPECT_EQ(StrToIntDefEx(QStringLiteral("7"), 0, any, false), 7);
    EXPECT_FALSE(any);
    StrToIntDefEx(QStringLiteral("bad"), 0, any, false);
    EXPECT_TRUE(any);
    EXPECT_EQ(StrToInt64DefEx(QStringLiteral("8"), 0, any, false), 8);
    EXPECT_TRUE(any);

    long double v = 0;
    // The result is a failure flag: false when the text is read, and on failure v keeps its old
    // value.
    EXPECT_FALSE(TextToExtended(QStringLiteral("x+0.5"), v));
    EXPECT_EQ(v, 2.5L);
    EXPECT_TRUE(TextToExtended(QStringLiteral("nonsense"), v));
    EXPECT_EQ(v, 2.5L);
    EXPECT_EQ(StrToFloatDefEx(QStringLiteral("2*3"), 0, failed, true), 6.0L);
    EXPECT_FALSE(failed);
}

TEST_F(NumText, StrToFloatSeparators)
{
    struct Case {
        const char *text;
        long double value;
        bool fails;
    } cases[] = {
        {"1.5", 1.5L, false},
        {"1,5", 1.5L, false},
        {"1,234.5", 1234.5L, false},
        {"1.234,5", 1234.5L, false},
        {"-0,25", -0.25L, false},
        {"1.2.3", 0, true},
        {"1,2,3", 0, true},
        {"2E3", 2000.0L, false},
        {"1.5e-2", 0.015L, false},
        {".5", 0.5L, false},
        {"$1F", 31.0L, false},
        {"0x1E", 30.0L, false},
        {"1EH", 30.0L, false},
        {"101B", 5.0L, false},
        {"0b1.01", 5.0L, false},
        {"-101b", -5.0L, false},
        {"102B", 0, true},
        {"ON", 1.0L, false},
        {"false", 0.0L, false},
        {"abc", 0, true},
        {"1E", 0, true},
        {"", 0, true},
        {"12345678901234567890", 12345678901234567890.0L, false},
    };
    const QChar formats[][2] = {{QLatin1Char('.'), QLatin1Char(',')}, {QLatin1Char(','), QLatin1Char('.')}};
    for (const auto &f : formats) {
        SetNumberFormat(f[0], f[1]);
        // Every case runs under both formats, so either separator works whatever is set. When both
        // appear, the last one is the decimal, so "1,234.5" and "1.234,5" both read 1234.5; a
        // repeated separator fails. Binary takes a B suffix or a 0b prefix, and "1EH" is hex while
        // "1E" fails.
        for (const auto &c : cases) {
            bool failed = !c.fails;
            const long double v = StrToFloatDefEx(QString::fromLatin1(c.text), -7.0L, failed, false);
            EXPECT_EQ(failed, c.fails) << c.text << " decimal " << f[0].toLatin1();
            if (c.fails)
                EXPECT_EQ(v, -7.0L) << c.text;
            else
                EXPECT_NEAR(double(v), double(c.value), 1e-12 * (1 + std::abs(double(c.value)))) << c.text;
        }
    }
    // Texts longer than 255 characters return the default.
    EXPECT_EQ(StrToFloat_Def(QString(300, QLatin1Char('1')), 4.0L), 4.0L); // over 255 characters
}

TEST_F(NumText, BinToInt64)
{
    struct Case {
        const char *text;
        qint64 value;
        int errorPos;
    } cases[] = {
        {"101", 5, 0}, {"1.0.1", 5, 0}, {"", 0, 0}, {"10201", 1, 3}, {"x11", 3, 1},
    };
    // pos is 0 on success, otherwise the 1-based place of the first non-binary character; points
    // are skipped, and empty text reads as 0.
    for (const auto &c : cases) {
        int pos = -1;
        EXPECT_EQ(BinToInt64(QString::fromLatin1(c.text), pos), c.value) << c.text;
        EXPECT_EQ(pos, c.errorPos) << c.text;
    }
    int pos = -1;
    // The third argument names one more character to skip.
    EXPECT_EQ(BinToInt64(QStringLiteral("1_1"), pos, QLatin1Char('_')), 3);
    const QString sixtyFive = QStringLiteral("1") + QString(64, QLatin1Char('0'));
    // Sixty-five digits overflow, and pos is set to 1.
    BinToInt64(sixtyFive, pos);
    EXPECT_EQ(pos, 1); // beyond 64 bits
}
