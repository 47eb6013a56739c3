// Words of the standard set that ask the user or the system: boxes, dialogs, the display
// window, programs and other script files.
#include "script/std_commands.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/num_and_strings.h"

namespace kiv {

namespace {

class TSCRcmd_Display : public TScrCommand {
public:
    explicit TSCRcmd_Display(const QString &R) : TScrCommand(R, "TSCRcmd_Display") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[*In:Str:'DisplayText']"); }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { DoGetVarstring(Ctx, false); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        DoGetVarstring(Ctx, false);
        Ctx.E->Display(Ctx.E->Registers.S2);
    }
};

class TSCRcmd_MessageBox : public TScrCommand {
public:
    explicit TSCRcmd_MessageBox(const QString &R) : TScrCommand(R, "TSCRcmd_MessageBox") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ *In:AnyVar:'Text']"); }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override { DoGetVarstring(Ctx, false); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        DoGetVarstring(Ctx, false);
        const TMsgBoxResult r = E.Host().Ui().MessageBox(E.Registers.S2, MessageBoxOkCancelFlags, 0);
        E.SetError(r == mbrs_Ok ? BOX_CMD_OK : ERROR_BOX_CANCELED);
    }
};

class TSCRcmd_Input : public TScrCommand {
public:
    explicit TSCRcmd_Input(const QString &R) : TScrCommand(R, "TSCRcmd_Input") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Num:'VarName'], [ In:Str:'Text']");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        QString prompt = E.Registers.S2;
        if (prompt.isEmpty())
            prompt = QStringLiteral("^C|Eingabe: \"") + name + QLatin1Char('"');
        const int type = Ctx.EP->GetVariableType(name);
        if (type == 0) {
            E.SetError(ERROR_INVALID_VARIABLE, 0, QStringLiteral("Unknown Variable"));
            return;
        }
        QString value = type == 1 ? Ctx.EP->GetStringVar(name) : FloatToStrStd(Ctx.EP->GetVar(name));
        QStringList items;
        for (const auto &item : E.DD_List)
            items.append(item.first);
        if (!E.Host().Ui().InputBox(prompt, value, MessageBoxOkCancelFlags, InputHistoryID, items)) {
            E.SetError(ERROR_INVALID_NUMBER);
            return;
        }
        if (type == 1)
            Ctx.EP->SetStringVar(name, value);
        else
            Ctx.EP->SetVar(name, StrToFloat_Def(value, 0));
    }
};

class TSCRcmd_Exec : public TScrCommand {
public:
    explicit TSCRcmd_Exec(const QString &R) : TScrCommand(R, "TSCRcmd_Exec") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:TxtLine:'FileName']"); }
    void Execute(TScrExecuterDataRec &Ctx) override { _Run(true, Ctx); }
};

class TSCRcmd_Run : public TScrCommand {
public:
    explicit TSCRcmd_Run(const QString &R) : TScrCommand(R, "TSCRcmd_Run") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:TxtLine:'FileName']"); }
    void Execute(TScrExecuterDataRec &Ctx) override { _Run(false, Ctx); }
};

} // namespace

void RegisterStdUiCommands()
{
    RegisterScrCommand<TSCRcmd_Display>(QStringLiteral("DISPLAY"));
    RegisterScrCommand<TSCRcmd_Exec>(QStringLiteral("EXEC"));
    RegisterScrCommand<TSCRcmd_Input>(QStringLiteral("INPUT"));
    RegisterScrCommand<TSCRcmd_MessageBox>(QStringLiteral("MESSAGEBOX"));
    RegisterScrCommand<TSCRcmd_Run>(QStringLiteral("RUN"));
}

} // namespace kiv
