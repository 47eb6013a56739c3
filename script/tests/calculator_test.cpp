// The expression calculator: grammar, number forms, names, functions, errors, storage.

#include "script/calculator_hook.h"
#include "script/parser.h"
#include "test_number_format.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

using namespace kiv;
using kiv::test::CommaFormat;
using kiv::test::PointFormat;
using kiv::test::ScopedNumberFormat;
using kiv::test::TFormatCase;

namespace {

// Pi is given to more digits than long double holds, so the literal rounds to the nearest long
// double.
constexpr long double Pi = 3.14159265358979323846264338327950288L;

// The tolerance is relative to |expected| with a floor of 1e-14 in absolute terms, so expected 0
// still has a margin. For example, expected 1500 allows 1.5e-11.
void ExpectClose(long double expected, long double actual, const char *what)
{
    const long double tol = 1e-14L * std::max<long double>(1, std::fabs(expected));
    EXPECT_LE(std::fabs(expected - actual), tol)
        << what << ": expected " << double(expected) << ", got " << double(actual);
}

// ---------------------------------------------------------------- values, both number formats

struct TValueCase {
    const char *Source;
    long double Expected;
};

// Every row must give the same value under both formats, since the rightmost separator of either
// kind is taken as the decimal one.
const TValueCase ValueCases[] = {
    // Precedence and associativity.
    {"1 + 2 * 3", 7},
    {"(1 + 2) * 3", 9},
    {"10 - 4 - 3", 3},
    {"64 / 4 / 2", 8},
    {"2 ^ 3 ^ 2", 512},
    {"-2 ^ 2", 4},
    {"2 ^ -1", 0.5},
    {"2 * -3", -6},
    {"-(2 + 3) * 2", -10},
    {"2 * 3 ^ 2", 18},
    {"10 % 50", 5},
    {"6 & 3", 2},
    {"6 | 3", 7},
    {"2.5 | 0", 2}, // halves to even
    {"3.5 | 0", 4},
    {"1 + 6 & 3", 3}, // & binds like *
    {"(-8) ^ 2", 64},
    {"0 ^ 0.5", 0},
    {"0 ^ 0", 1},
    // Text after a complete expression is not examined.
    {"2 3", 2},
    {"2 )", 2},
    {"  7  ", 7},
    // Number forms.
    {"$1F", 31},
    {"1FH", 31},
    {"1fh", 31},
    {"0x1F", 31},
    {"0X1f", 31},
    {"$AB", 171}, // hexadecimal digits win over a constant name
    {"$1E", 30},
    {"101B", 5},
    {"0B101", 5},
    {"0b1.01", 5}, // '.' is ignored in base 2
    {"0BEH", 190}, // hexadecimal with suffix, not base 2
    {"1.5E3", 1500},
    {"2e-3", 0.002L},
    {"2E+2", 200},
    {"1B-1", 0},
    {".5", 0.5},
    {"1,5", 1.5}, // the rightmost separator is the decimal one, in both formats
    {"1,234.5", 1234.5},
    {"1.234,5", 1234.5},
    {"$FFFFFFFFFFFFFFFF", 18446744073709551615.0L},
    // Constants.
    {"TRUE + ON + OFF + FALSE + NULL", 2},
    {"pi", Pi},
    // Functions.
    {"SQRN(27;3)", 3},
    {"LOGN(2;8)", 3},
    {"ROUND(2.5)", 2},
    {"CINT(3.5)", 4},
    {"INT(-2.7)", -2},
    {"TRUNC(2.7)", 2},
    {"abs(-3)", 3},
    {"SQR(1.5)", 2.25},
    {"SQRT(16)", 4},
    {"EXP(0)", 1},
    {"LOG10(1000)", 3},
    {"LOG2(1024)", 10},
    {"ABS( - 3 )", 3},
    {"ABS(1 2)", 12},    // blanks inside the brackets are dropped
    {"ABS ()", 0},       // a missing argument counts as 0
    {"LOGN(2;8;99)", 3}, // extra arguments are ignored
    {"SQRT(ABS(-16)) * 2", 8},
    {"SQRN(SQR(3); 2)", 3},
};

// The fixture only carries the format parameter; each test installs that format with a
// ScopedNumberFormat local at its start.
class CalculatorValues : public testing::TestWithParam<TFormatCase> {};

TEST_P(CalculatorValues, EvaluatesTable)
{
    ScopedNumberFormat format(GetParam());
    // One calculator serves the whole table. No row assigns anything, so earlier rows leave no
    // names behind for later ones.
    TParser p;
    for (const TValueCase &c : ValueCases) {
        long double v = 0;
        try {
            // A throw records the source and moves on, so one bad row does not hide the others.
            v = p.Execute(QString::fromLatin1(c.Source));
        } catch (const TParserError &e) {
            ADD_FAILURE() << c.Source << ": " << e.what();
            continue;
        }
        ExpectClose(c.Expected, v, c.Source);
        // ValidResult must hold after each success; RaiseCodeTextAndPositionLine checks that it is
        // false after failures.
        EXPECT_TRUE(p.ValidResult()) << c.Source;
    }
}

// A number text written with '.' in the decimal separator of the format under test.
QString InFormat(const char *text, const TFormatCase &f)
{
    // For example, "3.5" becomes "3,5" when the format's Decimal is ','.
    return QString::fromLatin1(text).replace(QLatin1Char('.'), QLatin1Char(f.Decimal));
}

TEST_P(CalculatorValues, ConstantsAndResultTextFollowTheFormat)
{
    ScopedNumberFormat format(GetParam());
    TParser p;
    // PI is held as text with fifteen significant digits, written in the current decimal
    // separator. E is compared by value only.
    EXPECT_EQ(p.ConstList().Values(u"PI"), InFormat("3.14159265358979", GetParam()));
    ExpectClose(std::exp(1.0L), p.Execute(QStringLiteral("E")), "E");
    p.Execute(QStringLiteral("7 / 2"));
    EXPECT_EQ(p.ResultStr(), InFormat("3.5", GetParam()));
    p.Execute(QStringLiteral("3 * 1E-7 / 2"));
    // Small results switch to exponent form, and the mantissa's separator follows the format. 1E20
    // has no fraction, so its text is the same in both formats.
    EXPECT_EQ(p.ResultStr(), InFormat("1.5E-7", GetParam()));
    p.Execute(QStringLiteral("10 ^ 20"));
    EXPECT_EQ(p.ResultStr(), QStringLiteral("1E20"));
}

TEST_P(CalculatorValues, NumberVariablesAreStoredAsFormattedText)
{
    ScopedNumberFormat format(GetParam());
    TParser p;
    // Exact equality holds here because 3.5 and 7 are exactly representable.
    EXPECT_EQ(p.Execute(QStringLiteral("A = 7 / 2")), 3.5L);
    EXPECT_EQ(p.VarList().Values(u"A"), InFormat("3.5", GetParam()));
    EXPECT_EQ(p.Execute(QStringLiteral("a * 2")), 7.0L);
    // A stored number keeps the digits FloatToStr writes.
    p.Execute(QStringLiteral("T = 1 / 3"));
    // Reading T back gives the fifteen stored digits rather than 1/3, so the value compares
    // exactly with the shortened literal.
    EXPECT_EQ(p.GetVar(QStringLiteral("T")), 0.333333333333333L);
    // Text variables holding numbers of either form read in expressions and through GetVar.
    p.SetStringVar(QStringLiteral("S"), QStringLiteral("12,5"));
    // "12,5" has one separator, so it reads as 12.5 under either format.
    EXPECT_EQ(p.Execute(QStringLiteral("S * 2")), 25.0L);
    EXPECT_EQ(p.GetVar(QStringLiteral("S")), 12.5L);
    // Blanks around the number are allowed.
    p.SetStringVar(QStringLiteral("S"), QStringLiteral(" 1.5 "));
    EXPECT_EQ(p.Execute(QStringLiteral("S * 2")), 3.0L);
}

TEST_P(CalculatorValues, TextVariablesReadAsNumbers)
{
    ScopedNumberFormat format(GetParam());
    // Expressions and GetVar accept the same forms. A text of "E" is not looked up as the constant
    // E, and the empty text counts as 0.
    const struct {
        const char *Text;
        bool Ok;
        long double Value;
    } cases[] = {
        {"12", true, 12},          {" -12,5 ", true, -12.5}, {"+1.5E2", true, 150}, {"1,234.5", true, 1234.5},
        {"1.234,5", true, 1234.5}, {"$1F", true, 31},        {"0x1F", true, 31},    {"1Fh", true, 31},
        {"101B", true, 5},         {"true", true, 1},        {"off", true, 0},      {"", true, 0},
        {"abc", false, 0},         {"E", false, 0},          {"1E", false, 0},
    };
    TParser p;
    for (const auto &c : cases) {
        p.SetStringVar(QStringLiteral("V"), QString::fromLatin1(c.Text));
        // Expressions read an unreadable text as 0; GetVar refuses it.
        ExpectClose(c.Ok ? c.Value : 0, p.Execute(QStringLiteral("V")), c.Text);
        if (c.Ok)
            ExpectClose(c.Value, p.GetVar(QStringLiteral("V")), c.Text);
        else
            EXPECT_THROW(p.GetVar(QStringLiteral("V")), Exception) << c.Text;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CalculatorValues, testing::Values(PointFormat, CommaFormat),
                         [](const auto &info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- errors

struct TErrorCase {
    const char *Source;
    int Code;
    const char *Text; // first line of the message
    // The 1-based position where the token current at the error starts. When the input ran out, it
    // is one past the end with an empty Token. For example, "1 / (2 - 2) + 1" reports 13, the '+'
    // read after the zero divisor.
    int Position;
    const char *Token;
};

// Codes seen here: 0 syntax, 1 brackets, 2 empty input, 3 division by 0, 4 complex result, 5–7
// floating-point faults, 10 variable, 20 function, 30 user function, 40 constant. A malformed
// number reports the whole run of characters it consumed as its token.
const TErrorCase ErrorCases[] = {
    {"", 2, "Kein Ausdruck vorhanden", 1, ""},
    {"   ", 2, "Kein Ausdruck vorhanden", 1, ""},
    {"1 / 0", 3, "Division durch 0", 6, ""},
    {"1 / (2 - 2) + 1", 3, "Division durch 0", 13, "+"},
    {"(1 + 2", 1, "Klammerfehler", 7, ""},
    {"(-8) ^ 0.5", 4, "Funktion ist Complex", 11, ""},
    {"2 +", 0, "Syntaxfehler", 4, ""},
    {"# 3", 0, "Syntaxfehler", 1, "#"},
    {"--2", 0, "Syntaxfehler", 2, "-"},
    {"12X", 0, "Syntaxfehler", 1, "12X"},
    {"1.2.3", 0, "Syntaxfehler", 1, "1.2.3"},
    {"5.", 0, "Syntaxfehler", 1, "5."},
    {"2E", 0, "Syntaxfehler", 1, "2E"},
    {"0x", 0, "Syntaxfehler", 1, "0x"},
    {"$1G", 0, "Syntaxfehler", 1, "$1G"},
    {"102B", 0, "Syntaxfehler", 1, "102B"},
    {"0B1H", 0, "Syntaxfehler", 1, "0B1H"}, // base-2 digits after 0B, then another character
    {"0B1FH", 0, "Syntaxfehler", 1, "0B1F"},
    {"0b102", 0, "Syntaxfehler", 1, "0b102"},
    {"ABS(1", 0, "Syntaxfehler", 1, "ABS"},
    {"1 + Y", 10, "Variable: \"Y\" nicht vorhanden", 5, "Y"},
    {"2 * $PI", 40, "Konstante: \"$PI\" nicht vorhanden", 5, "$PI"},
    {"FOO(1; 2)", 20, "Funktion: \"FOO(1;2)\" nicht implementiert", 1, "FOO"},
    {"@G(1)", 30, "Benutzerfunction: \"@G(1)\" nicht implementiert", 1, "@G"},
    {"SQRT(-1)", 5, "Invalid floating point operation", 1, "SQRT"},
    {"LN(0)", 7, "Floating point division by zero", 1, "LN"},
    {"LOGN(1;5)", 7, "Floating point division by zero", 1, "LOGN"},
    {"EXP(100000)", 6, "Floating point overflow", 1, "EXP"},
    {"10 ^ 5000", 6, "Floating point overflow", 10, ""},
    {"1E5000", 6, "Floating point overflow", 1, "1E5000"},
    {"0 ^ -1", 7, "Floating point division by zero", 7, ""},
    {"1E19 & 1", 5, "Invalid floating point operation", 9, ""},
};

TEST(CalculatorErrors, RaiseCodeTextAndPositionLine)
{
    // One calculator takes every row, so each error must leave it usable for the next. Every row
    // is expected to fail.
    TParser p;
    for (const TErrorCase &c : ErrorCases) {
        try {
            p.Execute(QString::fromLatin1(c.Source));
            ADD_FAILURE() << c.Source << ": no error";
        } catch (const TParserError &e) {
            // Message layout: the first line of text, then CR LF, the position, and the token in
            // double quotes.
            const QString expected = QString::fromLatin1(c.Text) + QStringLiteral("\r\nPosition: ") +
                                     QString::number(c.Position) + QStringLiteral(" Token: \"") +
                                     QString::fromLatin1(c.Token) + QLatin1Char('"');
            EXPECT_EQ(e.Message(), expected) << c.Source;
            EXPECT_EQ(e.Code(), c.Code) << c.Source;
            EXPECT_EQ(p.ErrorPosition(), c.Position) << c.Source;
            EXPECT_FALSE(p.ValidResult()) << c.Source;
        }
    }
}

TEST(CalculatorErrors, PlainSimpleParserKnowsNoNames)
{
    // TSimpleParser handles only numbers and operators; constants, assignments and function calls
    // all throw TParserError.
    TSimpleParser p;
    EXPECT_EQ(p.Execute(QStringLiteral("2 ^ 10 - 24")), 1000.0L);
    for (const char *src : {"PI", "$PI", "X = 1", "ABS(1)"}) {
        EXPECT_THROW(p.Execute(QString::fromLatin1(src)), TParserError) << src;
    }
    // '=' is no operator here: the expression ends before it.
    EXPECT_THROW(p.Execute(QStringLiteral("= 1")), TParserError);
}

TEST(CalculatorErrors, NestingIsBounded)
{
    TParser p;
    const auto nest = [](const QString &open, int depth) {
        return open.repeated(depth) + QStringLiteral("1") + QStringLiteral(")").repeated(depth);
    };
    // 200 levels pass and 300 fail with code 0, so for plain brackets and ABS( the bound lies
    // between the two.
    EXPECT_EQ(p.Execute(nest(QStringLiteral("("), 200)), 1.0L);
    EXPECT_EQ(p.Execute(nest(QStringLiteral("ABS("), 200)), 1.0L);
    for (const QString &open : {QStringLiteral("("), QStringLiteral("-("), QStringLiteral("ABS(")}) {
        try {
            p.Execute(nest(open, 300));
            ADD_FAILURE() << open.toStdString() << ": no error";
        } catch (const TParserError &e) {
            EXPECT_EQ(e.Code(), 0) << open.toStdString();
        }
    }
    // A user function that calls itself stops at the same bound.
    p.Execute(QStringLiteral("@R(X) = @R(X + 1) + 1"));
    try {
        p.Execute(QStringLiteral("@R(1)"));
        ADD_FAILURE() << "no error";
    } catch (const TParserError &e) {
        EXPECT_EQ(e.Code(), 0);
    }
    // A long chain without brackets needs no nesting.
    EXPECT_EQ(p.Execute(QStringLiteral("2") + QStringLiteral(" ^ 1").repeated(100000)), 2.0L);
}

// ---------------------------------------------------------------- variables

TEST(CalculatorVariables, AssignmentCreatesAndReadsVariables)
{
    TParser p;
    // An assignment returns the assigned value and counts as a valid result.
    EXPECT_EQ(p.Execute(QStringLiteral("X = 5")), 5.0L);
    EXPECT_TRUE(p.ValidResult());
    // GetVariableType gives 2 for a number, 1 for a text and 0 for an absent name, as the tests
    // here show. The lookup ignores case.
    EXPECT_EQ(p.GetVariableType(QStringLiteral("x")), 2);
    EXPECT_EQ(p.Execute(QStringLiteral("X * 2")), 10.0L);
    EXPECT_EQ(p.Execute(QStringLiteral("x = x + 1")), 6.0L);
    EXPECT_EQ(p.VarList().Count(), 1);
    // The variable is listed once, under the upper-case name, as NAME=text.
    EXPECT_EQ(p.VarList().Strings(0), QStringLiteral("X=6"));
    // The right side is a whole expression; a second '=' ends it.
    EXPECT_EQ(p.Execute(QStringLiteral("Y = X = 3")), 6.0L);
    // Names hold letters, digits and '.', case-insensitive.
    p.SetVar(QStringLiteral(" Rate.2 "), 2);
    EXPECT_EQ(p.Execute(QStringLiteral("RATE.2 * 2")), 4.0L);
    p.DelVar(QStringLiteral("rate.2"));
    EXPECT_EQ(p.GetVariableType(QStringLiteral("Rate.2")), 0);
    // After DelVar the name raises an error instead of reading as 0.
    EXPECT_THROW(p.Execute(QStringLiteral("Rate.2")), TParserError);
}

TEST(CalculatorVariables, VariablesWinOverConstantsAndChildrenSeeThem)
{
    TParser p;
    // A variable named E shadows the constant E.
    p.SetVar(QStringLiteral("E"), 3);
    EXPECT_EQ(p.Execute(QStringLiteral("E")), 3.0L);
    // Function arguments are evaluated by child calculators; they resolve names like this one.
    EXPECT_EQ(p.Execute(QStringLiteral("ABS(-E)")), 3.0L);
    // SetConst replaces PI, so SQR(PI) gives 16.
    p.SetConst(QStringLiteral("PI"), 4);
    EXPECT_EQ(p.Execute(QStringLiteral("SQR(PI)")), 16.0L);
    // An assignment inside an argument stays in the child.
    EXPECT_EQ(p.Execute(QStringLiteral("ABS(Z = 2)")), 2.0L);
    EXPECT_EQ(p.GetVariableType(QStringLiteral("Z")), 0);
}

TEST(CalculatorVariables, ParentCalculatorIsConsulted)
{
    // Constructed with outer as parent, inner looks up in outer any variables, constants and user
    // functions it lacks. For example, @TWICE(BASE) + $K = 10 * 2 + 2 = 22. inner's own SetVar
    // then shadows Base without changing outer.
    TParser outer;
    outer.SetVar(QStringLiteral("Base"), 10);
    outer.SetConst(QStringLiteral("$K"), 2);
    outer.Execute(QStringLiteral("@TWICE(A) = A * 2"));
    TParser inner(&outer);
    EXPECT_EQ(inner.Execute(QStringLiteral("@TWICE(BASE) + $K")), 22.0L);
    inner.SetVar(QStringLiteral("Base"), 1);
    EXPECT_EQ(inner.Execute(QStringLiteral("Base")), 1.0L);
    EXPECT_EQ(outer.GetVar(QStringLiteral("Base")), 10.0L);
}

TEST(CalculatorVariables, TextVariables)
{
    TParser p;
    p.SetStringVar(QStringLiteral("T"), QStringLiteral("a\r\nb\tc"));
    // The stored list form quotes the text and writes the line break and the tab as ^ sequences.
    // GetStringVar returns the original text.
    EXPECT_EQ(p.VarList().Values(u"T"), QStringLiteral("'a^N|b^T|c'"));
    EXPECT_EQ(p.GetVariableType(QStringLiteral("T")), 1);
    EXPECT_EQ(p.GetStringVar(QStringLiteral("T")), QStringLiteral("a\r\nb\tc"));
    // A text that is no number reads as 0 in expressions but is an error for GetVar.
    p.SetStringVar(QStringLiteral("W"), QStringLiteral("abc"));
    EXPECT_EQ(p.Execute(QStringLiteral("W + 1")), 1.0L);
    // The TParserError handler comes first, so a parser error is told apart and fails the test;
    // GetVar must raise a plain Exception.
    try {
        p.GetVar(QStringLiteral("W"));
        ADD_FAILURE() << "no error";
    } catch (const TParserError &) {
        ADD_FAILURE() << "a plain exception is expected";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid Number in Variable \"W\" = \"abc\"."));
    }
    try {
        p.GetVar(QStringLiteral("Nope"));
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Undeclared Variable \"Nope\"."));
    }
    // An empty text reads as 0, while a lone "E" is refused.
    p.SetStringVar(QStringLiteral("EMPTY"), QString());
    EXPECT_EQ(p.GetVar(QStringLiteral("EMPTY")), 0.0L);
    p.SetStringVar(QStringLiteral("LETTER"), QStringLiteral("E"));
    EXPECT_THROW(p.GetVar(QStringLiteral("LETTER")), Exception);
    // Setting a number replaces the text variable of the same name.
    p.SetVar(QStringLiteral("t"), 2);
    EXPECT_EQ(p.GetVariableType(QStringLiteral("T")), 2);
    EXPECT_EQ(p.GetStringVar(QStringLiteral("T")), QStringLiteral("2"));
    EXPECT_EQ(p.GetStringVar(QStringLiteral("none")), QString());
}

