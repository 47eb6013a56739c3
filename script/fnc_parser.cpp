/*
 * Evaluates calls of named functions inside expressions, on top of the variable parser. ReadName
 * recognises a name followed by a bracket, and ReadCallArgs stores the argument text with blanks
 * removed. Primitive then looks up the definition, evaluates each ';'-separated argument in a
 * child parser and applies the operation its code selects. Definitions are "PARCNT;CODE" texts in
 * FFncList, seeded from the built-in table. They are searched through the chain of parent parsers,
 * so nested children see the functions of the parsers that created them. The list is saved and
 * loaded as its own stream section after the variable parser's sections.
 */
#include "script/fnc_parser.h"

#include "script/usr_fnc_parser.h"
#include "services/string_utils.h"

#include <QVarLengthArray>
#include <cmath>

namespace kiv {

namespace {

constexpr quint16 FncSectionId = 3;

// CINT and ROUND share code 10, and INT and TRUNC share code 11, so each pair computes the same
// result.
const TRecPsrFnc BuiltIns[] = {
    {"ABS", 1, 4},   {"CINT", 1, 10}, {"EXP", 1, 6},    {"INT", 1, 11},   {"LN", 1, 5},
    {"LOG10", 1, 7}, {"LOG2", 1, 8},  {"LOGN", 2, 9},   {"ROUND", 1, 10}, {"SQR", 1, 1},
    {"SQRN", 2, 3},  {"SQRT", 1, 2},  {"TRUNC", 1, 11},
};

const TNameList &DefaultFunctions()
{
    // There is one list per thread, filled on first use; callers get it only as const.
    thread_local TNameList list;
    if (list.Count() == 0) {
        for (const TRecPsrFnc &f : BuiltIns)
            list.SetValue(QLatin1String(f.Fnc),
                          QString::number(f.ParCnt) + QLatin1Char(';') + QString::number(f.FncCode));
    }
    return list;
}

// "PARCNT;CODE"; parts that are not numbers count as 0.
void ParseDefinition(QStringView def, int &parCnt, int &code)
{
    const qsizetype semi = def.indexOf(QLatin1Char(';'));
    bool ok = false;
    parCnt = def.left(semi < 0 ? def.size() : semi).trimmed().toInt(&ok);
    if (!ok)
        parCnt = 0;
    // "2;9" gives 2 and 9, "1" without ';' gives parCnt 1 and code 0, and "x;y" gives 0 and 0.
    code = semi < 0 ? 0 : def.mid(semi + 1).trimmed().toInt(&ok);
    if (!ok)
        code = 0;
}

} // namespace

const TRecPsrFnc *TFncParser::BuiltInFunctions(int &Count)
{
    Count = int(std::size(BuiltIns));
    return BuiltIns;
}

TFncParser::TFncParser(TSimpleParser *Parent) : TFncParser(Parent, TListFill::BuiltIns) {}

// With Empty fill the parser starts with no functions and finds its parent's through FFncParent.
// That path uses static_cast, so such a parent must be a TFncParser. Other fills use dynamic_cast,
// which gives null for any other parent.
TFncParser::TFncParser(TSimpleParser *Parent, TListFill Fill)
        : TVarParser(Parent, Fill), FFncList(Fill == TListFill::BuiltIns ? DefaultFunctions() : TNameList()),
          FFncParent(Fill == TListFill::Empty ? static_cast<TFncParser *>(Parent)
                                              : dynamic_cast<TFncParser *>(Parent))
{
    // Every change to the list is reported through FonFnc when a handler is set.
    FFncList.SetOnChange([this] {
        if (FonFnc)
            FonFnc(this);
    });
}

TFncParser::~TFncParser() = default;

void TFncParser::SysError(int Code)
{
    // Code 20 is the unknown-function error; its text shows the token and the stored argument
    // text, e.g. FOO(1;2).
    if (Code == 20) {
        RaiseErro(QStringLiteral("Funktion: \"") + Token() + QLatin1Char('(') + FFncParams +
                      QStringLiteral(")\" nicht implementiert"),
                  Code);
        return;
    }
    TVarParser::SysError(Code);
}

void TFncParser::SetFnc(const QString &Name, const QString &Definition)
{
    const QString name = TrimStr(Name);
    // A blank name is rejected with SysError(42) instead of storing an entry without a name.
    if (name.isEmpty()) {
        SysError(42);
        return;
    }
    FFncList.SetValue(name, Definition);
}

bool TFncParser::GetFnc(const QString &Name, QString &Definition) const
{
    const int i = FFncList.IndexOfName(TrimStr(Name));
    if (i < 0)
        return false;
    Definition = FFncList.ValueFromIndex(i);
    return true;
}

void TFncParser::DelFnc(const QString &Name) { FFncList.Remove(TrimStr(Name)); }

void TFncParser::ClearFncs() { FFncList.Clear(); }

void TFncParser::CreateFunctions() { FFncList.Assign(DefaultFunctions()); }

bool TFncParser::GetFncItem(QStringView Name, QString &Definition) const
{
    // Searches this parser first and then each parent, so a child's definition hides a parent's
    // definition of the same name.
    for (const TFncParser *p = this; p; p = p->FFncParent) {
        const int i = p->FFncList.IndexOfName(Name);
        if (i >= 0) {
            Definition = p->FFncList.ValueFromIndex(i);
            return true;
        }
    }
    return false;
}

bool TFncParser::ReadCallArgs(qsizetype Start, qsizetype NameEnd, TTokType Typ)
{
    const qsizetype n = FSource.size();
    qsizetype p = NameEnd;
    while (p < n && IsBlank(FSource[p]))
        ++p;
    if (p >= n || FSource[p] != QLatin1Char('('))
        return false;
    // Brackets inside the arguments nest further when they are evaluated: text nested deeper
    // than the remaining levels fails here, before the matching bracket is searched for.
    const int budget = MaxNesting - (FDepth + FNesting) + 1;
    int depth = 1;
    qsizetype blanks = 0;
    qsizetype q = p + 1;
    for (; q < n; ++q) {
        const QChar c = FSource[q];
        if (c == QLatin1Char('(')) {
            // With no level left the budget is 1, so F(2) passes but F((2)) fails at its second
            // bracket.
            if (++depth > budget) {
                SetToken(Start, NameEnd - Start, Typ);
                FFncParams.clear();
                FPos = q;
                SysError(ceSyntax);
                return true;
            }
        } else if (c == QLatin1Char(')')) {
            if (--depth == 0)
                break;
        } else if (IsBlank(c)) {
            ++blanks;
        }
    }
    SetToken(Start, NameEnd - Start, Typ);
    // When there is no matching bracket, the token is still set to the name so the error can show
    // it, and the position moves to the end.
    if (q >= n) {
        FFncParams.clear();
        FPos = n;
        SysError(ceSyntax);
        return true;
    }
    // Blanks are dropped from the argument text, so "( 2 ; x )" stores "2;x". Without blanks the
    // slice is taken as it stands.
    if (blanks == 0) {
        FFncParams = FSource.mid(p + 1, q - p - 1);
    } else {
        QString params(q - p - 1 - blanks, Qt::Uninitialized);
        QChar *d = params.data();
        for (qsizetype i = p + 1; i < q; ++i) {
            if (!IsBlank(FSource[i]))
                *d++ = FSource[i];
        }
        FFncParams = std::move(params);
    }
    FPos = q + 1;
    return true;
}

void TFncParser::ReadName()
{
    const qsizetype end = NameEnd(FPos);
    // A name not followed by '(' is read by the base class as an ordinary variable name.
    if (!ReadCallArgs(FPos, end, tTFunc))
        TVarParser::ReadName();
}

QList<QStringView> TFncParser::SplitArgs(QStringView Text)
{
    QList<QStringView> args;
    // Empty text gives no arguments; otherwise there is one more argument than there are top-level
    // ';'. "2;MAX(1;2)" splits into "2" and "MAX(1;2)", and "a;" into "a" and an empty argument.
    if (Text.isEmpty())
        return args;
    int depth = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (c == QLatin1Char(';') && depth <= 0) {
            args.append(Text.mid(from, i - from));
            from = i + 1;
        }
    }
    args.append(Text.mid(from));
    return args;
}

