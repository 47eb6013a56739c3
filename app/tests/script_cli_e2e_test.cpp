// flashwright-cli script: script files run by the built program, checked by their output,
// error stream and exit status.

#include "app/tests/test_cli.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using flashwright::testing::App;
using flashwright::testing::CliPath;
using flashwright::testing::RunCliScript;

using TResult = flashwright::testing::TCliResult;

// Fixture for the script tests: each test writes its script files into its own temporary folder
// and runs the built program on them through Cli, then checks the exit status, the standard output
// and the error stream.
class ScriptCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // Without the built program every test would fail in its own way; stopping here gives the
        // single cause.
        ASSERT_TRUE(QFile::exists(CliPath)) << "build flashwright-cli first";
        // QTemporaryDir can fail to create its folder, and Write would then have nowhere to put
        // the scripts.
        ASSERT_TRUE(dir.isValid());
    }
    // Creates any parent folders the relative name holds (lib/part.scr needs lib) and writes the
    // bytes exactly as given, so a test chooses its own line ends. A failed open is recorded as a
    // failure, but the path is still returned and the test fails again at the run.
    QString Write(const QString &name, const char *text)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    // The arguments go on unchanged: the script path first in most tests, then options such as
    // --var, --text, --answer and --port.
    TResult Cli(const QStringList &args) { return RunCliScript(args); }
    // The folder is removed with the fixture, so scripts and the files they write do not outlive a
    // test.
    QTemporaryDir dir;
};

TEST_F(ScriptCli, RunsWithVariablesAnswersAndCalledFiles)
{
    // The called file ends at its '$EXIT, so 'never' must not appear, yet the expected output goes
    // on with 'done': the exit ends only the called file. The caller names it as lib\part.scr,
    // with a backslash, and it is still found under lib/.
    Write(QStringLiteral("lib/part.scr"), "'$DISPLAY 'part: ', WHO\n'$EXIT\n'$DISPLAY 'never'\n");
    const QString main = Write(QStringLiteral("main.scr"), "# a production step\n"
                                                           "'$DISPLAY 'Hello ', WHO, ' #', N\n"
                                                           "'$MESSAGEBOX 'Sensor connected?'\n"
                                                           "'$CONCAT SN, ''\n"
                                                           "'$INPUT SN, 'Serial number:'\n"
                                                           "'$FOR I, 1, 2\n"
                                                           "'$DISPLAY 'pass ', I, ' of ', SN\n"
                                                           "'$NEXT\n"
                                                           "'$EXEC 'lib\\part.scr'\n"
                                                           "'$DISPLAY 'done'\n");
    // The answers are used in the order the boxes come: ok for the MESSAGEBOX, 00012345 for the
    // INPUT. --var gives N, and --text gives WHO with its space kept.
    const TResult r = Cli({main, "--var", "N=3", "--text", "WHO=line 4", "--answer", "ok", "--answer",
                           "00012345", "--port", "COM3"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral(
                         "Hello line 4 #3\npass 1 of 00012345\npass 2 of 00012345\npart: line 4\ndone\n"));
    EXPECT_EQ(r.Err, QString());
}

TEST_F(ScriptCli, ABoxWithoutAnswerFailsClearly)
{
    const QString main =
        Write(QStringLiteral("ask.scr"), "'$DISPLAY 'before'\n'$MESSAGEBOX 'Continue?'\n'$DISPLAY 'after'\n");
    const TResult r = Cli({main});
    // The first DISPLAY has already printed when the box fails, so "before" is on the output and
    // the exit status is 1.
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Out, QStringLiteral("before\n"));
    // The place is file:line:column, then the message, then the source line indented by four
    // spaces. Column 14 counts from the line's first quote: ' $ MESSAGEBOX and the space take 13
    // characters, so 14 is the quote that opens the box's text.
    EXPECT_EQ(r.Err,
              main + QStringLiteral(
                         ":2:14: A message box needs an answer (give --answer ok|cancel|yes|no): Continue?\n"
                         "    '$MESSAGEBOX 'Continue?'\n"));
    // An INPUT with no prompt: the message quotes the variable's name instead.
    const QString input = Write(QStringLiteral("input.scr"), "'$LET N, 1\n'$INPUT N\n");
    const TResult r2 = Cli({input});
    EXPECT_EQ(r2.Status, 1);
    EXPECT_TRUE(r2.Err.contains(
        QStringLiteral("An input box needs an answer (give --answer TEXT): ^C|Eingabe: \"N\"")))
        << r2.Err.toStdString();
    // An answer that is none of ok, cancel, yes or no is refused and ends the run with 1; it is
    // not taken as a cancel.
    const TResult r3 = Cli({main, "--answer", "maybe"});
    EXPECT_EQ(r3.Status, 1);
    EXPECT_TRUE(r3.Err.contains(QStringLiteral("The answer \"maybe\" does not fit the message box")))
        << r3.Err.toStdString();
}

