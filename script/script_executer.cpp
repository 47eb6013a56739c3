/*
 * Runs the lines of a script and keeps one run's state in order. Execute resets the executer,
 * repeats ExecuteEx over the whole text until a single pass is asked for, the abort flag is set or
 * the terminate switch is thrown, and then cleans up on every path. Each ExecuteEx builds a run
 * context that has its own label and return lists or, for a loop body, shares them with its owner.
 * It then finds the start line and hands the range to RunLines. RunLines skips non-executable and
 * DATA lines, passes REPEAT/FOR/CALC blocks to their runners and other lines to Dispatch, and
 * follows the jumps that commands leave in JmpToLabel. Dispatch finds the command word and
 * ProcessKeyWord looks it up in CommandList and runs it.
 */
#include "script/script_executer.h"

#include "script/input_form.h"
#include "script/script_error_codes.h"
#include "script/script_lexing.h"
#include "script/script_params.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/num_and_strings.h"
#include "services/op_abort.h"
#include "services/string_utils.h"
#include "services/text_markup.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>
#include <optional>

namespace kiv {

namespace {

// The system variable that holds the word of the line being run.
const QString VarNextCmd = QStringLiteral("!NextCmd");

// Pumps messages on every IdleEvery-th call of Idle.
constexpr int IdleEvery = 50;

} // namespace

// ---------------------------------------------------------------------------------------------
// The executer

TScriptExecuter::TScriptExecuter(TExecutionManager *aExecutionManager, TScriptHost *aHost)
        : FCalcPrs(std::make_unique<TParser>(nullptr)), FOpParser(std::make_unique<T1LineTextParser>()),
          FExecutionManager(aExecutionManager ? aExecutionManager : &DefaultExecutionManager()),
          FHost(aHost ? aHost : &DefaultScriptHost())
{
    // Keeps ErrorLoc's column on the word the parameter tokenizer has just read, so a failure
    // while reading parameters points at that token.
    FOpParser->SetOnToken([this](T1LineTextParser *Sender, QString &) { ErrorLoc.setX(Sender->WordPos()); });
    // Each named error code becomes a calculator constant, so a script can compare _LAST_ERROR by
    // name.
    for (const TScrErrorCode &c : ScrErrorCodes())
        FCalcPrs->SetConst(QString::fromLatin1(c.Name), c.Code);
    FOnDebugger = DefaultOnDebugger;
}

// Forms are freed here as well as at the start and the end of each run.
TScriptExecuter::~TScriptExecuter() { InputForm_FreeAll(); }

void TScriptExecuter::SetHost(TScriptHost *aHost) { FHost = aHost ? aHost : &DefaultScriptHost(); }

void TScriptExecuter::Idle()
{
    // The counter is never reset, so messages are pumped on calls 50, 100, 150 and so on, across
    // runs.
    if (++IdleCounter % IdleEvery == 0)
        ProcessMessages();
}

void TScriptExecuter::CheckForDebugger(TScrEditor *Editor)
{
    // Messages are pumped before and after the debugger hook; the hook gets the current 1-based
    // line from ErrorLoc.
    ProcessMessages();
    if (FOnDebugger) {
        FOnDebugger(this, Editor, ErrorLoc.y());
        ProcessMessages();
    }
}

void TScriptExecuter::CheckForDebugger(TScrEditor *Editor, int Line)
{
    if (FOnDebugger) {
        ErrorLoc = QPoint(0, Line + 1);
        ProcessMessages();
        FOnDebugger(this, Editor, Line + 1);
    }
    ProcessMessages();
}

void TScriptExecuter::ReplaceSpezialSymb(QString &S) const
{
    // With R_OFF (FailReplaceSS) the special characters stay as written.
    if (!FailReplaceSS)
        RestoreSpezialChars(S);
}

QString TScriptExecuter::DeCompileStrReplSC(const QString &S) const
{
    QString r = DecompileStr_ForSCR(S, true);
    ReplaceSpezialSymb(r);
    return r;
}

void TScriptExecuter::AddSrcDebugComment(const TScrExecuterDataRec *ExcData, const QString &S)
{
    // Writes only when the given context has D+ on; a null context writes nothing.
    if (ExcData && ExcData->DspSrcDbgInfo)
        FHost->AddDebugComment(S);
}


void TScriptExecuter::ResetBeforeExecution()
{
    opAbort_Clear();
    // Passing the terminate switch through true leaves it false for the new run.
    FExecutionManager->SetTerminated(true);
    FExecutionManager->SetTerminated(false);
    FCalcPrs->ClearVars();
    _StopFlag = false;
    FBreakFlag = false;
    ContinueFlag = false;
    ErrorLoc = QPoint(0, 0);
    FExitFlag = false;
    F_FileName.clear();
    FCallCount = 0;
    InputForm_FreeAll();
    // -1000 marks that no comparison has been made yet.
    FCmpResult = CmpResultUndefined;
    FCurrentLine.clear();
    FExecCount = 0;
    FInterrupted = false;
    FLastCommand.clear();
    FLastError = 0;
    LastMsg.clear();
    // Runs after ClearVars, so the system variables are not removed by the clearing.
    InitSystemVariables();
}

void TScriptExecuter::ExecutionError()
{
    if (FExecutionError)
        FExecutionError(this);
}

void TScriptExecuter::DoneRun()
{
    // Every editor registered during the run gets its line marker reset to -1; null entries are
    // skipped.
    for (const auto &entry : FEditorList)
        if (entry.second)
            FHost->EditorSetLineToRead(entry.second, -1);
    FEditorList.clear();
    // Pairs with the Init calls made at the start of Execute.
    for (TExecutionInit *init : ExecutionInits())
        init->Done(this);
    InputForm_FreeAll();
    DD_List.clear();
}

bool TScriptExecuter::Execute(const QString &aFileName, const QStringList &Lns, TScrEditor *Editor,
                              bool ShowRanges, bool Exec_Once)
{
    FBreakFlag = false;
    FExitFlag = false;
    _StopFlag = false;
    HistoryID = 0;
    for (TExecutionInit *init : ExecutionInits())
        init->Init(this);
    DD_List.clear();
    FEditorList.clear();
    FLastError = 0;
    // The message boxes' help file and display font size belong to this run (SET_HELP_FILE,
    // SET_MESSAGEBOX_DSP_FONT_SIZE): the run starts without a help file and gives both back.
    TMsgBoxSettings &boxSettings = MsgBoxSettings();
    const QString keptHelpDocument = boxSettings.HelpDocument;
    boxSettings.HelpDocument.clear();
    // Stays empty until the reset has succeeded, so a failure before that restores no font size.
    std::optional<int> keptFontSize;
    bool result = false;
    // Set just before DoBeforeRun, so DoAfterRun also runs when DoBeforeRun itself throws.
    bool hostRunStarted = false;
    // The end of a run, on every path: abort flag reset, host told, editors released, lists
    // emptied, initialisers done. While a failure is on its way out, a failure of the clean-up
    // must not replace it.
    auto finish = [&](bool failing) {
        // On the normal path a clean-up failure propagates; while failing it is swallowed, so the
        // rethrow below carries the original exception.
        auto step = [&](auto &&f) {
            if (!failing) {
                f();
                return;
            }
            try {
                f();
            } catch (...) {
            }
        };
        opAbort_Reset();
        // The help file is empty while the host finishes the run, and the run's previous help file
        // is given back afterwards.
        boxSettings.HelpDocument.clear();
        if (keptFontSize)
            boxSettings.FontSize = *keptFontSize;
        if (hostRunStarted)
            step([&] { FHost->DoAfterRun(); });
        opAbort_Clear();
        boxSettings.HelpDocument = keptHelpDocument;
        step([&] { DoneRun(); });
    };
    try {
        ResetBeforeExecution();
        SetFileName(aFileName);
        keptFontSize = boxSettings.FontSize;
        hostRunStarted = true;
        FHost->DoBeforeRun();
        for (;;) {
            ErrorLoc = QPoint(0, 0);
            FLastCommand.clear();
            // Both flags are passed through true and end false before every pass.
            SetBreakFlag(true);
            SetBreakFlag(false);
            SetExitFlag(true);
            SetExitFlag(false);
            _StopFlag = false;
            result = ExecuteEx(aFileName, QString(), Lns, Editor, ShowRanges, 0, -1, nullptr);
            FInterrupted = opAbort_IsAborted();
            // The terminate switch ends the repetition too, so that TERMINATE never leaves a
            // loop running without end.
            if (Exec_Once || FInterrupted || FExecutionManager->Terminated())
                break;
        }
    } catch (...) {
        finish(true);
        throw;
    }
    // A pass that returned true still counts as a failure when the run was interrupted or
    // terminated.
    result = result && !FInterrupted && !FExecutionManager->Terminated();
    finish(false);
    return result;
}

// Maps the upper-cased first word of each ':' or '@' line (longer than one character) to its
// 0-based index. The ':' is stripped first: ":Loop x" at index 7 gives LOOP → 7. An empty or
// repeated name throws, with ErrorLoc's line on the offending line.
void TScriptExecuter::LabelScan(const QStringList &Lns, TScrLabelList &Labels)
{
    T1LineTextParser tok;
    for (int i = 0; i < Lns.size(); ++i) {
        QString t = TrimStr(Lns[i]);
        if (t.size() <= 1 || !(t.startsWith(QLatin1Char(':')) || t.startsWith(QLatin1Char('@'))))
            continue;
        ErrorLoc.setY(i + 1);
        if (t.startsWith(QLatin1Char(':')))
            t.remove(0, 1);
        tok.SetText(t);
        const QString name = tok.NextToken(ScrWordMaxLen).toUpper();
        if (name.isEmpty())
            throw Exception(QStringLiteral("Invalid Label"));
        if (Labels.contains(name))
            throw Exception(QStringLiteral("Dublicate Label: ") + name);
        Labels.insert(name, i);
    }
}

bool TScriptExecuter::ExecuteEx(const QString &aFileName, const QString &aStartLabel, const QStringList &Lns,
                                TScrEditor *Editor, bool ShowRanges, int StartLine, int StopLine,
                                TScrExecuterDataRec *OwnerData)
{
    // A terminated run starts no further execution, nested ones included.
    if (FExecutionManager->Terminated())
        return false;
    ++FExecCount;
    TScrExecuterDataRec ctx;
    ctx.E = this;
    ctx.EP = FCalcPrs.get();
    ctx.Editor = Editor;
    ctx.IsProc = true;
    // An execution with an owner is a loop body.
    ctx.isCycle = OwnerData != nullptr;
    ctx.RLines = &Lns;
    ctx.Owner = OwnerData;
    std::unique_ptr<TScrLabelList> ownLabels;
    std::unique_ptr<TScrReturnList> ownReturns;
    if (OwnerData) {
        ctx.DspSrcDbgInfo = OwnerData->DspSrcDbgInfo;
        ctx.LabelList = OwnerData->LabelList;
        ctx.ReturnList = OwnerData->ReturnList;
        // A RETURN in a loop body of a file started at a label leaves that file, as it does
        // outside the loop.
        ctx.RetIsExit = OwnerData->RetIsExit;
        // Calls already pending when the pass starts belong to the owner; RunLines compares the
        // return list against this base.
        ctx.ReturnBase = int(ctx.ReturnList->size());
    } else {
        ownLabels = std::make_unique<TScrLabelList>();
        ownReturns = std::make_unique<TScrReturnList>();
        ctx.LabelList = ownLabels.get();
        ctx.ReturnList = ownReturns.get();
    }
    T1LineTextParser parser;
    ctx.Parser = &parser;
    // On every exit: local names handed back or deleted, the depth undone.
    auto done = qScopeGuard([&] {
        if (OwnerData) {
            // A loop body passes its allocation up, and the owner deletes the names when it ends.
            OwnerData->LocVarAllocated = OwnerData->LocVarAllocated || ctx.LocVarAllocated;
        } else if (ctx.LocVarAllocated && !ctx.LocVarPrefix.isEmpty()) {
            TNameList &vars = FCalcPrs->VarList();
            // Deletes backwards so a removal does not shift the indexes still to be visited; names
            // match the prefix case-insensitively.
            for (int k = vars.Count() - 1; k >= 0; --k)
                if (vars.Names(k).startsWith(ctx.LocVarPrefix, Qt::CaseInsensitive))
                    vars.Delete(k);
        }
        --FExecCount;
    });

    Idle();
    // A start label that is missing is the caller's fault: the failure points at its line.
    const QString callerFile = F_FileName;
    // Saved before SetFileName, so a missing start label can be reported at the caller's file,
    // line and text.
    const QPoint callerLoc = ErrorLoc;
    const QString callerLine = FCurrentLine;
    SetFileName(aFileName);
    // Nothing runs; the result is true only when neither the abort flag nor the terminate switch
    // is set.
    if (ExecutionAborted() || Lns.isEmpty())
        return !(opAbort_IsAborted() || FExecutionManager->Terminated());
    const int last = int(Lns.size()) - 1;
    // -1 means the last line: with 10 lines StopLine becomes 9.
    if (StopLine < 0)
        StopLine = last;
    if (StartLine > StopLine)
        return true;
    Registers.ShowExecutionRanges = ShowRanges && ShowExecutionRangesEnabled;
    // Checked after the increment: the 501st nested execution throws. The message always names
    // 525.
    if (FExecCount > MaxScriptExecDepth)
        throw Exception(QStringLiteral("Skript ist zu verschachtelt ( %1 Recursive Calls)")
                            .arg(ScriptExecDepthMessageNumber));
    ctx.JmpToLabel = -1;
    SetBreakFlag(false);
    // Only top-level executions scan labels; loop bodies use their owner's list.
    if (ownLabels)
        LabelScan(Lns, *ownLabels);
    if (!aStartLabel.isEmpty()) {
        StopLine = last;
        const auto it = ctx.LabelList->constFind(aStartLabel.toUpper());
        if (it == ctx.LabelList->constEnd()) {
            SetFileName(callerFile);
            ErrorLoc = callerLoc;
            FCurrentLine = callerLine;
            throw Exception(QStringLiteral("St.Label not Found \"%1\"").arg(aStartLabel));
        }
        // The run starts on the line after the label and goes to the end: a label at index 12
        // gives StartLine 13.
        StartLine = it.value() + 1;
        // A RETURN with an empty return list now leaves this file.
        ctx.RetIsExit = true;
        // A label on the last line leaves nothing to run.
        if (StartLine > StopLine)
            return true;
    }
    if (OwnerData) {
        ctx.LocVarPrefix = OwnerData->LocVarPrefix;
        ctx.LocVarAllocated = OwnerData->LocVarAllocated;
    } else {
        // With FExecCount 26 the count part is "001A", so the prefix is Local_, the converted file
        // name, a dot, 001A and a dot, which FixForVarName then adjusts.
        ctx.LocVarPrefix =
            QStringLiteral("Local_") + BisPoint(QFileInfo(aFileName).fileName()) + QLatin1Char('.') +
            QStringLiteral("%1").arg(FExecCount, 4, 16, QLatin1Char('0')).toUpper() + QLatin1Char('.');
        FixForVarName(ctx.LocVarPrefix);
        ctx.LocVarAllocated = false;
    }
    ErrorLoc = QPoint(0, 0);
    StopLine = std::min(StopLine, last);
    FHost->ProcessBox_SetProgressLimit(int(Lns.size()));
    ctx.StartLine = StartLine;
    ctx.StopLine = StopLine;
    try {
        RunLines(ctx, Lns, StartLine, StopLine);
    } catch (...) {
        // Stop, break and exit are set so that enclosing passes and loops end; then the error
        // handler is called and the exception goes on.
        _StopFlag = true;
        SetBreakFlag(true);
        SetExitFlag(true);
        ProcessMessages();
        ExecutionError();
        throw;
    }
    return !(opAbort_IsAborted() || FExecutionManager->Terminated());
}

void TScriptExecuter::RunLines(TScrExecuterDataRec &ctx, const QStringList &Lns, int StartLine, int StopLine)
{
    const int last = int(Lns.size()) - 1;
    int i = StartLine;
    auto finished = [&] {
        // While a CALL of this execution is pending (IsProc false), lines past StopLine keep
        // running, because subroutines may lie outside the range.
        return (i > StopLine && ctx.IsProc) || ExecutionAborted() || (ctx.isCycle && ContinueFlag);
    };
    while (!finished()) {
        if (i < 0 || i > last) {
            // Only a pending CALL gets here: the subroutine ran past the end of the text.
            throw Exception(
                QStringLiteral("List index out of bounds (%1): end of the text reached while a CALL "
                               "is pending (RETURN missing)")
                    .arg(i));
        }
        FHost->ProcessBox_UpdateProgress(i);
        QString line = Lns[i];
        if (!IsExecutableLine(line)) {
            ++i;
            Idle();
            continue;
        }
        FCurrentLine = line;
        ErrorLoc = QPoint(0, i + 1);
        AddSrcDebugComment(&ctx, ZeroStr(i + 1, 4) + QStringLiteral(": ") + line);
        // Comments are removed before the line is tokenized.
        RemoveLineComments(line, true);
        FOpParser->SetText(line);
        QString first;
        const int pauseMark = AdwScrMode ? PauseMarkColumn(line) : -1;
        if (pauseMark >= 0) {
            // "?" separates tokens: the word is taken from the line itself.
            FOpParser->SetHead(pauseMark + 2);
            first = PauseWord;
        } else {
            first = FOpParser->NextToken(-1).left(ScrWordMaxLen);
        }
        // In DATA mode the word keeps its case and !NextCmd is left alone.
        if (!ctx.DataMode) {
            first = first.toUpper();
            FCalcPrs->SetStringVar(VarNextCmd, first);
        }
        const int kw = BlockKeyword(first, AdwScrMode);
        // A DATA section skips every line up to the line whose block keyword is CODE.
        if (ctx.DataMode) {
            if (kw == bkCode)
                ctx.DataMode = false;
            ++i;
            Idle();
            continue;
        }
        int next = i + 1;
        if (IsLabelLine(line)) {
            // The label's name is no statement and opens no block (":loop" would be the command
            // LOOP in short form). After a ':' label the line goes on like any other: a command
            // written there runs; a word starting with '@' ends the line.
            if (TrimStr(line).startsWith(QLatin1Char(':')))
                Dispatch(ctx, line, true);
        } else if (kw == bkRepeat)
            next = RunRepeat(ctx, Lns, i);
        else if (kw == bkFor)
            next = RunFor(ctx, Lns, i);
        else if (kw == bkCalc)
            next = RunCalc(ctx, Lns, i);
        else
            Dispatch(ctx, line);
        // The abort flag sets break and exit so that enclosing blocks stop too.
        if (opAbort_IsAborted()) {
            SetBreakFlag(true);
            SetExitFlag(true);
            break;
        }
        if (ctx.JmpToLabel == -1) {
            // next is the following line, or the line after a block that its runner returned.
            i = next;
            continue;
        }
        const int target = ctx.JmpToLabel;
        const bool isReturn = ctx.JmpIsReturn;
        ctx.JmpIsReturn = false;
        // A RETURN to the line after the body's last line (a CALL written last in the body)
        // ends this pass normally instead of leaving the loop.
        const bool returnToPassEnd = isReturn && ctx.isCycle && target == StopLine + 1;
        // A jump outside the body while no call of the body is pending is handed to the owner,
        // which continues at the target after the loop ends.
        if (ctx.IsProc && ctx.isCycle && !returnToPassEnd && (target < StartLine || target > StopLine)) {
            AddSrcDebugComment(&ctx,
                               QStringLiteral("Break Gycle with JMP LINE ") + QString::number(target + 1));
            ctx.Owner->JmpToLabel = target;
            ctx.Owner->JmpIsReturn = isReturn;
            ctx.JmpToLabel = -1;
            SetBreakFlag(true);
            break;
        }
        i = target;
        // Recomputed after every jump: with ReturnBase 2 and a list of size 3, this execution's
        // CALL is pending and IsProc becomes false.
        ctx.IsProc = int(ctx.ReturnList->size()) <= ctx.ReturnBase;
        ctx.JmpToLabel = -1;
    }
}

void TScriptExecuter::Dispatch(TScrExecuterDataRec &ctx, const QString &Line, bool AfterLabel)
{
    T1LineTextParser &p = *ctx.Parser;
    p.SetText(Line);
    // Steps over the label's name.
    if (AfterLabel)
        p.NextToken(-1);
    if (AdwScrMode && !AfterLabel) {
        const int mark = PauseMarkColumn(Line);
        // A pause mark makes the whole line the pause command.
        if (mark >= 0) {
            ErrorLoc.setX(mark);
            Registers.KeyWord.clear();
            if (ExecutionAborted())
                return;
            CheckForDebugger(ctx.Editor);
            Registers.KeyWord = PauseWord;
            ProcessKeyWord(ctx, Line, mark);
            return;
        }
    }
    // Reads words until one command has run or a comment or label word ends the line; other words
    // are stepped over.
    while (!p.Eof() && !ContinueFlag && !ExecutionAborted()) {
        // Eof stepped over the separators: the head stands on the word. (After NextToken the
        // word position is that of the next word already.)
        const int wordStart = p.Head() - 1; // 0-based column
        QString word = p.NextToken(-1);
        const int wordPos = wordStart;
        RemoveLineComments(word, true);
        ErrorLoc.setX(wordPos);
        Registers.KeyWord.clear();
        if (ExecutionAborted())
            break;
        if (!IsExecutableLine(word))
            break;
        if (AdwScrMode && !word.startsWith(QLatin1String("'$")) && !word.startsWith(QLatin1Char(':')) &&
            !word.startsWith(QLatin1Char('?')) && !word.startsWith(QLatin1Char('@'))) {
            // In short-form mode a bare word counts as a command; the column moves back two for
            // the added prefix.
            word.prepend(QLatin1String("'$"));
            ErrorLoc.setX(wordPos - 2);
        }
        CheckForDebugger(ctx.Editor);
        if (word.startsWith(QLatin1String("'$"))) {
            Registers.KeyWord = word.mid(2).toUpper();
            // "'$?": the "?" ended the token.
            if (Registers.KeyWord.isEmpty() && wordStart + 2 < Line.size() &&
                Line[wordStart + 2] == QLatin1Char('?'))
                Registers.KeyWord = PauseWord;
            // Behind a label the command's parameters follow its own word.
            if (AfterLabel)
                FOpParser->SetHead(p.Head());
            ProcessKeyWord(ctx, Line, wordPos);
            // One command per line: the rest of the line belongs to the command.
            break;
        }
        if (word.startsWith(QLatin1Char('\'')) || word.startsWith(QLatin1Char(':')) ||
            word.startsWith(QLatin1Char('@')))
            break;
    }
}

void TScriptExecuter::ProcessKeyWord(TScrExecuterDataRec &ctx, const QString &Line, int WordPos)
{
    if (FInterrupted)
        return;
    // CODE and DATA switch the mode even inside a DATA section; every other word is ignored there.
    if (Registers.KeyWord == QLatin1String("CODE")) {
        ctx.DataMode = false;
        return;
    }
    if (Registers.KeyWord == QLatin1String("DATA")) {
        ctx.DataMode = true;
        return;
    }
    if (ctx.DataMode)
        return;
    ErrorLoc.setX(WordPos);
    TScrCommand *cmd = CommandList().Find(Registers.KeyWord);
    if (!cmd) {
        const QString text =
            QStringLiteral("Fehlerhaftes Befehl \"%1\" Zeile %2").arg(Registers.KeyWord).arg(ErrorLoc.y());
        AddSrcDebugComment(&ctx, text + QStringLiteral(": ") + Line);
        // Throws even when SetError does not raise, so I- or an ignore variable does not let an
        // unknown command pass.
        SetError(ERROR_INVALID_COMMAND, 0, text);
        throw Exception(text);
    }
    // Each command starts with a clear error state, so that a code that was suppressed (I-,
    // an ignore variable) or raised before is raised again when this command fails with it.
    FLastError = NoErrorInCommand;
    FWinLastError = 0;
    cmd->Execute(ctx);
}


void _Run(bool Exec, TScrExecuterDataRec &Ctx)
{
    TScriptExecuter &E = *Ctx.E;
    QString name;
    if (Exec) {
        // EXEC takes the file name from the next text parameter, RUN from the rest of the line.
        DoGetVarstring(Ctx, false);
        name = E.Registers.S2;
    } else {
        name = OptimizeStr(E.OpParser().GetText());
    }
    TScrEditor *editor = Ctx.Editor;
    const std::optional<QStringList> lines = E.Host().OpenForRun(name, editor);
    if (!lines) {
        const QString problem = E.Host().OpenProblem();
        // With name a.scr and host problem x, the description is "a.scr (x)"; without a problem it
        // is just the name.
        E.SetError(ERROR_FILE_NOT_FOUND, 0,
                   problem.isEmpty() ? name : name + QStringLiteral(" (") + problem + QLatin1Char(')'));
        return;
    }
    const QString keptName = E.FileName();
    TScrEditor *keptEditor = Ctx.Editor;
    // A top-level execution of the other file with its own labels and returns; its result is not
    // used.
    E.ExecuteEx(name, QString(), *lines, editor, false, 0, -1, nullptr);
    // The call count comes from the caller's return list again.
    E.SetCallCount(int(Ctx.ReturnList->size()));
    Ctx.Editor = keptEditor;
    // The exit flag is cleared so that an exit in the called file does not end the caller; the
    // caller's file name is restored after it.
    E.SetExitFlag(false);
    E.SetFileName(keptName);
}

} // namespace kiv
