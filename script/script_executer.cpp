#include "script/script_executer.h"

#include "script/input_form.h"

#include "script/script_engine.h"
#include "script/script_error_codes.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/num_and_strings.h"
#include "services/number_format.h"
#include "services/op_abort.h"
#include "services/string_utils.h"
#include "services/text_markup.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <charconv>
#include <cmath>
#include <optional>

namespace kiv {

// ---------------------------------------------------------------------------------------------
// Process-wide state

namespace {

struct TEngineState {
    TScrCommandList Commands;
    std::map<QString, std::unique_ptr<TExecutionInit>> Inits;
    QList<TExecutionInit *> InitOrder;
    TExecutionManager Manager{QStringLiteral("EM-Default")};
};

std::unique_ptr<TEngineState> &EngineState()
{
    static std::unique_ptr<TEngineState> state;
    return state;
}

TEngineState &State()
{
    if (!EngineState())
        throw Exception(QStringLiteral("The script engine is not initialised (InitScriptEngine)"));
    return *EngineState();
}

// Names of the system variables.
const QString VarLastError = QStringLiteral("_LAST_ERROR");
const QString VarWinLastError = QStringLiteral("_WIN_LAST_ERROR");
const QString VarLastErrorText = QStringLiteral("_LAST_ERROR_TEXT");
const QString VarLastErrorDesc = QStringLiteral("_LAST_ERROR_DESC");
const QString VarLastErrorCmd1 = QStringLiteral("_LAST_ERROR_CMD_1");
const QString VarLastErrorCmd2 = QStringLiteral("_LAST_ERROR_CMD_2");
const QString VarIgnoreInvalidParam = QStringLiteral("_IGNORE_INVALID_PARAM");
const QString VarIgnoreInitComError = QStringLiteral("_IGNORE_INIT_COM_ERROR");
const QString VarFileName = QStringLiteral("_FILENAME");
const QString VarFilePath = QStringLiteral("_FILEPATH");
const QString VarNextCmd = QStringLiteral("!NextCmd");
const QString VarCmpResult = QStringLiteral("!CMP_Result");
const QString VarBreak = QStringLiteral("!Break");
const QString VarExit = QStringLiteral("!Exit");
const QString VarCurrent = QStringLiteral("!Current");
const QString VarCpVar = QStringLiteral("!CpVar");

// Pumps messages on every IdleEvery-th call of Idle.
constexpr int IdleEvery = 50;

} // namespace

void _InitExecuterUnit()
{
    if (!EngineState())
        EngineState() = std::make_unique<TEngineState>();
}

void _DoneExecuterUnit() { EngineState().reset(); }

bool ExecuterUnitInitialised() { return EngineState() != nullptr; }

TScrCommandList &CommandList() { return State().Commands; }
TExecutionManager &DefaultExecutionManager() { return State().Manager; }

void AddExecutionInit(const QString &Name, std::unique_ptr<TExecutionInit> Init)
{
    TEngineState &s = State();
    if (s.Inits.count(Name))
        throw Exception(QStringLiteral("Duplicate execution initialiser: ") + Name);
    s.InitOrder.append(Init.get());
    s.Inits.emplace(Name, std::move(Init));
}

QList<TExecutionInit *> ExecutionInits()
{
    return EngineState() ? EngineState()->InitOrder : QList<TExecutionInit *>();
}

bool ShowExecutionRangesEnabled = false;
TScrDebuggerEvent DefaultOnDebugger;

// ---------------------------------------------------------------------------------------------
// Commands

TScrCommand::TScrCommand(const QString &RegStr, const char *ClassName)
        : FClassName(QString::fromLatin1(ClassName))
{
    FCmdStr = TrimStr(RegStr);
    if (RegStr.isEmpty()) {
        const qsizetype u = FClassName.indexOf(QLatin1Char('_'));
        FCmdStr = u >= 0 ? FClassName.mid(u + 1) : QString();
    }
    if (FCmdStr.isEmpty())
        throw Exception(QStringLiteral("Bad reg ox88"));
}

TScrCommand::~TScrCommand() = default;

void TScrCommand::Execute(TScrExecuterDataRec &)
{
    throw Exception(QStringLiteral("No implementation for Execute ") + FClassName);
}

void TScrCommand::SyntaxCheck(TScrExecuterDataRec &) {}
void TScrCommand::GetParamSyntax(QString &Rslt) { Rslt.clear(); }

void TScrCommandList::Add(std::unique_ptr<TScrCommand> Cmd)
{
    const QString word = Cmd->CmdStr().toUpper();
    if (FItems.count(word))
        throw Exception(QStringLiteral("Duplicate command word \"%1\" (%2)").arg(word, Cmd->ClassName()));
    FOrder.append(word);
    FItems.emplace(word, std::move(Cmd));
}

TScrCommand *TScrCommandList::Find(const QString &UpperWord) const
{
    const auto it = FItems.find(UpperWord);
    return it == FItems.end() ? nullptr : it->second.get();
}

QStringList TScrCommandList::Words() const
{
    QStringList words;
    for (const auto &[word, cmd] : FItems)
        words.append(word);
    return words;
}

void TExecutionManager::SetTerminated(bool Value)
{
    if (FTerminated == Value)
        return;
    FTerminated = Value;
    if (FOnTerminatedStatusChanged)
        FOnTerminatedStatusChanged(this);
}

TExecutionInit::~TExecutionInit() = default;
void TExecutionInit::Init(TScriptExecuter *) {}
void TExecutionInit::Done(TScriptExecuter *) {}

// ---------------------------------------------------------------------------------------------
// Line helpers

bool IsExecutableLine(const QString &S)
{
    if (S.isEmpty())
        return false;
    qsizetype i = 0;
    while (i < S.size() && S[i].unicode() <= u' ')
        ++i;
    if (i >= S.size())
        return true; // blanks only: executable, does nothing
    const QChar c = S[i];
    if (c == QLatin1Char('#'))
        return false;
    if (i + 1 < S.size()) {
        const QChar d = S[i + 1];
        if ((c == QLatin1Char('-') && d == QLatin1Char('-')) ||
            (c == QLatin1Char('/') && d == QLatin1Char('/')))
            return false;
    }
    return true;
}

void RemoveLineComments(QString &S, bool KeepKeywordQuote)
{
    QChar quote;
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            if (KeepKeywordQuote && c == QLatin1Char('\'') && i + 1 < S.size() &&
                S[i + 1] == QLatin1Char('$'))
                continue;
            quote = c;
            continue;
        }
        const QChar d = i + 1 < S.size() ? S[i + 1] : QChar();
        if (c == QLatin1Char('#') || (c == QLatin1Char('/') && d == QLatin1Char('/')) ||
            (c == QLatin1Char('-') && d == QLatin1Char('-'))) {
            S.truncate(i);
            return;
        }
    }
}

