// The executer's contract beyond single scripts: registration, condition tables, run
// results, repeated runs, nesting, clean-up on every path, global variables, file variables.

#include "script/flow_commands.h"
#include "script/script_error_codes.h"
#include "script/tests/test_number_format.h"
#include "script/tests/test_script_host.h"

#include "services/exceptions.h"

#include <QDir>

using namespace kiv;
using namespace kiv::test;

namespace {

// Tests the script executer as a whole: which command words are registered and in what order, the
// tables that map condition and jump words to codes, what a run returns and sets, how errors are
// raised or held back, repeated runs, termination through a shared execution manager, handing back
// editors, the nesting limit, missing script files and the global variable store. Most tests go
// through RunScript, which turns any thrown exception into its message text. A test then only has
// to compare strings. The command list, the global variable list, the registered execution inits
// and the abort flag belong to the whole process and outlive each test, so tests that set a hook
// reset it at the end and global variables are deleted after use.
const auto *const ExecuterEngine = ScriptEngineForTheProgram();

// Runs Text; the failure text or empty.
QString RunScript(TScriptExecuter &E, const char *Text, bool Once = true, bool *Result = nullptr)
{
    // Passing Once as false makes Execute repeat the text. Result is written only when Execute
    // returns; if it throws, Result keeps the value the caller gave it.
    try {
        const bool r = E.Execute(QStringLiteral("test.scr"), ScriptLines(Text), nullptr, false, Once);
        if (Result)
            *Result = r;
    } catch (const std::exception &e) {
        // The abort flag is cleared on both the failure and the success path, so an aborted run
        // cannot make the next run or test abort.
        opAbort_Clear();
        return ExceptionMessage(e);
    }
    opAbort_Clear();
    return QString();
}

TEST(ScriptCommands, FlowWordsRegisterInTheirOrderOnce)
{
    // The exact order of the first fifty registrations is checked, so any new flow word must go
    // after these or this list must change with it.
    const QStringList flow{"BREAK",   "CALL",     "CALL_EX",      "CALLEXTPROC", "CMP",
                           "CMP_STR", "CMP_STRU", "CMPSTR",       "CMPSTRU",     "CMP_IN_RANGE",
                           "*",       "+",        "SCR_ON",       "-",           "SCR_OFF",
                           "D+",      "D-",       "I-",           "I+",          "R_OFF",
                           "R_ON",    "X+",       "EXEC_MARK_ON", "X-",          "EXEC_MARK_OFF",
                           "END.",    "STOP",     "EXIT",         "JMP",         "GOTO",
                           "WENN",    "IF",       "JA",           "JAE",         "JB",
                           "JBE",     "JE",       "JG",           "JGE",         "JL",
                           "JLE",     "JNE",      "JNZ",          "JZ",          "RETURN",
                           "RET",     "LIBRARY",  "UNIT",         "CONTINUE",    "TERMINATE"};
    // Guards the literal itself, so the comparison below covers all fifty words.
    ASSERT_EQ(flow.size(), 50);
    const QStringList order = CommandList().RegistrationOrder();
    // Checked first so that mid(0, 50) cannot return a shorter list and hide a missing
    // registration.
    ASSERT_GE(order.size(), 50);
    EXPECT_EQ(order.mid(0, 50), flow);
    // The global-variable commands come last.
    EXPECT_EQ(order.mid(order.size() - 3), (QStringList{"GV_GET", "GV_SET", "GV_SET_FROM_DB"}));
    // Sorted lookup, duplicates refused.
    EXPECT_NE(CommandList().Find(QStringLiteral("JNZ")), nullptr);
    EXPECT_EQ(CommandList().Find(QStringLiteral("jnz")), nullptr); // keys are upper-case
    // The lower-case "cmp" is still refused, because the list already holds CMP. If Add did not
    // throw here, the test would fail.
    EXPECT_THROW(CommandList().Add(std::make_unique<TScrCommand>(QStringLiteral("cmp"), "TSCRcmd_X")),
                 Exception);
    const int before = CommandList().Count();
    // Calling the engine set-up again must leave the count as it was, so repeated set-up is
    // allowed.
    InitScriptEngine(); // running already: nothing registers twice
    EXPECT_EQ(CommandList().Count(), before);
}

// Has no Execute or syntax override, so it shows what the base command does by default.
class TSCRcmd_NoExec : public TScrCommand {
public:
    explicit TSCRcmd_NoExec(const QString &R) : TScrCommand(R, "TSCRcmd_NoExec") {}
};

TEST(ScriptCommands, WordFromClassNameAndDefaultTexts)
{
    // With an empty word, the word is taken from the class name after the underscore:
    // "TSCRcmd_NoExec" gives "NoExec".
    TSCRcmd_NoExec fromClass{QString()};
    EXPECT_EQ(fromClass.CmdStr(), QStringLiteral("NoExec"));
    // A word that is given is trimmed: "  Word " becomes "Word".
    TSCRcmd_NoExec trimmed{QStringLiteral("  Word ")};
    EXPECT_EQ(trimmed.CmdStr(), QStringLiteral("Word"));
    try {
        // No word and no underscore in the class name leaves nothing to derive a word from, so the
        // constructor throws.
        TScrCommand bad(QString(), "TNoUnderscore");
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Bad reg ox88"));
    }
    TScrExecuterDataRec ctx;
    try {
        // The base Execute throws, naming the class, so a subclass that forgets Execute fails when
        // the script runs it.
        fromClass.Execute(ctx);
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No implementation for Execute TSCRcmd_NoExec"));
    }
    QString syntax = QStringLiteral("x");
    // The base GetParamSyntax clears the string ("x" becomes empty) rather than leaving it as it
    // was.
    fromClass.GetParamSyntax(syntax);
    EXPECT_TRUE(syntax.isEmpty());
}

TEST(ScriptCommands, SyntaxTexts)
{
    // The texts must match exactly, including blanks and the trailing notes. BREAK has no
    // parameters, so its text is empty.
    const struct {
        const char *Word;
        const char *Syntax;
    } cases[] = {
        {"CALL", "[Unit.]Label"},
        {"JMP", "[Unit.]Label"},
        {"CALL_EX", "[Inp:StrVar 'Unit'.Label]"},
        {"CMP", "[In:Num:'Number1',] [*In:Num:'Number2']// CmpResult = -1( <), 0( =), 1( >)"},
        {"CMPSTRU", "[In:Str:'Text1',] [*In:Str:'Text2'] // CmpResult = -1( <), 0( =), 1( >)"},
        {"CMP_IN_RANGE", "[In:Num:'Number1',] [*In:Num:'Number2']// CmpResult =  0( in Range),  -2 ( < >)"},
        {"IF", "[ Condition]  [Unit.]Label / Break / Raise"},
        {"JAE", "[Unit.]Label // Wenn \">=\""},
        {"JNZ", "[Unit.]Label // Wenn \"<>\""},
        {"JZ", "[Unit.]Label // Wenn \"=\""},
        {"BREAK", ""},
        {"GV_GET", "[ In:Str:'GlobalVarName']"},
        {"GV_SET", "[ Out:Str:'GlobalVarName'], [ In:Str:'Value']"},
    };
    for (const auto &c : cases) {
        TScrCommand *cmd = CommandList().Find(QString::fromLatin1(c.Word));
        ASSERT_NE(cmd, nullptr) << c.Word;
        QString s;
        cmd->GetParamSyntax(s);
        EXPECT_EQ(s, QString::fromLatin1(c.Syntax)) << c.Word;
    }
    // A jump word without a known condition gets "***" as its operator text.
    EXPECT_EQ(JumpOperatorText(QStringLiteral("JX")), QStringLiteral("***"));
}

TEST(ScriptConditions, IfWords)
{
    // IF words are looked up without regard to case ("eq" gives cndEqual), and -1 means the word
    // is not known. Reversed forms such as "=<" and "=>" are accepted, but "=!" and "GT" are not.
    const struct {
        const char *Word;
        int Code;
    } words[] = {{"EQ", cndEqual},
                 {"=", cndEqual},
                 {"==", cndEqual},
                 {"NEQ", cndNotEqual},
                 {"!=", cndNotEqual},
                 {"<>", cndNotEqual},
                 {"><", cndNotEqual},
                 {"<", cndLess},
                 {">", cndGreater},
                 {"!>", cndLessEqual},
                 {"<=", cndLessEqual},
                 {"=<", cndLessEqual},
                 {"!<", cndGreaterEqual},
                 {">=", cndGreaterEqual},
                 {"=>", cndGreaterEqual},
                 {"eq", cndEqual},
                 {"=!", -1},
                 {"GT", -1},
                 {"", -1}};
    for (const auto &w : words)
        EXPECT_EQ(IfConditionCode(QString::fromLatin1(w.Word)), w.Code) << w.Word;
}

TEST(ScriptConditions, JumpSuffixesAndTests)
{
    // Only a J followed by a known suffix counts. A bare suffix ("A"), a bare "J" and any prefix
    // before the J ("XJE") give -1.
    const struct {
        const char *Word;
        int Code;
    } words[] = {{"JA", cndGreater},
                 {"JG", cndGreater},
                 {"JAE", cndGreaterEqual},
                 {"JGE", cndGreaterEqual},
                 {"JB", cndLess},
                 {"JL", cndLess},
                 {"JBE", cndLessEqual},
                 {"JLE", cndLessEqual},
                 {"JE", cndEqual},
                 {"JZ", cndEqual},
                 {"JNE", cndNotEqual},
                 {"JNZ", cndNotEqual},
                 {"JX", -1},
                 {"A", -1},
                 {"J", -1},
                 {"XJE", -1}};
    for (const auto &w : words)
        EXPECT_EQ(JumpConditionCode(QString::fromLatin1(w.Word)), w.Code) << w.Word;
    // Each code against the comparison results -2 (outside a range), -1, 0, 1 and undefined.
    const struct {
        // Holds[k] is the expected answer for results[k] below.
        int Code;
        bool Holds[5];
    } tests[] = {
        {cndEqual, {false, false, true, false, false}},  {cndNotEqual, {true, true, false, true, true}},
        {cndLess, {true, true, false, false, true}},     {cndGreater, {false, false, false, true, false}},
        {cndLessEqual, {true, true, true, false, true}}, {cndGreaterEqual, {false, false, true, true, false}},
    };
    // A worked case: for the undefined result, cndNotEqual, cndLess and cndLessEqual hold, but
    // cndEqual, cndGreater and cndGreaterEqual do not. The same pattern holds for -2.
    const int results[5] = {-2, -1, 0, 1, CmpResultUndefined};
    for (const auto &t : tests)
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(ConditionHolds(t.Code, results[k]), t.Holds[k]) << t.Code << " " << results[k];
}

// Every J-command and IF word through a script: the jump happens exactly when it should.
TEST(ScriptConditions, JumpsInScripts)
{
    // Twelve jump words times three pairs gives 36 runs, each with a fresh host and executer, so
    // no JUMPED value is carried over from an earlier run.
    const char *const words[] = {"JA",  "JAE", "JB",  "JBE", "JE",  "JG",
                                 "JGE", "JL",  "JLE", "JNE", "JNZ", "JZ"};
    // The pairs give a comparison that is less, equal and greater, in that order.
    const int pairs[3][2] = {{1, 2}, {2, 2}, {3, 2}};
    for (const char *w : words) {
        for (const auto &p : pairs) {
            TRecordingHost host;
            TScriptExecuter e(nullptr, &host);
            // If the jump is not taken, the script sets JUMPED to 0 and stops before the label. If
            // it is taken, control lands on :YES and JUMPED is set to 1.
            const QString text =
                QStringLiteral("'$CMP %1, %2\n'$%3 YES\n'$LET JUMPED, 0\n'$STOP\n:YES\n'$LET JUMPED, 1")
                    .arg(p[0])
                    .arg(p[1])
                    .arg(QLatin1String(w));
            ASSERT_EQ(RunScript(e, text.toUtf8().constData()), QString());
            // The expected result comes from the same condition table tested above. For example,
            // JA with 1,2 gives cmp -1, cndGreater does not hold, and JUMPED is "0".
            const int cmp = p[0] < p[1] ? -1 : p[0] > p[1] ? 1 : 0;
            const bool expected = ConditionHolds(JumpConditionCode(QLatin1String(w)), cmp);
            EXPECT_EQ(VarText(e, QStringLiteral("JUMPED")),
                      expected ? QStringLiteral("1") : QStringLiteral("0"))
                << w << " " << p[0] << "," << p[1];
        }
    }
}

TEST(ScriptRun, ResultsAndSystemVariables)
{
    TRecordingHost host;
    TScriptExecuter e(nullptr, &host);
    bool result = false;
    // A run that succeeds returns true and sets _FILENAME to the quoted name it was given.
    EXPECT_EQ(RunScript(e, "'$LET A, 1", true, &result), QString());
    EXPECT_TRUE(result); // true on success
    EXPECT_EQ(VarText(e, QStringLiteral("_FILENAME")), QStringLiteral("'test.scr'"));
    // Before any CMP has run, the comparison result variable does not exist.
    EXPECT_EQ(VarText(e, QStringLiteral("!CMP_Result")), QStringLiteral("<none>"));
    // Constants of the error codes are written bare.
    EXPECT_EQ(
        RunScript(e,
                  "'$CMP ERROR_BOX_CANCELED, -2\n'$JNE BAD\n'$LET OK, ERROR_INVALID_COMMAND\n'$STOP\n:BAD"),
        QString());
    // ERROR_BOX_CANCELED compared equal to -2, so JNE did not jump and OK holds the value of
    // ERROR_INVALID_COMMAND. The last CMP also left "'='" as its result.
    EXPECT_EQ(VarText(e, QStringLiteral("OK")), QStringLiteral("-100000"));
    EXPECT_EQ(VarText(e, QStringLiteral("!CMP_Result")), QStringLiteral("'='"));
    // Variables do not survive into the next run.
    EXPECT_EQ(RunScript(e, "'$LET B, 1"), QString());
    // Each run starts with fresh variables, so OK from the previous run is gone.
    EXPECT_EQ(VarText(e, QStringLiteral("OK")), QStringLiteral("<none>"));
    // The error-code table: text, raising.
    EXPECT_EQ(ScrErrorText(ERROR_NO_ETX_RECEIVED), QStringLiteral("40"));
    EXPECT_EQ(ScrErrorText(12345), QStringLiteral("12345"));
    EXPECT_EQ(ScrErrorText(BOX_CMD_OK), QStringLiteral("Ok"));
}

// _FILEPATH is the script's folder in the platform's form, ending in the platform's separator,
// whichever separator the name used.
TEST(ScriptRun, FilePathEndsInThePlatformsSeparator)
{
    // Backslashes in the name are changed to the platform's separator. A name in the root gives
    // just the separator, and a bare name gives "." plus the separator.
    const QString sep = QDir::separator();
    const struct {
        QString Name, Path;
    } cases[] = {
        {QStringLiteral("/data/x/run.scr"), QDir::toNativeSeparators(QStringLiteral("/data/x")) + sep},
        {QStringLiteral("jobs\\lib\\run.scr"), QDir::toNativeSeparators(QStringLiteral("jobs/lib")) + sep},
        {QStringLiteral("/run.scr"), sep},
        {QStringLiteral("run.scr"), QStringLiteral(".") + sep},
    };
    // SetFileName sets _FILEPATH right away, without any run.
    TScriptExecuter e;
    for (const auto &c : cases) {
        e.SetFileName(c.Name);
        EXPECT_EQ(VarText(e, QStringLiteral("_FILEPATH")), QLatin1Char('\'') + c.Path + QLatin1Char('\''))
            << c.Name.toStdString();
    }
    // An empty file name removes _FILEPATH altogether.
    e.SetFileName(QString());
    EXPECT_EQ(VarText(e, QStringLiteral("_FILEPATH")), QStringLiteral("<none>"));
}

TEST(ScriptRun, SetErrorQuietAndSuppressed)
{
    TRecordingHost host;
    TScriptExecuter e(nullptr, &host);
    // This run fills the executer's registers, so the error message below can quote the line
    // "'$LET A, 1".
    ASSERT_EQ(RunScript(e, "'$LET A, 1"), QString());
    // These codes only set _LAST_ERROR, shown here as a plain number; they never raise.
    for (int code : {BOX_CMD_NO, ERROR_NO_ETX_RECEIVED, ERROR_ERROR_RECEIVED, ERROR_FILE_NOT_CLOSED,
                     ERROR_END_OF_FILE, ERROR_END_OF_string, ERROR_BOX_CANCELED}) {
        EXPECT_NO_THROW(e.SetError(code)) << code;
        EXPECT_EQ(VarText(e, QStringLiteral("_LAST_ERROR")), QString::number(code));
    }
    // KeyWord is set by hand so it shows up in the message, after the description.
    e.Registers.KeyWord = QStringLiteral("WORD");
    try {
        e.SetError(12345, 0, QStringLiteral("desc"));
        FAIL();
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(),
                  QStringLiteral(
                      "ERROR: _LAST_ERROR = 12345 // desc // WORD // Command: \"\" // Line: \"'$LET A, 1\""));
    }
    // The same code again changes nothing and raises nothing (within one command).
    EXPECT_NO_THROW(e.SetError(12345));
    // With _IGNORE_INVALID_PARAM set to 1, ERROR_INVALID_PARAM is held back. With
    // _IGNORE_INIT_COM_ERROR set to 0, ERROR_COM_INIT is not held back and raises.
    e.CalcParser().SetVar(QStringLiteral("_IGNORE_INVALID_PARAM"), 1);
    EXPECT_NO_THROW(e.SetError(ERROR_INVALID_PARAM));
    e.CalcParser().SetVar(QStringLiteral("_IGNORE_INIT_COM_ERROR"), 0);
    EXPECT_THROW(e.SetError(ERROR_COM_INIT), Exception);
    // A set abort flag makes every SetError the silent abort.
    opAbort_SetAborted();
    EXPECT_THROW(e.SetError(BOX_CMD_OK), EAbort);
    opAbort_Clear();
}

