// The blocks of a script: REPEAT/UNTIL and FOR/NEXT run their body as a loop body of the
// execution (ExecuteEx with the execution as owner), CALC/END hands every line of its body to
// the calculator.

#include "script/script_executer.h"

#include "script/script_lexing.h"
#include "script/script_params.h"
#include "services/string_utils.h"

namespace kiv {

// Scans the lines after Line, taking only each line's first token, and counts nesting: every
// OpenKw adds one level and a CloseKw at level one gives its index, otherwise it drops a level; -1
// when none closes. Tokens of two characters or fewer are skipped, and outside AdwScrMode only
// "'$" forms count. Example: REPEAT at 0 and 2, UNTIL at 4 and 6 gives 6.
int TScriptExecuter::FindBlockEnd(const QStringList &Lns, int Line, int OpenKw, int CloseKw) const
{
    T1LineTextParser tok;
    int depth = 1;
    for (int j = Line + 1; j < Lns.size(); ++j) {
        tok.SetText(Lns[j]);
        QString t = tok.NextToken(ScrWordMaxLen);
        if (t.size() <= 2 || !(AdwScrMode || t.startsWith(QLatin1String("'$"))))
            continue;
        t = t.toUpper();
        const int kw = BlockKeyword(t, AdwScrMode);
        if (kw == OpenKw) {
            ++depth;
        } else if (kw == CloseKw) {
            if (depth == 1)
                return j;
            --depth;
        }
    }
    return -1;
}

int TScriptExecuter::RunRepeat(TScrExecuterDataRec &ctx, const QStringList &Lns, int Line)
{
    Registers.KeyWord = QStringLiteral("REPEAT");
    // An absent count reads as 0, and then only BREAK, EXIT, STOP or an abort ends the loop.
    const int count = GetIntParam(ctx, numNoNead, 0);
    CheckForDebugger(ctx.Editor, Line);
    const int until = FindBlockEnd(Lns, Line, bkRepeat, bkUntil);
    // Without an UNTIL the body runs to ctx.StopLine, or to the last line when Line already lies
    // past StopLine.
    const int stop = Line > ctx.StopLine ? int(Lns.size()) - 1 : ctx.StopLine;
    const int bodyEnd = until >= 0 ? until - 1 : stop;
    AddSrcDebugComment(&ctx, QStringLiteral("ENTER REPEAT"));
    int passes = 0;
    for (;;) {
        // The body runs as a nested execution owned by ctx, so the flags it sets reach this loop.
        ExecuteEx(F_FileName, QString(), Lns, ctx.Editor, false, Line + 1, bodyEnd, &ctx);
        ContinueFlag = false;
        // The count is checked before the abort, so with count 3 the third pass ends the loop
        // whatever the body set.
        if (count > 0 && ++passes >= count)
            break;
        if (ExecutionAborted())
            break;
    }
    if (!ExecutionAborted() && until >= 0)
        CheckForDebugger(ctx.Editor, until);
    AddSrcDebugComment(&ctx, QStringLiteral("EXIT REPEAT"));
    // Clears the BREAK that ended this loop so that the code around it goes on; an EXIT flag stays
    // set.
    SetBreakFlag(false);
    // Equals until + 1, the line after UNTIL.
    return bodyEnd + 2;
}

int TScriptExecuter::RunFor(TScrExecuterDataRec &ctx, const QStringList &Lns, int Line)
{
    Registers.KeyWord = QStringLiteral("FOR");
    const QString name = GetVarName(ctx);
    const long double start = GetFloatParam(ctx, numNead, 0);
    const long double end = GetFloatParam(ctx, numNead, 0);
    long double step = GetFloatParam(ctx, numNoNead, 0);
    // A missing or zero step becomes 1, so the variable always moves.
    if (step == 0)
        step = 1;
    CheckForDebugger(ctx.Editor);
    const int next = FindBlockEnd(Lns, Line, bkFor, bkNext);
    const int stop = Line > ctx.StopLine ? int(Lns.size()) - 1 : ctx.StopLine;
    const int bodyEnd = next >= 0 ? next - 1 : stop;
    FCalcPrs->SetVar(name, start);
    AddSrcDebugComment(&ctx, QStringLiteral("ENTER FOR"));
    // Counts towards the end value in the step's direction; BREAK, EXIT and STOP end the loop
    // at once, leaving the variable as it is.
    auto inRange = [&](long double v) { return step > 0 ? v <= end : v >= end; };
    // The variable is read again on every pass, so the body may change it. Example: start 10, end
    // 1, step -3 runs with 10, 7, 4 and 1, and stops at -2.
    while (inRange(FCalcPrs->GetVar(name))) {
        ExecuteEx(F_FileName, QString(), Lns, ctx.Editor, false, Line + 1, bodyEnd, &ctx);
        ContinueFlag = false;
        if (ExecutionAborted())
            break;
        FCalcPrs->SetVar(name, FCalcPrs->GetVar(name) + step);
    }
    if (!ExecutionAborted())
        CheckForDebugger(ctx.Editor, Line);
    AddSrcDebugComment(&ctx, QStringLiteral("EXIT FOR"));
    SetBreakFlag(false);
    return bodyEnd + 2;
}

int TScriptExecuter::RunCalc(TScrExecuterDataRec &ctx, const QStringList &Lns, int Line)
{
    const int endLine = FindBlockEnd(Lns, Line, bkCalc, bkEnd);
    const int stop = Line > ctx.StopLine ? int(Lns.size()) - 1 : ctx.StopLine;
    const int last = endLine >= 0 ? endLine - 1 : stop;
    CheckForDebugger(ctx.Editor);
    // The j < Lns.size() check keeps a StopLine past the list from reading beyond it.
    for (int j = Line + 1; j <= last && j < Lns.size(); ++j) {
        QString expr = Lns[j];
        if (!IsExecutableLine(expr))
            continue;
        // The error row is 1-based: the index plus one.
        ErrorLoc.setY(j + 1);
        CheckForDebugger(ctx.Editor);
        RemoveLineComments(expr, false);
        // A line of blanks (or one whose comment was removed) holds no assignment.
        if (TrimStr(expr).isEmpty())
            continue;
        FCurrentLine = Lns[j];
        try {
            QString text;
            // The text result is dropped; only the assignments the calculator makes remain.
            _Calculate(expr, text, ctx);
        } catch (const TParserError &e) {
            // The parser's column goes into ErrorLoc before the error is rethrown to the caller.
            ErrorLoc.setX(e.Position());
            throw;
        }
    }
    if (endLine >= 0)
        CheckForDebugger(ctx.Editor, endLine);
    return last + 2;
}

} // namespace kiv