bool IsLabel(const QString &S, QString &Name)
{
    QString t = S;
    qsizetype i = 0;
    while (i < t.size() && t[i].unicode() <= u' ')
        ++i;
    t = t.mid(i);
    if (t.startsWith(QLatin1Char(':')))
        t.remove(0, 1);
    else if (!t.startsWith(QLatin1Char('@')))
        return false;
    RemoveLineComments(t, false);
    Name = TrimStr(t);
    return !Name.isEmpty();
}

void FixForVarName(QString &S)
{
    for (QChar &c : S) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            c = QLatin1Char('_');
    }
    while (S.contains(QLatin1String("__")))
        S.replace(QLatin1String("__"), QLatin1String("_"));
}

int BlockKeyword(const QString &Token, bool ShortForm)
{
    static const char *const quoted[] = {"'$REPEAT", "'$UNTIL", "'$FOR", "'$NEXT",
                                         "'$CALC",   "'$END",   "'$CODE"};
    if (Token.size() < 3)
        return -1;
    for (int k = 0; k <= bkCode; ++k) {
        const QLatin1String q(quoted[k]);
        if (Token.compare(q, Qt::CaseInsensitive) == 0)
            return k;
        if (ShortForm && Token.compare(q.mid(2), Qt::CaseInsensitive) == 0)
            return k;
    }
    return -1;
}