// Each box takes the next answer in script order: 12 for INPUT_N, /data/in.csv for the open
// dialog, <cancel> for the save dialog, no for MESSAGEBOX_YNC, then one each for ASK, the '$?
// pause and the last MESSAGEBOX.
TEST_F(ScriptCli, NumberBoxesDialogsQuestionsAndPausesAnswerInOrder)
{
    const QString main = Write(QStringLiteral("steps.scr"), "'$LET N, 1\n"
                                                            "'$INPUT_N N, 'Anzahl:'\n"
                                                            "'$OPENFILEDIALOG F, 'in.txt'\n"
                                                            "'$DISPLAY 'N = ', N, ' F = ', F\n"
                                                            "'$SAVEFILEDIALOG G, 'out.txt'\n"
                                                            "'$DISPLAY 'save: ', _LAST_ERROR\n"
                                                            "'$MESSAGEBOX_YNC 'Noch einmal?'\n"
                                                            "'$DISPLAY 'again: ', _LAST_ERROR\n"
                                                            "'$ASK Weiter?\n"
                                                            "'$? Sensor einlegen\n"
                                                            "'$MESSAGEBOX 'Fertig'\n"
                                                            "'$DISPLAY 'end'\n");
    // The four answers all three runs share; each run adds its own answers for the boxes after
    // them.
    const QStringList start{main,       "--answer", "12",       "--answer", "/data/in.csv",
                            "--answer", "<cancel>", "--answer", "no"};
    const TResult r = Cli(start + QStringList{"--answer", "ok", "--answer", "continue", "--answer", "ok"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    // The cancelled save dialog leaves _LAST_ERROR at -2, and the answer no to the yes/no/cancel
    // box leaves it at 10, as the two DISPLAY lines show.
    EXPECT_EQ(r.Out, QStringLiteral("N = 12 F = /data/in.csv\nsave: -2\nagain: 10\nend\n"));
    EXPECT_EQ(r.Err, QString());
    // A cancelled question or pause cancels the run.
    const TResult ask = Cli(start + QStringList{"--answer", "cancel"});
    EXPECT_EQ(ask.Status, 130);
    EXPECT_EQ(ask.Err, main + QStringLiteral(": cancelled\n"));
    // Here ASK gets ok and the pause gets cancel, so the run stops before the last box and 'end'.
    const TResult pause = Cli(start + QStringList{"--answer", "ok", "--answer", "cancel"});
    EXPECT_EQ(pause.Status, 130);
    EXPECT_EQ(pause.Err, main + QStringLiteral(": cancelled\n"));
    EXPECT_FALSE(pause.Out.contains(QStringLiteral("end")));
    // A number box takes whole numbers only.
    const TResult bad = Cli({main, "--answer", "zwölf"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral(
        "The answer \"zwölf\" does not fit the number box (a whole number or <cancel>): Anzahl:")))
        << bad.Err.toStdString();
}

// The statuses are 128 plus the signal's number (2 for SIGINT, 15 for SIGTERM), and both leave the
// same ": cancelled" message.
TEST_F(ScriptCli, CtrlCAndSigtermEndALongPause)
{
    const QString main =
        Write(QStringLiteral("wait.scr"), "'$DISPLAY 'waiting'\n'$DELAY 600000\n'$DISPLAY 'never'\n");
    for (const auto &[sig, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(sig);
        QProcess p;
        // QProcess is used directly rather than Cli, because the test must send the signal while
        // the program is still running.
        p.start(CliPath, {QStringLiteral("script"), main});
        ASSERT_TRUE(p.waitForStarted());
        QByteArray out;
        // Reads until the first DISPLAY is out, so the signal comes during the 600000 ms DELAY; if
        // no output comes for 30 s the loop ends and the ASSERT below fails.
        while (!out.contains("waiting\n") && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        ASSERT_EQ(out, QByteArray("waiting\n"));
        ::kill(pid_t(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), status);
        // Only the cancel message follows the signal: 'never' is not printed and nothing else
        // appears on the output.
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), main + QStringLiteral(": cancelled\n"));
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray());
    }
}

TEST_F(ScriptCli, ErrorsNameFileAndLine)
{
    const QString inner = Write(QStringLiteral("inner.scr"), "'$LET A, 1\n\n'$GV_GET NEVER_SET, T\n");
    const QString main = Write(QStringLiteral("outer.scr"), "'$EXEC 'inner.scr'\n");
    const TResult r = Cli({main});
    EXPECT_EQ(r.Status, 1);
    // The error names the called file, not outer.scr, and gives the code, the word, the empty
    // command and the line.
    EXPECT_EQ(r.Err,
              inner + QStringLiteral(":3:21: ERROR: _LAST_ERROR = ERROR_GL_VARIABLE_NOT_EXISTS // GV_GET // "
                                     "Command: \"\" // Line: \"'$GV_GET NEVER_SET, T\"\n"
                                     "    '$GV_GET NEVER_SET, T\n"));
}

// The place of a failure is the line that failed, in the file that holds it: a label missing in
// a called file is the caller's line; an unknown word is named at its own column.
TEST_F(ScriptCli, ErrorsPointAtTheFailingLine)
{
    // A unit with the labels FIRST and SECOND, each followed by a RETURN.
    Write(QStringLiteral("sub/lib.scr"), "'$UNIT\n:FIRST\n'$RETURN\n:SECOND\n'$RETURN\n");
    // LIBF holds the relative path; the call to LIBF.SECOND succeeds, so only the third line
    // fails.
    const QString main = Write(QStringLiteral("calls.scr"), "'$CONCAT LIBF, 'sub/lib.scr'\n"
                                                            "'$CALL_EX LIBF.SECOND\n"
                                                            "'$CALL_EX LIBF.NOLABEL\n");
    const TResult r = Cli({main});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, main + QStringLiteral(":3:1: St.Label not Found \"NOLABEL\"\n"
                                           "    '$CALL_EX LIBF.NOLABEL\n"));
    const QString word = Write(QStringLiteral("word.scr"), "'$*\nLET A, 1\n  FOO 1, 2\n");
    const TResult w = Cli({word});
    EXPECT_EQ(w.Status, 1);
    EXPECT_TRUE(w.Err.startsWith(word + QStringLiteral(":3:3: ERROR: _LAST_ERROR = ERROR_INVALID_COMMAND")))
        << w.Err.toStdString();
}

