/*
 * Implements the executer's own control-flow and comparison commands and registers each one under
 * its script words. The comparison commands store -1, 0 or 1 with SetCmpResult; the range test
 * stores 0 or -2. IF, WENN and the J-commands later test that result through ConditionHolds, then
 * jump, call, return, break, continue, stop or raise via GetLabelC. CALL pushes the label name and
 * the calling line onto Ctx.ReturnList and RETURN pops it. BREAK and CONTINUE first drop the calls
 * made in the current loop pass, down to Ctx.ReturnBase. No jump is made here: commands only set
 * Ctx.JmpToLabel, JmpIsReturn and the executer's flags for the executer to act on.
 */
#include "script/flow_commands.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/exceptions.h"
#include "services/string_utils.h"

namespace kiv {

namespace {

const QString BreakOutsideLoopText =
    QStringLiteral("\"BREAK\" is nur innerhalb Schleifen zugelassen! hier \"Stop\" oder \"Exit\" benutzen.");

[[noreturn]] void Raise(const QString &Text) { throw Exception(Text); }

// Resolves a label name to the index stored in Ctx.LabelList. An unknown name raises at once, so
// JMP, CALL and IF all fail on a misspelt label.
int LabelIndex(TScrExecuterDataRec &Ctx, const QString &Name)
{
    const auto it = Ctx.LabelList->constFind(Name);
    if (it == Ctx.LabelList->constEnd())
        Raise(QStringLiteral("Label not Found: ") + Name);
    return it.value();
}

// JMP: the label as a name parameter.
void GetLabel(TScrExecuterDataRec &Ctx)
{
    const QString name = GetVarName(Ctx);
    const int index = LabelIndex(Ctx, name);
    Ctx.JmpToLabel = index;
    Ctx.E->AddSrcDebugComment(&Ctx, QStringLiteral("JMP ") + name);
}

// Pushes the name together with the current line, E.ErrorLoc.y(), which is 0-based as the +1 in
// the debug text shows. The depth test runs before the push: with MaxScriptCallDepth entries
// already on the list, the next CALL is reported with ERROR_CALL_DEPTH.
void DoCall(TScrExecuterDataRec &Ctx, const QString &Name)
{
    TScriptExecuter &E = *Ctx.E;
    const int index = LabelIndex(Ctx, Name);
    Ctx.JmpToLabel = index;
    Ctx.JmpIsReturn = false;
    const int callLine = E.ErrorLoc.y();
    if (Ctx.ReturnList->size() >= MaxScriptCallDepth)
        E.RaiseError(ERROR_CALL_DEPTH,
                     QStringLiteral("%1 CALLs without RETURN (CALL %2)").arg(MaxScriptCallDepth).arg(Name));
    Ctx.ReturnList->append({Name, callLine});
    E.AddSrcDebugComment(&Ctx, QStringLiteral("CALL ") + Name + QStringLiteral(" returns to line ") +
                                   QString::number(callLine + 1));
    E.SetCallCount(int(Ctx.ReturnList->size()));
    // IsProc is cleared on every CALL. ExecuteReturn sets it again by comparing the list depth
    // with ReturnBase.
    Ctx.IsProc = false;
}

void Get_Call_Label(TScrExecuterDataRec &Ctx) { DoCall(Ctx, GetVarName(Ctx)); }

void ExecuteReturn(TScrExecuterDataRec &Ctx)
{
    TScriptExecuter &E = *Ctx.E;
    // With no CALL pending, RETURN ends the script when Ctx.RetIsExit allows it and raises
    // otherwise.
    if (Ctx.ReturnList->isEmpty()) {
        if (!Ctx.RetIsExit)
            Raise(QStringLiteral("RETURN without CALL"));
        E.SetExitFlag(true);
    } else {
        // The target is the stored calling line, not a label index. JmpIsReturn is set with it,
        // while DoCall clears it, so the two kinds of target can be told apart.
        Ctx.JmpToLabel = Ctx.ReturnList->last().second;
        Ctx.JmpIsReturn = true;
        Ctx.ReturnList->removeLast();
        E.SetCallCount(int(Ctx.ReturnList->size()));
    }
    // IsProc becomes true once the list is back at or below ReturnBase. Example: ReturnBase 1 with
    // two entries; one RETURN leaves 1 entry, so IsProc becomes true.
    Ctx.IsProc = int(Ctx.ReturnList->size()) <= Ctx.ReturnBase;
}

// BREAK and CONTINUE act on the loop whose pass runs in Ctx, also from a subroutine CALLed in
// that pass: the CALLs made since the pass began are dropped, as if the word stood in the body.
void LeaveCallsOfPass(TScrExecuterDataRec &Ctx)
{
    while (Ctx.ReturnList->size() > Ctx.ReturnBase)
        Ctx.ReturnList->removeLast();
    Ctx.E->SetCallCount(int(Ctx.ReturnList->size()));
    Ctx.IsProc = true;
    // Setting JmpToLabel to -1 drops any jump target still pending, so no jump competes with the
    // break or continue flag set next.
    Ctx.JmpToLabel = -1;
}

void DoBreak(TScrExecuterDataRec &Ctx)
{
    // The loop test comes before anything is unwound, so a BREAK outside a loop raises with the
    // call list untouched.
    if (!Ctx.isCycle)
        Raise(BreakOutsideLoopText);
    LeaveCallsOfPass(Ctx);
    Ctx.E->SetBreakFlag(true);
}

// The outside-a-loop message is a parameter because the CONTINUE command and IF ... CONTINUE
// report different texts.
void DoContinue(TScrExecuterDataRec &Ctx, const QString &OutsideText)
{
    if (!Ctx.isCycle)
        Raise(OutsideText);
    LeaveCallsOfPass(Ctx);
    Ctx.E->ContinueFlag = true;
}

// The action words of IF and the J-commands.
enum class TAction { Label, Break, Call, Continue, Stop, Raise, RaiseMb, Return };

// Compares exactly against the listed spellings. Any other word, GOTO included, counts as a label;
// GetLabelC then reads the real label that follows GOTO.
TAction ActionOf(const QString &Word)
{
    if (Word == QLatin1String("BREAK"))
        return TAction::Break;
    if (Word == QLatin1String("CALL"))
        return TAction::Call;
    if (Word == QLatin1String("CONTINUE"))
        return TAction::Continue;
    if (Word == QLatin1String("END.") || Word == QLatin1String("STOP"))
        return TAction::Stop;
    if (Word == QLatin1String("RAISE"))
        return TAction::Raise;
    if (Word == QLatin1String("RAISE_MB"))
        return TAction::RaiseMb;
    if (Word == QLatin1String("RET") || Word == QLatin1String("RETURN"))
        return TAction::Return;
    return TAction::Label;
}

// A leading "'$" is removed, so "'$BREAK" selects the same action as "BREAK".
QString ReadActionWord(TScrExecuterDataRec &Ctx)
{
    QString w = GetVarName(Ctx);
    if (w.startsWith(QLatin1String("'$")))
        w.remove(0, 2);
    return w;
}

// IF and the J-commands: Condition is the code, CondText the J-suffix or the IF word.
void GetLabelC(TScrExecuterDataRec &Ctx, int Condition, const QString &CondText)
{
    TScriptExecuter &E = *Ctx.E;
    // An optional THEN is skipped, so "IF = THEN L1" and "IF = L1" read the same.
    QString word = ReadActionWord(Ctx);
    if (word == QLatin1String("THEN"))
        word = ReadActionWord(Ctx);
    TAction action = ActionOf(word);
    QString label;
    int labelIndex = -1;
    // After GOTO the label is the next word, so "IF < GOTO L1" resolves L1.
    if (action == TAction::Label && word == QLatin1String("GOTO"))
        label = GetVarName(Ctx);
    else if (action == TAction::Label)
        label = word;
    if (action == TAction::Label)
        labelIndex = LabelIndex(Ctx, label); // also when the condition turns out false
    // The parameters of CALL and RAISE are read only after this test, so a false condition leaves
    // them unread.
    if (!ConditionHolds(Condition, E.CmpResult()))
        return;
    const QString cond = QStringLiteral(" \"") + CondText + QLatin1Char('"');
    switch (action) {
    case TAction::Label:
        E.AddSrcDebugComment(&Ctx, QStringLiteral("JMP") + cond + QLatin1Char(' ') + label);
        Ctx.JmpToLabel = labelIndex;
        break;
    case TAction::Break:
        E.AddSrcDebugComment(&Ctx, QStringLiteral("BREAK") + cond);
        DoBreak(Ctx);
        break;
    case TAction::Stop:
        E.Stop();
        break;
    case TAction::Return:
        E.AddSrcDebugComment(&Ctx, QStringLiteral("RETURN") + cond);
        ExecuteReturn(Ctx);
        break;
    case TAction::Call:
        // Here word still holds "CALL"; the target label is the next name, which Get_Call_Label
        // reads.
        E.AddSrcDebugComment(&Ctx, QStringLiteral("Call") + cond + QLatin1Char(' ') + word);
        Get_Call_Label(Ctx);
        break;
    case TAction::Continue:
        DoContinue(Ctx, QStringLiteral("CONTINUE Out of Cycle"));
        break;
    case TAction::Raise:
    case TAction::RaiseMb: {
        // The message is the next text parameter, which DoGetVarstring leaves in Registers.S2.
        // RAISE_MB shows it in a message box first, and both words then raise it.
        DoGetVarstring(Ctx, false);
        const QString text = E.Registers.S2;
        E.AddSrcDebugComment(&Ctx, QStringLiteral("RAISE: ") + cond + QLatin1Char(' ') + text);
        if (action == TAction::RaiseMb)
            E.Host().Ui().MessageBox(text, RaiseMbFlags, 0);
        Raise(text);
    }
    }
}

// ----- the command classes -----

class TSCRcmd_Break : public TScrCommand {
public:
    explicit TSCRcmd_Break(const QString &R) : TScrCommand(R, "TSCRcmd_Break") {}
    void Execute(TScrExecuterDataRec &Ctx) override { DoBreak(Ctx); }
};

class TSCRcmd_Call : public TScrCommand {
public:
    explicit TSCRcmd_Call(const QString &R) : TScrCommand(R, "TSCRcmd_Call") {}
    void Execute(TScrExecuterDataRec &Ctx) override { Get_Call_Label(Ctx); }
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[Unit.]Label"); }
};

class TSCRcmd_CallExtProc : public TScrCommand {
public:
    explicit TSCRcmd_CallExtProc(const QString &R) : TScrCommand(R, "TSCRcmd_CallExtProc") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[Inp:StrVar 'Unit'.Label]"); }
    // Checks the form "Unit.Label" without opening anything. A dot is required, a string variable
    // before the dot must not be empty, and the label after it must not be blank. Other variable
    // types pass here and are judged when the command runs.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        const QString text = TrimStr(Ctx.E->OpParser().GetText());
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        if (dot < 0)
            Raise(QStringLiteral("Invalid Call %1").arg(text));
        const QString fileRef = text.left(dot).toUpper();
        if (Ctx.EP->GetVariableType(fileRef) == 1 && Ctx.EP->GetStringVar(fileRef).isEmpty())
            Raise(QStringLiteral("Invalid FileName Variable For Call %1").arg(text));
        if (TrimStr(text.mid(dot + 1)).isEmpty())
            Raise(QStringLiteral("Invalid Label For Call"));
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        const QString text = TrimStr(E.OpParser().GetText());
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        if (dot < 0)
            Raise(QStringLiteral("Invalid Call %1").arg(text));
        // The editor and file name are saved here and put back after the nested ExecuteEx, so the
        // caller continues with its own editor and file name.
        TScrEditor *keptEditor = Ctx.Editor;
        const QString keptName = E.FileName();
        const QString fileRef = TrimStr(text.left(dot)).toUpper();
        QString fileName;
        std::optional<QStringList> lines;
        TScrEditor *editor = Ctx.Editor;
        // The part before the dot selects the source. Type 1 is a string variable holding a file
        // name, opened with OpenForRun. Type 2 names an editor whose lines and file name are
        // taken. Type 0 and any other type record ERROR_INVALID_VARIABLE and leave lines empty, so
        // the check below raises "Invalid Call" if SetError returns.
        switch (Ctx.EP->GetVariableType(fileRef)) {
        case 0:
            E.SetError(ERROR_INVALID_VARIABLE, 0,
                       QStringLiteral("Invalid FileName of FileVariable For Call %1").arg(fileRef));
            break;
        case 1:
            fileName = Ctx.EP->GetStringVar(fileRef);
            if (fileName.isEmpty())
                Raise(QStringLiteral("Invalid FileName Variable For Call %1").arg(text));
            lines = E.Host().OpenForRun(fileName, editor);
            break;
        case 2:
            editor = get_Editor(fileRef, Ctx);
            if (!editor)
                return; // the failed check was suppressed (I-): nothing is called
            lines = E.Host().EditorStrings(editor);
            if (!E.Host().EditorFileName(editor, fileName))
                Raise(QStringLiteral("Invalid FileName for call"));
            break;
        default:
            E.SetError(ERROR_INVALID_VARIABLE, 0,
                       QStringLiteral("Invalid Variable option for Call %1").arg(fileRef));
            break;
        }
        const QString label = TrimStr(text.mid(dot + 1));
        if (label.isEmpty())
            Raise(QStringLiteral("Invalid Label For Call"));
        // An empty result is reported with the host's OpenProblem text appended when there is one.
        if (!lines) {
            const QString problem = E.Host().OpenProblem();
            Raise(problem.isEmpty() ? QStringLiteral("Invalid Call")
                                    : QStringLiteral("Invalid Call: ") + problem);
        }
        Ctx.Editor = editor;
        E.ExecuteEx(fileName, label, *lines, editor, false, 0, -1, nullptr);
        // After the nested run, the call count is set again from this run's ReturnList. The exit
        // flag is cleared so that an EXIT in the called file does not end the caller.
        E.SetCallCount(int(Ctx.ReturnList->size()));
        Ctx.Editor = keptEditor;
        E.SetExitFlag(false);
        E.SetFileName(keptName);
    }
};

const QString CmpNumSyntax =
    QStringLiteral("[In:Num:'Number1',] [*In:Num:'Number2']// CmpResult = -1( <), 0( =), 1( >)");
const QString CmpStrSyntax =
    QStringLiteral("[In:Str:'Text1',] [*In:Str:'Text2'] // CmpResult = -1( <), 0( =), 1( >)");

class TSCRcmd_CMP : public TScrCommand {
public:
    explicit TSCRcmd_CMP(const QString &R) : TScrCommand(R, "TSCRcmd_CMP") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = CmpNumSyntax; }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        // Reads the same two numbers as Execute and discards them, so parameter errors surface
        // during the check.
        GetFloatParam(Ctx, numNead, 0);
        GetFloatParam(Ctx, numNoNead, 0);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const long double a = GetFloatParam(Ctx, numNead, 0);
        const long double b = GetFloatParam(Ctx, numNoNead, 0);
        // CMP 3, 5 stores -1; CMP 5, 5 stores 0; CMP 7, 5 stores 1.
        Ctx.E->SetCmpResult(a > b ? 1 : a < b ? -1 : 0);
    }
};

