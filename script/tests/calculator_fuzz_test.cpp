// Outside text reaches the calculator through number conversion: no input may crash it or the
// line tokenizer, and every failure must be a TParserError (or kiv::Exception for the direct
// variable reads).

#include "script/calculator_hook.h"
#include "script/one_line_text_parser.h"
#include "script/parser.h"
#include "services/number_format.h"
#include "test_number_format.h"

#include <gtest/gtest.h>

#include <random>

using namespace kiv;

namespace {

// Each test runs once per number format. SetUp installs the calculator hook so that
// CalculateExpression inside Feed has a calculator to use. TearDown removes the hook again, so
// later suites start without it.
class Fuzz : public testing::TestWithParam<kiv::test::TFormatCase> {
protected:
    // Evaluates text every way outside text can reach the calculator; only the calculator's own
    // errors may come out.
    static void Feed(const QString &text)
    {
        // A calculator preloaded with a number variable, a text variable holding a comma decimal,
        // a plain user function and one that calls itself without end. Random text can therefore
        // reach names, text-to-number reads and unbounded recursion.
        TParser p;
        p.SetVar(QStringLiteral("X"), 3);
        p.SetStringVar(QStringLiteral("T"), QStringLiteral("1,5"));
        p.Execute(QStringLiteral("@F(A) = A * 2"));
        p.Execute(QStringLiteral("@LOOP(A; B) = @LOOP(B; A) + 1"));
        try {
            p.Execute(text);
        } catch (const TParserError &) {
        }
        // The same text goes through the overload that can yield a text result, and rslt is reused
        // afterwards by GetStringVar.
        QString rslt;
        try {
            p.Execute(text, rslt);
        } catch (const TParserError &) {
        }
        // GetVar reports missing or unreadable names with kiv::Exception instead of TParserError,
        // so the broader type is caught here.
        try {
            p.GetVar(text);
        } catch (const Exception &) {
        }
        // GetStringVar and CalculateExpression are not wrapped, so any exception from either one
        // fails the test.
        p.GetStringVar(text, rslt);
        CalculateExpression(text);

        // The loop rotates the three readers so that each one starts at every kind of position.
        // Each call must move Head forward, and the step count may not pass the text length plus
        // one. A reader that consumes nothing is therefore reported instead of hanging the test.
        T1LineTextParser t;
        t.SetText(text);
        QString s;
        int steps = 0;
        while (!t.Eof()) {
            const int before = t.Head();
            switch (steps % 3) {
            case 0:
                t.NextToken(80, s);
                break;
            case 1:
                t.NextString(s, 80);
                break;
            default:
                t.NextNumber(s, 80);
                break;
            }
            ASSERT_GT(t.Head(), before) << "no progress in " << text.toStdString();
            ASSERT_LE(++steps, text.size() + 1);
        }
    }

    void SetUp() override { InstallCalculator(); }
    void TearDown() override { UninstallCalculator(); }
};

TEST_P(Fuzz, RandomCharacters)
{
    kiv::test::ScopedNumberFormat format(GetParam());
    // The fixed seed yields the same 3000 inputs on every run, so a failure can be reproduced. Odd
    // iterations draw ASCII only; even ones draw any UTF-16 code unit, lone surrogates included.
    std::mt19937 random(4711u);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<int> any(0, 0xFFFF);
    std::uniform_int_distribution<int> ascii(0, 127);
    for (int i = 0; i < 3000; ++i) {
        const int n = length(random);
        QString s;
        for (int k = 0; k < n; ++k)
            s += QChar(char16_t(i % 2 ? ascii(random) : any(random)));
        Feed(s);
    }
}

TEST_P(Fuzz, RandomTokens)
{
    kiv::test::ScopedNumberFormat format(GetParam());
    // The fragments probe the edges of number forms: overflowing exponents, bare prefixes and
    // suffixes, and over-long decimal and hexadecimal numbers. They also include names that exist
    // and names that don't, function openings, and a control and a non-ASCII character that
    // fromLatin1 turns into single code units.
    static const char *const tokens[] = {
        "(",
        ")",
        "+",
        "-",
        "*",
        "/",
        "^",
        "%",
        "&",
        "|",
        "=",
        ";",
        ",",
        ".",
        " ",
        "\t",
        "'",
        "\"",
        "0",
        "1",
        "2.5",
        "3,5",
        "1E400",
        "1E5000",
        "1e-5000",
        "1E",
        "$1F",
        "$",
        "0x",
        "0b1",
        "0B",
        "101B",
        "1FH",
        "99999999999999999999999",
        "$FFFFFFFFFFFFFFFFFFFF",
        "PI",
        "$PI",
        "E",
        "X",
        "T",
        "Y",
        "ABS(",
        "SQRT(",
        "LOGN(",
        "SQRN(",
        "EXP(",
        "LN(",
        "ROUND(",
        "@F(",
        "@F",
        "@G",
        "@LOOP(",
        "@",
        "!",
        "\x01",
        "\xe4",
    };
    std::mt19937 random(815u);
    std::uniform_int_distribution<int> length(1, 25);
    std::uniform_int_distribution<int> pick(0, int(std::size(tokens)) - 1);
    for (int i = 0; i < 5000; ++i) {
        const int n = length(random);
        QString s;
        for (int k = 0; k < n; ++k)
            s += QString::fromLatin1(tokens[pick(random)]);
        Feed(s);
    }
}

TEST_P(Fuzz, DeepNesting)
{
    kiv::test::ScopedNumberFormat format(GetParam());
    // 100000 levels is far beyond the 300 at which NestingIsBounded sees deep brackets fail. Each
    // opener is fed both unclosed and balanced, covering brackets, negation, built-in, user and
    // multi-argument calls.
    const int n = 100000;
    for (const char *open : {"(", "-(", "ABS(", "@F(", "SQRN(2;", "@LOOP(1;"}) {
        const QString o = QString::fromLatin1(open);
        Feed(o.repeated(n));
        Feed(o.repeated(n) + QStringLiteral("1") + QStringLiteral(")").repeated(n));
    }
    // Long flat chains, a run of unary minus and stray closers must not crash either. The closing
    // lines feed 100000-digit numbers in decimal, binary and hexadecimal, and a long fraction with
    // a huge negative exponent.
    Feed(QStringLiteral("1+").repeated(n) + QStringLiteral("1"));
    Feed(QStringLiteral("2^").repeated(n) + QStringLiteral("1"));
    Feed(QStringLiteral("-").repeated(n) + QStringLiteral("1"));
    Feed(QStringLiteral(")").repeated(n));
    // Recursion through the self-calling user function alone, with no nesting in the text.
    Feed(QStringLiteral("@LOOP(1;2)"));
    Feed(QStringLiteral("9").repeated(n));
    Feed(QStringLiteral("0b") + QStringLiteral("1").repeated(n));
    Feed(QStringLiteral("$") + QStringLiteral("F").repeated(n));
    Feed(QStringLiteral("1.") + QStringLiteral("0").repeated(n) + QStringLiteral("1E-99999999999"));
}

// Instantiated with PointFormat and CommaFormat; each case's Name becomes the test name suffix, so
// a gtest filter can pick one format.
INSTANTIATE_TEST_SUITE_P(Formats, Fuzz, testing::Values(kiv::test::PointFormat, kiv::test::CommaFormat),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
