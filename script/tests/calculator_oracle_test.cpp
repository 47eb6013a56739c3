// The calculator against an independent one: random expressions evaluated here and by bc.

#include "script/parser.h"
#include "test_number_format.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kiv;

namespace {

// An expression with its value and a bound of its rounding error's scale: the error of a
// long double evaluation stays within a small multiple of eps * Scale.
struct TGenerated {
    // Text that both this calculator and bc read the same way: '.' decimals and blanks around
    // every binary operator.
    QString Text;
    // The value is computed alongside the text in long double, and Scale accumulates the
    // magnitudes whose rounding feeds the error. Once Ok is false, Value and Scale carry no
    // meaning.
    long double Value = 0;
    long double Scale = 0;
    bool Ok = true;
};

// Builds random expressions recursively. Expr joins one to four Terms with + - * /, and a Term is
// sometimes a Power. An Operand is a Number or a bracketed Expr one depth lower. Every step
// carries the value and error scale upward. Next starts at depth 3, so brackets nest at most three
// deep.
class ExpressionGenerator {
public:
    explicit ExpressionGenerator(unsigned seed) : FRandom(seed) {}

    TGenerated Next() { return Expr(3); }

private:
    // Both bounds are inclusive, so Pick(0, 2) == 0 comes up about one time in three.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(FRandom); }

    static void Check(TGenerated &g)
    {
        // Marks non-finite values or values above 1e12 in magnitude as not Ok. Expr then stops
        // extending the expression.
        if (!std::isfinite(g.Value) || std::fabs(g.Value) > 1e12L)
            g.Ok = false;
    }

    TGenerated Number()
    {
        TGenerated g;
        const int whole = Pick(0, 99);
        // Three forms: an integer 0–99, one decimal place, or two zero-padded places. For example,
        // whole 7 and frac 5 in the last form give "7.05" with Value 7.05.
        switch (Pick(0, 2)) {
        case 0:
            g.Text = QString::number(whole);
            g.Value = whole;
            break;
        case 1: {
            const int frac = Pick(1, 9);
            g.Text = QStringLiteral("%1.%2").arg(whole).arg(frac);
            g.Value = whole + frac / 10.0L;
            break;
        }
        default: {
            const int frac = Pick(1, 99);
            g.Text = QStringLiteral("%1.%2").arg(whole).arg(frac, 2, 10, QLatin1Char('0'));
            g.Value = whole + frac / 100.0L;
            break;
        }
        }
        // A literal's own rounding error scales with its magnitude.
        g.Scale = std::fabs(g.Value);
        return g;
    }

    // An operand: a number, a bracketed expression, either possibly negated.
    TGenerated Operand(int depth)
    {
        // At positive depth one operand in three is a bracketed subexpression. At depth 0 it is
        // always a number, which ends the recursion.
        TGenerated g = (depth > 0 && Pick(0, 2) == 0) ? Bracketed(depth - 1) : Number();
        // One operand in six is negated. Negation is exact, so Scale stays unchanged.
        if (Pick(0, 5) == 0) {
            g.Text.prepend(QLatin1Char('-'));
            g.Value = -g.Value;
        }
        return g;
    }

    TGenerated Bracketed(int depth)
    {
        TGenerated g = Expr(depth);
        g.Text = QLatin1Char('(') + g.Text + QLatin1Char(')');
        return g;
    }

    TGenerated Power(int depth)
    {
        TGenerated a = Operand(depth);
        // Exponents run from -3 to 4. A zero base with a negative exponent is undefined, so it is
        // marked not Ok before pow runs.
        const int n = Pick(-3, 4);
        TGenerated g;
        g.Text = a.Text + QStringLiteral(" ^ ") + QString::number(n);
        g.Ok = a.Ok && !(a.Value == 0 && n < 0);
        if (!g.Ok)
            return g;
        g.Value = std::pow(a.Value, static_cast<long double>(n));
        // Raising to n multiplies the base's relative error by |n|. For example, a = 2 with Scale
        // 2 and n = 3 gives Scale 8 * (1 + 3 * 1) = 32.
        g.Scale = std::fabs(g.Value) * (1 + std::abs(n) * (a.Value == 0 ? 0 : a.Scale / std::fabs(a.Value)));
        Check(g);
        return g;
    }

    // One term in five is a power.
    TGenerated Term(int depth) { return Pick(0, 4) == 0 ? Power(depth) : Operand(depth); }

