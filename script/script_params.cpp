/*
 * Reads the parameters of a script command from the executer's tokenizer and leaves text results
 * in the executer's work registers. Text parameters flow from GetVarstring or DoGetVarstring
 * through ReadTextParts, which splits parts at dividers, into AppendPlainPart, which strips
 * prefixes, looks up the variable and appends its value to Registers.S2. GetNumberParam first
 * evaluates the raw number token with the calculator. When that fails, it rewinds the tokenizer
 * and reads the text again as a text parameter, then evaluates the joined text. Every path that
 * meets an '&' name adds the execution's local prefix and sets Ctx.LocVarAllocated.
 */
#include "script/script_params.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "script/script_lexing.h"
#include "script/script_numbers.h"
#include "services/exceptions.h"
#include "services/num_and_strings.h"
#include "services/string_utils.h"

#include <QRegularExpression>
#include <climits>
#include <cmath>
#include <optional>

namespace kiv {

namespace {

// The system variable that holds the expression the calculator refused.
const QString VarCurrent = QStringLiteral("!Current");

// Only a leading '&' counts: with prefix "L1_", "&cnt" becomes "L1_CNT", and the prefix is
// upper-cased along with the name.
QString LocalName(const QString &Name, TScrExecuterDataRec &Ctx)
{
    if (!Name.startsWith(QLatin1Char('&')))
        return Name;
    Ctx.LocVarAllocated = true;
    return (Ctx.LocVarPrefix + Name.mid(1)).toUpper();
}

} // namespace

// Each '&' followed by a letter or '_' is replaced by the prefix; any other '&' is kept. With
// prefix "L1_", "&n+1" gives "L1_n+1", with no upper-casing. An expression without '&' returns
// early and leaves LocVarAllocated untouched.
QString ApplyLocalNames(const QString &Expr, TScrExecuterDataRec &Ctx)
{
    if (!Expr.contains(QLatin1Char('&')))
        return Expr;
    QString r;
    r.reserve(Expr.size() + 16);
    for (qsizetype i = 0; i < Expr.size(); ++i) {
        const QChar c = Expr[i];
        if (c == QLatin1Char('&') && i + 1 < Expr.size()) {
            const char16_t n = Expr[i + 1].unicode();
            if ((n >= u'A' && n <= u'Z') || (n >= u'a' && n <= u'z') || n == u'_') {
                r += Ctx.LocVarPrefix;
                Ctx.LocVarAllocated = true;
                continue;
            }
        }
        r += c;
    }
    return r;
}

void GetVarName(QString &S, TScrExecuterDataRec &Ctx)
{
    T1LineTextParser &p = Ctx.E->OpParser();
    p.NextString(S, ScrWordMaxLen);
    // Trimmed: "JMP LOOP # again" names LOOP, not "LOOP ".
    S = LocalName(TrimStr(S).toUpper(), Ctx);
    p.SkipDivider();
}

QString GetVarName(TScrExecuterDataRec &Ctx)
{
    QString s;
    GetVarName(s, Ctx);
    return s;
}

void GetVariableName(TScrExecuterDataRec &Ctx, QString &VName)
{
    // Reads a single token rather than a divided string. VName keeps the name even when the
    // variable is unknown and SetError is called.
    VName = LocalName(Ctx.E->OpParser().NextToken(ScrWordMaxLen).toUpper(), Ctx);
    if (Ctx.EP->GetVariableType(VName) == 0)
        Ctx.E->SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral("Unknown Variable: ") + VName);
}

long double _Calculate(const QString &Expr, TScrExecuterDataRec &Ctx)
{
    // The calculator gets the prefixed expression, but "!Current" records Expr as the script wrote
    // it.
    const QString e = ApplyLocalNames(Expr, Ctx);
    try {
        return Ctx.EP->Execute(e);
    } catch (...) {
        Ctx.EP->SetStringVar(VarCurrent, Expr);
        throw;
    }
}

bool _Calculate(const QString &Expr, QString &RsltS, TScrExecuterDataRec &Ctx)
{
    const QString e = ApplyLocalNames(Expr, Ctx);
    try {
        // GetNumberParam takes a true result from this call as a failed evaluation.
        return Ctx.EP->Execute(e, RsltS);
    } catch (...) {
        Ctx.EP->SetStringVar(VarCurrent, Expr);
        throw;
    }
}

