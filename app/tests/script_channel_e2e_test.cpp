// The channel words against the simulated sensor: in a script run of this process (each word,
// its errors, the time limit, a cancel) and through flashwright-cli script with --port (the
// example scripts of examples/).

#include "app/sensor/app_startup.h"
#include "app/sensor/script_channel_commands.h"
#include "app/sensor/script_file_run.h"
#include "app/tests/test_cli.h"
#include "app/tests/test_sensor.h"
#include "comm/serial_port.h"
#include "script/script_executer.h"
#include "script/tests/test_script_host.h"
#include "services/exceptions.h"
#include "services/op_abort.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using flashwright::ScriptChannel;
using flashwright::ScriptChannelSettings;
using flashwright::testing::Sensor;
using flashwright::testing::SensorPortIsFree;
using kiv::test::ScriptLines;
using kiv::test::TRecordingHost;
using kiv::test::VarText;

namespace {

using flashwright::testing::App;
using flashwright::testing::CliPath;
using flashwright::testing::RunCliScript;
const QString Examples = QStringLiteral(FW_SOURCE_DIR "/examples/");

// ---------------------------------------------------------------------------------------------
// Runs in this process

// Sets the abort flag at the third message pump of a line, like a Cancel button would.
class TCancellingHost : public TRecordingHost {
public:
    // The executer whose current line is compared; while it is null the host never cancels.
    kiv::TScriptExecuter *E = nullptr;
    QString CancelInLine; // the line during whose pumps the flag is set
    QString CancelledIn;
    void ProcessMessages() override
    {
        TRecordingHost::ProcessMessages();
        // Because of the short-circuit, FPumps only counts pumps made while the executer is on
        // CancelInLine, so the flag is set at the third such pump; the counter is never reset, so
        // this happens at most once per host.
        if (E && !CancelInLine.isEmpty() && E->CurrentLine() == CancelInLine && ++FPumps == 3) {
            CancelledIn = E->CurrentLine();
            // The abort flag is seen by the running word; the cancel test expects Run to report
            // "<cancelled>" afterwards.
            kiv::opAbort_SetAborted();
        }
    }

private:
    int FPumps = 0;
};

class ChannelWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        flashwright::StartUnits();
        // The channel settings are global, so they are reset in SetUp and again in TearDown, and
        // one test's default port or timing cannot leak into the next.
        ScriptChannelSettings() = {};
        // Every test in this fixture opens ports with these timing values, including the failing
        // COM201 opens below.
        ScriptChannelSettings().Timing.OpenAttempts = 0;
        ScriptChannelSettings().Timing.OpenRetryPauseMs = 10;
        // The executer is built with the host, so the host gets its message pumps; host.E then
        // lets the host read its current line.
        executer = std::make_unique<kiv::TScriptExecuter>(nullptr, &host);
        host.E = executer.get();
    }
    void TearDown() override
    {
        // The executer is destroyed first, while the units are still running, then the settings
        // are reset and the units stopped.
        executer.reset();
        ScriptChannelSettings() = {};
        flashwright::StopUnits();
    }
    // Runs the script; the failure's text, empty when it ran through.
    QString Run(const char *text)
    {
        // The abort exception is caught before std::exception, so a cancel is reported as
        // "<cancelled>" and not as an ordinary error text.
        try {
            executer->Execute(QStringLiteral("test.scr"), ScriptLines(text), nullptr, false, true);
        } catch (const kiv::EAbort &) {
            return QStringLiteral("<cancelled>");
        } catch (const std::exception &e) {
            return kiv::ExceptionMessage(e);
        }
        return QString();
    }
    // String variables come back in single quotes and numbers bare, e.g. SN as "'25120007'" and
    // WAITED as "0".
    QString Var(const char *name) { return VarText(*executer, QString::fromLatin1(name)); }

    TCancellingHost host;
    std::unique_ptr<kiv::TScriptExecuter> executer;
};