    TGenerated Expr(int depth)
    {
        TGenerated g = Term(depth);
        const int count = Pick(0, 3);
        // The loop stops at the first failed step, so no operator is ever appended to an
        // expression that is not Ok.
        for (int i = 0; i < count && g.Ok; ++i) {
            const int op = Pick(0, 3);
            TGenerated b = Term(depth);
            if (!b.Ok) {
                g.Ok = false;
                break;
            }
            static const char ops[] = "+-*/";
            // Multiplication and division bind tighter: keep the tree as the text reads by
            // bracketing the left side when a * or / follows a + or -.
            const bool needBrackets =
                (op >= 2) && (g.Text.contains(QLatin1String(" + ")) || g.Text.contains(QLatin1String(" - ")));
            // For example, "1 + 2" followed by "* 3" becomes "(1 + 2) * 3". The text then
            // evaluates to the 9 the loop computes, not to 7.
            QString left = needBrackets ? QLatin1Char('(') + g.Text + QLatin1Char(')') : g.Text;
            // A divisor below 1e-3 in magnitude rejects the expression; the b.Scale / b.Value²
            // term would magnify the operands' errors.
            if (op == 3 && std::fabs(b.Value) < 1e-3L) {
                g.Ok = false;
                break;
            }
            long double v = 0;
            long double s = 0;
            switch (op) {
            case 0:
                v = g.Value + b.Value;
                // Addition and subtraction add both scales plus the result's magnitude for the
                // final rounding. Multiplication and division weight each side's scale by the
                // other side's magnitude.
                s = g.Scale + b.Scale + std::fabs(v);
                break;
            case 1:
                v = g.Value - b.Value;
                s = g.Scale + b.Scale + std::fabs(v);
                break;
            case 2:
                v = g.Value * b.Value;
                s = g.Scale * std::fabs(b.Value) + b.Scale * std::fabs(g.Value) + std::fabs(v);
                break;
            default:
                v = g.Value / b.Value;
                // For example, 6 / 2 with both Scales equal to their values gives 6 / 2 + 2 * 6 /
                // 4 + 3 = 9.
                s = g.Scale / std::fabs(b.Value) + b.Scale * std::fabs(g.Value) / (b.Value * b.Value) +
                    std::fabs(v);
                break;
            }
            // The text is rebuilt with the possibly bracketed left side, so text and value stay in
            // step.
            g.Text = left + QLatin1Char(' ') + QLatin1Char(ops[op]) + QLatin1Char(' ') + b.Text;
            g.Value = v;
            g.Scale = s;
            Check(g);
        }
        return g;
    }

    std::mt19937 FRandom;
};

TEST(CalculatorOracle, AgreesWithBc)
{
    // Skips rather than fails where bc is absent.
    const QString bc = QStandardPaths::findExecutable(QStringLiteral("bc"));
    if (bc.isEmpty())
        GTEST_SKIP() << "bc is not installed";
    // Point format makes the calculator read the generated '.' as the decimal separator, as bc
    // does.
    kiv::test::ScopedNumberFormat format(kiv::test::PointFormat);

    // The fixed seed yields the same 400 expressions on every run.
    ExpressionGenerator gen(20240611u);
    QList<TGenerated> cases;
    while (cases.size() < 400) {
        TGenerated g = gen.Next();
        // Well-conditioned expressions only: the rounding of either side stays far below the
        // tolerance.
        if (g.Ok && g.Scale <= 1000 * std::fabs(g.Value) && g.Value != 0)
            cases.append(g);
    }

    // scale=60 gives bc's division 60 decimal digits. All expressions go to one bc run, one per
    // line, so output line i belongs to case i.
    QByteArray input = "scale=60\n";
    for (const TGenerated &g : cases)
        input += g.Text.toLatin1() + '\n';
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Turns off bc's backslash line wrapping, which would split long results and break the
    // one-line-per-case count.
    env.insert(QStringLiteral("BC_LINE_LENGTH"), QStringLiteral("0"));
    proc.setProcessEnvironment(env);
    // -q suppresses the startup banner, which would add output lines, and -l loads bc's math
    // library.
    proc.start(bc, {QStringLiteral("-l"), QStringLiteral("-q")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    proc.write(input);
    proc.closeWriteChannel();
    ASSERT_TRUE(proc.waitForFinished(60000));
    // Any text on stderr means bc rejected an expression.
    ASSERT_EQ(QString::fromLatin1(proc.readAllStandardError()), QString());
    const QStringList lines =
        QString::fromLatin1(proc.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // SkipEmptyParts drops the empty piece after the final newline, so the count must equal the
    // number of cases.
    ASSERT_EQ(lines.size(), cases.size());

    TParser p;
    int compared = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        bool ok = false;
        const long double expected = lines[i].trimmed().toDouble(&ok);
        ASSERT_TRUE(ok) << lines[i].toStdString();
        long double actual = 0;
        try {
            actual = p.Execute(cases[i].Text);
        } catch (const TParserError &e) {
            ADD_FAILURE() << cases[i].Text.toStdString() << ": " << e.what();
            continue;
        }
        // The tolerance is relative; for example, expected 250 allows a difference of 2.5e-11.
        const long double tol = 1e-13L * std::fabs(expected);
        EXPECT_LE(std::fabs(actual - expected), tol)
            << cases[i].Text.toStdString() << " = " << double(actual) << ", bc: " << lines[i].toStdString();
        ++compared;
    }
    // Every case must reach the comparison; none may be skipped by a parser error.
    EXPECT_EQ(compared, cases.size());
}

} // namespace