TEST(CalculatorVariables, ParameterEvaluationWithTextResult)
{
    TParser p;
    p.SetVar(QStringLiteral("X"), 5);
    p.SetStringVar(QStringLiteral("T"), QStringLiteral("12,5"));
    // Quoted text, closed or not, returns true with the inner text and leaves the result invalid
    // at 0. A text variable returns its text and also a valid number. A numeric expression returns
    // false with empty text. A quote after an expression invalidates it.
    const struct {
        const char *Value;
        bool IsText;
        const char *Text;
        long double Result;
        bool Valid;
    } cases[] = {
        {"'abc'", true, "abc", 0, false},  {"\"ab", true, "ab", 0, false}, {"'a\"", true, "a\"", 0, false},
        {" T ", true, "12,5", 12.5, true}, {"X + 1", false, "", 6, true},  {"X'", false, "", 0, false},
        {"X \"\"", false, "", 0, false},
    };
    for (const auto &c : cases) {
        p.SetSrc(QString());
        QString text;
        const bool isText = p.Execute(QString::fromLatin1(c.Value), text);
        EXPECT_EQ(isText, c.IsText) << c.Value;
        EXPECT_EQ(text, QString::fromLatin1(c.Text)) << c.Value;
        EXPECT_EQ(p.Result(), c.Result) << c.Value;
        EXPECT_EQ(p.ValidResult(), c.Valid) << c.Value;
    }
}