TEST(ScriptRun, RepeatsUntilTheAbortFlag)
{
    TRecordingHost host;
    // The host sets the abort flag after 300 message pumps. This is the only thing that ends the
    // repeated run below.
    host.AbortAfterPumps = 300;
    TScriptExecuter e(nullptr, &host);
    // Each pass reads T, sets N to T + 1 and stores N back through T, so the global variable
    // counts the passes.
    SetGlobalVar(QStringLiteral("PASSES_G"), QStringLiteral("0"));
    bool result = true;
    // Each pass counts in a global variable (script variables are kept between passes too,
    // but globals show that every pass ran the whole text).
    EXPECT_EQ(RunScript(e,
                        "'$GV_GET PASSES_G, T\n'$LET N, T + 1\n'$CONCAT T, N\n'$GV_SET 'PASSES_G', T\n'$EXIT",
                        false, &result),
              QString());
    // A run ended by the abort returns false and reports itself as interrupted.
    EXPECT_FALSE(result);
    EXPECT_TRUE(e.Interrupted());
    QString passes;
    bool found = false;
    GetGlobalVar(QStringLiteral("PASSES_G"), passes, found);
    EXPECT_GT(passes.toInt(), 2);
}

TEST(ScriptRun, TerminateStopsEveryExecuterOfTheManager)
{
    // a and b share this manager, so terminating one of them is seen by the other.
    TExecutionManager manager(QStringLiteral("M"));
    int changes = 0;
    manager.SetOnTerminatedStatusChanged([&](TExecutionManager *) { ++changes; });
    TRecordingHost host;
    TScriptExecuter a(&manager, &host);
    TScriptExecuter b(&manager, &host);
    EXPECT_EQ(RunScript(a, "'$LET X, 1"), QString());
    // Each run sets the terminated status and then clears it, which fires the callback twice.
    EXPECT_EQ(changes, 2); // set and cleared at the start of the run
    a.Terminate();
    EXPECT_TRUE(b.Terminated());
    // b was terminated through a, so its ExecuteEx returns false.
    EXPECT_FALSE(
        b.ExecuteEx(QString(), QString(), ScriptLines("'$LET X, 1"), nullptr, false, 0, -1, nullptr));
    // An executer built without a manager uses the process-wide default manager.
    EXPECT_EQ(&DefaultExecutionManager(), &TScriptExecuter().ExecutionManager());
    EXPECT_EQ(DefaultExecutionManager().Title(), QStringLiteral("EM-Default"));
}