// Script files end their lines with CR LF, LF or CR; anything but a regular file of at most
// 16 MiB is refused, naming the file.
TEST_F(ScriptCli, LineEndsAndFilesThatAreNoScripts)
{
    // CR alone ends each line: two lines in, two lines out.
    const QString cr = Write(QStringLiteral("cr.scr"), "'$DISPLAY 'one'\r'$DISPLAY 'two'\r");
    const TResult r = Cli({cr});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("one\ntwo\n"));
    // A device is refused before any reading; the message carries the program's prefix instead of
    // a file:line place.
    const TResult zero = Cli({QStringLiteral("/dev/zero")});
    EXPECT_EQ(zero.Status, 1);
    EXPECT_EQ(zero.Err,
              QStringLiteral("flashwright-cli script: cannot open /dev/zero: it is no regular file (a "
                             "device, pipe or socket)\n"));
    // A called file too: the error names the file and the cause.
    const QString exec = Write(QStringLiteral("exec.scr"), "'$EXEC '/dev/zero'\n");
    // A called device file gives ERROR_FILE_NOT_FOUND, with the path and the same cause in
    // parentheses.
    const TResult e = Cli({exec});
    EXPECT_EQ(e.Status, 1);
    EXPECT_TRUE(
        e.Err.contains(QStringLiteral("ERROR_FILE_NOT_FOUND // /dev/zero (cannot open /dev/zero: it is no "
                                      "regular file (a device, pipe or socket)) // EXEC")))
        << e.Err.toStdString();
}