// ---------------------------------------------------------------- functions and user functions

TEST(CalculatorFunctions, UserFunctions)
{
    TParser p;
    // A definition evaluates to 0 with ValidResult false. It is stored as the formals joined by
    // ';', then '|', then the body.
    EXPECT_EQ(p.Execute(QStringLiteral("@F(A; B) = A * B")), 0.0L);
    EXPECT_FALSE(p.ValidResult());
    QString text;
    ASSERT_TRUE(p.GetUsr(QStringLiteral("F"), text));
    EXPECT_EQ(text, QStringLiteral("A;B|A * B"));
    EXPECT_EQ(p.Execute(QStringLiteral("@F(2;3)")), 6.0L);
    // User function names ignore case. @F(2;3) is 6, so the call gives 6 * 2 + 1 = 13.
    EXPECT_EQ(p.Execute(QStringLiteral("@f(@F(2;3); 2) + 1")), 13.0L);
    // Arguments are split outside brackets only.
    EXPECT_EQ(p.Execute(QStringLiteral("@F(SQRN(8;3); 2)")), 4.0L);
    try {
        p.Execute(QStringLiteral("@F(2)"));
        ADD_FAILURE() << "no error";
    } catch (const TParserError &e) {
        EXPECT_EQ(e.Code(), 31);
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Anzahl der formalen und aktuellen Parameter unterschiedlich : @F\r\n")));
    }
    // The body sees the caller's names; the formals stay local to the call.
    p.SetVar(QStringLiteral("K"), 10);
    // The body reads K from the caller, so @H(1) gives 1 + 10. The formal A does not survive as a
    // variable.
    p.Execute(QStringLiteral("@H(A) = A + K"));
    EXPECT_EQ(p.Execute(QStringLiteral("@H(1)")), 11.0L);
    EXPECT_EQ(p.GetVariableType(QStringLiteral("A")), 0);
    // Without formals, with or without brackets.
    p.Execute(QStringLiteral("@G = 7"));
    // A function without formals works with or without (); here 7 * 2 + 7 = 21.
    EXPECT_EQ(p.Execute(QStringLiteral("@G * 2 + @G()")), 21.0L);
    // SetUsr takes the name without '@' and a body without formals, while DelUsr accepts the name
    // with '@'. A name that is only '@' and blanks is refused with code 30.
    p.SetUsr(QStringLiteral("NOBAR"), QStringLiteral("40 + 2"));
    EXPECT_EQ(p.Execute(QStringLiteral("@NOBAR")), 42.0L);
    p.DelUsr(QStringLiteral("@NOBAR"));
    EXPECT_THROW(p.Execute(QStringLiteral("@NOBAR")), TParserError);
    try {
        p.SetUsr(QStringLiteral(" @ "), QStringLiteral("1"));
        ADD_FAILURE() << "no error";
    } catch (const TParserError &e) {
        EXPECT_EQ(e.Code(), 30);
    }
}