long double TFncParser::EvalChild(const QString &Text)
{
    // CheckNesting runs before the child is built. The child gets Empty fill, so it looks
    // functions up through this parser.
    CheckNesting();
    TUsrFncParser child(this, TListFill::Empty);
    return child.Execute(Text);
}

long double TFncParser::EvalChild(const QString &Whole, QStringView Part)
{
    // A part as long as the whole is the only argument, so the whole string is passed without
    // building a copy.
    if (Part.size() == Whole.size())
        return EvalChild(Whole);
    return EvalChild(Part.toString());
}

long double TFncParser::Primitive()
{
    if (FTokTyp != tTFunc)
        return TVarParser::Primitive();

    QString def;
    if (!GetFncItem(TokenView(), def))
        SysError(20);
    int parCnt = 0;
    int code = 0;
    ParseDefinition(def, parCnt, code);

    const QString params = FFncParams;
    const QList<QStringView> args = SplitArgs(params);
    QVarLengthArray<long double, 4> values;
    for (QStringView a : args)
        values.append(EvalChild(params, a));
    // Arguments beyond parCnt are evaluated but unused, and missing ones count as 0. So SQRN(8)
    // has y 0 and reports division by zero.
    const long double x = (parCnt >= 1 && values.size() >= 1) ? values[0] : 0;
    const long double y = (parCnt >= 2 && values.size() >= 2) ? values[1] : 0;

    long double r = 0;
    switch (code) {
    case 1:
        r = x * x;
        break;
    case 2:
        r = std::sqrt(x);
        break;
    case 3:
        if (y == 0)
            SysError(ceFloatDivisionByZero);
        // SQRN(x; y) is the y-th root: SQRN(27; 3) = 27^(1/3) = 3.
        r = std::pow(x, 1 / y);
        break;
    case 4:
        r = std::fabs(x);
        break;
    case 5:
        if (x == 0)
            SysError(ceFloatDivisionByZero);
        r = std::log(x);
        break;
    case 6:
        r = std::exp(x);
        break;
    case 7:
        if (x == 0)
            SysError(ceFloatDivisionByZero);
        r = std::log10(x);
        break;
    case 8:
        if (x == 0)
            SysError(ceFloatDivisionByZero);
        r = std::log2(x);
        break;
    case 9: {
        // LOGN(b; x): logarithm of x to base b; here x is b and y is x.
        if (y == 0 || x == 0)
            SysError(ceFloatDivisionByZero);
        // LOGN(2; 8) = ln 8 / ln 2 = 3. Base 1 gives ln 1 = 0, which is reported as division by
        // zero.
        const long double lnB = std::log(x);
        if (lnB == 0)
            SysError(ceFloatDivisionByZero);
        r = std::log(y) / lnB;
        break;
    }
    case 10:
        // nearbyint rounds in the current floating-point rounding mode. Under the default, halves
        // go to the even neighbour, so ROUND(2.5) is 2 and ROUND(3.5) is 4.
        r = std::nearbyint(x);
        break;
    case 11:
        r = std::trunc(x);
        break;
    // A code without a case, including 0 from a definition that did not parse, yields 0.
    default:
        r = 0;
        break;
    }
    // GetToken then reads the token after the closing bracket, where ReadCallArgs left the
    // position.
    r = Checked(r);
    GetToken();
    return r;
}

void TFncParser::SaveToStream(QIODevice &Stream)
{
    TVarParser::SaveToStream(Stream);
    // Section FncSectionId is written after the base sections, and LoadFromStream reads in the
    // same order, so the two must stay in step.
    WriteSection(Stream, FncSectionId, FFncList);
}

void TFncParser::LoadFromStream(QIODevice &Stream)
{
    TVarParser::LoadFromStream(Stream);
    ReadSection(Stream, FncSectionId, FFncList);
}

} // namespace kiv
