#pragma once
// The script executer: runs line-oriented scripts (labels, commands with comma-separated
// parameters, REPEAT/UNTIL, FOR/NEXT and CALC/END blocks, subroutine calls) over one expression
// calculator that holds every variable of the run. Commands are TScrCommand objects registered
// by word in the process-wide CommandList (InitScriptEngine builds it); the engine knows no
// device or file: all of that goes through the executer's TScriptHost. The word registry
// (script_words.h), the line lexing (script_lexing.h) and the parameter readers
// (script_params.h) come with this header. The executer's members are defined by concern:
// the run loop in script_executer.cpp, the run state in script_executer_state.cpp, error
// reporting in script_executer_errors.cpp, input forms in script_executer_forms.cpp and the
// REPEAT/FOR/CALC blocks in script_executer_blocks.cpp.
//
// Thread: everything runs on the thread that calls Execute (the main thread); the engine pumps
// messages through the host so that the abort flag can be set from a window.
// Failures: errors are kiv::Exception (calculator errors TParserError) and leave Execute; a
// cancel (the abort flag at SetError) is EAbort. ErrorLoc (column, 1-based line) and
// CurrentLine / FileName locate the failure afterwards.
// Results: Execute and ExecuteEx return true on success (false when the run was refused or
// cut short by the abort flag or the terminate switch).

#include "script/one_line_text_parser.h"
#include "script/parser.h"
#include "script/script_host.h"
#include "script/script_lexing.h"
#include "script/script_params.h"
#include "script/script_words.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <climits>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kiv {

class TScriptExecuter;
struct TScrExecuterDataRec;
class TInputFormCore;

// The deepest nesting of executions (files run by EXEC/RUN/CALL_EX, loop passes); a script
// that runs itself ends with an error at this depth instead of exhausting the native stack.
constexpr int MaxScriptExecDepth = 500;
// The number the nesting error names: the fixed text of the message, whatever the limit.
constexpr int ScriptExecDepthMessageNumber = 525;
// The most CALLs pending at once (entries of one return list): a subroutine that calls itself
// without RETURN ends with ERROR_CALL_DEPTH instead of filling the memory.
constexpr int MaxScriptCallDepth = 10000;
// Executer state at creation.
constexpr int CmpResultUndefined = -1000;
constexpr unsigned DefaultAfterLineDelay = 10;
// Flags of the RAISE_MB message box: title kind 4, colour 0x20, OK button.
constexpr std::uint32_t RaiseMbFlags = 0x124;

// Work registers of the running command.
struct TWA_CommScrRegisters {
    QString KeyWord;             // upper-case word of the command being executed
    bool Err = false;            // a number parameter failed to evaluate
    QString LastNumParam;        // text of the last number parameter
    bool LastTokenIsVar = false; // the last text parameter was exactly one variable
    QString LastVarName;         // that variable
    QString S2;                  // result of the last text-parameter read
    bool LastEtxReceived = false;
    bool ShowExecutionRanges = false;
};

// Labels: upper-case name to 0-based line index. Returns: (label, 1-based line of the CALL).
using TScrLabelList = QMap<QString, int>;
using TScrReturnList = QList<QPair<QString, int>>;

// The run context: one per running ExecuteEx, handed to every command.
struct TScrExecuterDataRec {
    TScriptExecuter *E = nullptr;
    T1LineTextParser *Parser = nullptr;   // the statement dispatch's tokenizer
    TParser *EP = nullptr;                // the calculator
    TScrLabelList *LabelList = nullptr;   // shared with loop bodies
    TScrReturnList *ReturnList = nullptr; // shared with loop bodies
    const QStringList *RLines = nullptr;  // the lines being run
    TScrEditor *Editor = nullptr;
    int JmpToLabel = -1;        // line index to continue at
    bool JmpIsReturn = false;   // the jump is a RETURN
    bool RetIsExit = false;     // RETURN with an empty return list ends this execution
    bool IsProc = true;         // no CALL of this execution pending
    bool isCycle = false;       // a loop body
    bool DspSrcDbgInfo = false; // D+
    QString LocVarPrefix;
    bool LocVarAllocated = false;
    // Internal: the owner (loop bodies), the line range and DATA mode of this execution.
    TScrExecuterDataRec *Owner = nullptr;
    int StartLine = 0;
    int StopLine = -1;
    bool DataMode = false;
    // Entries of the return list when this execution began: calls below it belong to the
    // owner (a loop pass started inside a subroutine), calls above it to this execution.
    int ReturnBase = 0;
};