TEST(CalculatorFunctions, FunctionListCanBeChanged)
{
    TParser p;
    // BETRAG(-2) gives 2, as ABS would, with the entry "1;4". The entry "1;99" yields 0 without an
    // error.
    p.SetFnc(QStringLiteral("Betrag"), QStringLiteral("1;4"));
    EXPECT_EQ(p.Execute(QStringLiteral("BETRAG(-2)")), 2.0L);
    p.SetFnc(QStringLiteral("NOTHING"), QStringLiteral("1;99"));
    EXPECT_EQ(p.Execute(QStringLiteral("NOTHING(5)")), 0.0L);
    p.DelFnc(QStringLiteral("abs"));
    EXPECT_THROW(p.Execute(QStringLiteral("ABS(1)")), TParserError);
    // CreateFunctions rebuilds the list to exactly the 13 built-ins: BETRAG and NOTHING are gone
    // and ABS is back.
    p.CreateFunctions();
    EXPECT_EQ(p.FncList().Count(), 13);
    EXPECT_EQ(p.FncList().Values(u"LOGN"), QStringLiteral("2;9"));
    EXPECT_EQ(p.Execute(QStringLiteral("ABS(-1)")), 1.0L);
}

TEST(CalculatorFunctions, ConstantList)
{
    TParser p;
    EXPECT_EQ(p.ConstList().Count(), 7);
    // The '$' and surrounding blanks are optional in the name. GetConst gives 0 for a missing
    // constant instead of an error, and an empty name raises code 42.
    p.SetConst(QStringLiteral(" $K "), 2);
    EXPECT_EQ(p.Execute(QStringLiteral("$K * 3")), 6.0L);
    EXPECT_EQ(p.GetConst(QStringLiteral("K")), 2.0L);
    ExpectClose(Pi, p.GetConst(QStringLiteral("PI")), "GetConst PI");
    EXPECT_EQ(p.GetConst(QStringLiteral("MISSING")), 0.0L);
    p.DelConst(QStringLiteral("$k"));
    EXPECT_THROW(p.Execute(QStringLiteral("$K")), TParserError);
    try {
        p.SetConst(QString(), 1);
        ADD_FAILURE() << "no error";
    } catch (const TParserError &e) {
        EXPECT_EQ(e.Code(), 42);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Unbekannter Fehler\r\n")));
    }
    // ClearConsts removes the predefined constants too.
    p.ClearConsts();
    EXPECT_THROW(p.Execute(QStringLiteral("PI")), TParserError);
}