TEST_F(ChannelWords, EachWordTalksToTheSensor)
{
    // The same dialogue with a sensor that echoes what it receives and one that does not.
    for (const QStringList &options : {QStringList{}, QStringList{"--echo"}}) {
        // Each pass starts a sensor with a fixed serial; the second pass adds --echo, so the same
        // script must also work when sent text comes back.
        Sensor sensor(QStringList{"--serial", "25120007"} + options);
        ASSERT_TRUE(sensor.Ready());
        // Debug is cleared so the final check only sees lines from this pass.
        host.Debug.clear();
        EXPECT_EQ(Run("'$COM_OPEN 'COM200'\n"
                      "'$COM_SEND ''\n"
                      "'$COM_WAIT 'CLIENT>'; 2000\n"
                      "'$LET WAITED, _LAST_ERROR\n"
                      "'$COM_SEND 'get-serialnumber'\n"
                      "'$COM_READLN SN, 2000\n"
                      "'$COM_SEND 'set-identificationnumber \"Prüfstand Ω-7\"'\n"
                      "'$COM_WAIT 'CLIENT>'\n"
                      "'$COM_SEND 'get-identificationnumber'\n"
                      "'$COM_READLN ID\n"
                      "'$COM_CLOSE\n"
                      "'$LET CLOSED, 1\n"),
                  QString());
        // WAITED copies _LAST_ERROR straight after the COM_WAIT, so 0 means the prompt arrived
        // within 2000 ms.
        EXPECT_EQ(Var("WAITED"), "0") << options.join(' ').toStdString();
        EXPECT_EQ(Var("SN"), "'25120007'");
        EXPECT_EQ(Var("ID"), "'Prüfstand Ω-7'");
        EXPECT_EQ(Var("_LAST_ERROR"), "0");
        EXPECT_EQ(Var("CLOSED"), "1");
        // After COM_CLOSE the executer holds no channel, and SensorPortIsFree confirms the device
        // was released.
        EXPECT_EQ(ScriptChannel(executer.get()), nullptr);
        EXPECT_TRUE(SensorPortIsFree());
        sensor.Stop();
        // The sensor gets the texts without the script's quote marks; the first is the empty line
        // the script sends before waiting for the prompt.
        EXPECT_EQ(sensor.Received(),
                  QStringList({"", "get-serialnumber", "set-identificationnumber \"Prüfstand Ω-7\"",
                               "get-identificationnumber"}));
        EXPECT_EQ(sensor.State("id"), "Prüfstand Ω-7");
        EXPECT_TRUE(host.Debug.contains("COM_READLN SN = \"25120007\""))
            << host.Debug.join('\n').toStdString();
    }
}

TEST_F(ChannelWords, OpensThePortByNumberPathOrDefault)
{
    Sensor sensor({"--serial", "25120042"});
    ASSERT_TRUE(sensor.Ready());
    // DefaultPort gives COM_OPEN with no argument a port to use.
    ScriptChannelSettings().DefaultPort = QStringLiteral("COM200");
    // Four forms are tried: a quoted name, a bare number, the variable P (set below to
    // sensor.link) and no argument at all, which falls back to the default.
    for (const QString &port :
         {QStringLiteral("'COM200'"), QStringLiteral("'200'"), QStringLiteral("P"), QStringLiteral("")}) {
        // With the default port, a first COM_OPEN is there too: the second one closes its channel.
        const QString first = port.isEmpty() ? QStringLiteral("'$COM_OPEN 'COM200'\n") : QString();
        // P is set again on every pass, so the variable form always holds the sensor's link.
        const QByteArray script = ("'$CONCAT P, '" + sensor.link + "'\n" + first + "'$COM_OPEN " + port +
                                   "\n'$COM_SEND 'get-serialnumber'\n'$COM_READLN SN\n")
                                      .toUtf8();
        EXPECT_EQ(Run(script.constData()), QString()) << port.toStdString();
        EXPECT_EQ(Var("SN"), "'25120042'") << port.toStdString();
        // Closed at the end of the run without COM_CLOSE.
        EXPECT_EQ(ScriptChannel(executer.get()), nullptr);
    }
    EXPECT_TRUE(SensorPortIsFree());
}