// QString::compare compares UTF-16 code units case-sensitively; the result is reduced to -1, 0 or
// 1. "a" against "B" gives 1 because 'a' (97) follows 'B' (66).
int Ordinal(const QString &A, const QString &B)
{
    const int c = QString::compare(A, B, Qt::CaseSensitive);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

// CMP_STR, CMP_STRU (first text up to ';') and CMPSTR, CMPSTRU (first text one part).
class TSCRcmd_CMP_StrBase : public TScrCommand {
public:
    TSCRcmd_CMP_StrBase(const QString &R, const char *Class, bool UpCase, bool OnePart)
            : TScrCommand(R, Class), FUpCase(UpCase), FOnePart(OnePart)
    {}
    void GetParamSyntax(QString &Rslt) override { Rslt = CmpStrSyntax; }
    // CMPSTR alone has no check.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        if (FOnePart && !FUpCase)
            return;
        ReadTexts(Ctx);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        QString a, b;
        ReadTexts(Ctx, &a, &b);
        // With FUpCase both texts are uppercased before comparing, so "a" against "B" then gives
        // -1.
        if (FUpCase) {
            a = a.toUpper();
            b = b.toUpper();
        }
        Ctx.E->SetCmpResult(Ordinal(a, b));
    }

private:
    // Reads both texts in order. The pointers are null during SyntaxCheck, which only consumes the
    // parameters. With FOnePart the first text is read with GetVarstring instead of
    // DoGetVarstring.
    void ReadTexts(TScrExecuterDataRec &Ctx, QString *A = nullptr, QString *B = nullptr)
    {
        TScriptExecuter &E = *Ctx.E;
        if (FOnePart)
            GetVarstring(Ctx, true, false);
        else
            DoGetVarstring(Ctx, true);
        if (A)
            *A = E.Registers.S2;
        DoGetVarstring(Ctx, false);
        if (B)
            *B = E.Registers.S2;
    }
    bool FUpCase;
    bool FOnePart;
};

