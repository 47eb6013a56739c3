#pragma once
// The word registry of the script engine: a command is a TScrCommand registered under its word
// in the process-wide CommandList, which the statement dispatch searches by the upper-case word.
// Beside the list the engine keeps, process-wide, the per-run initialisers (TExecutionInit, Init
// before and Done after every run of every executer), the default execution manager (the
// terminate switch that executers share unless they are given their own), the debug-range
// switch and the default debugger hook that new executers take.
//
// Thread: the state is created and freed by InitScriptEngine / DoneScriptEngine
// (script/script_engine.h) and used on the thread that runs scripts (the main thread); nothing
// here is locked.
// Ownership: the list owns its commands and the engine owns its initialisers; callers keep
// plain pointers, valid until DoneScriptEngine.
// Failures: kiv::Exception: "Bad reg ox88" for a command without a word, a word or an
// initialiser name registered twice, and any use of the list or the default manager before
// InitScriptEngine.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace kiv {

class TScriptExecuter;
class TScrEditor;
struct TScrExecuterDataRec;

// A script command. Execute reads the parameters from the executer's tokenizer (OpParser).
class TScrCommand {
public:
    // The word is Trim(RegStr); empty: the class name after its first '_' ("TSCRcmd_Call"
    // registers "Call"); an empty result raises "Bad reg ox88".
    TScrCommand(const QString &RegStr, const char *ClassName);
    virtual ~TScrCommand();
    TScrCommand(const TScrCommand &) = delete;
    TScrCommand &operator=(const TScrCommand &) = delete;

    const QString &CmdStr() const { return FCmdStr; }
    const QString &ClassName() const { return FClassName; }

    // Default raises "No implementation for Execute " + class name.
    virtual void Execute(TScrExecuterDataRec &ExcData);
    // Reads the parameters as Execute does, without acting; nothing by default.
    virtual void SyntaxCheck(TScrExecuterDataRec &ExcData);
    // The parameter syntax text; empty by default.
    virtual void GetParamSyntax(QString &Rslt);

private:
    QString FCmdStr;
    QString FClassName;
};

// The process-wide command list: upper-case word to command, sorted; a word registered twice
// raises. Owns its commands.
class TScrCommandList {
public:
    void Add(std::unique_ptr<TScrCommand> Cmd);
    TScrCommand *Find(const QString &UpperWord) const;
    int Count() const { return int(FItems.size()); }
    QStringList Words() const;
    // Words in registration order.
    const QStringList &RegistrationOrder() const { return FOrder; }

private:
    std::map<QString, std::unique_ptr<TScrCommand>> FItems;
    QStringList FOrder;
};

// Creates a command of class T (constructor T(const QString &RegStr)) and registers it.
template <class T> T *RegisterScrCommand(const QString &RegStr = QString());

// The shared terminate switch of one or more executers.
class TExecutionManager {
public:
    explicit TExecutionManager(QString Title = QString()) : FTitle(std::move(Title)) {}
    const QString &Title() const { return FTitle; }
    bool Terminated() const { return FTerminated; }
    // Fires OnTerminatedStatusChanged when the value changes.
    void SetTerminated(bool Value);
    void SetOnTerminatedStatusChanged(std::function<void(TExecutionManager *)> Handler)
    {
        FOnTerminatedStatusChanged = std::move(Handler);
    }
    qint64 RunningCnt = 0;

private:
    QString FTitle;
    bool FTerminated = false;
    std::function<void(TExecutionManager *)> FOnTerminatedStatusChanged;
};

// Per-run initialisers: Init before and Done after every run of every executer.
class TExecutionInit {
public:
    virtual ~TExecutionInit();
    virtual void Init(TScriptExecuter *Caller);
    virtual void Done(TScriptExecuter *Caller);
};

// Process-wide state of the engine, created by InitScriptEngine (script_engine.h).
TScrCommandList &CommandList();
TExecutionManager &DefaultExecutionManager();
// Adds an initialiser under its name (a name given twice raises).
void AddExecutionInit(const QString &Name, std::unique_ptr<TExecutionInit> Init);
QList<TExecutionInit *> ExecutionInits();
// Debug-range display of hosts (false by default).
extern bool ShowExecutionRangesEnabled;
using TScrDebuggerEvent = std::function<void(TScriptExecuter *Sender, TScrEditor *Editor, int Line)>;
extern TScrDebuggerEvent DefaultOnDebugger;

template <class T> T *RegisterScrCommand(const QString &RegStr)
{
    auto cmd = std::make_unique<T>(RegStr);
    T *p = cmd.get();
    CommandList().Add(std::move(cmd));
    return p;
}

} // namespace kiv