namespace {

// The pause word "?": the tokenizer takes "?" for a separator, so the statement dispatch
// recognises it itself.
const QString PauseWord = QStringLiteral("?");

// In short-form mode a line whose first character above a blank is "?" is the pause word; its
// 0-based column, or -1.
int PauseMarkColumn(const QString &Line)
{
    qsizetype i = 0;
    while (i < Line.size() && (Line[i] == QLatin1Char(' ') || Line[i] == QLatin1Char('\t')))
        ++i;
    return i < Line.size() && Line[i] == QLatin1Char('?') ? int(i) : -1;
}

// A label line: trimmed longer than one character, starting with ':' or '@'.
bool IsLabelLine(const QString &Line)
{
    const QString t = TrimStr(Line);
    return t.size() > 1 && (t.startsWith(QLatin1Char(':')) || t.startsWith(QLatin1Char('@')));
}

QString CmpResultText(int Value)
{
    switch (Value) {
    case -2:
        return QStringLiteral("<>");
    case -1:
        return QStringLiteral("<");
    case 0:
        return QStringLiteral("=");
    case 1:
        return QStringLiteral(">");
    default:
        return QStringLiteral("UnDef");
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The executer

TScriptExecuter::TScriptExecuter(TExecutionManager *aExecutionManager, TScriptHost *aHost)
        : FCalcPrs(std::make_unique<TParser>(nullptr)), FOpParser(std::make_unique<T1LineTextParser>()),
          FExecutionManager(aExecutionManager ? aExecutionManager : &DefaultExecutionManager()),
          FHost(aHost ? aHost : &DefaultScriptHost())
{
    FOpParser->SetOnToken([this](T1LineTextParser *Sender, QString &) { ErrorLoc.setX(Sender->WordPos()); });
    for (const TScrErrorCode &c : ScrErrorCodes())
        FCalcPrs->SetConst(QString::fromLatin1(c.Name), c.Code);
    FOnDebugger = DefaultOnDebugger;
}

TScriptExecuter::~TScriptExecuter() { InputForm_FreeAll(); }

void TScriptExecuter::SetHost(TScriptHost *aHost) { FHost = aHost ? aHost : &DefaultScriptHost(); }

void TScriptExecuter::Stop()
{
    SetBreakFlag(true);
    _StopFlag = true;
    FInterrupted = true;
}

void TScriptExecuter::_Stop()
{
    SetBreakFlag(true);
    _StopFlag = true;
}

void TScriptExecuter::Terminate() { FExecutionManager->SetTerminated(true); }

bool TScriptExecuter::ExecutionAborted() const
{
    return _StopFlag || FBreakFlag || FExitFlag || opAbort_IsAborted() || FExecutionManager->Terminated();
}

bool TScriptExecuter::ExecutionStopped() const
{
    return _StopFlag || opAbort_IsAborted() || FExecutionManager->Terminated();
}

void TScriptExecuter::SetCmpResult(int Value)
{
    if (FCmpResult == Value)
        return;
    FCmpResult = Value;
    FCalcPrs->SetStringVar(VarCmpResult, CmpResultText(Value));
}

void TScriptExecuter::SetBreakFlag(bool Value)
{
    if (FBreakFlag == Value)
        return;
    FBreakFlag = Value;
    FCalcPrs->SetStringVar(VarBreak, Value ? QStringLiteral("Break") : QStringLiteral("Cont"));
}

void TScriptExecuter::SetExitFlag(bool Value)
{
    SetBreakFlag(Value);
    if (FExitFlag == Value)
        return;
    FExitFlag = Value;
    FCalcPrs->SetStringVar(VarExit, Value ? QStringLiteral("True") : QStringLiteral("False"));
}

void TScriptExecuter::SetFileName(const QString &aFilename)
{
    F_FileName = aFilename;
    if (aFilename.isEmpty()) {
        FCalcPrs->DelVar(VarFileName);
        FCalcPrs->DelVar(VarFilePath);
        return;
    }
    FCalcPrs->SetStringVar(VarFileName, aFilename);
    // The folder in the platform's form, ending in its separator; a name may use '\\' or '/'.
    QString path = QDir::toNativeSeparators(
        QFileInfo(QString(aFilename).replace(QLatin1Char('\\'), QLatin1Char('/'))).path());
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    FCalcPrs->SetStringVar(VarFilePath, path);
}

void TScriptExecuter::AssignCpVar(bool Cpstring, const QString &Varname, const QString &Value)
{
    FCalcPrs->SetStringVar(VarCpVar, Value);
    if (Cpstring) {
        FCalcPrs->SetStringVar(Varname, Value);
        return;
    }
    bool failed = false;
    const long double v = StrToFloatDefEx(TrimStr(Value), 0, failed, false);
    FCalcPrs->SetVar(Varname, failed ? 0 : v);
    if (failed)
        SetError(ERROR_INVALID_NUMBER);
}

void TScriptExecuter::Idle()
{
    if (++IdleCounter % IdleEvery == 0)
        ProcessMessages();
}

void TScriptExecuter::CheckForDebugger(TScrEditor *Editor)
{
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
    if (ExcData && ExcData->DspSrcDbgInfo)
        FHost->AddDebugComment(S);
}

void TScriptExecuter::SetError(int Value, int WinLastError, const QString &Description)
{
    if (opAbort_IsAborted())
        throw EAbort();
    if (Value == FLastError && WinLastError == FWinLastError)
        return;
    const QString text = StoreError(Value, WinLastError, Description);
    if (Value == BOX_CMD_OK || FailError)
        return;
    if (const TScrErrorCode *c = FindScrErrorCode(Value)) {
        if (c->Raise == TScrErrorRaise::Quiet || c->Raise == TScrErrorRaise::Never)
            return;
        // The ignore variable must exist: GetVar raises "Undeclared Variable" otherwise.
        if (c->Raise == TScrErrorRaise::UnlessIgnored &&
            FCalcPrs->GetVar(QString::fromLatin1(c->IgnoreVar)) != 0)
            return;
    }
    ThrowError(text);
}

void TScriptExecuter::RaiseError(int Value, const QString &Description)
{
    if (opAbort_IsAborted())
        throw EAbort();
    ThrowError(StoreError(Value, 0, Description));
}

QString TScriptExecuter::StoreError(int Value, int WinLastError, const QString &Description)
{
    FCalcPrs->SetVar(VarLastError, Value);
    FCalcPrs->SetVar(VarWinLastError, WinLastError);
    FLastError = Value;
    QString text = ScrErrorText(Value);
    FCalcPrs->SetStringVar(VarLastErrorText, text);
    FCalcPrs->SetStringVar(VarLastErrorDesc, Description);
    if (!Description.isEmpty())
        text += QStringLiteral(" // ") + Description;
    return text;
}

void TScriptExecuter::ThrowError(const QString &Text)
{
    FCalcPrs->SetStringVar(VarLastErrorCmd2, FLastCommand);
    FCalcPrs->SetStringVar(VarLastErrorCmd1, Registers.KeyWord);
    throw Exception(QStringLiteral("ERROR: _LAST_ERROR = ") + Text + QStringLiteral(" // ") +
                    Registers.KeyWord + QStringLiteral(" // Command: \"") + FLastCommand +
                    QStringLiteral("\" // Line: \"") + FCurrentLine + QLatin1Char('"'));
}

void TScriptExecuter::SetErrorZ(int Value, int WinLastError)
{
    if (FLastError == 0 || FLastError == NoErrorInCommand)
        SetError(Value, WinLastError);
}

void TScriptExecuter::InitSystemVariables()
{
    FCalcPrs->SetVar(VarLastError, 0);
    FCalcPrs->SetVar(VarIgnoreInvalidParam, 0);
    FCalcPrs->SetVar(VarIgnoreInitComError, 0);
}

void TScriptExecuter::ResetBeforeExecution()
{
    opAbort_Clear();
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
    FCmpResult = CmpResultUndefined;
    FCurrentLine.clear();
    FExecCount = 0;
    FInterrupted = false;
    FLastCommand.clear();
    FLastError = 0;
    LastMsg.clear();
    InitSystemVariables();
}

void TScriptExecuter::ExecutionError()
{
    if (FExecutionError)
        FExecutionError(this);
}

void TScriptExecuter::DoneRun()
{
    for (const auto &entry : FEditorList)
        if (entry.second)
            FHost->EditorSetLineToRead(entry.second, -1);
    FEditorList.clear();
    for (TExecutionInit *init : ExecutionInits())
        init->Done(this);
    InputForm_FreeAll();
    DD_List.clear();
}

// ---------------------------------------------------------------------------------------------
// Input forms

int TScriptExecuter::InputForm_Create(const QString &xCaption, int W, int H)
{
    auto form = std::make_unique<TInputFormCore>(*this, xCaption, W, H);
    form->SetView(FHost->Ui().CreateInputFormView(*form));
    InputForms.emplace_back(xCaption, std::move(form));
    return int(InputForms.size()) - 1;
}

TInputFormCore *TScriptExecuter::InputForm_GetForm(int FormID)
{
    SetError(BOX_CMD_OK);
    if (FormID < 0 || FormID >= int(InputForms.size()) || !InputForms[size_t(FormID)].second) {
        SetError(ERROR_INVALID_NUMBER);
        return nullptr;
    }
    return InputForms[size_t(FormID)].second.get();
}

int TScriptExecuter::InputForm_Show(int FormID)
{
    SetError(BOX_CMD_OK);
    TInputFormCore *form = InputForm_GetForm(FormID);
    if (!form)
        return -1;
    form->UpdateControls();
    const bool ok = form->ShowModal();
    SetError(ok ? BOX_CMD_OK : ERROR_BOX_CANCELED);
    return 0;
}

void TScriptExecuter::InputForm_Free(int FormID)
{
    if (FormID >= 0 && FormID < int(InputForms.size()))
        InputForms.erase(InputForms.begin() + FormID);
}

void TScriptExecuter::InputForm_FreeAll()
{
    // Taken out of the list first, so that a form being freed never sees a half-empty list.
    auto forms = std::move(InputForms);
    InputForms.clear();
    forms.clear();
}

int TScriptExecuter::InputForm_AddLabel(int FormID, const QString &xCaption, int L, int T, int W, int H)
{
    TInputFormCore *form = InputForm_GetForm(FormID);
    if (!form)
        return -1;
    form->AddLabel(xCaption, L, T, W, H, -1);
    return 0;
}

int TScriptExecuter::InputForm_AddEdit(int FormID, const QString &xLabelCaption, const QString &xVarName,
                                       int MaxLen, int Nc, int L, int T, int W, int H, int HistID)
{
    TInputFormCore *form = InputForm_GetForm(FormID);
    if (!form)
        return -1;
    const int index = form->AddStdEdit(xVarName, MaxLen, Nc, L, T + H + InputFormLabelFieldGap, W, H, HistID);
    form->AddLabel(xLabelCaption, L, T, W, H, index);
    form->NexItemTopPos = T + 2 * H + InputFormEditorGap;
    // The label's SetError(0) must not hide (under I-) that the field is missing.
    if (index < 0)
        SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral("E01:Unknown Variable: ") + xVarName);
    return 0;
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
    std::optional<int> keptFontSize;
    bool result = false;
    bool hostRunStarted = false;
    // The end of a run, on every path: abort flag reset, host told, editors released, lists
    // emptied, initialisers done. While a failure is on its way out, a failure of the clean-up
    // must not replace it.
    auto finish = [&](bool failing) {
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
    result = result && !FInterrupted && !FExecutionManager->Terminated();
    finish(false);
    return result;
}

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
    if (FExecutionManager->Terminated())
        return false;
    ++FExecCount;
    TScrExecuterDataRec ctx;
    ctx.E = this;
    ctx.EP = FCalcPrs.get();
    ctx.Editor = Editor;
    ctx.IsProc = true;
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
            OwnerData->LocVarAllocated = OwnerData->LocVarAllocated || ctx.LocVarAllocated;
        } else if (ctx.LocVarAllocated && !ctx.LocVarPrefix.isEmpty()) {
            TNameList &vars = FCalcPrs->VarList();
            for (int k = vars.Count() - 1; k >= 0; --k)
                if (vars.Names(k).startsWith(ctx.LocVarPrefix, Qt::CaseInsensitive))
                    vars.Delete(k);
        }
        --FExecCount;
    });

    Idle();
    // A start label that is missing is the caller's fault: the failure points at its line.
    const QString callerFile = F_FileName;
    const QPoint callerLoc = ErrorLoc;
    const QString callerLine = FCurrentLine;
    SetFileName(aFileName);
    if (ExecutionAborted() || Lns.isEmpty())
        return !(opAbort_IsAborted() || FExecutionManager->Terminated());
    const int last = int(Lns.size()) - 1;
    if (StopLine < 0)
        StopLine = last;
    if (StartLine > StopLine)
        return true;
    Registers.ShowExecutionRanges = ShowRanges && ShowExecutionRangesEnabled;
    if (FExecCount > MaxScriptExecDepth)
        throw Exception(QStringLiteral("Skript ist zu verschachtelt ( %1 Recursive Calls)")
                            .arg(ScriptExecDepthMessageNumber));
    ctx.JmpToLabel = -1;
    SetBreakFlag(false);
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
        StartLine = it.value() + 1;
        ctx.RetIsExit = true;
        if (StartLine > StopLine)
            return true;
    }
    if (OwnerData) {
        ctx.LocVarPrefix = OwnerData->LocVarPrefix;
        ctx.LocVarAllocated = OwnerData->LocVarAllocated;
    } else {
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
        if (!ctx.DataMode) {
            first = first.toUpper();
            FCalcPrs->SetStringVar(VarNextCmd, first);
        }
        const int kw = BlockKeyword(first, AdwScrMode);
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
        if (opAbort_IsAborted()) {
            SetBreakFlag(true);
            SetExitFlag(true);
            break;
        }
        if (ctx.JmpToLabel == -1) {
            i = next;
            continue;
        }
        const int target = ctx.JmpToLabel;
        const bool isReturn = ctx.JmpIsReturn;
        ctx.JmpIsReturn = false;
        // A RETURN to the line after the body's last line (a CALL written last in the body)
        // ends this pass normally instead of leaving the loop.
        const bool returnToPassEnd = isReturn && ctx.isCycle && target == StopLine + 1;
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
        ctx.IsProc = int(ctx.ReturnList->size()) <= ctx.ReturnBase;
        ctx.JmpToLabel = -1;
    }
}