namespace {

bool IsIntegerLiteral(const QString &s)
{
    // An optional sign and then digits only: "-12" matches, while "1.5", "1E3" and "" do not.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(s).hasMatch();
}

// Appends an unquoted part (prefixes, integer literal or variable) to S2; true when it was a
// variable.
bool AppendPlainPart(TScrExecuterDataRec &Ctx, QString P, int PartStart)
{
    TScriptExecuter &E = *Ctx.E;
    T1LineTextParser &p = E.OpParser();
    // Comments are removed before trimming, so a part holding only a comment counts as empty.
    RemoveLineComments(P, true);
    P = TrimStr(P);
    if (P.isEmpty())
        return false;
    TPartFormat fmt;
    // Prefixes may follow each other in any order. Each "%" replaces Width, while Prefixes
    // collects them all as written for error texts.
    for (;;) {
        if (P.startsWith(QLatin1Char('%'))) {
            qsizetype k = 1;
            int w = 0;
            while (k < P.size() && P[k].isDigit())
                w = std::min(w * 10 + P[k++].digitValue(), 9999);
            // A '.' or ',' starts decimals only when a digit follows, so "%8." leaves the '.' in
            // P. With decimals, the width is capped at 18 and the decimals at 99. For example,
            // "%8.2N" gives Width 8, Decimals 2 and P "N".
            if (k < P.size() && (P[k] == QLatin1Char('.') || P[k] == QLatin1Char(',')) && k + 1 < P.size() &&
                P[k + 1].isDigit()) {
                ++k;
                int d = 0;
                while (k < P.size() && P[k].isDigit())
                    d = std::min(d * 10 + P[k++].digitValue(), 99);
                fmt.Decimals = d;
                w = std::min(w, 18);
            }
            fmt.Width = w;
            fmt.Prefixes += P.left(k);
            P = P.mid(k);
        } else if (P.startsWith(QLatin1String("HEX"), Qt::CaseInsensitive)) {
            fmt.Hex = true;
            fmt.Prefixes += P.left(3);
            P = P.mid(3);
        } else if (P.startsWith(QLatin1Char('['))) {
            // The text up to the next ']' of the line, which is consumed.
            const QString &text = p.Text();
            const qsizetype open = text.indexOf(QLatin1Char('['), PartStart - 1);
            const qsizetype close = open >= 0 ? text.indexOf(QLatin1Char(']'), open + 1) : -1;
            if (close < 0) {
                P = open >= 0 ? text.mid(open + 1) : QString();
                p.SetHead(int(text.size()) + 1);
            } else {
                P = text.mid(open + 1, close - open - 1);
                p.SetHead(int(close) + 2);
            }
            p.SkipDivider();
        } else {
            break;
        }
    }
    // An integer literal is appended as written, and any prefixes before it have no effect.
    if (IsIntegerLiteral(P)) {
        E.Registers.S2 += P;
        return false;
    }
    const QString name = LocalName(TrimStr(P).toUpper(), Ctx);
    const int type = Ctx.EP->GetVariableType(name);
    if (type == 0) {
        E.SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral(" * Unknown Variable"));
        return false;
    }
    // LastVarName is set for text and number variables alike.
    E.Registers.LastVarName = name;
    if (type == 1) {
        QString v = Ctx.EP->GetStringVar(name);
        // Only the width applies to text: "%3" on "ABCDE" gives "ABC". Decimals and HEX are
        // ignored.
        if (fmt.Width > 0)
            v = v.left(fmt.Width);
        E.Registers.S2 += v;
        return true;
    }
    const long double v = Ctx.EP->GetVar(name);
    const std::optional<QString> text = FormatNumberPart(v, fmt);
    // A number the format cannot hold still counts as a variable part; nothing is appended and
    // SetError reports the name, value and prefixes.
    if (!text) {
        E.SetError(
            ERROR_INVALID_NUMBER, 0,
            QStringLiteral("%1 = %2 cannot be written as %3").arg(name, FloatToStrStd(v), fmt.Prefixes));
        return true;
    }
    E.Registers.S2 += *text;
    return true;
}

// Reads parts up to a divider into S2 (appending); counts parts and variables.
bool ReadTextParts(TScrExecuterDataRec &Ctx, int &Parts, bool &LastWasVar)
{
    TScriptExecuter &E = *Ctx.E;
    T1LineTextParser &p = E.OpParser();
    for (;;) {
        // Returns false when the line ends inside the parameter.
        if (p.Eof())
            return false;
        const int partStart = p.Head();
        QString part;
        // Each part, quoted or not, raises Parts, which the callers use to decide LastTokenIsVar.
        const bool quoted = p.NextString(part);
        ++Parts;
        if (quoted) {
            E.Registers.S2 += E.DeCompileStrReplSC(part);
            LastWasVar = false;
        } else {
            LastWasVar = AppendPlainPart(Ctx, part, partStart);
        }
        // Only ',' and ';' end the parameter; after any other divider the next part is appended to
        // the same S2.
        const QChar d = p.LastDivider();
        if (d == QLatin1Char(',') || d == QLatin1Char(';'))
            return d == QLatin1Char(';');
    }
}

} // namespace

bool GetVarstring(TScrExecuterDataRec &Ctx, bool, bool)
{
    TScriptExecuter &E = *Ctx.E;
    // LastTokenIsVar is true only when the parameter was exactly one variable part: A alone gives
    // true, while A "x" gives false.
    E.Registers.S2.clear();
    int parts = 0;
    bool wasVar = false;
    const bool semi = ReadTextParts(Ctx, parts, wasVar);
    E.Registers.LastTokenIsVar = parts == 1 && wasVar;
    return semi;
}