// Counts the editors that are handed back at the end of a run.
class TEditorHost : public TRecordingHost {
public:
    // Has no members of its own. The two objects are told apart only by address.
    struct TEd : TScrEditor {};
    TEd One, Two;
    QList<int> Released;
    TScriptExecuter *Owner = nullptr; // gets both editors as file variables at each run
    // Runs at the start of each run and adds both editors as F1 and F2.
    void DoBeforeRun() override
    {
        if (Owner) {
            Owner->EditorList().append({QStringLiteral("F1"), &One});
            Owner->EditorList().append({QStringLiteral("F2"), &Two});
        }
    }
    bool EditorSetLineToRead(TScrEditor *Editor, int Line) override
    {
        // A line of -1 is how an editor is handed back, recorded as 1 or 2.
        if (Line == -1)
            Released.append(Editor == &One ? 1 : 2);
        return true;
    }
};

class TFileVarInit : public TExecutionInit {
public:
    TEditorHost *Host = nullptr;
    int Inits = 0, Dones = 0;
    void Init(TScriptExecuter *) override { ++Inits; }
    void Done(TScriptExecuter *) override { ++Dones; }
};

TEST(ScriptRun, EditorsAndListsAreReleasedOnEveryPath)
{
    // The hook is registered for the whole process, and ownership passes to the registry. The raw
    // pointer is kept to read the counts.
    auto init = std::make_unique<TFileVarInit>();
    TFileVarInit *hook = init.get();
    AddExecutionInit(QStringLiteral("TFileVarInit"), std::move(init));
    TEditorHost host;
    hook->Host = &host;
    TScriptExecuter e(nullptr, &host);
    host.Owner = &e;
    EXPECT_EQ(RunScript(e, "'$LET A, 1"), QString());
    // After a run that succeeds, both editors are handed back in list order and the list is empty.
    EXPECT_EQ(host.Released, (QList<int>{1, 2}));
    EXPECT_TRUE(e.EditorList().isEmpty());
    host.Released.clear();
    // A script that throws still hands back both editors and empties the list.
    EXPECT_NE(RunScript(e, "'$RAISE_NOT_A_COMMAND"), QString());
    EXPECT_EQ(host.Released, (QList<int>{1, 2}));
    EXPECT_TRUE(e.EditorList().isEmpty());
    // Init and Done ran once for each of the two runs, even the one that failed.
    EXPECT_EQ(hook->Inits, 2);
    EXPECT_EQ(hook->Dones, 2);
    hook->Host = nullptr;
}

