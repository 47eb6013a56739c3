// The run state of the executer: the stop, break, exit and terminate switches, the result of
// the last comparison, the name of the running file and the system variables that show them
// to the script.

#include "script/script_executer.h"

#include "script/script_error_codes.h"
#include "services/num_and_strings.h"
#include "services/op_abort.h"
#include "services/string_utils.h"

#include <QDir>
#include <QFileInfo>

namespace kiv {

namespace {

// Names of the system variables of the run state.
const QString VarFileName = QStringLiteral("_FILENAME");
const QString VarFilePath = QStringLiteral("_FILEPATH");
const QString VarCmpResult = QStringLiteral("!CMP_Result");
const QString VarBreak = QStringLiteral("!Break");
const QString VarExit = QStringLiteral("!Exit");
const QString VarCpVar = QStringLiteral("!CpVar");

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

} // namespace kiv
