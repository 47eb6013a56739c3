// Random scripts from the command vocabulary of the script engine (script_fuzz.h). Fixed seed,
// bounded number of scripts.

#include "script/tests/script_fuzz.h"

using namespace kiv;
using namespace kiv::test;

namespace {

const auto *const FuzzEngine = ScriptEngineForTheProgram();

TEST(ScriptFuzz, RandomScriptsEnd) { CheckRandomScriptsEnd(1500, 20261213); }

} // namespace
