// The standard words that ask the user or the system: boxes and what their answers leave in
// _LAST_ERROR, the pause word "?", pauses, dialogs, the message boxes' settings of a run, the
// application window, the clipboard, and programs started without a shell.

#include "script/script_error_codes.h"
#include "script/tests/test_script_host.h"
#include "services/tests/test_qstring_print.h"

#include "services/exceptions.h"
#include "services/message_box.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace kiv;
using namespace kiv::test;

namespace {

// Table-driven checks of the standard user-interface words, each run through TRun on a recording
// host that replays prepared answers for boxes, inputs, dialogs and program starts, and records
// what was shown or called. After each run a test compares the failure text, the recorded box
// texts, UI calls, debug lines or box settings, and the values left in script variables, mostly
// _LAST_ERROR. The host's Answers, InputAnswers, NumberAnswers and FileAnswers lists are read as
// boxes or dialogs come up, and an empty list stands for a cancelled one. One test shares the
// global MsgBoxSettings and sets it back to defaults when it is done.
const auto *const UiCommandsEngine = ScriptEngineForTheProgram();

// One run of a script on a recording host.
struct TRun {
    // Declared before E so that it is constructed first; E keeps a pointer to it and sends every
    // box, dialog and call there.
    TRecordingHost Host;
    // The executer gets no first argument, only the recording host.
    TScriptExecuter E{nullptr, &Host};
    QString Error;        // the failure text, empty when the run ended normally
    bool Aborted = false; // the failure was the silent abort exception
    bool Result = false;

