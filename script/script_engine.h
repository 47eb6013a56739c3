#pragma once
// Start and end of the script engine's process-wide state, in an explicit order: the command
// list, the initialiser list and the default execution manager; then the commands register in
// their fixed order (flow control, the input forms, the run and display commands of the
// standard set, the global-variable commands). InitScriptEngine does nothing when the engine is running already;
// DoneScriptEngine frees every command and the global variables.

namespace kiv {

void InitScriptEngine();
void DoneScriptEngine();

// Parts of the start-up, for InitScriptEngine.
void _InitExecuterUnit();
void _DoneExecuterUnit();
bool ExecuterUnitInitialised();

} // namespace kiv
