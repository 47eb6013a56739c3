// Parse-and-evaluate time of the expression calculator per expression, next to muparser doing
// the same work (the expression is set again before every evaluation, so both parse each time).

#include "script/parser.h"

#include <benchmark/benchmark.h>

#ifdef FW_HAVE_MUPARSER
#include <muParser.h>
#endif

#include <string>

namespace {

struct TBenchExpr {
    const char *Name;
    const char *Calculator; // our syntax
    const char *MuParser;   // the same in muparser's syntax
};

const TBenchExpr Exprs[] = {
    {"Arithmetic", "1 + 2 * 3 - 4 / 5", "1 + 2 * 3 - 4 / 5"},
    {"Variables", "A * B + C / 2 - A", "A * B + C / 2 - A"},
    {"Functions", "SQRT(A * A + B * B) + ABS(C - 10)", "sqrt(A * A + B * B) + abs(C - 10)"},
    {"PowerConst", "(A + 1.5) ^ 2 * PI - LN(B)", "(A + 1.5) ^ 2 * _pi - ln(B)"},
};

constexpr double A = 3.25, B = 4.5, C = 7;

void BM_Calculator(benchmark::State &state, const TBenchExpr &e)
{
    kiv::TParser p;
    p.SetVar(QStringLiteral("A"), A);
    p.SetVar(QStringLiteral("B"), B);
    p.SetVar(QStringLiteral("C"), C);
    const QString text = QString::fromLatin1(e.Calculator);
    for (auto _ : state) {
        long double v = p.Execute(text);
        benchmark::DoNotOptimize(v);
    }
}

// Our calculator only: an assignment stores the value as text, a user-function call builds
// calculators for its argument and body.
void BM_CalculatorAssignment(benchmark::State &state)
{
    kiv::TParser p;
    p.SetVar(QStringLiteral("A"), A);
    const QString text = QStringLiteral("X = A * 2 + 1");
    for (auto _ : state) {
        long double v = p.Execute(text);
        benchmark::DoNotOptimize(v);
    }
}

void BM_CalculatorUserFunction(benchmark::State &state)
{
    kiv::TParser p;
    p.SetVar(QStringLiteral("A"), A);
    p.Execute(QStringLiteral("@HYP(X; Y) = SQRT(X * X + Y * Y)"));
    const QString text = QStringLiteral("@HYP(A; 4) + 1");
    for (auto _ : state) {
        long double v = p.Execute(text);
        benchmark::DoNotOptimize(v);
    }
}

#ifdef FW_HAVE_MUPARSER
void BM_MuParser(benchmark::State &state, const TBenchExpr &e)
{
    mu::Parser p;
    double a = A, b = B, c = C;
    p.DefineVar("A", &a);
    p.DefineVar("B", &b);
    p.DefineVar("C", &c);
    const std::string text = e.MuParser;
    for (auto _ : state) {
        p.SetExpr(text);
        double v = p.Eval();
        benchmark::DoNotOptimize(v);
    }
}

// For reference only: muparser evaluating its byte code, the expression parsed once.
void BM_MuParserEvalOnly(benchmark::State &state, const TBenchExpr &e)
{
    mu::Parser p;
    double a = A, b = B, c = C;
    p.DefineVar("A", &a);
    p.DefineVar("B", &b);
    p.DefineVar("C", &c);
    p.SetExpr(e.MuParser);
    for (auto _ : state) {
        double v = p.Eval();
        benchmark::DoNotOptimize(v);
    }
}
#endif

int Register()
{
    for (const TBenchExpr &e : Exprs) {
        benchmark::RegisterBenchmark((std::string("Calculator/") + e.Name).c_str(), BM_Calculator, e);
#ifdef FW_HAVE_MUPARSER
        benchmark::RegisterBenchmark((std::string("MuParser/") + e.Name).c_str(), BM_MuParser, e);
        benchmark::RegisterBenchmark((std::string("MuParserEvalOnly/") + e.Name).c_str(), BM_MuParserEvalOnly,
                                     e);
#endif
    }
    benchmark::RegisterBenchmark("Calculator/Assignment", BM_CalculatorAssignment);
    benchmark::RegisterBenchmark("Calculator/UserFunction", BM_CalculatorUserFunction);
    return 0;
}

const int Registered = Register();

} // namespace

BENCHMARK_MAIN();