class TScriptExecuter {
public:
    // Manager null: DefaultExecutionManager(). Host null: DefaultScriptHost().
    explicit TScriptExecuter(TExecutionManager *aExecutionManager = nullptr, TScriptHost *aHost = nullptr);
    virtual ~TScriptExecuter();
    TScriptExecuter(const TScriptExecuter &) = delete;
    TScriptExecuter &operator=(const TScriptExecuter &) = delete;

    // A whole run: reset, one pass over Lns (Exec_Once) or passes until the abort flag is set
    // or the terminate switch is thrown, clean-up on every path.
    bool Execute(const QString &aFileName, const QStringList &Lns, TScrEditor *Editor, bool ShowRanges,
                 bool Exec_Once);
    // Runs lines StartLine..StopLine (-1: the last) or from the line after aStartLabel.
    // OwnerData: the execution whose loop body this is (shares labels, returns, local names).
    bool ExecuteEx(const QString &aFileName, const QString &aStartLabel, const QStringList &Lns,
                   TScrEditor *Editor, bool ShowRanges, int StartLine, int StopLine,
                   TScrExecuterDataRec *OwnerData);

    void Stop();
    void _Stop();
    void Terminate();
    bool ExecutionAborted() const;
    bool ExecutionStopped() const;

    // Stores the code in _LAST_ERROR and raises unless it is quiet or suppressed.
    void SetError(int Value, int WinLastError = 0, const QString &Description = QString());
    void SetErrorZ(int Value, int WinLastError = 0);
    // Stores the code as SetError does and raises whatever I- and the code's kind say: for
    // failures that must end the run.
    [[noreturn]] void RaiseError(int Value, const QString &Description);

    void SetCmpResult(int Value);
    void SetBreakFlag(bool Value);
    void SetExitFlag(bool Value);
    void SetFileName(const QString &aFilename);
    void AssignCpVar(bool Cpstring, const QString &Varname, const QString &Value);
    void Display(const QString &S) { FHost->Ui().Display(S); }
    void Idle();
    void CheckForDebugger(TScrEditor *Editor);
    void CheckForDebugger(TScrEditor *Editor, int Line);
    void ReplaceSpezialSymb(QString &S) const;
    QString DeCompileStrReplSC(const QString &S) const;
    void AddSrcDebugComment(const TScrExecuterDataRec *ExcData, const QString &S);
    void AddDebugComment(const QString &S) { FHost->AddDebugComment(S); }
    void ProcessMessages() { FHost->ProcessMessages(); }

    // Input forms of the run (script/input_form.h); FormID is the index in InputForms. Every
    // form is freed at the start and at the end of each run, however the run ends.
    // Creates a form (its window through the host's script UI) and returns its FormID.
    int InputForm_Create(const QString &xCaption, int W, int H);
    // SetError(0); an index outside the list gives SetError(-1) and, when that does not
    // raise (I-), nullptr.
    TInputFormCore *InputForm_GetForm(int FormID);
    // SetError(0); the fields from their variables, the form modally; OK: SetError(0), any
    // other answer SetError(-2). 0, or -1 for an invalid FormID (I-).
    int InputForm_Show(int FormID);
    void InputForm_Free(int FormID);
    void InputForm_FreeAll();
    // A label on the form. 0, or -1 for an invalid FormID (I-).
    int InputForm_AddLabel(int FormID, const QString &xCaption, int L, int T, int W, int H);
    // A label at T and, H + 2 below it, a field bound to the variable; the label focuses the
    // field; NexItemTopPos := T + 2 H + 22. 0, or -1 for an invalid FormID (I-).
    int InputForm_AddEdit(int FormID, const QString &xLabelCaption, const QString &xVarName, int MaxLen,
                          int Nc, int L, int T, int W, int H, int HistID);
    int InputFormCount() const { return int(InputForms.size()); }
    const QString &InputFormCaption(int FormID) const { return InputForms[size_t(FormID)].first; }