// FRM_SHOW takes the next --answer: ok keeps the fields' values, cancel cancels, FIELD=VALUE
// answers set fields and confirm; without an answer the run ends as for any box.
TEST_F(ScriptCli, InputFormsAnswerFromTheCommandLine)
{
    // NAME is text and COUNT is a number, so the form has one field of each kind.
    const QString form = Write(QStringLiteral("form.scr"), "'$CONCAT NAME, 'probe'\n"
                                                           "'$LET COUNT, 3\n"
                                                           "'$FRM_CREATE F, 'Data'\n"
                                                           "'$FRM_ADDEDITOR F, NAME\n"
                                                           "'$FRM_ADDEDITOR F, COUNT\n"
                                                           "'$FRM_SHOW F\n"
                                                           "'$DISPLAY NAME, ' ', COUNT, ' ', _LAST_ERROR\n");
    // With ok, the fields keep their values and _LAST_ERROR is 0.
    const TResult ok = Cli({form, "--answer", "ok"});
    EXPECT_EQ(ok.Status, 0) << ok.Err.toStdString();
    EXPECT_EQ(ok.Out, QStringLiteral("probe 3 0\n"));
    // With cancel, DISPLAY still runs and shows -2; the run then ends with 1 because _LAST_ERROR
    // is still set.
    const TResult cancel = Cli({form, "--answer", "cancel"});
    EXPECT_EQ(cancel.Status, 1);
    EXPECT_EQ(cancel.Out, QStringLiteral("probe 3 -2\n"));
    // The answer "name=" sets NAME although its case differs, and both FIELD=VALUE answers reach
    // the one FRM_SHOW: the output shows both fields set.
    const TResult fields = Cli({form, "--answer", "name=Line 4", "--answer", "COUNT=7"});
    EXPECT_EQ(fields.Status, 0) << fields.Err.toStdString();
    EXPECT_EQ(fields.Out, QStringLiteral("Line 4 7 0\n"));
    // Without an answer the run ends at FRM_SHOW, so the DISPLAY never prints.
    const TResult none = Cli({form});
    EXPECT_EQ(none.Status, 1);
    EXPECT_TRUE(none.Err.contains(
        QStringLiteral("An input form needs an answer (give --answer ok|cancel|FIELD=VALUE): Data")))
        << none.Err.toStdString();
    EXPECT_EQ(none.Out, QString());
    // COUNT is a number field, so "many" is refused with status 1.
    const TResult bad = Cli({form, "--answer", "COUNT=many"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_TRUE(
        bad.Err.contains(QStringLiteral("The answer \"COUNT=many\" does not fit the number field COUNT")))
        << bad.Err.toStdString();
}

// A program that cannot start is shown in a box, which takes an --answer; the script goes on.
TEST_F(ScriptCli, AProgramThatCannotStartIsShownAndTheScriptGoesOn)
{
    // The program does not exist; the box that reports it takes the answer no, and the script goes
    // on to 'after' with status 0.
    const QString main = Write(QStringLiteral("start.scr"), "'$SHELL_EXEC '/nonexistent/flashwright-prog'\n"
                                                            "'$DISPLAY 'after'\n");
    const TResult r = Cli({main, "--answer", "no"});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("after\n"));
    const TResult none = Cli({main});
    EXPECT_EQ(none.Status, 1);
    EXPECT_TRUE(
        none.Err.contains(QStringLiteral("A message box needs an answer (give --answer ok|cancel|yes|no): "
                                         "Datei '/nonexistent/flashwright-prog' wurde nicht ausgeführt.")))
        << none.Err.toStdString();
    EXPECT_EQ(none.Out, QString());
}

TEST_F(ScriptCli, LastErrorDecidesTheExitStatus)
{
    // The exit status comes from _LAST_ERROR at the end: the cancelled box leaves -2, the status
    // is 1, and the message gives the code and its name.
    const QString cancel = Write(QStringLiteral("cancel.scr"), "'$MESSAGEBOX 'Write the number?'\n");
    const TResult r = Cli({cancel, "--answer", "cancel"});
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, cancel + QStringLiteral(": ended with _LAST_ERROR = -2 (ERROR_BOX_CANCELED)\n"));
    // "OK" in capitals is taken as ok.
    const TResult ok = Cli({cancel, "--answer", "OK"});
    EXPECT_EQ(ok.Status, 0);
    // A quiet code cleared again by the script ends with 0.
    const QString cleared = Write(QStringLiteral("cleared.scr"), "'$MESSAGEBOX 'x'\n'$MESSAGEBOX 'y'\n");
    // The second box, answered ok, clears the -2 the first one left, so the status is 0.
    EXPECT_EQ(Cli({cleared, "--answer", "cancel", "--answer", "ok"}).Status, 0);
}