    // The back-link from host to executer can only be set in the body, once both members exist.
    TRun() { Host.Executer = &E; }
    TRun &Go(const QString &Text)
    {
        // The text is split on '\n' into the script's lines and run under the name "t.scr"; Result
        // keeps what Execute gave back, so it stays false after a throw.
        try {
            Result = E.Execute(QStringLiteral("t.scr"), Text.split(QLatin1Char('\n')), nullptr, false, true);
        } catch (const EAbort &e) {
            Aborted = true;
            Error = e.Message();
        } catch (const std::exception &e) {
            // Any other failure leaves its text here; tests expect the full "ERROR: _LAST_ERROR =
            // ... // Line: ..." form for script errors.
            Error = ExceptionMessage(e);
        }
        // Runs after every run, thrown or not, so that the abort state a cancelled pause leaves
        // behind does not reach the next TRun.
        opAbort_Clear();
        return *this;
    }
    QString Var(const char *Name) { return VarText(E, QString::fromLatin1(Name)); }
};

// Each word must be registered under the given class name and report exactly the given parameter
// syntax; "?" and PAUSE share one class.
TEST(StdUiCommands, SyntaxTextsAndClasses)
{
    const struct {
        const char *Word;
        const char *Class;
        const char *Syntax;
    } cases[] = {
        {"ASK", "TSCRcmd_Ask", "[In:TxtLine:'SimpleText'] //:Alt:"},
        {"BEEP", "TSCRcmd_Beep", ""},
        {"DELAY", "TSCRcmd_Delay", "[ In:Int:'Time_1/1000s']"},
        {"DISPLAY", "TSCRcmd_Display", "[*In:Str:'DisplayText']"},
        {"EXEC", "TSCRcmd_Exec", "[ In:TxtLine:'FileName']"},
        {"INPUT", "TSCRcmd_Input", "[ Out:Num:'VarName'], [ In:Str:'Text']"},
        {"INPUT_N", "TSCRcmd_Input_N", "[ Out:Num:'InpVarName'], [ In:Str:'Text']"},
        {"MESSAGEBOX", "TSCRcmd_MessageBox", "[ *In:AnyVar:'Text']"},
        {"MESSAGEBOX_YNC", "TSCRcmd_MessageBox_YNC", "[ *In:AnyVar:'Text']"},
        {"MINIMIZE", "TSCRcmd_Minimize", ""},
        {"OPENFILEDIALOG", "TSCRcmd_OpenFileDialog",
         "[ Out:Str:'Variable',] [*In:Str:'FileName',] [*In:Str:'DefExt',] [*In:Str:'Filter']"},
        {"?", "TSCRcmd_Pause", "[ In:TextLine:'Text']"},
        {"PAUSE", "TSCRcmd_Pause", "[ In:TextLine:'Text']"},
        {"RAISE", "TSCRcmd_Raise", "[In:Str:'MessaGetext']"},
        {"RAISE_MB", "TSCRcmd_Raise_MB", "[In:Str:'MessaGetext']"},
        {"RESTORE", "TSCRcmd_Restore", ""},
        {"RUN", "TSCRcmd_Run", "[ In:TxtLine:'FileName']"},
        {"SAVEFILEDIALOG", "TSCRcmd_SaveFileDialog", "[ Out:Str:'Variable',] [ In:Str:'FileName']"},
        {"SET_CLIPBOARD", "TSCRcmd_Set_Clipboard", "[ In:Str:'Text']"},
        {"SET_DISPLAY_PALETTE", "TSCRcmd_Set_Display_Palette", "[*In:Int:'Palette'] //Palette = 0..3"},
        {"SET_HELP_FILE", "TSCRcmd_Set_Help_File", "[ In:Str:'HelpFileName']"},
        {"SET_MESSAGEBOX_DSP_FONT_SIZE", "TSCRcmd_Set_MessageBox_Dsp_Font_Size", "[ *In:Int:'FontSize']"},
        {"SHELL_EXEC", "TSCRcmd_Shell_Exec",
         "[In:Str:'Command';] [*In:Str:'RunParameters';] [*In:Str:'WorkDir']"},
        {"SHELLEXEC", "TSCRcmd_ShellExec", "[In:TextLine:'Command']// Old"},
    };
    for (const auto &c : cases) {
        TScrCommand *cmd = CommandList().Find(QString::fromLatin1(c.Word));
        ASSERT_NE(cmd, nullptr) << c.Word;
        EXPECT_EQ(cmd->ClassName(), QString::fromLatin1(c.Class)) << c.Word;
        // Starting from "x" shows that GetParamSyntax replaces the text and does not append to it:
        // the empty syntaxes must come back as "".
        QString s = QStringLiteral("x");
        cmd->GetParamSyntax(s);
        EXPECT_EQ(s.toUtf8(), QByteArray(c.Syntax)) << c.Word;
    }
}

// The answer is mapped per word. For MESSAGEBOX only Ok gives BOX_CMD_OK, and both Cancel and No
// give ERROR_BOX_CANCELED. For MESSAGEBOX_YNC, Yes gives BOX_CMD_OK, No gives BOX_CMD_NO, and
// Cancel or an unexpected Ok give ERROR_BOX_CANCELED.
TEST(StdUiCommands, MessageBoxAnswersSetLastError)
{
    const struct {
        const char *Line;
        TMsgBoxResult Answer;
        const char *Box;
        int LastError;
    } cases[] = {
        {"'$MESSAGEBOX 'Go?'", mbrs_Ok, "10000100|Go?", BOX_CMD_OK},
        {"'$MESSAGEBOX 'Go?'", mbrs_Cancel, "10000100|Go?", ERROR_BOX_CANCELED},
        {"'$MESSAGEBOX 'Go?'", mbrs_No, "10000100|Go?", ERROR_BOX_CANCELED},
        {"'$MESSAGEBOX_YNC 'N = ', N, '?'", mbrs_Yes, "10002200|N = 5?", BOX_CMD_OK},
        {"'$MESSAGEBOX_YNC 'N = ', N, '?'", mbrs_No, "10002200|N = 5?", BOX_CMD_NO},
        {"'$MESSAGEBOX_YNC 'N = ', N, '?'", mbrs_Cancel, "10002200|N = 5?", ERROR_BOX_CANCELED},
        {"'$MESSAGEBOX_YNC 'N = ', N, '?'", mbrs_Ok, "10002200|N = 5?", ERROR_BOX_CANCELED},
    };
    for (const auto &c : cases) {
        TRun r;
        // One answer for the single box the line shows; the recorded box text joins its parts, 'N
        // = ', 5 and '?' giving "N = 5?".
        r.Host.Answers = {c.Answer};
        // The run goes on after every answer (the quiet codes do not raise).
        r.Go(QStringLiteral("'$LET N, 5\n") + QString::fromLatin1(c.Line) +
             QStringLiteral("\n'$LET AFTER, 1"));
        EXPECT_EQ(r.Error, QString()) << c.Line;
        EXPECT_EQ(r.Host.Boxes, QStringList{QString::fromLatin1(c.Box)}) << c.Line;
        EXPECT_EQ(r.Var("_LAST_ERROR"), QString::number(c.LastError)) << c.Line << " " << c.Answer;
        EXPECT_EQ(r.Var("AFTER"), QStringLiteral("1")) << c.Line;
    }
}

// Yes sets _LAST_ERROR to BOX_CMD_OK, so the compare fails, R becomes 1 and '$EXIT keeps the ":no"
// part from running. No jumps to ":no" and sets R to 2. Cancel gives ERROR_BOX_CANCELED, which is
// not BOX_CMD_NO either, so it also ends with R = 1.
TEST(StdUiCommands, YesNoCancelAnswersBranch)
{
    const char *const script = "'$MESSAGEBOX_YNC 'Nochmal?'\n"
                               "'$CMP _LAST_ERROR, BOX_CMD_NO\n"
                               "'$JE no\n"
                               "'$LET R, 1\n"
                               "'$EXIT\n"
                               ":no\n"
                               "'$LET R, 2\n";
    const struct {
        TMsgBoxResult Answer;
        const char *R;
    } cases[] = {{mbrs_Yes, "1"}, {mbrs_No, "2"}, {mbrs_Cancel, "1"}};
    for (const auto &c : cases) {
        TRun r;
        r.Host.Answers = {c.Answer};
        r.Go(QString::fromLatin1(script));
        EXPECT_EQ(r.Error, QString());
        EXPECT_EQ(r.Var("R"), QString::fromLatin1(c.R)) << c.Answer;
    }
}

TEST(StdUiCommands, AskAndPauseTextsAndAnswers)
{
    // The texts the boxes show when ASK or the pause words get no text of their own.
    const QString askDefault = QStringLiteral("10000100|^C|Abbruch ?/n/n^C|Ok = Weiterfahren.");
    const QString pauseDefault = QStringLiteral("10040000|^C|BenützeRdefinierte Pause");
    const struct {
        const char *Script;
        TMsgBoxResult Answer;
        QString Box;
        bool GoesOn;  // the next line runs
        // ASK ends the run through the silent abort on Cancel or Close. A cancelled pause only
        // stops the run, with no exception at all.
        bool Aborted; // the silent abort exception ends the run
    } cases[] = {
        {"'$ASK", mbrs_Ok, askDefault, true, false},
        {"'$ASK   Weiter    mit   Teil 2?", mbrs_Ok, QStringLiteral("10000100|Weiter mit Teil 2?"), true,
         false},
        {"'$ASK Weiter?", mbrs_Cancel, QStringLiteral("10000100|Weiter?"), false, true},
        {"'$ASK", mbrs_Close, askDefault, false, true},
        {"'$PAUSE", mbrs_Ok, pauseDefault, true, false},
        {"'$PAUSE Sensor einlegen", mbrs_Ok, QStringLiteral("10040000|Sensor einlegen"), true, false},
        {"'$PAUSE", mbrs_Cancel, pauseDefault, false, false},
        // "?" is a separator for the tokenizer; the dispatch takes it as the pause word.
        {"'$?", mbrs_Ok, pauseDefault, true, false},
        {"'$? Sensor einlegen", mbrs_Ok, QStringLiteral("10040000|Sensor einlegen"), true, false},
        {"'$?", mbrs_Cancel, pauseDefault, false, false},
        {"'$SCR_ON\n?", mbrs_Ok, pauseDefault, true, false},
        {"'$SCR_ON\n  ?   Kabel   stecken", mbrs_Ok, QStringLiteral("10040000|Kabel stecken"), true, false},
        {"'$SCR_ON\n? repeat after me", mbrs_Ok, QStringLiteral("10040000|repeat after me"), true, false},
        {"'$SCR_ON\n?", mbrs_Cancel, pauseDefault, false, false},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Host.Answers = {c.Answer};
        // AFTER exists afterwards only if the run reached the line after the word.
        r.Go(QString::fromUtf8(c.Script) + QStringLiteral("\n'$LET AFTER, 1"));
        EXPECT_EQ(r.Host.Boxes, QStringList{c.Box}) << c.Script;
        // Runs of spaces in the word's text are folded: "Weiter    mit   Teil 2?" is shown as
        // "Weiter mit Teil 2?", and "  ?   Kabel   stecken" as "Kabel stecken".
        EXPECT_EQ(r.Var("AFTER"), c.GoesOn ? QStringLiteral("1") : QStringLiteral("<none>")) << c.Script;
        EXPECT_EQ(r.Aborted, c.Aborted) << c.Script;
        if (c.Aborted) {
            // Silent: the standard abort text, no error code.
            EXPECT_EQ(r.Error, EAbort::DefaultText());
            // The silent abort leaves _LAST_ERROR untouched at 0.
            EXPECT_EQ(r.Var("_LAST_ERROR"), QStringLiteral("0"));
        } else {
            EXPECT_EQ(r.Error, QString()) << c.Script;
            // A cancelled pause sets the abort flag: the run ends interrupted, without failure.
            EXPECT_EQ(r.Result, c.GoesOn) << c.Script;
            EXPECT_EQ(r.E.Interrupted(), !c.GoesOn) << c.Script;
        }
    }
}

// The box text is recorded as "input|prompt|current value". Without a prompt the word builds one
// from the variable name, e.g. Eingabe: "X". An empty answer list is a cancel: it keeps the old
// value and sets ERROR_INVALID_NUMBER, which fails the run unless I- is on.
TEST(StdUiCommands, InputSetsTheVariableOrTheCode)
{
    const struct {
        const char *Script;
        QStringList Answers;
        const char *Box;
        const char *Var; // X afterwards
        int LastError;
        const char *Error; // the failure, empty for none
    } cases[] = {
        {"'$CONCAT X, 'old'\n'$INPUT X, 'Name:'", {"new"}, "input|Name:|old", "'new'", 0, ""},
        // Cancel is an error that ends the run, or under I- is left for the script.
        {"'$CONCAT X, 'old'\n'$INPUT X",
         {},
         "input|^C|Eingabe: \"X\"|old",
         "'old'",
         ERROR_INVALID_NUMBER,
         "ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // INPUT // Command: \"\" // Line: \"'$INPUT X\""},
        {"'$LET X, 2.5\n'$INPUT X, 'Zahl:'", {" 42 "}, "input|Zahl:|2.5", "42", 0, ""},
        {"'$I-\n'$LET X, 2.5\n'$INPUT X, 'Zahl:'", {}, "input|Zahl:|2.5", "2.5", ERROR_INVALID_NUMBER, ""},
        // A text that is no number is an error for a number variable, which keeps its value.
        {"'$LET X, 2.5\n'$INPUT X, 'Zahl:'",
         {"abc"},
         "input|Zahl:|2.5",
         "2.5",
         ERROR_INVALID_NUMBER,
         "ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // Keine Zahl: \"abc\" // INPUT // Command: \"\" // "
         "Line: "
         "\"'$INPUT X, 'Zahl:'\""},
        {"'$I-\n'$LET X, 2.5\n'$INPUT X, 'Zahl:'", {""}, "input|Zahl:|2.5", "2.5", ERROR_INVALID_NUMBER, ""},
        {"'$INPUT X, 'Zahl:'",
         {},
         nullptr,
         "<none>",
         ERROR_INVALID_VARIABLE,
         "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable // INPUT // Command: \"\" // Line: "
         "\"'$INPUT X, 'Zahl:'\""},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Host.InputAnswers = c.Answers;
        // The choice list is handed to every box. The recorded call shows only the names for INPUT
        // and name=value pairs for INPUT_N.
        r.Host.Choices = {{QStringLiteral("eins"), 1}, {QStringLiteral("zwei"), 2}};
        r.Go(QString::fromLatin1(c.Script));
        EXPECT_EQ(r.Error, QString::fromLatin1(c.Error)) << c.Script;
        EXPECT_EQ(r.Host.Boxes, c.Box ? QStringList{QString::fromLatin1(c.Box)} : QStringList()) << c.Script;
        // No box is shown for an unknown variable, so the UI call is checked only when a box is
        // expected.
        if (c.Box) {
            EXPECT_EQ(r.Host.UiCalls, QStringList{QStringLiteral("InputBox 10000100 3679811 [eins|zwei]")});
        }
        // A number variable takes " 42 " as 42. "abc", or an empty answer under I-, leaves 2.5 in
        // place.
        EXPECT_EQ(r.Var("X"), QString::fromLatin1(c.Var)) << c.Script;
        EXPECT_EQ(r.Var("_LAST_ERROR"), QString::number(c.LastError)) << c.Script;
    }
}

// Answers are numbers here, so no text is parsed. A string variable such as X = 'a' is refused
// before any box comes up. Under I- an unknown X only sets ERROR_INVALID_VARIABLE, and the run
// ends without a failure.
TEST(StdUiCommands, NumberInputSetsTheVariableOrTheCode)
{
    const struct {
        const char *Script;
        QList<long double> Answers;
        const char *Box;
        const char *Var;
        int LastError;
        const char *Error;
    } cases[] = {
        {"'$LET X, 3\n'$INPUT_N X, 'Anzahl:'", {7}, "inputn|Anzahl:|3", "7", 0, ""},
        {"'$LET X, 3\n'$INPUT_N X",
         {},
         "inputn|^C|Eingabe: \"X\"|3",
         "3",
         ERROR_INVALID_NUMBER,
         "ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // INPUT_N // Command: \"\" // Line: \"'$INPUT_N X\""},
        {"'$I-\n'$LET X, 3\n'$INPUT_N X", {}, "inputn|^C|Eingabe: \"X\"|3", "3", ERROR_INVALID_NUMBER, ""},
        {"'$CONCAT X, 'a'\n'$INPUT_N X, 'Anzahl:'",
         {7},
         nullptr,
         "'a'",
         ERROR_INVALID_VARIABLE,
         "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Not a number variable: X // INPUT_N // Command: "
         "\"\" // "
         "Line: \"'$INPUT_N X, 'Anzahl:'\""},
        {"'$I-\n'$INPUT_N X, 'Anzahl:'", {7}, nullptr, "<none>", ERROR_INVALID_VARIABLE, ""},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Host.NumberAnswers = c.Answers;
        r.Host.Choices = {{QStringLiteral("eins"), 1}, {QStringLiteral("zwei"), 2}};
        r.Go(QString::fromLatin1(c.Script));
        EXPECT_EQ(r.Error, QString::fromLatin1(c.Error)) << c.Script;
        EXPECT_EQ(r.Host.Boxes, c.Box ? QStringList{QString::fromLatin1(c.Box)} : QStringList()) << c.Script;
        // The same call text is expected for every box, whatever the answer or cancel.
        EXPECT_EQ(r.Host.UiCalls,
                  c.Box ? QStringList{QStringLiteral("InputBoxN 10000100 0 [eins=1|zwei=2]")} : QStringList())
            << c.Script;
        EXPECT_EQ(r.Var("X"), QString::fromLatin1(c.Var)) << c.Script;
        EXPECT_EQ(r.Var("_LAST_ERROR"), QString::number(c.LastError)) << c.Script;
    }
}

TEST(StdUiCommands, FileDialogs)
{
    const struct {
        const char *Script;
        QStringList Answers;
        const char *Call;
        const char *Var;
        int LastError;
    } cases[] = {
        // The open dialog reads one text up to ';' (commas join parts).
        {"'$OPENFILEDIALOG F, 'run', '.txt'; 'not read'",
         {"/data/a.txt"},
         "Open run.txt",
         "'/data/a.txt'",
         0},
        {"'$OPENFILEDIALOG F, 'run.txt'", {}, "Open run.txt", "<none>", ERROR_BOX_CANCELED},
        // The save dialog reads the rest of the line.
        {"'$SAVEFILEDIALOG F, 'out'; '.csv'", {"/data/out.csv"}, "Save out.csv", "'/data/out.csv'", 0},
        {"'$SAVEFILEDIALOG F", {}, "Save ", "<none>", ERROR_BOX_CANCELED},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Host.FileAnswers = c.Answers;
        r.Go(QString::fromLatin1(c.Script));
        EXPECT_EQ(r.Error, QString()) << c.Script;
        EXPECT_EQ(r.Host.UiCalls, QStringList{QString::fromLatin1(c.Call)}) << c.Script;
        EXPECT_EQ(r.Var("F"), QString::fromLatin1(c.Var)) << c.Script;
        EXPECT_EQ(r.Var("_LAST_ERROR"), QString::number(c.LastError)) << c.Script;
    }
}

// Each word is expected to reach the host as the listed calls, with the listed debug lines and
// nothing else.
TEST(StdUiCommands, WindowClipboardPaletteBeepAndDelay)
{
    const struct {
        const char *Script;
        QStringList Calls;
        QStringList Debug;
    } cases[] = {
        {"'$BEEP", {"Beep"}, {}},
        {"'$MINIMIZE\n'$RESTORE", {"Minimize", "Restore"}, {}},
        {"'$LET N, 5\n'$SET_CLIPBOARD 'SN ', N", {"Clipboard SN 5"}, {}},
        {"'$SET_DISPLAY_PALETTE 2 + 1", {"Palette 3"}, {}},
        {"'$SET_DISPLAY_PALETTE", {"Palette 0"}, {}},
        {"'$DELAY 1500", {"Delay 1500"}, {"Pause 1.500s."}},
        {"'$DELAY 7", {"Delay 7"}, {"Pause 0.007s."}},
        {"'$DELAY 0\n'$DELAY -20", {}, {}},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Go(QString::fromLatin1(c.Script));
        EXPECT_EQ(r.Error, QString()) << c.Script;
        EXPECT_EQ(r.Host.UiCalls, c.Calls) << c.Script;
        EXPECT_EQ(r.Host.Debug, c.Debug) << c.Script;
    }
    // A short pause of the headless UI waits for real and ends.
    TRun r;
    // With RealDelay the host waits for real; 3 ms keeps the test short and still shows that the
    // run carries on after the wait.
    r.Host.RealDelay = true;
    r.Go(QStringLiteral("'$DELAY 3\n'$LET AFTER, 1"));
    EXPECT_EQ(r.Error, QString());
    EXPECT_EQ(r.Host.Debug, QStringList{QStringLiteral("Pause 0.003s.")});
    EXPECT_EQ(r.Var("AFTER"), QStringLiteral("1"));
}

// The help file and the font size set by a run apply only to its own boxes, and the settings from
// before the run come back afterwards. Each recorded entry is "help file|font size" at the time of
// a box.
TEST(StdUiCommands, HelpFileAndFontSizeBelongToTheRun)
{
    const struct {
        const char *Script;
        QStringList Settings; // at each box
        const char *Error;
    } cases[] = {
        {"'$MESSAGEBOX 'a'\n'$SET_HELP_FILE 'Hilfe\\', 'run.html'\n'$SET_MESSAGEBOX_DSP_FONT_SIZE 20\n"
         "'$MESSAGEBOX 'b'",
         {"|14", "Hilfe\\run.html|20"},
         ""},
        {"'$SET_MESSAGEBOX_DSP_FONT_SIZE\n'$MESSAGEBOX 'a'", {"|0"}, ""},
        // Given back after a failure too.
        {"'$SET_HELP_FILE 'x.html'\n'$SET_MESSAGEBOX_DSP_FONT_SIZE 30\n'$RAISE_MB 'kaputt'",
         {"x.html|30"},
         "kaputt"},
    };
    for (const auto &c : cases) {
        // The outer values are set before each run so that the check after it shows they were put
        // back.
        MsgBoxSettings().HelpDocument = QStringLiteral("outer.html");
        MsgBoxSettings().FontSize = 14;
        TRun r;
        // Two Ok answers: one for each MESSAGEBOX, or for the box RAISE_MB shows before the run
        // fails.
        r.Host.Answers = {mbrs_Ok, mbrs_Ok};
        r.Go(QString::fromLatin1(c.Script));
        EXPECT_EQ(r.Error, QString::fromLatin1(c.Error)) << c.Script;
        EXPECT_EQ(r.Host.BoxSettings, c.Settings) << c.Script;
        EXPECT_EQ(MsgBoxSettings().HelpDocument, QStringLiteral("outer.html")) << c.Script;
        EXPECT_EQ(MsgBoxSettings().FontSize, 14) << c.Script;
    }
    // Puts the global settings back to their defaults so that later tests do not see outer.html
    // and 14.
    MsgBoxSettings() = TMsgBoxSettings();
}

// Both words end the run with their joined text as the failure message, not through the silent
// abort, so AFTER is never set. Only RAISE_MB first shows the text in a box.
TEST(StdUiCommands, RaiseAndRaiseMb)
{
    const struct {
        const char *Script;
        QStringList Boxes;
    } cases[] = {
        {"'$LET N, 5\n'$RAISE 'Stufe ', N, ' fehlt'\n'$LET AFTER, 1", {}},
        {"'$LET N, 5\n'$RAISE_MB 'Stufe ', N, ' fehlt'\n'$LET AFTER, 1", {"124|Stufe 5 fehlt"}},
        {"'$SCR_ON\nLET N, 5\nRAISE_MB 'Stufe ', N, ' fehlt'\nLET AFTER, 1", {"124|Stufe 5 fehlt"}},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Host.Answers = {mbrs_Ok};
        r.Go(QString::fromLatin1(c.Script));
        EXPECT_EQ(r.Error, QStringLiteral("Stufe 5 fehlt")) << c.Script;
        EXPECT_FALSE(r.Aborted);
        EXPECT_EQ(r.Host.Boxes, c.Boxes) << c.Script;
        EXPECT_EQ(r.Var("AFTER"), QStringLiteral("<none>")) << c.Script;
    }
}

// A failed start is no script error: the run goes on and _LAST_ERROR keeps the 7 set before it.
// The reason in the box follows the host's result: 2 file not found, 3 folder not found, 31 no
// linked application.
TEST(StdUiCommands, ProgramStartsAndTheirFailures)
{
    const QString notFound = QStringLiteral(
        "2201|Datei 'prog' wurde nicht ausgeführt.^N|Grund: Datei wurde nicht gefunden.^N|^N|^C|"
        "Verzeichnis im Explorer öffnen ?");
    const struct {
        const char *Script;
        int ShellResult;
        // One answer for the question of whether to open the folder. Yes opens the working folder,
        // or else the file's own folder, and that start fails too with the same reason, showing a
        // second box.
        QList<TMsgBoxResult> Answers;
        QStringList Calls;
        QStringList Boxes;
    } cases[] = {
        {"'$SHELL_EXEC 'prog'; '-a \"b c\"'; '/work'",
         ShellResultOk,
         {},
         {"Shell prog|-a \"b c\"|/work"},
         {}},
        {"'$SHELLEXEC   my   prog  ", ShellResultOk, {}, {"Shell my prog||"}, {}},
        // A failed start shows the reason and offers the folder; the run goes on.
        {"'$SHELL_EXEC 'prog'", 2, {mbrs_No}, {"Shell prog||"}, {notFound}},
        {"'$SHELLEXEC prog", 2, {}, {"Shell prog||"}, {notFound}},
        {"'$SHELL_EXEC 'prog'; ''; '/nowhere'",
         3,
         {mbrs_Yes},
         {"Shell prog||/nowhere", "Folder /nowhere"},
         {"2201|Datei 'prog' wurde nicht ausgeführt.^N|Grund: Verzeichnis wurde nicht gefunden.^N|^N|^C|"
          "Verzeichnis im Explorer öffnen ?",
          "101|Verzeichnis '/nowhere' wurde nicht ausgeführt.^N|Grund: Verzeichnis wurde nicht gefunden."}},
        {"'$SHELL_EXEC '/data/doc.xyz'",
         31,
         {mbrs_Yes},
         {"Shell /data/doc.xyz||", "Folder /data"},
         {"2201|Datei '/data/doc.xyz' wurde nicht ausgeführt.^N|Grund: Keine anwendung ist "
          "verknüpft.^N|^N|^C|"
          "Verzeichnis im Explorer öffnen ?",
          "101|Verzeichnis '/data' wurde nicht ausgeführt.^N|Grund: Keine anwendung ist verknüpft."}},
        // A web address that cannot be opened asks nothing.
        {"'$SHELL_EXEC 'HTTP://example.invalid'", 2, {}, {"Shell HTTP://example.invalid||"}, {}},
        {"'$SHELLEXEC", ShellResultOk, {}, {}, {"102|Keine Dateiname definiert"}},
    };
    for (const auto &c : cases) {
        TRun r;
        r.Host.ShellResult = c.ShellResult;
        r.Host.Answers = c.Answers;
        // _LAST_ERROR is left as it was.
        r.Go(QStringLiteral("'$LET _LAST_ERROR, 7\n") + QString::fromUtf8(c.Script) +
             QStringLiteral("\n'$LET AFTER, 1"));
        EXPECT_EQ(r.Error, QString()) << c.Script;
        EXPECT_EQ(r.Host.UiCalls, c.Calls) << c.Script;
        EXPECT_EQ(r.Host.Boxes, c.Boxes) << c.Script;
        EXPECT_EQ(r.Var("_LAST_ERROR"), QStringLiteral("7")) << c.Script;
        EXPECT_EQ(r.Var("AFTER"), QStringLiteral("1")) << c.Script;
    }
    // A program that cannot start for real: the box names it, the run goes on.
    TRun r;
    // RealShell makes the host start the program for real. The missing path gives the not-found
    // box, and the No answer keeps the folder from being opened.
    r.Host.RealShell = true;
    r.Host.Answers = {mbrs_No};
    r.Go(QStringLiteral("'$SHELL_EXEC '/nonexistent/flashwright-prog'; 'x'\n'$LET AFTER, 1"));
    EXPECT_EQ(r.Error, QString());
    EXPECT_EQ(r.Host.Boxes, QStringList{QStringLiteral(
                                "2201|Datei '/nonexistent/flashwright-prog' wurde nicht ausgeführt.^N|"
                                "Grund: Datei wurde nicht gefunden.^N|^N|^C|Verzeichnis im Explorer "
                                "öffnen ?")});
    // No '$LET before this run, so _LAST_ERROR is still 0 here.
    EXPECT_EQ(r.Var("_LAST_ERROR"), QStringLiteral("0"));
    EXPECT_EQ(r.Var("AFTER"), QStringLiteral("1"));
}

TEST(StdUiCommands, ProgramParametersNeverReachAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("argv.fifo"));
    // A fifo rather than a plain file: the test's read waits for the program to open it and ends
    // when the program closes it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The started program writes each argument it got in brackets, one a line, into the fifo.
    const QString prog = dir.filePath(QStringLiteral("show-argv"));
    {
        QFile f(prog);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes to argv.fifo by a relative path, so the output reaches the fifo only
        // if the program runs in the folder given as the third argument.
        f.write("#!/bin/sh\nprintf '[%s]\\n' \"$@\" > argv.fifo\n");
        f.close();
        // Made executable for the owner so that it can be started directly, without a shell.
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    TRun r;
    r.Host.RealShell = true;
    // The parameters are packed with shell syntax: quotes, $(...), ';', '*', backticks and '|'.
    r.Go(QStringLiteral("'$SHELL_EXEC '%1'; '\"$(touch x)\" ; * `touch y` |'; '%2'").arg(prog, dir.path()));
    ASSERT_EQ(r.Error, QString());
    ASSERT_EQ(r.Var("_LAST_ERROR"), QStringLiteral("0"));
    // Opening the fifo waits for the program; reading ends when it has written everything.
    QFile in(fifo);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // Spaces split the parameters and double quotes group one and are dropped: "$(touch x)"
    // arrives as a single argument. Every other piece, '*' included, arrives as written.
    EXPECT_EQ(in.readAll(), QByteArray("[$(touch x)]\n[;]\n[*]\n[`touch]\n[y`]\n[|]\n"));
    in.close();
    // Nothing was created: no command substitution ran.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("argv.fifo"), QStringLiteral("show-argv")}));
}

} // namespace