TEST(CalculatorFunctions, EventsFireAfterChangesAndCalculations)
{
    TParser p;
    // Each handler counts only the calls whose sender is p.
    int vars = 0, consts = 0, fncs = 0, usrs = 0, calcs = 0;
    p.SetOnVar([&](TSimpleParser *s) { vars += s == &p; });
    p.SetOnConst([&](TSimpleParser *s) { consts += s == &p; });
    p.SetOnFnc([&](TSimpleParser *s) { fncs += s == &p; });
    p.SetOnUsr([&](TSimpleParser *s) { usrs += s == &p; });
    p.SetAfterCalc([&](TSimpleParser *s) { calcs += s == &p; });
    p.Execute(QStringLiteral("X = 1"));
    p.SetStringVar(QStringLiteral("T"), QStringLiteral("t"));
    p.DelVar(QStringLiteral("T"));
    p.SetConst(QStringLiteral("C"), 1);
    p.SetFnc(QStringLiteral("F"), QStringLiteral("1;4"));
    p.Execute(QStringLiteral("@U = 1"));
    EXPECT_THROW(p.Execute(QStringLiteral("1 / 0")), TParserError);
    // vars counts the assignment, SetStringVar and DelVar. usrs comes from "@U = 1". calcs counts
    // "X = 1" and "@U = 1", because the failing "1 / 0" fires no AfterCalc.
    EXPECT_EQ(vars, 3);
    EXPECT_EQ(consts, 1);
    EXPECT_EQ(fncs, 1);
    EXPECT_EQ(usrs, 1);
    EXPECT_EQ(calcs, 2);
    // Clear fires OnVar and AfterCalc once each and empties the variables and the source.
    p.Clear();
    EXPECT_EQ(vars, 4);
    EXPECT_EQ(calcs, 3);
    EXPECT_EQ(p.VarList().Count(), 0);
    EXPECT_TRUE(p.Source().isEmpty());
}