TEST_F(ScriptCli, WrongArguments)
{
    // Status 2 is for wrong arguments, 1 for a script that cannot be read or fails, and 0 for
    // --help.
    const TResult none = Cli({});
    EXPECT_EQ(none.Status, 2);
    EXPECT_TRUE(none.Err.startsWith(QStringLiteral("flashwright-cli script: no script file given\n")))
        << none.Err.toStdString();
    // The empty name before "=" is refused with 2 before x.scr, which does not exist, is ever
    // opened.
    const TResult badVar = Cli({QStringLiteral("x.scr"), "--var", "=5"});
    EXPECT_EQ(badVar.Status, 2);
    EXPECT_TRUE(badVar.Err.contains(QStringLiteral("--var needs NAME=VALUE"))) << badVar.Err.toStdString();
    const TResult missing = Cli({dir.filePath(QStringLiteral("missing.scr"))});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("cannot open"))) << missing.Err.toStdString();
    const TResult help = Cli({QStringLiteral("--help")});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith(QStringLiteral("Usage: flashwright-cli script FILE")));
}

TEST_F(ScriptCli, FilesBesideTheScriptAreReadWrittenAndSaved)
{
    // The data file: a text line with a trailing comment, the label line :LIMITS, then the value
    // 12.5.
    Write(QStringLiteral("jobs/data/values.txt"), "name = probe # first line\n:LIMITS\n12.5\n");
    // After '$SCR_ON the lines have no prefix. Trace: RDSTR reads "name = probe ", with the
    // comment dropped and the space before it kept; _JMP goes to LIMITS, and _RD reads 12.5 into
    // N.
    const QString script = Write(QStringLiteral("jobs/run.scr"), "'$SCR_ON\n"
                                                                 "LETSTR S, ''\n"
                                                                 "LET N\n"
                                                                 "_OPEN F, 'data\\values.txt'\n"
                                                                 "_RDSTR F, S\n"
                                                                 "_JMP F, LIMITS\n"
                                                                 "_RD F, N\n"
                                                                 "_CLOSE F\n"
                                                                 "_NEW G, 'data/result.txt'\n"
                                                                 "_WR G, S, '|', N\n"
                                                                 "_SAVE G\n"
                                                                 "DISPLAY 'saved ', N\n");
    // Relative names are the script's, whatever the working folder.
    const TResult r = RunCliScript({script}, QDir::tempPath());
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, QStringLiteral("saved 12.5\n"));
    // The result is written beside the data file, under jobs/data.
    QFile result(dir.filePath(QStringLiteral("jobs/data/result.txt")));
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("name = probe |12.5\n"));
}

TEST_F(ScriptCli, AFileThatCannotBeSavedIsNamed)
{
    // The folder named in _NEW does not exist, so the error is expected from the _SAVE.
    const QString script = Write(QStringLiteral("save.scr"), "'$_NEW G, 'missing/dir/out.txt'\n"
                                                             "'$_WR G, 'x'\n"
                                                             "'$_SAVE G\n");
    const TResult r = Cli({script});
    EXPECT_EQ(r.Status, 1);
    // The error gives the full path in the platform's own separators, so the expected text is
    // built the same way.
    EXPECT_TRUE(r.Err.contains(QStringLiteral("Cannot write the file ") +
                               QDir::toNativeSeparators(dir.filePath(QStringLiteral("missing/dir/out.txt")))))
        << r.Err.toStdString();
}

} // namespace