class TSCRcmd_CMP_Str : public TSCRcmd_CMP_StrBase {
public:
    explicit TSCRcmd_CMP_Str(const QString &R) : TSCRcmd_CMP_StrBase(R, "TSCRcmd_CMP_Str", false, false) {}
};
class TSCRcmd_CMP_StrU : public TSCRcmd_CMP_StrBase {
public:
    explicit TSCRcmd_CMP_StrU(const QString &R) : TSCRcmd_CMP_StrBase(R, "TSCRcmd_CMP_StrU", true, false) {}
};
class TSCRcmd_CMPStr : public TSCRcmd_CMP_StrBase {
public:
    explicit TSCRcmd_CMPStr(const QString &R) : TSCRcmd_CMP_StrBase(R, "TSCRcmd_CMPStr", false, true) {}
};
class TSCRcmd_CMPStrU : public TSCRcmd_CMP_StrBase {
public:
    explicit TSCRcmd_CMPStrU(const QString &R) : TSCRcmd_CMP_StrBase(R, "TSCRcmd_CMPStrU", true, true) {}
};

class TSCRcmd_CMP_In_Range : public TScrCommand {
public:
    explicit TSCRcmd_CMP_In_Range(const QString &R) : TScrCommand(R, "TSCRcmd_CMP_In_Range") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt =
            QStringLiteral("[In:Num:'Number1',] [*In:Num:'Number2']// CmpResult =  0( in Range),  -2 ( < >)");
    }
    // Reads three numbers, the value and the two bounds, to match Execute.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        for (int k = 0; k < 3; ++k)
            GetFloatParam(Ctx, numNoNead, 0);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const long double v = GetFloatParam(Ctx, numNoNead, 0);
        const long double p = GetFloatParam(Ctx, numNoNead, 0);
        const long double q = GetFloatParam(Ctx, numNoNead, 0);
        // The bounds may come in either order and both ends are inclusive. Value 5 with bounds 10
        // and 1 gives the range 1..10 and result 0; value 11 gives -2.
        const long double lo = std::min(p, q);
        const long double hi = std::max(p, q);
        Ctx.E->SetCmpResult(v >= lo && v <= hi ? 0 : -2);
    }
};