// With I-, a file variable that fails its check yields no editor (never editor 0).
TEST(ScriptRun, FileVariableCheckStopsUnderIMinus)
{
    TEditorHost host;
    TScriptExecuter e(nullptr, &host);
    // This first run sets up the executer before an editor entry is added by hand for get_Editor
    // to find.
    ASSERT_EQ(RunScript(e, "'$LET A, 1"), QString());
    e.EditorList().append({QStringLiteral("F"), &host.One});
    TScrExecuterDataRec ctx;
    ctx.E = &e;
    ctx.EP = &e.CalcParser();
    // A number variable picks an entry of EditorList by position from 0, so NUM = 0 gives the
    // first entry, F.
    e.CalcParser().SetVar(QStringLiteral("NUM"), 0);
    EXPECT_EQ(get_Editor(QStringLiteral("NUM"), ctx), &host.One);
    // A text variable holding "0" is not taken as a position, and get_Editor throws.
    e.CalcParser().SetStringVar(QStringLiteral("TXT"), QStringLiteral("0"));
    EXPECT_THROW(get_Editor(QStringLiteral("TXT"), ctx), Exception);
    // Under I- (FailError), a failed check returns nullptr and sets LastError instead of throwing.
    // A wrong type gives ERROR_FILE_NOT_FOUND, and an unknown name gives ERROR_INVALID_VARIABLE.
    e.FailError = true;
    EXPECT_EQ(get_Editor(QStringLiteral("TXT"), ctx), nullptr);
    EXPECT_EQ(e.LastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(get_Editor(QStringLiteral("MISSING"), ctx), nullptr);
    EXPECT_EQ(e.LastError(), ERROR_INVALID_VARIABLE);
    // A position past the end of the list (5, when only one entry exists) still throws, even with
    // FailError set.
    e.CalcParser().SetVar(QStringLiteral("FAR"), 5);
    try {
        get_Editor(QStringLiteral("FAR"), ctx);
        FAIL();
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(), QStringLiteral("Invalid Editor by FAR"));
    }
    // Position 1 now holds a null editor, which also throws under FailError.
    e.EditorList().append({QStringLiteral("G"), nullptr});
    e.CalcParser().SetVar(QStringLiteral("G"), 1);
    try {
        get_Editor(QStringLiteral("G"), ctx);
        FAIL();
    } catch (const Exception &x) {
        EXPECT_EQ(x.Message(), QStringLiteral("Editor by variable G = Null"));
    }
    // FailError and the hand-added entries are reset, so nothing is left for a later run.
    e.FailError = false;
    e.EditorList().clear();
}

