// Words of the standard set that work on variables, texts, numbers, dates and file variables.
#include "script/std_commands.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/num_and_strings.h"

namespace kiv {

namespace {

class TSCRcmd_Let : public TScrCommand {
public:
    explicit TSCRcmd_Let(const QString &R) : TScrCommand(R, "TSCRcmd_Let") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Num:'VarName'], [ *In:AnyVar:'Value']");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        GetFloatParam(Ctx, numNoNead, 0);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        const long double v = GetFloatParam(Ctx, numNoNead, 0);
        Ctx.EP->SetVar(name, v);
    }
};

class TSCRcmd_LetStr : public TScrCommand {
public:
    explicit TSCRcmd_LetStr(const QString &R) : TScrCommand(R, "TSCRcmd_LetStr") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Str:'VarName'], [ *In:AnyVar:'Value']");
    }
    void SyntaxCheck(TScrExecuterDataRec &Ctx) override
    {
        GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        const QString name = GetVarName(Ctx);
        DoGetVarstring(Ctx, false);
        Ctx.EP->SetStringVar(name, Ctx.E->Registers.S2);
    }
};

} // namespace

void RegisterStdDataCommands()
{
    RegisterScrCommand<TSCRcmd_LetStr>(QStringLiteral("CONCAT"));
    RegisterScrCommand<TSCRcmd_Let>(QStringLiteral("LET"));
    RegisterScrCommand<TSCRcmd_LetStr>(QStringLiteral("LETSTR"));
}

} // namespace kiv
