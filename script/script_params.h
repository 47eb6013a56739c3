#pragma once
// The parameter readers of the script commands. A command's parameters follow its word on the
// line, separated by ',' (or ';'); every reader takes the next one from the executer's
// tokenizer (Ctx.E->OpParser()) and moves its head past it and its divider. Text parameters
// are joined from parts: quoted texts (special symbols restored unless R_OFF), whole-number
// literals and variables (a name in "[...]" may hold dividers); a text variable's value is cut
// to the width of a "%w" in front of its name, a number variable's value is formatted by the
// prefixes in front of its name (script/script_numbers.h). Number parameters are expressions
// of the calculator; one that does not evaluate is read again as a text parameter whose value
// is evaluated. A name starting with '&' is local: it gets the execution's prefix.
//
// Thread: the thread that runs the script (the main thread), inside a command's Execute.
// Ownership: the results go to the caller and to the executer's work registers (Registers:
// S2, LastNumParam, Err, LastTokenIsVar, LastVarName); the readers keep nothing. A local name
// marks Ctx.LocVarAllocated, so that the execution deletes its local variables at its end.
// Failures: a missing or bad parameter that is needed (numNead) raises kiv::Exception
// ("<word> hat fehlende <Integer|Float> Parameter", "<word> hat fehlerhafte ... Parameter
// \"<text>\""), calculator errors pass as TParserError (with "!Current" set to the
// expression); an unknown variable or a number that a format cannot hold goes to SetError,
// which raises or not by the executer's rules (I-, the code's kind). get_Editor raises
// kiv::Exception for a file variable without an editor ("Invalid Editor by <name>", "Editor
// by variable <name> = Null").

#include <QString>

namespace kiv {

class TScrEditor;
struct TScrExecuterDataRec;

// Whether a number parameter must be given: numNead raises when it is missing or bad, numNoNead
// gives the default.
enum TNeadParam { numNead, numNoNead };

// The next parameter as a name: up to ',' / ';' or a quoted text, at most 80 characters,
// trimmed, upper-cased; a leading '&' makes it local.
void GetVarName(QString &S, TScrExecuterDataRec &Ctx);
QString GetVarName(TScrExecuterDataRec &Ctx);
// One token naming an existing variable (else SetError -3 "Unknown Variable: " + name).
void GetVariableName(TScrExecuterDataRec &Ctx, QString &VName);
// Text parameters into Registers.S2; GetVarstring reads up to the next divider and returns
// true when it was ';'; DoGetVarstring joins parts to the end of the line (or the first ';').
bool GetVarstring(TScrExecuterDataRec &Ctx, bool RaiseOnError = true, bool CharCodes = false);
bool DoGetVarstring(TScrExecuterDataRec &Ctx, bool StopAtSemicolon);
bool GetNumberParam(TScrExecuterDataRec &Ctx, long double &Value, TNeadParam Need, long double Default,
                    const QString &TypeName);
int GetIntParam(TScrExecuterDataRec &Ctx, TNeadParam Need, int Default);
long double GetFloatParam(TScrExecuterDataRec &Ctx, TNeadParam Need, long double Default);
// Evaluates Expr with local names applied; "!Current" holds Expr when the calculator raises.
long double _Calculate(const QString &Expr, TScrExecuterDataRec &Ctx);
bool _Calculate(const QString &Expr, QString &RsltS, TScrExecuterDataRec &Ctx);
// The editor of a file variable.
TScrEditor *get_Editor(const QString &VarName, TScrExecuterDataRec &Ctx);
// Applies the local prefix to '&' names of an expression.
QString ApplyLocalNames(const QString &Expr, TScrExecuterDataRec &Ctx);

} // namespace kiv