// The switches: one class per effect.
template <class F> class TSwitch : public TScrCommand {
public:
    // Each lambda has its own type, so every RegisterSwitch call instantiates its own TSwitch<F>.
    // Each registered instance keeps its effect by value.
    TSwitch(const QString &R, const char *Class, F Effect) : TScrCommand(R, Class), FEffect(Effect) {}
    void Execute(TScrExecuterDataRec &Ctx) override { FEffect(Ctx); }

private:
    F FEffect;
};

// Registers one TSwitch per word, each holding a copy of Effect, so several words share one
// behaviour under one class name.
template <class F> void RegisterSwitch(const char *Class, std::initializer_list<const char *> Words, F Effect)
{
    for (const char *w : Words)
        CommandList().Add(std::make_unique<TSwitch<F>>(QString::fromLatin1(w), Class, Effect));
}

class TSCRcmd_GoTo : public TScrCommand {
public:
    explicit TSCRcmd_GoTo(const QString &R) : TScrCommand(R, "TSCRcmd_GoTo") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[Unit.]Label"); }
    // GetLabel sets JmpToLabel. Restoring the kept value stops the check from leaving a jump
    // pending, while an unknown label still raises.
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        const int kept = Ctx.JmpToLabel;
        GetLabel(Ctx);
        Ctx.JmpToLabel = kept;
    }
    void Execute(TScrExecuterDataRec &Ctx) override { GetLabel(Ctx); }
};

