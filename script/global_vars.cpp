/*
 * Keeps one set of global variables behind a function-local static pointer. _InitVarList creates
 * it and _DoneVarList destroys it; every other entry point goes through G(), which throws when the
 * set is absent, so each call must fall between those two. SetGlobalVar and DelVar key entries by
 * the trimmed, upper-cased name and call the change hook after they write. GetGlobalVar strips the
 * storage's quotes, turns the markup back into text and pads the result to an optional width.
 * Three script commands read a global, set one, and copy a database field into one.
 */
#include "script/global_vars.h"

#include "script/script_error_codes.h"
#include "script/script_executer.h"
#include "services/exceptions.h"
#include "services/string_utils.h"
#include "services/text_markup.h"

#include <memory>

namespace kiv {

namespace {

struct TGlobalVars {
    TNameList List;
    TGlobalVarListChanged OnChanged;
    TGetUnknownGlobalVar OnUnknown;
};

// As a function-local static, the pointer is initialised on the first call and stays null until
// _InitVarList fills it.
std::unique_ptr<TGlobalVars> &Globals()
{
    static std::unique_ptr<TGlobalVars> g;
    return g;
}

// Every public function reaches the state through here, so a call before _InitVarList or after
// _DoneVarList throws instead of dereferencing null.
TGlobalVars &G()
{
    if (!Globals())
        throw Exception(QStringLiteral("The global variables are not initialised (InitScriptEngine)"));
    return *Globals();
}

// Example: " abc " becomes ABC; set, get and delete all use this form, so lookups ignore case and
// surrounding blanks.
QString StoredName(const QString &Name) { return TrimStr(Name).toUpper(); }

} // namespace

// A second call keeps the existing list and hooks.
void _InitVarList()
{
    if (!Globals())
        Globals() = std::make_unique<TGlobalVars>();
}

// Destroys the list and both hooks together; later calls throw until _InitVarList runs again.
void _DoneVarList() { Globals().reset(); }

TNameList &GlobalVarList() { return G().List; }
void SetOnGlobalVarListChanged(TGlobalVarListChanged Hook) { G().OnChanged = std::move(Hook); }
void SetOnGetUnknownGlobalVar(TGetUnknownGlobalVar Hook) { G().OnUnknown = std::move(Hook); }

bool SetGlobalVar(const QString &Name, const QString &Value)
{
    TGlobalVars &g = G();
    const QString name = StoredName(Name);
    // Removes any earlier entry under this name before adding the new one; the result tells the
    // caller whether there was one to replace.
    const bool existed = g.List.Remove(name);
    // Always between quotes, so that a text that has quotes of its own keeps them.
    g.List.Add(name + QStringLiteral("='") + CompileStr(Value, true) + QLatin1Char('\''));
    // The hook runs after every set, even when the value is the same as before.
    if (g.OnChanged)
        g.OnChanged(g.List);
    return existed;
}

void GetGlobalVar(const QString &Name, QString &Value, bool &Found)
{
    TGlobalVars &g = G();
    QString name = TrimStr(Name);
    int width = 0;
    // Example: "%8name" gives width 8 and name "name"; "%name" has no digits, toInt fails and
    // width stays 0.
    if (name.startsWith(QLatin1Char('%'))) {
        name.remove(0, 1);
        const QString digits = FirstNumCharsFromStr(name);
        name.remove(0, digits.size());
        bool ok = false;
        // The width is capped at 4096; digits that do not form an int fall back to no padding.
        width = std::min(digits.toInt(&ok), 4096);
        if (!ok)
            width = 0;
    }
    name = StoredName(name);
    const int i = g.List.IndexOfName(name);
    Found = i >= 0;
    Value.clear();
    if (Found) {
        Value = g.List.ValueFromIndex(i);
        // Exactly one pair of quotes is the storage's own.
        if (Value.size() > 1 && Value.startsWith(QLatin1Char('\''))) {
            Value.remove(0, 1);
            if (Value.endsWith(QLatin1Char('\'')))
                Value.chop(1);
        }
        Value = DecompileStr_ToFmtText(Value);
    } else if (g.OnUnknown) {
        g.OnUnknown(name, Value, Found);
    }
    // Whatever the hook left in Value is discarded unless it also reported Found.
    if (!Found) {
        Value.clear();
        return;
    }
    // Example: width 5 and value "ab" give "   ab"; a longer value is never cut.
    if (Value.size() < width)
        Value = QString(width - Value.size(), QLatin1Char(' ')) + Value;
}

bool DelVar(const QString &Name)
{
    TGlobalVars &g = G();
    const bool existed = g.List.Remove(StoredName(Name));
    // Unlike SetGlobalVar, the hook runs only when an entry was actually removed.
    if (existed && g.OnChanged)
        g.OnChanged(g.List);
    return existed;
}

namespace {

class TSCRcmd_GV_Get : public TScrCommand {
public:
    explicit TSCRcmd_GV_Get(const QString &R) : TScrCommand(R, "TSCRcmd_GV_Get") {}
    void GetParamSyntax(QString &Rslt) override { Rslt = QStringLiteral("[ In:Str:'GlobalVarName']"); }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        // The global's name is read first, then the target variable's name; the target is written
        // even when nothing was found, with an empty text, before the error is set.
        TScriptExecuter &E = *Ctx.E;
        E.SetError(BOX_CMD_OK);
        const QString global = GetVarName(Ctx);
        const QString target = GetVarName(Ctx);
        QString value;
        bool found = false;
        GetGlobalVar(global, value, found);
        Ctx.EP->SetStringVar(target, value);
        if (!found)
            E.SetError(ERROR_GL_VARIABLE_NOT_EXISTS);
    }
};

class TSCRcmd_GV_Set : public TScrCommand {
public:
    explicit TSCRcmd_GV_Set(const QString &R) : TScrCommand(R, "TSCRcmd_GV_Set") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Str:'GlobalVarName'], [ In:Str:'Value']");
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        // The first parameter is the global's name, the second its value.
        GetVarstring(Ctx, true, false);
        const QString name = E.Registers.S2;
        DoGetVarstring(Ctx, false);
        SetGlobalVar(name, E.Registers.S2);
    }
};