void TScriptExecuter::Dispatch(TScrExecuterDataRec &ctx, const QString &Line, bool AfterLabel)
{
    T1LineTextParser &p = *ctx.Parser;
    p.SetText(Line);
    if (AfterLabel)
        p.NextToken(-1);
    if (AdwScrMode && !AfterLabel) {
        const int mark = PauseMarkColumn(Line);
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
        SetError(ERROR_INVALID_COMMAND, 0, text);
        throw Exception(text);
    }
    // Each command starts with a clear error state, so that a code that was suppressed (I-,
    // an ignore variable) or raised before is raised again when this command fails with it.
    FLastError = NoErrorInCommand;
    FWinLastError = 0;
    cmd->Execute(ctx);
}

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
    const int count = GetIntParam(ctx, numNoNead, 0);
    CheckForDebugger(ctx.Editor, Line);
    const int until = FindBlockEnd(Lns, Line, bkRepeat, bkUntil);
    const int stop = Line > ctx.StopLine ? int(Lns.size()) - 1 : ctx.StopLine;
    const int bodyEnd = until >= 0 ? until - 1 : stop;
    AddSrcDebugComment(&ctx, QStringLiteral("ENTER REPEAT"));
    int passes = 0;
    for (;;) {
        ExecuteEx(F_FileName, QString(), Lns, ctx.Editor, false, Line + 1, bodyEnd, &ctx);
        ContinueFlag = false;
        if (count > 0 && ++passes >= count)
            break;
        if (ExecutionAborted())
            break;
    }
    if (!ExecutionAborted() && until >= 0)
        CheckForDebugger(ctx.Editor, until);
    AddSrcDebugComment(&ctx, QStringLiteral("EXIT REPEAT"));
    SetBreakFlag(false);
    return bodyEnd + 2;
}