TEST_F(ChannelWords, WordsAndTheirSyntax)
{
    const struct {
        const char *Word;
        QString Syntax;
    } words[] = {
        {"COM_OPEN", "[*In:Str:'Port']"},
        {"COM_SEND", "[In:Str:'Text']"},
        {"COM_WAIT", "[In:Str:'Text';] [*In:Int:'TimeOut_1/1000s']"},
        {"COM_READLN", "[Out:Str:'VarName',] [*In:Int:'TimeOut_1/1000s']"},
        {"COM_CLOSE", ""},
    };
    for (const auto &w : words) {
        // Each word must be registered, with a class name of TSCRcmd_ plus the word and the exact
        // parameter syntax text.
        kiv::TScrCommand *cmd = kiv::CommandList().Find(QString::fromLatin1(w.Word));
        ASSERT_NE(cmd, nullptr) << w.Word;
        EXPECT_EQ(cmd->ClassName(), QStringLiteral("TSCRcmd_") + w.Word);
        QString syntax;
        cmd->GetParamSyntax(syntax);
        EXPECT_EQ(syntax, w.Syntax) << w.Word;
    }
    // Registering again (a second start of the same engine) changes nothing.
    const int count = kiv::CommandList().Count();
    flashwright::RegisterChannelCommands();
    EXPECT_EQ(kiv::CommandList().Count(), count);
}

TEST_F(ChannelWords, ErrorsNameTheirCause)
{
    const struct {
        const char *Script;
        QString Error;
    } cases[] = {
        {"'$COM_OPEN\n",
         "ERROR: _LAST_ERROR = ERROR_COMM_NOT_EXISTS // No port given: name one after COM_OPEN or give the "
         "program's port. // COM_OPEN // Command: \"\" // Line: \"'$COM_OPEN\""},
        {"'$COM_OPEN 'Bench'\n", "ERROR: _LAST_ERROR = ERROR_COMM_NOT_EXISTS // \"Bench\" names no port. // "
                                 "COM_OPEN // Command: \"\" // Line: \"'$COM_OPEN 'Bench'\""},
        // Digits are not picked out of other text: this is not COM200, the sensor's port.
        {"'$COM_OPEN 'COM2x00'\n", "ERROR: _LAST_ERROR = ERROR_COMM_NOT_EXISTS // \"COM2x00\" names no port. "
                                   "// COM_OPEN // Command: \"\" // Line: \"'$COM_OPEN 'COM2x00'\""},
        {"'$COM_OPEN 'COM201'\n",
         "ERROR: _LAST_ERROR = ERROR_COM_INIT // Cannot open COM201 (/dev/ttyACM136): No such file or "
         "directory // COM_OPEN // Command: \"\" // Line: \"'$COM_OPEN 'COM201'\""},
        {"'$COM_SEND 'get-serialnumber'\n",
         "ERROR: _LAST_ERROR = ERROR_COMM_NOT_OPENED // No port is open (COM_OPEN first). // COM_SEND // "
         "Command: \"\" // Line: \"'$COM_SEND 'get-serialnumber'\""},
        {"'$COM_READLN X\n",
         "ERROR: _LAST_ERROR = ERROR_COMM_NOT_OPENED // No port is open (COM_OPEN first). "
         "// COM_READLN // Command: \"\" // Line: \"'$COM_READLN X\""},
        {"'$COM_WAIT ''; 10\n", "ERROR: _LAST_ERROR = ERROR_INVALID_PARAM // COM_WAIT needs the text to wait "
                                "for. // COM_WAIT // Command: \"\" // Line: \"'$COM_WAIT ''; 10\""},
        // A port that does not open lets the script go on when it said so; the next word that needs
        // the port stops it.
        {"'$LET _IGNORE_INIT_COM_ERROR, 1\n'$COM_OPEN 'COM201'\n'$LET OPEN_ERROR, _LAST_ERROR\n"
         "'$COM_SEND ''\n",
         "ERROR: _LAST_ERROR = ERROR_COMM_NOT_OPENED // No port is open (COM_OPEN first). // COM_SEND // "
         "Command: \"\" // Line: \"'$COM_SEND ''\""},
    };
    // Every error has the form: code name, description, word, command and line, joined by " // ".
    for (const auto &c : cases) {
        EXPECT_EQ(Run(c.Script), c.Error) << c.Script;
        // No failing case may leave a channel open on the executer.
        EXPECT_EQ(ScriptChannel(executer.get()), nullptr);
    }
    // Variables survive between Run calls on the same executer, so OPEN_ERROR still holds the code
    // that the failed, ignored open in the last case left behind.
    EXPECT_EQ(Var("OPEN_ERROR"), "3000");
}