TEST(ScriptRun, NestingLimitAndSelfRunningScript)
{
    TRecordingHost host;
    // The host's file keys are upper-case, while the scripts name the files in lower case.
    host.Files.insert(QStringLiteral("SELF.SCR"), ScriptLines("'$LET DEPTH, DEPTH + 1\n'$EXEC 'self.scr'"));
    // DEEP.SCR calls itself through RUN until DEPTH reaches 400, which stays below the limit.
    host.Files.insert(
        QStringLiteral("DEEP.SCR"),
        ScriptLines("'$LET DEPTH, DEPTH + 1\n'$CMP DEPTH, 400\n'$JGE DONE\n'$RUN deep.scr\n:DONE"));
    TScriptExecuter e(nullptr, &host);
    // SELF.SCR runs itself without end. The run stops at the nesting limit with DEPTH one below
    // MaxScriptExecDepth, and ExecCount has unwound to 0.
    EXPECT_EQ(RunScript(e, "'$LET DEPTH, 0\n'$EXEC 'self.scr'"),
              QStringLiteral("Skript ist zu verschachtelt ( 525 Recursive Calls)"));
    EXPECT_EQ(VarText(e, QStringLiteral("DEPTH")), QString::number(MaxScriptExecDepth - 1));
    EXPECT_EQ(e.ExecCount(), 0);
    // Deep but within the limit: runs and unwinds.
    EXPECT_EQ(RunScript(e, "'$LET DEPTH, 0\n'$RUN deep.scr\n'$LET BACK, 1"), QString());
    EXPECT_EQ(VarText(e, QStringLiteral("DEPTH")), QStringLiteral("400"));
    EXPECT_EQ(VarText(e, QStringLiteral("BACK")), QStringLiteral("1"));
    // Nested loop bodies count too.
    QString loops;
    // 600 nested REPEAT bodies count against the same limit as nested script runs, so this gives
    // the same message.
    for (int k = 0; k < 600; ++k)
        loops += QStringLiteral("'$REPEAT 1\n");
    loops += QStringLiteral("'$LET IN, 1\n");
    for (int k = 0; k < 600; ++k)
        loops += QStringLiteral("'$UNTIL\n");
    EXPECT_EQ(RunScript(e, loops.toUtf8().constData()),
              QStringLiteral("Skript ist zu verschachtelt ( 525 Recursive Calls)"));
    EXPECT_EQ(e.ExecCount(), 0);
}