int TScriptExecuter::RunFor(TScrExecuterDataRec &ctx, const QStringList &Lns, int Line)
{
    Registers.KeyWord = QStringLiteral("FOR");
    const QString name = GetVarName(ctx);
    const long double start = GetFloatParam(ctx, numNead, 0);
    const long double end = GetFloatParam(ctx, numNead, 0);
    long double step = GetFloatParam(ctx, numNoNead, 0);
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
    for (int j = Line + 1; j <= last && j < Lns.size(); ++j) {
        QString expr = Lns[j];
        if (!IsExecutableLine(expr))
            continue;
        ErrorLoc.setY(j + 1);
        CheckForDebugger(ctx.Editor);
        RemoveLineComments(expr, false);
        // A line of blanks (or one whose comment was removed) holds no assignment.
        if (TrimStr(expr).isEmpty())
            continue;
        FCurrentLine = Lns[j];
        try {
            QString text;
            _Calculate(expr, text, ctx);
        } catch (const TParserError &e) {
            ErrorLoc.setX(e.Position());
            throw;
        }
    }
    if (endLine >= 0)
        CheckForDebugger(ctx.Editor, endLine);
    return last + 2;
}

// ---------------------------------------------------------------------------------------------
// Parameter readers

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

namespace {

QString LocalName(const QString &Name, TScrExecuterDataRec &Ctx)
{
    if (!Name.startsWith(QLatin1Char('&')))
        return Name;
    Ctx.LocVarAllocated = true;
    return (Ctx.LocVarPrefix + Name.mid(1)).toUpper();
}

} // namespace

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
    VName = LocalName(Ctx.E->OpParser().NextToken(ScrWordMaxLen).toUpper(), Ctx);
    if (Ctx.EP->GetVariableType(VName) == 0)
        Ctx.E->SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral("Unknown Variable: ") + VName);
}