class TSCRcmd_if : public TScrCommand {
public:
    explicit TSCRcmd_if(const QString &R) : TScrCommand(R, "TSCRcmd_if") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Condition]  [Unit.]Label / Break / Raise");
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // The condition word is read as written: the tokenizer skips the '!' of "!=" as a
        // separator, so the character before the word decides.
        T1LineTextParser &p = Ctx.E->OpParser();
        p.Eof(); // the head now stands on the word
        const bool negated = p.GetCurrentChar(0) != QLatin1Char('\'') && p.Head() >= 2 &&
                             p.Text().at(p.Head() - 2) == QLatin1Char('!');
        QString word = GetVarName(Ctx);
        if (negated)
            word.prepend(QLatin1Char('!'));
        // The negated word is looked up in the table. "!" + "=" becomes "!=" (not equal), and "!"
        // + ">" becomes "!>" (less or equal).
        const int code = IfConditionCode(word);
        if (code < 0)
            Raise(QStringLiteral("Invalid Cmp"));
        GetLabelC(Ctx, code, word);
    }
};

class TSCRcmd_if_ASM : public TScrCommand {
public:
    explicit TSCRcmd_if_ASM(const QString &R) : TScrCommand(R, "TSCRcmd_if_ASM") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[Unit.]Label // Wenn \"") + JumpOperatorText(CmdStr().toUpper()) +
               QLatin1Char('"');
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // KeyWord holds the command word itself, e.g. "JGE". Its code is cndGreaterEqual, and "GE"
        // goes into the debug text.
        const QString word = Ctx.E->Registers.KeyWord;
        const int code = JumpConditionCode(word);
        if (code < 0)
            Raise(QStringLiteral("Invalid Cmp"));
        GetLabelC(Ctx, code, word.mid(1));
    }
};