TEST(ScriptRun, ExecOfAMissingFile)
{
    TRecordingHost host;
    TScriptExecuter e(nullptr, &host);
    // A missing file named in EXEC raises, and the message shows the code by its name along with
    // the file name and the line.
    EXPECT_EQ(RunScript(e, "'$EXEC 'nope.scr'"),
              QStringLiteral("ERROR: _LAST_ERROR = ERROR_FILE_NOT_FOUND // nope.scr // EXEC // Command: \"\" "
                             "// Line: \"'$EXEC 'nope.scr'\""));
    // Under I-, RUN does not raise. The name is trimmed and its inner run of blanks becomes one
    // blank ("nope .scr"), and afterwards _LAST_ERROR holds 90.
    EXPECT_EQ(RunScript(e, "'$I-\n'$RUN   nope  .scr  \n'$LET AFTER, _LAST_ERROR"), QString());
    EXPECT_EQ(host.Opened.last(), QStringLiteral("nope .scr"));
    EXPECT_EQ(VarText(e, QStringLiteral("AFTER")), QStringLiteral("90"));
}

TEST(GlobalVars, StoreLookupHooks)
{
    QStringList changes;
    // The hook records the list's count after each change.
    SetOnGlobalVarListChanged([&](TNameList &list) { changes.append(QString::number(list.Count())); });
    const int count = GlobalVarList().Count();
    // SetGlobalVar trims and upper-cases the name. It returns false when it creates the variable
    // and true when it replaces one, so " gv_a " creates GV_A.
    EXPECT_FALSE(SetGlobalVar(QStringLiteral(" gv_a "), QStringLiteral("x")));
    EXPECT_TRUE(SetGlobalVar(QStringLiteral("GV_A"), QStringLiteral("y")));
    EXPECT_EQ(GlobalVarList().Values(QStringLiteral("GV_A")), QStringLiteral("'y'"));
    // An empty value still creates the variable, stored as '' and counted as the third change.
    EXPECT_FALSE(SetGlobalVar(QStringLiteral("GV_EMPTY"), QString()));
    EXPECT_EQ(GlobalVarList().Values(QStringLiteral("GV_EMPTY")), QStringLiteral("''"));
    EXPECT_EQ(changes.size(), 3);
    // Texts come back as they went in: quotes, blanks, line breaks.
    for (const QString &text : {QStringLiteral("'quoted'"), QStringLiteral("'"), QStringLiteral("  blank "),
                                QStringLiteral("two\r\nlines"), QStringLiteral("it's")}) {
        SetGlobalVar(QStringLiteral("GV_RT"), text);
        QString back;
        bool found = false;
        // Lookup does not depend on case, and each text comes back exactly as it was stored.
        GetGlobalVar(QStringLiteral("gv_rt"), back, found);
        EXPECT_TRUE(found);
        EXPECT_EQ(back, text);
    }
    QString v;
    bool found = true;
    // This call's result is not checked. The call on the next line sets found again.
    GetGlobalVar(QStringLiteral("%6 gv_a"), v, found); // no: the digits must follow '%'
    // %6 in front of the name pads the value to width 6 on the left: "y" becomes five blanks and
    // "y".
    GetGlobalVar(QStringLiteral("%6gv_a"), v, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(v, QStringLiteral("     y"));
    // An unknown name gives found false and an empty value.
    GetGlobalVar(QStringLiteral("GV_UNKNOWN"), v, found);
    EXPECT_FALSE(found);
    EXPECT_TRUE(v.isEmpty());
    // The hook for unknown names gets the name already upper-cased, "GV_HOST".
    SetOnGetUnknownGlobalVar([](const QString &name, QString &value, bool &f) {
        if (name == QLatin1String("GV_HOST")) {
            value = QStringLiteral("from host");
            f = true;
        }
    });
    GetGlobalVar(QStringLiteral("gv_host"), v, found);
    EXPECT_TRUE(found);
    EXPECT_EQ(v, QStringLiteral("from host"));
    // Called without arguments, this removes the hook, so later lookups of unknown names just
    // fail.
    SetOnGetUnknownGlobalVar();
    // DelVar finds names the way SetGlobalVar stores them.
    EXPECT_TRUE(DelVar(QStringLiteral(" gv_a")));
    EXPECT_FALSE(DelVar(QStringLiteral("GV_A")));
    EXPECT_TRUE(DelVar(QStringLiteral("gv_empty")));
    EXPECT_TRUE(DelVar(QStringLiteral("GV_RT")));
    // The list is back to its starting size, so no test variable is left behind. The change hook
    // is then removed.
    EXPECT_EQ(GlobalVarList().Count(), count);
    SetOnGlobalVarListChanged();
}

TEST(GlobalVars, SurviveRunsAndExecuters)
{
    TRecordingHost host;
    TScriptExecuter a(nullptr, &host);
    TScriptExecuter b(nullptr, &host);
    // The quoted name 'Shared' is stored as SHARED, so b finds it with a bare SHARED, and the
    // value reads back quoted. The variable is deleted at the end because the global list outlives
    // the test.
    EXPECT_EQ(RunScript(a, "'$GV_SET 'Shared', 'one'"), QString());
    EXPECT_EQ(RunScript(b, "'$GV_GET SHARED, S"), QString());
    EXPECT_EQ(VarText(b, QStringLiteral("S")), QStringLiteral("'one'"));
    DelVar(QStringLiteral("Shared"));
}

} // namespace