long double _Calculate(const QString &Expr, TScrExecuterDataRec &Ctx)
{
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
        return Ctx.EP->Execute(e, RsltS);
    } catch (...) {
        Ctx.EP->SetStringVar(VarCurrent, Expr);
        throw;
    }
}

namespace {

struct TPartFormat {
    int Width = 0;
    int Decimals = -1;
    bool Hex = false;
    QString Prefixes; // as written, for error texts
};

// The whole numbers that %w and HEX format: those of a signed 64-bit integer (long double
// holds both limits exactly).
constexpr long double FormatIntMin = -9223372036854775808.0L;
constexpr long double FormatIntMax = 9223372036854775807.0L;

std::optional<qint64> RoundedInt64(long double v)
{
    const long double r = std::nearbyint(v);
    if (!(r >= FormatIntMin && r <= FormatIntMax))
        return std::nullopt;
    return qint64(r);
}

// %w.d: fixed point with thousands separators of the process number format, the value rounded
// to Precision significant digits and to Decimals decimals (whichever cuts more), missing
// decimals written as zeros. A value whose integer part needs more than Precision digits is
// written in exponent form with Precision significant digits, trailing zeros dropped
// (1.2E3, -1E20, 1.5E-7 style). Nothing for a value that is not finite.
std::optional<QString> FormatNumber(long double v, int Precision, int Decimals)
{
    if (!std::isfinite(v))
        return std::nullopt;
    const TNumberFormat &f = NumberFormat();
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, Precision - 1);
    const QString sci = QString::fromLatin1(buf, r.ptr - buf);
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    const int exp10 = sci.mid(e + 1).toInt();
    const bool negative = sci.startsWith(QLatin1Char('-'));
    if (exp10 + 1 > Precision) {
        QString digits;
        for (qsizetype k = 0; k < e; ++k)
            if (sci[k].isDigit())
                digits += sci[k];
        while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        QString s = negative ? QStringLiteral("-") : QString();
        s += digits.left(1);
        if (digits.size() > 1)
            s += f.DecimalSeparator + digits.mid(1);
        return s + QLatin1Char('E') + QString::number(exp10);
    }
    const int places = std::min(Precision - 1 - exp10, Decimals);
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    QString s = QString::fromLatin1(buf, r.ptr - buf);
    if (s.startsWith(QLatin1Char('-')))
        s.remove(0, 1);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString intPart = dot >= 0 ? s.left(dot) : s;
    QString frac = dot >= 0 ? s.mid(dot + 1) : QString();
    frac = frac.leftJustified(Decimals, QLatin1Char('0'));
    const bool zero = !(intPart + frac).contains(QRegularExpression(QStringLiteral("[1-9]")));
    for (qsizetype k = intPart.size() - 3; k > 0; k -= 3)
        intPart.insert(k, f.ThousandSeparator);
    return (negative && !zero ? QStringLiteral("-") : QString()) + intPart +
           (frac.isEmpty() ? QString() : QString(f.DecimalSeparator) + frac);
}