class TSCRcmd_RET : public TScrCommand {
public:
    explicit TSCRcmd_RET(const QString &R) : TScrCommand(R, "TSCRcmd_RET") {}
    void Execute(TScrExecuterDataRec &Ctx) override { ExecuteReturn(Ctx); }
};

class TSCRcmd_Unit : public TScrCommand {
public:
    explicit TSCRcmd_Unit(const QString &R) : TScrCommand(R, "TSCRcmd_Unit") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // With ExecCount 1 the word raises, since its message requires the file to be started from
        // another file. At any other count it does nothing.
        if (Ctx.E->ExecCount() == 1)
            Raise(Ctx.E->Registers.KeyWord +
                  QStringLiteral("! Man muss die Datei nur aus einer anderer Datei starten."));
    }
};

class TSCRcmd_Continue : public TScrCommand {
public:
    explicit TSCRcmd_Continue(const QString &R) : TScrCommand(R, "TSCRcmd_Continue") {}
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        DoContinue(Ctx, QStringLiteral("CONTINUE Out of Cycle (2)"));
    }
};

// Registers one command of type T per word through RegisterScrCommand.
template <class T> void Reg(std::initializer_list<const char *> Words)
{
    for (const char *w : Words)
        RegisterScrCommand<T>(QString::fromLatin1(w));
}

} // namespace

