// The executer's error reporting: SetError and its kin store a command's result code in the
// error variables and raise by the code's kind, I- and the ignore variables.

#include "script/script_executer.h"

#include "script/script_error_codes.h"
#include "services/exceptions.h"
#include "services/op_abort.h"

namespace kiv {

namespace {

// Names of the error variables and of the switches that quiet some codes.
const QString VarLastError = QStringLiteral("_LAST_ERROR");
const QString VarWinLastError = QStringLiteral("_WIN_LAST_ERROR");
const QString VarLastErrorText = QStringLiteral("_LAST_ERROR_TEXT");
const QString VarLastErrorDesc = QStringLiteral("_LAST_ERROR_DESC");
const QString VarLastErrorCmd1 = QStringLiteral("_LAST_ERROR_CMD_1");
const QString VarLastErrorCmd2 = QStringLiteral("_LAST_ERROR_CMD_2");
const QString VarIgnoreInvalidParam = QStringLiteral("_IGNORE_INVALID_PARAM");
const QString VarIgnoreInitComError = QStringLiteral("_IGNORE_INIT_COM_ERROR");

} // namespace

void TScriptExecuter::SetError(int Value, int WinLastError, const QString &Description)
{
    if (opAbort_IsAborted())
        throw EAbort();
    // The same code and Windows error as the last call neither store nor raise anything again.
    if (Value == FLastError && WinLastError == FWinLastError)
        return;
    const QString text = StoreError(Value, WinLastError, Description);
    // The code is stored even when no raise follows, for an OK code or while FailError is set.
    if (Value == BOX_CMD_OK || FailError)
        return;
    // A code missing from the table always raises.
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
    // Raises without looking at the code table, FailError or the last code.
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
    // The message joins the code text, the keyword, the last command and the current line, each
    // after a " // " separator.
    throw Exception(QStringLiteral("ERROR: _LAST_ERROR = ") + Text + QStringLiteral(" // ") +
                    Registers.KeyWord + QStringLiteral(" // Command: \"") + FLastCommand +
                    QStringLiteral("\" // Line: \"") + FCurrentLine + QLatin1Char('"'));
}

void TScriptExecuter::SetErrorZ(int Value, int WinLastError)
{
    // Stores only while no other error is pending, so the first error of a command is kept.
    if (FLastError == 0 || FLastError == NoErrorInCommand)
        SetError(Value, WinLastError);
}

void TScriptExecuter::InitSystemVariables()
{
    // The ignore switches are defined as 0 here so that SetError's lookup of them finds a
    // variable.
    FCalcPrs->SetVar(VarLastError, 0);
    FCalcPrs->SetVar(VarIgnoreInvalidParam, 0);
    FCalcPrs->SetVar(VarIgnoreInitComError, 0);
}

} // namespace kiv