// A number variable's value as a text part; nothing when the format cannot hold it.
std::optional<QString> FormatNumberPart(long double v, const TPartFormat &fmt)
{
    if (fmt.Hex) {
        const std::optional<qint64> n = RoundedInt64(v);
        if (!n)
            return std::nullopt;
        return QString::number(quint64(*n), 16)
            .toUpper()
            .rightJustified(fmt.Width > 0 ? fmt.Width : 2, QLatin1Char('0'));
    }
    if (fmt.Width == 0)
        return FloatToStrStd(v);
    if (fmt.Decimals > 0)
        return FormatNumber(v, fmt.Width, fmt.Decimals);
    const std::optional<qint64> n = RoundedInt64(v);
    if (!n)
        return std::nullopt;
    return ZeroStr(*n, fmt.Width);
}

bool IsIntegerLiteral(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re.match(s).hasMatch();
}

// Appends an unquoted part (prefixes, integer literal or variable) to S2; true when it was a
// variable.
bool AppendPlainPart(TScrExecuterDataRec &Ctx, QString P, int PartStart)
{
    TScriptExecuter &E = *Ctx.E;
    T1LineTextParser &p = E.OpParser();
    RemoveLineComments(P, true);
    P = TrimStr(P);
    if (P.isEmpty())
        return false;
    TPartFormat fmt;
    for (;;) {
        if (P.startsWith(QLatin1Char('%'))) {
            qsizetype k = 1;
            int w = 0;
            while (k < P.size() && P[k].isDigit())
                w = std::min(w * 10 + P[k++].digitValue(), 9999);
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
    E.Registers.LastVarName = name;
    if (type == 1) {
        QString v = Ctx.EP->GetStringVar(name);
        if (fmt.Width > 0)
            v = v.left(fmt.Width);
        E.Registers.S2 += v;
        return true;
    }
    const long double v = Ctx.EP->GetVar(name);
    const std::optional<QString> text = FormatNumberPart(v, fmt);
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
        if (p.Eof())
            return false;
        const int partStart = p.Head();
        QString part;
        const bool quoted = p.NextString(part);
        ++Parts;
        if (quoted) {
            E.Registers.S2 += E.DeCompileStrReplSC(part);
            LastWasVar = false;
        } else {
            LastWasVar = AppendPlainPart(Ctx, part, partStart);
        }
        const QChar d = p.LastDivider();
        if (d == QLatin1Char(',') || d == QLatin1Char(';'))
            return d == QLatin1Char(';');
    }
}

} // namespace