// The lookup is case-insensitive through toUpper. "!>" and "!<" negate > and <, so they mean <=
// and >=. A word not in the table, such as "=!", gives -1.
int IfConditionCode(const QString &Word)
{
    static const QList<QPair<QLatin1String, int>> table{
        {QLatin1String("EQ"), cndEqual},        {QLatin1String("="), cndEqual},
        {QLatin1String("=="), cndEqual},        {QLatin1String("NEQ"), cndNotEqual},
        {QLatin1String("!="), cndNotEqual},     {QLatin1String("<>"), cndNotEqual},
        {QLatin1String("><"), cndNotEqual},     {QLatin1String("<"), cndLess},
        {QLatin1String(">"), cndGreater},       {QLatin1String("!>"), cndLessEqual},
        {QLatin1String("<="), cndLessEqual},    {QLatin1String("=<"), cndLessEqual},
        {QLatin1String("!<"), cndGreaterEqual}, {QLatin1String(">="), cndGreaterEqual},
        {QLatin1String("=>"), cndGreaterEqual},
    };
    const QString w = Word.toUpper();
    for (const auto &e : table)
        if (w == e.first)
            return e.second;
    return -1;
}

// "jge" uppercases to "JGE", drops the J and matches "GE", giving cndGreaterEqual. "JMP" leaves
// "MP", which is not in the table, so it gives -1. A and G map to the same code, as do B and L.
int JumpConditionCode(const QString &Word)
{
    static const QList<QPair<QLatin1String, int>> table{
        {QLatin1String("A"), cndGreater},       {QLatin1String("G"), cndGreater},
        {QLatin1String("AE"), cndGreaterEqual}, {QLatin1String("GE"), cndGreaterEqual},
        {QLatin1String("B"), cndLess},          {QLatin1String("L"), cndLess},
        {QLatin1String("BE"), cndLessEqual},    {QLatin1String("LE"), cndLessEqual},
        {QLatin1String("E"), cndEqual},         {QLatin1String("Z"), cndEqual},
        {QLatin1String("NE"), cndNotEqual},     {QLatin1String("NZ"), cndNotEqual},
    };
    const QString w = Word.toUpper();
    if (!w.startsWith(QLatin1Char('J')))
        return -1;
    const QString suffix = w.mid(1);
    for (const auto &e : table)
        if (suffix == e.first)
            return e.second;
    return -1;
}

// A code outside the enumeration never holds, so its action is skipped.
bool ConditionHolds(int Code, int CmpResult)
{
    switch (Code) {
    case cndEqual:
        return CmpResult == 0;
    case cndNotEqual:
        return CmpResult != 0;
    case cndLess:
        return CmpResult < 0;
    case cndGreater:
        return CmpResult > 0;
    case cndLessEqual:
        return CmpResult <= 0;
    case cndGreaterEqual:
        return CmpResult >= 0;
    default:
        return false;
    }
}

// Matches exactly, so callers pass the word uppercased, as GetParamSyntax does with CmdStr().
QString JumpOperatorText(const QString &Word)
{
    static const QList<QPair<QLatin1String, QLatin1String>> table{
        {QLatin1String("JA"), QLatin1String(">")},   {QLatin1String("JAE"), QLatin1String(">=")},
        {QLatin1String("JB"), QLatin1String("<")},   {QLatin1String("JBE"), QLatin1String("<=")},
        {QLatin1String("JE"), QLatin1String("=")},   {QLatin1String("JG"), QLatin1String(">")},
        {QLatin1String("JGE"), QLatin1String(">=")}, {QLatin1String("JL"), QLatin1String("<")},
        {QLatin1String("JLE"), QLatin1String("<=")}, {QLatin1String("JNE"), QLatin1String("<>")},
        {QLatin1String("JNZ"), QLatin1String("<>")}, {QLatin1String("JZ"), QLatin1String("=")},
    };
    for (const auto &e : table)
        if (Word == e.first)
            return e.second;
    return QStringLiteral("***");
}