class TSCRcmd_GV_Set_From_DB : public TScrCommand {
public:
    explicit TSCRcmd_GV_Set_From_DB(const QString &R) : TScrCommand(R, "TSCRcmd_GV_Set_From_DB") {}
    void GetParamSyntax(QString &Rslt) override
    {
        Rslt = QStringLiteral("[ Out:Str:'GlobalVarName'], [ In:Str:'Field']");
    }
    void Execute(TScrExecuterDataRec &Ctx) override
    {
        TScriptExecuter &E = *Ctx.E;
        // Parameters in order: dataset, field, global name; the host's return code becomes the
        // command's error.
        E.SetError(BOX_CMD_OK);
        GetVarstring(Ctx, true, false);
        const QString dataset = E.Registers.S2;
        GetVarstring(Ctx, true, false);
        const QString field = E.Registers.S2;
        GetVarstring(Ctx, true, false);
        const QString global = E.Registers.S2;
        QString value;
        const int code = E.Host().FieldTextFromDB(dataset, field, value);
        E.SetError(code);
        // A failed lookup (kept quiet by I- or an ignore variable) leaves the old value.
        if (code == BOX_CMD_OK)
            SetGlobalVar(global, value);
    }
};

} // namespace

void RegisterGlobalVarCommands()
{
    RegisterScrCommand<TSCRcmd_GV_Get>(QStringLiteral("GV_GET"));
    RegisterScrCommand<TSCRcmd_GV_Set>(QStringLiteral("GV_SET"));
    RegisterScrCommand<TSCRcmd_GV_Set_From_DB>(QStringLiteral("GV_SET_FROM_DB"));
}

} // namespace kiv