bool GetVarstring(TScrExecuterDataRec &Ctx, bool, bool)
{
    TScriptExecuter &E = *Ctx.E;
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
    const bool hadText = !p.Eof();
    int parts = 0;
    bool wasVar = false;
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
    Value = Default;
    R.Err = false;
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
        E.ErrorLoc.setX(E.ErrorLoc.x() + e.Position());
        if (Need == numNead)
            throw;
    }
    if (R.Err) {
        E.AddDebugComment(QStringLiteral("E1/ GetNumberParam: ") + R.S2);
        p.SetHead(head);
        DoGetVarstring(Ctx, false);
        E.AddDebugComment(QStringLiteral("E2/ GetNumberParam: ") + R.S2);
        R.LastNumParam = R.S2;
        try {
            QString s;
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
    const long double v = std::trunc(Ctx.EP->GetVar(VarName));
    auto &list = E.EditorList();
    if (!(v >= 0 && v < list.size()))
        throw Exception(QStringLiteral("Invalid Editor by %1").arg(VarName));
    TScrEditor *editor = list[int(v)].second;
    if (!editor)
        throw Exception(QStringLiteral("Editor by variable %1 = Null").arg(VarName));
    return editor;
}

void _Run(bool Exec, TScrExecuterDataRec &Ctx)
{
    TScriptExecuter &E = *Ctx.E;
    QString name;
    if (Exec) {
        DoGetVarstring(Ctx, false);
        name = E.Registers.S2;
    } else {
        name = OptimizeStr(E.OpParser().GetText());
    }
    TScrEditor *editor = Ctx.Editor;
    const std::optional<QStringList> lines = E.Host().OpenForRun(name, editor);
    if (!lines) {
        const QString problem = E.Host().OpenProblem();
        E.SetError(ERROR_FILE_NOT_FOUND, 0,
                   problem.isEmpty() ? name : name + QStringLiteral(" (") + problem + QLatin1Char(')'));
        return;
    }
    const QString keptName = E.FileName();
    TScrEditor *keptEditor = Ctx.Editor;
    E.ExecuteEx(name, QString(), *lines, editor, false, 0, -1, nullptr);
    E.SetCallCount(int(Ctx.ReturnList->size()));
    Ctx.Editor = keptEditor;
    E.SetExitFlag(false);
    E.SetFileName(keptName);
}

} // namespace kiv