// ---------------------------------------------------------------- stream and file form

TEST(CalculatorStorage, StreamRoundTripAndSections)
{
    // PointFormat fixes the number text, so the list texts can be compared.
    ScopedNumberFormat format(PointFormat);
    TParser a;
    a.SetConst(QStringLiteral("$K"), 1.5);
    a.SetVar(QStringLiteral("X"), 2);
    a.SetStringVar(QStringLiteral("T"), QStringLiteral("hi"));
    a.SetFnc(QStringLiteral("BETRAG"), QStringLiteral("1;4"));
    a.Execute(QStringLiteral("@F(A) = A + 1"));
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    // The checks on data below expect the saved sections at offset 0, so SaveToStream must not
    // append after these bytes.
    buffer.write("old content that must go");
    a.SaveToStream(buffer);

    TParser b;
    b.SetVar(QStringLiteral("GONE"), 1);
    // Loading replaces b's lists, so GONE disappears. T comes before X, although a set X first.
    b.LoadFromStream(buffer);
    EXPECT_EQ(b.ConstList().Text(), a.ConstList().Text());
    EXPECT_EQ(b.VarList().Text(), QStringLiteral("T='hi'\r\nX=2"));
    EXPECT_EQ(b.FncList().Text(), a.FncList().Text());
    EXPECT_EQ(b.UsrList().Text(), QStringLiteral("@F=A|A + 1"));
    // @F(2) is 3, so the sum is 3 + 1.5 + 1 = 5.5.
    EXPECT_EQ(b.Execute(QStringLiteral("@F(X) + $K + BETRAG(-1)")), 5.5L);

    // Layout: id (16 bit), length in characters (32 bit), UTF-16 text; class order.
    const QByteArray data = buffer.data();
    const QString constText = a.ConstList().Text();
    ASSERT_GE(data.size(), 6);
    // Section id 1 is stored little-endian in 16 bits, followed by the text length in characters.
    // The next header therefore sits at 6 + 2 * length; a 100-character constant text puts it at
    // 206.
    EXPECT_EQ(quint8(data[0]), 1);
    EXPECT_EQ(quint8(data[1]), 0);
    EXPECT_EQ(qFromLittleEndian<qint32>(data.constData() + 2), constText.size());
    const qsizetype second = 6 + 2 * constText.size();
    EXPECT_EQ(quint8(data[second]), 2);

    // A calculator of a smaller class writes only its lists; missing sections leave lists empty.
    TConstParser c;
    // A TConstParser saves constants only. Loading its stream into b replaces the constants and
    // leaves the other lists empty.
    c.SetConst(QStringLiteral("ONLY"), 3);
    c.SaveToStream(buffer);
    b.LoadFromStream(buffer);
    EXPECT_EQ(b.GetConst(QStringLiteral("ONLY")), 3.0L);
    EXPECT_EQ(b.VarList().Count(), 0);
    EXPECT_EQ(b.FncList().Count(), 0);
    EXPECT_EQ(b.UsrList().Count(), 0);

    // A damaged stream loads nothing and does not fail.
    buffer.buffer() = QByteArray("\x02\x00\xff\xff\xff\x7f", 6);
    b.LoadFromStream(buffer);
    EXPECT_EQ(b.VarList().Count(), 0);
}

