#pragma once
// The commands the executer itself brings: jumps, CALL/RETURN, IF/WENN and the J-commands, the
// CMP family, CALL_EX, BREAK, CONTINUE, EXIT, END./STOP, TERMINATE, the mode switches and
// LIBRARY/UNIT (50 words). The blocks REPEAT/UNTIL, FOR/NEXT and CALC/END are not commands:
// the executer's line loop runs them.

#include <QString>

namespace kiv {

// Registers the 50 words in their fixed order (once, from InitScriptEngine).
void RegisterFlowCommands();

// Condition codes of the conditional jumps, tested on the last comparison result.
enum TScrCondition { cndEqual = 0, cndNotEqual, cndLess, cndGreater, cndLessEqual, cndGreaterEqual };
// The code of an IF condition word ("EQ", "!=", "<=" ...), -1 when there is none.
int IfConditionCode(const QString &Word);
// The code of a J-command word ("JGE" ...), -1 when it is none.
int JumpConditionCode(const QString &Word);
// Whether the comparison result CmpResult passes the condition.
bool ConditionHolds(int Code, int CmpResult);
// The operator a J-command's syntax shows ("***" for another word).
QString JumpOperatorText(const QString &Word);

} // namespace kiv