TEST_F(ChannelWords, ControlCharactersAreNotSent)
{
    // The sensor stays up during all cases, so the checks after the loop show that nothing was
    // written to it.
    Sensor sensor({"--serial", "25120007"});
    ASSERT_TRUE(sensor.Ready());
    // Script texts can hold control characters ("^X|" is CR LF, "%LF%" a line feed): each would
    // end the line and start another command.
    const struct {
        const char *Text;
        QString Shown, Problem;
    } cases[] = {
        {"get-serialnumber^X|set-serialnumber \"99999999\"",
         "get-serialnumber\r\nset-serialnumber \"99999999\"",
         "It holds the control character U+000D at position 17."},
        {"x%LF%set-serialnumber \"99999999\"", "x\nset-serialnumber \"99999999\"",
         "It holds the control character U+000A at position 2."},
        {"get-serialnumber%ETX%", "get-serialnumber\x03",
         "It holds the control character U+0003 at position 17."},
    };
    for (const auto &c : cases) {
        // Positions are counted from 1 in the text between the quotes: "get-serialnumber" has 16
        // characters, so the CR that follows is at 17; in "x%LF%..." the line feed is at 2.
        const QString line = QStringLiteral("'$COM_SEND '") + QString::fromUtf8(c.Text) + QLatin1Char('\'');
        const QByteArray script = ("'$COM_OPEN 'COM200'\n" + line + "\n").toUtf8();
        EXPECT_EQ(Run(script.constData()), "ERROR: _LAST_ERROR = ERROR_INVALID_PARAM // The text \"" +
                                               c.Shown + "\" is not sent: " + c.Problem +
                                               " // COM_SEND // Command: \"\" // "
                                               "Line: \"" +
                                               line + "\"");
        EXPECT_EQ(ScriptChannel(executer.get()), nullptr);
    }
    sensor.Stop();
    // The refused texts never reached the sensor, and the serial it holds is unchanged.
    EXPECT_EQ(sensor.Received(), QStringList());
    EXPECT_EQ(sensor.State("serial"), "25120007");
}

TEST_F(ChannelWords, TimeLimitsLeaveAQuietCode)
{
    // With no options this sensor never sends "BL >", so the first wait must run into its 50 ms
    // limit.
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    // A time limit does not stop the script: Run returns no error, and the timeouts only show in
    // _LAST_ERROR and its description.
    EXPECT_EQ(Run("'$COM_OPEN 'COM200'\n"
                  "'$COM_SEND ''\n"
                  "'$COM_WAIT 'BL >'; 50\n"
                  "'$LET WAIT_ERROR, _LAST_ERROR\n"
                  "'$CONCAT WAIT_DESC, _LAST_ERROR_DESC\n"
                  "'$COM_WAIT 'CLIENT>'; 2000\n"
                  "'$CONCAT LINE, 'before'\n"
                  "'$COM_READLN LINE, 50\n"
                  "'$LET READ_ERROR, _LAST_ERROR\n"),
              QString());
    // The wait's code is kept in WAIT_ERROR right away, because later words change _LAST_ERROR.
    EXPECT_EQ(Var("WAIT_ERROR"), "40");
    EXPECT_EQ(Var("WAIT_DESC"), "'\"BL >\" did not arrive within 50 ms.'");
    // The prompt has no line end: it is no line.
    EXPECT_EQ(Var("READ_ERROR"), "40");
    // LINE was set to 'before' first; a READLN that times out leaves it empty, not unchanged.
    EXPECT_EQ(Var("LINE"), "''");
    EXPECT_EQ(Var("_LAST_ERROR"), "40");
    EXPECT_EQ(Var("_LAST_ERROR_TEXT"), "'40'");
}

TEST_F(ChannelWords, CancelEndsTheWaitAndClosesThePort)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    // CancelInLine must match the line's text exactly, as CurrentLine returns it.
    host.CancelInLine = QStringLiteral("'$COM_WAIT 'never'; 600000");
    EXPECT_EQ(Run("'$COM_OPEN 'COM200'\n'$COM_WAIT 'never'; 600000\n'$DISPLAY 'after'\n"),
              QStringLiteral("<cancelled>"));
    EXPECT_EQ(host.CancelledIn, host.CancelInLine);
    // The DISPLAY after the wait never ran, and the port was closed and released even though the
    // script had no COM_CLOSE.
    EXPECT_EQ(host.Displayed, QStringList());
    EXPECT_EQ(ScriptChannel(executer.get()), nullptr);
    EXPECT_TRUE(SensorPortIsFree());
}

// ---------------------------------------------------------------------------------------------
// flashwright-cli script ... --port

using TResult = flashwright::testing::TCliResult;

class ChannelScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        flashwright::StartUnits();
        // The tests start the built command-line program, so SetUp fails at once when it is
        // missing.
        ASSERT_TRUE(QFile::exists(CliPath)) << "build flashwright-cli first";
    }
    void TearDown() override { flashwright::StopUnits(); }
    static TResult Cli(const QStringList &args) { return RunCliScript(args); }
};

TEST_F(ChannelScripts, ReadSerialComparesWithTheList)
{
    // A failure is reported on standard error as path:line:column and the message, followed by the
    // failing script line indented by four spaces.
    const QString script = Examples + QStringLiteral("read_serial.scr");
    const struct {
        const char *Serial;
        int Status;
        QString Out, Err;
    } cases[] = {
        {"25120002", 0, "Serial number: 25120002\nKnown sensor: 25120002\n", ""},
        {"25120017", 0, "Serial number: 25120017\nKnown sensor: 25120017\n", ""},
        {"25129999", 1, "Serial number: 25129999\n",
         script + ":28:40: The serial number 25129999 is not in the list of known sensors.\n"
                  "    '$JNE RAISE, 'The serial number ', SN, ' is not in the list of known sensors.'\n"},
    };
    for (const auto &c : cases) {
        Sensor sensor({"--serial", c.Serial});
        ASSERT_TRUE(sensor.Ready());
        const TResult r = Cli({script, "--port", "COM200"});
        EXPECT_EQ(r.Status, c.Status) << c.Serial << r.Err.toStdString();
        EXPECT_EQ(r.Out, c.Out);
        EXPECT_EQ(r.Err, c.Err);
        sensor.Stop();
        // Every serial, known or not, gets the same dialogue: an empty line and then
        // get-serialnumber.
        EXPECT_EQ(sensor.Received(), QStringList({"", "get-serialnumber"}));
    }
}

TEST_F(ChannelScripts, WriteIdWritesAndReadsBack)
{
    const QString script = Examples + QStringLiteral("write_id.scr");
    // The second identification holds non-ASCII characters, so it checks that UTF-8 passes through
    // --text and the port in both directions.
    for (const QString &id : {QStringLiteral("Line 4 / Bench 2"), QStringLiteral("Prüfstand Ω-7 Sü")}) {
        Sensor sensor({"--echo"});
        ASSERT_TRUE(sensor.Ready());
        const TResult r = Cli({script, "--port", "COM200", "--text", "ID=" + id});
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out, "Identification written: " + id + "\n");
        sensor.Stop();
        EXPECT_EQ(sensor.State("id"), id);
    }
    // A sensor that keeps its old identification fails the read-back.
    Sensor keeping({"--id", "old", "--ignore-number-writes"});
    ASSERT_TRUE(keeping.Ready());
    const TResult kept = Cli({script, "--port", "COM200", "--text", "ID=new"});
    EXPECT_EQ(kept.Status, 1);
    EXPECT_TRUE(kept.Err.contains(": The sensor holds the identification \"old\" instead of \"new\".\n"))
        << kept.Err.toStdString();
    // A value that would end the line is refused before anything reaches the sensor.
    Sensor sensor({"--serial", "25120007"});
    ASSERT_TRUE(sensor.Ready());
    // The value holds a CR between two commands; it must be refused before it is sent.
    const TResult refused =
        Cli({script, "--port", "COM200", "--text", "ID=x\"\rset-serialnumber \"99999999"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_TRUE(refused.Err.contains(" is not sent: It holds the control character U+000D at position 29."))
        << refused.Err.toStdString();
    sensor.Stop();
    // Only the empty line sent before the refused text reached the sensor, and its serial is
    // unchanged.
    EXPECT_EQ(sensor.Received(), QStringList({""}));
    EXPECT_EQ(sensor.State("serial"), "25120007");
}

TEST_F(ChannelScripts, WriteIdsTakesTheRowOfTheSensor)
{
    const QString script = Examples + QStringLiteral("write_ids.scr");
    const struct {
        const char *Serial;
        int Status;
        QString Id;
    } cases[] = {
        {"25120002", 0, "Line 4 / Bench 3"},
        {"25120017", 0, "Lab sensor 17"},
        {"25129999", 1, "before"},
    };
    for (const auto &c : cases) {
        // Each sensor starts with "before", so a serial without a row in ids.csv must leave that
        // identification unchanged.
        Sensor sensor({"--serial", c.Serial, "--id", "before"});
        ASSERT_TRUE(sensor.Ready());
        const TResult r = Cli({script, "--port", "COM200"});
        EXPECT_EQ(r.Status, c.Status) << c.Serial << r.Err.toStdString();
        if (c.Status == 0)
            EXPECT_TRUE(r.Out.endsWith("Identification written: " + c.Id + "\n")) << r.Out.toStdString();
        else
            EXPECT_TRUE(r.Err.contains(QStringLiteral("The serial number 25129999 has no row in ids.csv.")))
                << r.Err.toStdString();
        sensor.Stop();
        EXPECT_EQ(sensor.State("id"), c.Id);
    }
}

TEST_F(ChannelScripts, PortFailuresAndCancel)
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("wait.scr"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("'$COM_OPEN\n'$DISPLAY 'waiting'\n'$COM_WAIT 'never'; 600000\n");
    f.close();
    const TResult none = Cli({script});
    EXPECT_EQ(none.Status, 1);
    EXPECT_TRUE(
        none.Err.startsWith(script + ":1:1: ERROR: _LAST_ERROR = ERROR_COMM_NOT_EXISTS // No port given"))
        << none.Err.toStdString();
    // With openattempts=0 a missing device fails right away, with the device path shown in the
    // cause.
    const TResult missing = Cli({script, "--port", "COM201", "--timing", "openattempts=0"});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(missing.Err.startsWith(
        script + ":1:1: ERROR: _LAST_ERROR = ERROR_COM_INIT // Cannot open COM201 (/dev/ttyACM136): No such "
                 "file or directory // COM_OPEN"))
        << missing.Err.toStdString();
    // A bad --timing value ends with status 2, apart from the status 1 of a failing script.
    EXPECT_EQ(Cli({script, "--timing", "openattempts=x"}).Status, 2);

    // Ctrl+C while the script waits: cancelled, and the port is free again.
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    QProcess p;
    p.start(CliPath, {QStringLiteral("script"), script, QStringLiteral("--port"), QStringLiteral("COM200")});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray out;
    // Output is read until "waiting" appears, so the signal is sent while the script sits in
    // COM_WAIT and not before it is there.
    while (!out.contains("waiting\n") && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    ASSERT_EQ(out, "waiting\n");
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    // A cancel by SIGINT must end the program with 130 and name the script with ": cancelled" on
    // standard error.
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), script + QStringLiteral(": cancelled\n"));
    EXPECT_TRUE(SensorPortIsFree());
}