TEST(CalculatorStorage, FileForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("calc.dat"));
    TParser a;
    a.SetVar(QStringLiteral("X"), 4);
    a.SaveToFile(path);
    TParser b;
    // Loading records the path as FileName. A missing file raises code 41 with a message that
    // names the path.
    b.LoadFrimFile(path);
    EXPECT_EQ(b.FileName(), path);
    EXPECT_EQ(b.GetVar(QStringLiteral("X")), 4.0L);
    const QString missing = dir.filePath(QStringLiteral("missing.dat"));
    try {
        b.LoadFrimFile(missing);
        ADD_FAILURE() << "no error";
    } catch (const TParserError &e) {
        EXPECT_EQ(e.Code(), 41);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Datei: \"") + missing +
                                           QStringLiteral("\" nicht vorhanden\r\n")));
    }
}

// ---------------------------------------------------------------- number conversion

TEST(CalculatorHook, NumberConversionUsesTheCalculator)
{
    // Without an installed calculator, CalculateExpression returns no value.
    UninstallCalculator();
    EXPECT_FALSE(CalculateExpression(QStringLiteral("1 + 1")).has_value());
    InstallCalculator();
    EXPECT_EQ(CalculateExpression(QStringLiteral("2 * (3 + 4)")), std::optional<long double>(14));
    EXPECT_EQ(CalculateExpression(QStringLiteral("SQRT(16) + TRUE")), std::optional<long double>(5));
    // A calculator error, an unknown name, empty input, a definition and unclosed brackets all
    // give an empty optional instead of throwing.
    for (const char *bad : {"1 / 0", "X", "", "@F(A) = A", "((((("}) {
        EXPECT_FALSE(CalculateExpression(QString::fromLatin1(bad)).has_value()) << bad;
    }
    // Uninstalling at the end leaves the hook off for the tests that follow.
    UninstallCalculator();
}

} // namespace
