#include "script/script_engine.h"

#include "script/flow_commands.h"
#include "script/global_vars.h"
#include "script/std_commands.h"

namespace kiv {

void InitScriptEngine()
{
    if (ExecuterUnitInitialised())
        return;
    _InitExecuterUnit();
    _InitVarList();
    try {
        RegisterFlowCommands();
        CreateScrCmdStd();
    } catch (...) {
        DoneScriptEngine();
        throw;
    }
}

void DoneScriptEngine()
{
    _DoneVarList();
    _DoneExecuterUnit();
}

} // namespace kiv