void RegisterFlowCommands()
{
    Reg<TSCRcmd_Break>({"BREAK"});
    Reg<TSCRcmd_Call>({"CALL"});
    Reg<TSCRcmd_CallExtProc>({"CALL_EX", "CALLEXTPROC"});
    Reg<TSCRcmd_CMP>({"CMP"});
    Reg<TSCRcmd_CMP_Str>({"CMP_STR"});
    Reg<TSCRcmd_CMP_StrU>({"CMP_STRU"});
    Reg<TSCRcmd_CMPStr>({"CMPSTR"});
    Reg<TSCRcmd_CMPStrU>({"CMPSTRU"});
    Reg<TSCRcmd_CMP_In_Range>({"CMP_IN_RANGE"});
    // Each switch sets one field. "*", "+" and SCR_ON set AdwScrMode, and "-" and SCR_OFF clear
    // it. D+/D- set the context's DspSrcDbgInfo, I-/I+ FailError, R_OFF/R_ON FailReplaceSS, and
    // X+/X- ShowExecutionRanges.
    RegisterSwitch("TSCRcmd_DirAsterix", {"*", "+", "SCR_ON"},
                   [](TScrExecuterDataRec &C) { C.E->AdwScrMode = true; });
    RegisterSwitch("TSCRcmd_DirMinus", {"-", "SCR_OFF"},
                   [](TScrExecuterDataRec &C) { C.E->AdwScrMode = false; });
    RegisterSwitch("TSCRcmd_DirDplus", {"D+"}, [](TScrExecuterDataRec &C) { C.DspSrcDbgInfo = true; });
    RegisterSwitch("TSCRcmd_DirDminus", {"D-"}, [](TScrExecuterDataRec &C) { C.DspSrcDbgInfo = false; });
    RegisterSwitch("TSCRcmd_DirIminus", {"I-"}, [](TScrExecuterDataRec &C) { C.E->FailError = true; });
    RegisterSwitch("TSCRcmd_DirIplus", {"I+"}, [](TScrExecuterDataRec &C) { C.E->FailError = false; });
    RegisterSwitch("TSCRcmd_R_OFF", {"R_OFF"}, [](TScrExecuterDataRec &C) { C.E->FailReplaceSS = true; });
    RegisterSwitch("TSCRcmd_R_ON", {"R_ON"}, [](TScrExecuterDataRec &C) { C.E->FailReplaceSS = false; });
    RegisterSwitch("TSCRcmd_EXEC_MARK_ON", {"X+", "EXEC_MARK_ON"},
                   [](TScrExecuterDataRec &C) { C.E->Registers.ShowExecutionRanges = true; });
    RegisterSwitch("TSCRcmd_EXEC_MARK_OFF", {"X-", "EXEC_MARK_OFF"},
                   [](TScrExecuterDataRec &C) { C.E->Registers.ShowExecutionRanges = false; });
    // As commands, END. and STOP call _Stop, while inside IF or a J-command the same words call
    // Stop.
    RegisterSwitch("TSCRcmd_ENDpunkt", {"END.", "STOP"}, [](TScrExecuterDataRec &C) { C.E->_Stop(); });
    RegisterSwitch("TSCRcmd_EXIT", {"EXIT"}, [](TScrExecuterDataRec &C) { C.E->SetExitFlag(true); });
    Reg<TSCRcmd_GoTo>({"JMP", "GOTO"});
    Reg<TSCRcmd_if>({"WENN", "IF"});
    Reg<TSCRcmd_if_ASM>({"JA", "JAE", "JB", "JBE", "JE", "JG", "JGE", "JL", "JLE", "JNE", "JNZ", "JZ"});
    Reg<TSCRcmd_RET>({"RETURN", "RET"});
    Reg<TSCRcmd_Unit>({"LIBRARY", "UNIT"});
    Reg<TSCRcmd_Continue>({"CONTINUE"});
    RegisterSwitch("TSCRcmd_Terminate", {"TERMINATE"}, [](TScrExecuterDataRec &C) { C.E->Terminate(); });
}

} // namespace kiv