    int CmpResult() const { return FCmpResult; }
    bool BreakFlag() const { return FBreakFlag; }
    bool ExitFlag() const { return FExitFlag; }
    TParser &CalcParser() { return *FCalcPrs; }
    T1LineTextParser &OpParser() { return *FOpParser; }
    const QString &CurrentLine() const { return FCurrentLine; }
    const QString &LastCommand() const { return FLastCommand; }
    int ExecCount() const { return FExecCount; }
    int CallCount() const { return FCallCount; }
    void SetCallCount(int Value) { FCallCount = Value; }
    const QString &FileName() const { return F_FileName; }
    bool Interrupted() const { return FInterrupted; }
    bool Terminated() const { return FExecutionManager->Terminated(); }
    TExecutionManager &ExecutionManager() { return *FExecutionManager; }
    TScriptHost &Host() { return *FHost; }
    void SetHost(TScriptHost *aHost);
    // The last code given to SetError (0 when the running command has given none yet).
    int LastError() const { return FLastError == NoErrorInCommand ? 0 : FLastError; }
    QList<QPair<QString, TScrEditor *>> &EditorList() { return FEditorList; }
    void SetOnDebugger(TScrDebuggerEvent Handler) { FOnDebugger = std::move(Handler); }
    void SetOnExecutionError(std::function<void(TScriptExecuter *)> Handler)
    {
        FExecutionError = std::move(Handler);
    }

    // Public run state that commands change.
    bool FailError = false;     // I-: SetError never raises
    bool FailReplaceSS = false; // R_OFF
    bool AdwScrMode = false;    // short-form mode
    bool ContinueFlag = false;
    bool StopOnError = false;
    int HistoryID = 0;
    QString LastMsg;
    QPoint ErrorLoc; // X: column of the current token, Y: 1-based line number
    TWA_CommScrRegisters Registers;
    QList<QPair<QString, int>> DD_List;
    unsigned AfterLineDelay = DefaultAfterLineDelay;

protected:
    void ResetBeforeExecution();
    void InitSystemVariables();
    void ExecutionError();

private:
    // SetError's steps 3 and 4: the error variables; returns the code's text with the
    // description.
    QString StoreError(int Value, int WinLastError, const QString &Description);
    // SetError's step 6: the command variables and the exception.
    [[noreturn]] void ThrowError(const QString &Text);

private:
    void LabelScan(const QStringList &Lns, TScrLabelList &Labels);
    void RunLines(TScrExecuterDataRec &Ctx, const QStringList &Lns, int StartLine, int StopLine);
    // AfterLabel: the line starts with a ':' label, whose name is skipped.
    void Dispatch(TScrExecuterDataRec &Ctx, const QString &Line, bool AfterLabel = false);
    void ProcessKeyWord(TScrExecuterDataRec &Ctx, const QString &Line, int WordPos);
    int RunRepeat(TScrExecuterDataRec &Ctx, const QStringList &Lns, int Line);
    int RunFor(TScrExecuterDataRec &Ctx, const QStringList &Lns, int Line);
    int RunCalc(TScrExecuterDataRec &Ctx, const QStringList &Lns, int Line);
    // The line that closes the block opened at Line (OpenKw/CloseKw: block keyword indexes);
    // -1 when there is none.
    int FindBlockEnd(const QStringList &Lns, int Line, int OpenKw, int CloseKw) const;
    void DoneRun();

    int FExecCount = 0;
    int FCallCount = 0;
    QString FLastCommand;
    std::unique_ptr<TParser> FCalcPrs;
    std::unique_ptr<T1LineTextParser> FOpParser;
    QString F_FileName;
    std::function<void(TScriptExecuter *)> FExecutionError;
    TScrDebuggerEvent FOnDebugger;
    int FCmpResult = CmpResultUndefined;
    bool FBreakFlag = false;
    bool FExitFlag = false;
    QList<QPair<QString, TScrEditor *>> FEditorList;
    TExecutionManager *FExecutionManager;
    TScriptHost *FHost;
    QString FCurrentLine;
    // At the start of each command: no code given yet, so that any code (0 too) is stored.
    static constexpr int NoErrorInCommand = INT_MIN;
    int FLastError = 0;
    int FWinLastError = 0;
    bool _StopFlag = false;
    bool FInterrupted = false;
    int IdleCounter = 0;
    // Caption to form.
    std::vector<std::pair<QString, std::unique_ptr<TInputFormCore>>> InputForms;
};

// Runs another script file: the next text parameter (Exec) or the rest of the line (Run).
void _Run(bool Exec, TScrExecuterDataRec &Ctx);

} // namespace kiv
