/*
 * Registers the data words, the UI words, then the global-variable words.
 */
#include "script/std_commands.h"

#include "script/global_vars.h"

namespace kiv {

void CreateScrCmdStd()
{
    RegisterStdDataCommands();
    RegisterStdUiCommands();
    RegisterGlobalVarCommands();
}

} // namespace kiv
