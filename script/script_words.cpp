/*
 * Holds the script engine's process-wide state in one object reached through EngineState.
 * _InitExecuterUnit creates it and _DoneExecuterUnit frees it. CommandList,
 * DefaultExecutionManager and AddExecutionInit raise while it is absent, whereas ExecutionInits
 * answers an empty list. The file also gives the base command its defaults, keeps the command list
 * in a map by upper-case word beside a registration-order list, and notifies listeners of
 * terminate changes.
 */
#include "script/script_words.h"

#include "script/script_engine.h"
#include "services/exceptions.h"
#include "services/string_utils.h"

namespace kiv {

// ---------------------------------------------------------------------------------------------
// Process-wide state

namespace {

// Inits owns the initialisers by name, and InitOrder keeps the same pointers in the order they
// were added, because the map iterates by name.
struct TEngineState {
    TScrCommandList Commands;
    std::map<QString, std::unique_ptr<TExecutionInit>> Inits;
    QList<TExecutionInit *> InitOrder;
    TExecutionManager Manager{QStringLiteral("EM-Default")};
};

std::unique_ptr<TEngineState> &EngineState()
{
    // Resetting this pointer destroys commands, initialisers and the manager together, which
    // invalidates every pointer handed out before.
    static std::unique_ptr<TEngineState> state;
    return state;
}

TEngineState &State()
{
    if (!EngineState())
        throw Exception(QStringLiteral("The script engine is not initialised (InitScriptEngine)"));
    return *EngineState();
}

} // namespace

void _InitExecuterUnit()
{
    // A second call keeps the existing state and its registrations.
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
    // The duplicate check comes before the append, so a rejected initialiser never reaches
    // InitOrder and is freed with its unique_ptr.
    if (s.Inits.count(Name))
        throw Exception(QStringLiteral("Duplicate execution initialiser: ") + Name);
    s.InitOrder.append(Init.get());
    s.Inits.emplace(Name, std::move(Init));
}

QList<TExecutionInit *> ExecutionInits()
{
    // Returns a copy, and an empty list rather than raising before initialisation.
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
    // Only an empty RegStr takes the class name: "TSCRcmd_Call" gives "Call", and a name without
    // '_' gives empty and raises. A RegStr of spaces trims to empty and raises.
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
    // Upper-cased before the check, so "call" and "CALL" collide, and Find must be given the
    // upper-case word.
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
    // Map order: the words are sorted by QString comparison, not in registration order.
    for (const auto &[word, cmd] : FItems)
        words.append(word);
    return words;
}

void TExecutionManager::SetTerminated(bool Value)
{
    // No event fires when the value is unchanged. The handler runs after the new value is stored,
    // so Terminated() already reports it.
    if (FTerminated == Value)
        return;
    FTerminated = Value;
    if (FOnTerminatedStatusChanged)
        FOnTerminatedStatusChanged(this);
}

TExecutionInit::~TExecutionInit() = default;
void TExecutionInit::Init(TScriptExecuter *) {}
void TExecutionInit::Done(TScriptExecuter *) {}

} // namespace kiv
