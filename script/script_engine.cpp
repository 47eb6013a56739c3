/*
 * Runs the engine's start-up once. If any command registration throws, it tears down what was
 * built and then passes the exception on.
 */
#include "script/script_engine.h"

#include "script/flow_commands.h"
#include "script/global_vars.h"
#include "script/input_form.h"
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
        RegisterInputFormCommands();
        CreateScrCmdStd();
    } catch (...) {
        DoneScriptEngine();
        throw;
    }
}

void DoneScriptEngine()
{
    // The variable list is freed before the executer unit, the reverse of the start-up order.
    _DoneVarList();
    _DoneExecuterUnit();
}

} // namespace kiv