bool DoGetVarstring(TScrExecuterDataRec &Ctx, bool StopAtSemicolon)
{
    TScriptExecuter &E = *Ctx.E;
    T1LineTextParser &p = E.OpParser();
    E.Registers.S2.clear();
    // The result tells whether any text was left on the line, not whether S2 ended up non-empty.
    const bool hadText = !p.Eof();
    int parts = 0;
    bool wasVar = false;
    // ',' does not stop here: the parts of all remaining parameters are joined into S2 with no
    // separator, and only ';' ends the reading when StopAtSemicolon is set.
    while (!p.Eof()) {
        const bool semi = ReadTextParts(Ctx, parts, wasVar);
        if (StopAtSemicolon && semi)
            break;
    }
    E.Registers.LastTokenIsVar = parts == 1 && wasVar;
    return hadText;
}

bool GetNumberParam(TScrExecuterDataRec &Ctx, long double &Value, TNeadParam Need, long double Default,
                    const QString &TypeName)
{
    TScriptExecuter &E = *Ctx.E;
    T1LineTextParser &p = E.OpParser();
    TWA_CommScrRegisters &R = E.Registers;
    // Value holds Default before any return, so every false result leaves the default.
    Value = Default;
    R.Err = false;
    // The head is kept so that the fallback can read the same parameter again as text.
    const int head = p.Head();
    QString text;
    p.NextNumber(text);
    R.LastNumParam = text;
    R.S2.clear();
    if (text.isEmpty()) {
        if (Need == numNead) {
            R.Err = true;
            throw Exception(QStringLiteral("%1 hat fehlende %2 Parameter").arg(R.KeyWord, TypeName));
        }
        return false;
    }
    long double result = 0;
    try {
        QString s;
        R.Err = _Calculate(text, s, Ctx);
        result = Ctx.EP->Result();
    } catch (const TParserError &e) {
        R.Err = true;
        // The parser's error position is added to the error column. With numNead the TParserError
        // propagates; otherwise the text fallback follows.
        E.ErrorLoc.setX(E.ErrorLoc.x() + e.Position());
        if (Need == numNead)
            throw;
    }
    if (R.Err) {
        E.AddDebugComment(QStringLiteral("E1/ GetNumberParam: ") + R.S2);
        // The fallback reads the rest of the line (StopAtSemicolon false), so any later parameters
        // are consumed too. LastNumParam then holds the joined text.
        p.SetHead(head);
        DoGetVarstring(Ctx, false);
        E.AddDebugComment(QStringLiteral("E2/ GetNumberParam: ") + R.S2);
        R.LastNumParam = R.S2;
        try {
            QString s;
            // An empty joined text fails without calling the calculator. Parser errors here are
            // caught whatever Need is.
            R.Err = R.S2.isEmpty() || _Calculate(R.S2, s, Ctx);
            result = Ctx.EP->Result();
        } catch (const TParserError &) {
            R.Err = true;
        }
    }
    if (!R.Err) {
        Value = result;
        return true;
    }
    if (Need == numNead)
        throw Exception(
            QStringLiteral("%1 hat fehlerhafte %2 Parameter \"%3\"").arg(R.KeyWord, TypeName, text));
    return false;
}

int GetIntParam(TScrExecuterDataRec &Ctx, TNeadParam Need, int Default)
{
    long double v = 0;
    GetNumberParam(Ctx, v, Need, Default, QStringLiteral("Integer"));
    // nearbyint rounds in the current rounding mode, which is to nearest-even by default, so 2.5
    // gives 2. A NaN fails both comparisons and raises. With numNoNead and a failed read, the
    // rounded default is returned.
    const long double r = std::nearbyint(v);
    if (!(r >= INT_MIN && r <= INT_MAX))
        throw Exception(
            QStringLiteral("%1 hat fehlerhafte %2 Parameter \"%3\"")
                .arg(Ctx.E->Registers.KeyWord, QStringLiteral("Integer"), Ctx.E->Registers.LastNumParam));
    return int(r);
}

long double GetFloatParam(TScrExecuterDataRec &Ctx, TNeadParam Need, long double Default)
{
    long double v = 0;
    GetNumberParam(Ctx, v, Need, Default, QStringLiteral("Float"));
    return v;
}

TScrEditor *get_Editor(const QString &VarName, TScrExecuterDataRec &Ctx)
{
    TScriptExecuter &E = *Ctx.E;
    // BOX_CMD_OK resets the error before the checks below.
    E.SetError(BOX_CMD_OK);
    const int type = Ctx.EP->GetVariableType(VarName);
    // With I- the failed check stops here: no editor is used in place of the named one.
    if (type == 0) {
        E.SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral("Unknown Variable"));
        return nullptr;
    }
    if (type != 2) {
        E.SetError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // The variable's value is truncated to an index: 1.9 selects editor 1, and -0.5 becomes 0. Any
    // index outside the list raises.
    const long double v = std::trunc(Ctx.EP->GetVar(VarName));
    auto &list = E.EditorList();
    if (!(v >= 0 && v < list.size()))
        throw Exception(QStringLiteral("Invalid Editor by %1").arg(VarName));
    TScrEditor *editor = list[int(v)].second;
    if (!editor)
        throw Exception(QStringLiteral("Editor by variable %1 = Null").arg(VarName));
    return editor;
}

} // namespace kiv