// The Script button's run reads files as the command line does and names the failing line in
// the file that holds it.
TEST(ScriptFileRun, CausesNameTheFailingLineInItsFile)
{
    App();
    flashwright::StartUnits();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The write helper creates missing folders, so "sub/lib.scr" can be written under the
    // temporary folder.
    auto write = [&](const QString &name, const QByteArray &text) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    };
    // The log lines are dropped; only the result's Success and Cause are checked.
    const std::function<void(const QString &)> log = [](const QString &) {};
    auto run = [&](const QString &path) {
        return flashwright::RunScriptFile(path, QString(), flashwright::TUpdaterTiming(), log);
    };
    write(QStringLiteral("sub/lib.scr"), "'$UNIT\n:FIRST\n'$RETURN\n");
    const QString calls = write(QStringLiteral("calls.scr"), "'$CONCAT LIBF, 'sub/lib.scr'\n"
                                                             "'$CALL_EX LIBF.FIRST\n"
                                                             "'$CALL_EX LIBF.NOLABEL\n");
    flashwright::TScriptRunResult r = run(calls);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Cause, calls + QStringLiteral(":3:1: St.Label not Found \"NOLABEL\""));
    // CR-only line ends: the second line runs.
    const QString cr = write(QStringLiteral("cr.scr"), "'$LET A, 1\r'$RAISE 'stop'\r");
    r = run(cr);
    EXPECT_TRUE(r.Cause.startsWith(cr + QStringLiteral(":2:"))) << r.Cause.toStdString();
    EXPECT_TRUE(r.Cause.endsWith(QStringLiteral(": stop"))) << r.Cause.toStdString();
    // A device is refused before it is read, with a cause that names the path.
    r = run(QStringLiteral("/dev/zero"));
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Cause,
              QStringLiteral("cannot open /dev/zero: it is no regular file (a device, pipe or socket)"));
    flashwright::StopUnits();
}

} // namespace
