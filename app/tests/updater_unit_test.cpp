/*
 * Unit tests for the updater's helpers and its command line. They cover shaping serial numbers,
 * splitting a sensor's reply from its prompt, deciding from read-backs whether a written number
 * was used, timing overrides, argument checks and how RunCli reports refusals and restores process
 * state. The CliRun test puts the signal handlers and the error log hook back itself, so later
 * tests see them as before. The Startup tests bracket their checks with StartUnits and StopUnits,
 * because the expression calculator answers only between those two calls.
 */
#include "app/sensor/app_startup.h"
#include "app/cli/cli_runner.h"
#include "app/sensor/device_texts.h"
#include "app/sensor/operation_outcome.h"
#include "app/sensor/updater_operations.h"
#include "app/sensor/sensor_port.h"
#include "app/sensor/updater_timing.h"
#include "comm/serial_port.h"
#include "services/number_format.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace flashwright;

namespace {

// PrepareSn keeps only the digits of its argument and rewrites it in place. As the rows show,
// short input ("", "7", "0007") is zero-padded to four digits after the given prefix, so "7"
// becomes "2512" + "0007". Five to eight digits are zero-padded to eight ("12345" gives
// "00012345"), and longer input keeps its first eight digits.
TEST(PrepareSn, NormalisesToEightDigits)
{
    const struct {
        QString In, Out;
    } cases[] = {
        {"0007", "25120007"},          {"7", "25120007"},          {"", "25120000"},
        {"12345", "00012345"},         {"1234567890", "12345678"}, {"A1B2C3D4E5", "00012345"},
        {"SN 25-12 0042", "25120042"}, {"99999999", "99999999"},
    };
    for (const auto &c : cases) {
        QString s = c.In;
        PrepareSn(s, QStringLiteral("2512"));
        // The input is streamed so a failing row names itself.
        EXPECT_EQ(s, c.Out) << c.In.toStdString();
    }
}

// An answer counts as whole only when its line is followed by the prompt and nothing else.
TEST(DeviceAnswer, WholeOnlyWithThePromptRightAfterTheLine)
{
    // The command that was sent: AnswerAfter drops its echo when the sensor repeats it, as the
    // third row shows.
    const QByteArray get = "get-serialnumber\r";
    // Whole needs the line, a CR LF and one prompt, with a trailing space allowed. A second
    // prompt, or a prompt with no line break before it, makes the answer not whole. Line holds the
    // text even then, so callers can still see a cut number. The literals are split after \x01 so
    // that the hex escape does not swallow the following digits.
    const struct {
        QString Received;
        bool Whole;
        QString Line;
    } cases[] = {
        {"25120007\r\nCLIENT>", true, "25120007"},
        {"\r\n25120007\r\nCLIENT> ", true, "25120007"},
        {"get-serialnumber\r\n25120007\r\nCLIENT>", true, "25120007"}, // an echoing sensor
        {"\r\nCLIENT>", true, ""},                                       // no number stored
        {"251", false, "251"},                                             // cut
        {"25120007\r\nCLIEN", false, "25120007"},
        {"25120007", false, "25120007"},
        {"", false, ""}, // no answer at all
        {"2512\x01" "0007\r\nCLIENT>", true, "2512\x01" "0007"},
        {"25120007\r\nCLIENT>\r\nCLIENT>", false, "25120007"},
        {"25120007CLIENT>", false, "25120007CLIENT>"},
    };
    for (const auto &c : cases) {
        const TDeviceAnswer a = AnswerAfter(c.Received, get);
        EXPECT_EQ(a.Whole, c.Whole) << c.Received.toStdString();
        EXPECT_EQ(a.Line, c.Line) << c.Received.toStdString();
    }
    // Only exactly eight digits or an empty line (no number stored) pass as a serial answer; seven
    // digits or a control byte fail. Identification text with "!" or a double quote is refused.
    EXPECT_TRUE(IsSerialAnswer("25120007"));
    EXPECT_TRUE(IsSerialAnswer(""));
    EXPECT_FALSE(IsSerialAnswer("2512007"));
    EXPECT_FALSE(IsSerialAnswer("2512\x01" "0007"));
    EXPECT_TRUE(IsIdentificationAnswer("Line 4 / Bench 2"));
    EXPECT_FALSE(IsIdentificationAnswer("Line 4 / Bench 2!"));
    EXPECT_FALSE(IsIdentificationAnswer("a\"b"));
}

// A number is free again only when nothing was sent or the read-backs show the old value twice;
// confirmed by one whole answer; anything else leaves it unknown.
TEST(DeviceAnswer, WhatTheReadBacksProve)
{
    // w is the number being written, old the value read before writing, cutMine a reply that
    // carries w but no prompt, and bad a whole reply that is not a valid number.
    const QString w = "25120007";
    const TDeviceAnswer old{true, "25120001"}, none{true, ""}, mine{true, w}, cut{false, "251"},
        cutMine{false, w}, flipped{true, "25120006"}, bad{true, "2512x"};
    // Before is a pointer so that nullptr can mean no read was made before writing. Then two
    // agreeing whole answers of valid form count as not used, while answers that fail the
    // validator stay unknown.
    const struct {
        const char *Name;
        bool Sent;
        const TDeviceAnswer *Before;
        QList<TDeviceAnswer> Answers;
        TSerialUse Use;
    } cases[] = {
        {"not sent", false, &old, {}, TSerialUse::NotUsed},
        {"confirmed", true, &old, {mine}, TSerialUse::Used},
        {"confirmed on the third read", true, &old, {cut, cut, mine}, TSerialUse::Used},
        {"confirmed after a cancel of the rest", true, &old, {mine, cut}, TSerialUse::Used},
        {"an answer cut after the number is no proof", true, &old, {cutMine, cutMine}, TSerialUse::Unknown},
        {"one read of the old number", true, &old, {old}, TSerialUse::Unknown},
        {"the old number twice", true, &old, {old, old}, TSerialUse::NotUsed},
        {"the old number twice after a cut", true, &old, {cut, old, old}, TSerialUse::NotUsed},
        {"not twice in a row", true, &old, {old, cut, old}, TSerialUse::Unknown},
        {"no number before and after", true, &none, {none, none}, TSerialUse::NotUsed},
        {"the same other number twice", true, &old, {flipped, flipped}, TSerialUse::Unknown},
        {"the old number unknown", true, &cut, {old, old}, TSerialUse::Unknown},
        {"no answer", true, &old, {cut, cut, cut, cut}, TSerialUse::Unknown},
        {"no read-back at all", true, &old, {}, TSerialUse::Unknown},
        {"no old value: two whole answers agree", true, nullptr, {flipped, flipped}, TSerialUse::NotUsed},
        {"no old value: not a sensor's answer", true, nullptr, {bad, bad}, TSerialUse::Unknown},
    };
    // The validator is passed in, so ReadBackUse judges the form of an answer by the caller's
    // rule.
    for (const auto &c : cases)
        EXPECT_EQ(ReadBackUse(c.Sent, w, c.Before, c.Answers, IsSerialAnswer), c.Use) << c.Name;
    // Every value survives a trip through its text, and unrecognised text falls back to Unknown
    // rather than failing.
    for (const TSerialUse use : {TSerialUse::None, TSerialUse::Used, TSerialUse::NotUsed, TSerialUse::Unknown})
        EXPECT_EQ(SerialUseFromText(SerialUseText(use)), use);
    EXPECT_EQ(SerialUseFromText("maybe"), TSerialUse::Unknown);
}

TEST(UpdaterTiming, ParsesOverridesAndRejectsNonsense)
{
    // A fresh object carries the defaults checked here.
    TUpdaterTiming t;
    EXPECT_EQ(t.StepPauseMs, 1200u);
    EXPECT_EQ(t.FirmwareStartMs, 8000u);
    EXPECT_EQ(t.RetrySleepMs, 100u);
    EXPECT_EQ(t.BootloaderAttempts, 101);
    // Parse takes comma-separated key=value pairs, with a space allowed after the comma. It
    // changes only the keys named, so FirmwareStartMs keeps 8000.
    EXPECT_TRUE(t.Parse(QStringLiteral("step=50, attempts=3")));
    EXPECT_EQ(t.StepPauseMs, 50u);
    EXPECT_EQ(t.BootloaderAttempts, 3);
    EXPECT_EQ(t.FirmwareStartMs, 8000u);
    // The strings are refused for these reasons: no "=", no number, an unknown key, zero attempts,
    // a negative value. StepPauseMs staying 1200 shows that a refused string changes nothing.
    for (const char *bad : {"step", "step=x", "speed=5", "attempts=0", "step=-1"}) {
        TUpdaterTiming u;
        EXPECT_FALSE(u.Parse(QString::fromLatin1(bad))) << bad;
        EXPECT_EQ(u.StepPauseMs, 1200u) << bad;
    }
}

// ParseCliArguments returns an empty string on success and the reason otherwise. The rows show
// that update needs --file, and that --write-serial and --serial each need the other. They also
// show that ports takes no file and that info takes exactly one file, given plainly or with
// --file.
TEST(CliArguments, CommandsAndTheirRequiredOptions)
{
    const struct {
        QStringList Args;
        bool Ok;
    } cases[] = {
        {{"ports"}, true},
        {{"update", "--port", "COM3", "--file", "a.gbl"}, true},
        {{"update", "--port", "COM3"}, false},
        {{"update", "--port", "COM3", "--file", "a.gbl", "--write-serial"}, false},
        {{"update", "--port", "COM3", "--file", "a.gbl", "--write-serial", "--serial", "7"}, true},
        {{"read-serial"}, false},
        {{"read-serial", "--port", "/dev/ttyUSB0", "--json"}, true},
        {{"write-id", "--port", "COM1"}, false},
        {{"write-id", "--port", "COM1", "--id", "Ünit 7"}, true},
        {{"flash", "--port", "COM1"}, false},
        {{"read-id", "--port"}, false},
        {{"read-id", "--port", "COM1", "--timing", "step=1"}, true},
        {{"read-id", "--port", "COM1", "--timing", "fast"}, false},
        {{"read-id", "--port", "COM1", "--bogus"}, false},
        // Values that would be rewritten or could split a command are refused.
        {{"write-serial", "--port", "COM1", "--serial", "42"}, true},
        {{"write-serial", "--port", "COM1", "--serial", "abc"}, false},
        {{"write-serial", "--port", "COM1", "--serial", "12345678901234567890"}, false},
        {{"write-serial", "--port", "COM1", "--serial", "1e5"}, false},
        {{"update", "--port", "COM3", "--file", "a.gbl", "--write-serial", "--serial", "-7"}, false},
        {{"write-id", "--port", "COM1", "--id", "   "}, false},
        {{"write-id", "--port", "COM1", "--id", "12345678901234567"}, false},
        {{"write-id", "--port", "COM1", "--id", "a\rb"}, false},
        {{"write-id", "--port", "COM1", "--id", "a\"b"}, false},
        {{"read-id", "--port", "COM1", "--show-serial"}, false}, // never documented: gone
        {{"update", "--port", "COM3", "--file", "a.bin", "--any-image"}, true},
        {{"info", "a.gbl"}, true},
        {{"info", "a.gbl", "--json"}, true},
        {{"info", "--file", "a.gbl"}, true},
        {{"info"}, false},
        {{"info", "a.gbl", "b.gbl"}, false},
        {{"ports", "a.gbl"}, false},
        // A port is named exactly: no digits are picked out of other text.
        {{"read-id", "--port", "com7"}, true},
        {{"read-id", "--port", "7"}, true},
        {{"read-id", "--port", "COM3,COM4"}, false},
        {{"read-id", "--port", "USB3-COM4"}, false},
        {{"read-id", "--port", "3 or 4"}, false},
        {{"read-id", "--port", "COM2x00"}, false},
        {{"read-id", "--port", "X2Y0Z0"}, false},
        {{"read-id", "--port", "COM0"}, false},
        {{"read-id", "--port", ""}, false},
        // A number that would be ignored is refused, as --serial-counter without --write-serial is.
        {{"update", "--port", "COM3", "--file", "a.gbl", "--serial", "7"}, false},
        {{"station", "--file", "a.gbl", "--serial", "7"}, false},
        {{"station", "--file", "a.gbl", "--write-serial", "--serial", "7"}, true},
    };
    for (const auto &c : cases) {
        // A fresh options object per row, so nothing from an earlier row leaks in.
        TCliOptions o;
        EXPECT_EQ(ParseCliArguments(c.Args, o).isEmpty(), c.Ok) << c.Args.join(' ').toStdString();
    }
}

TEST(CliArguments, NormalisedValuesAndTheFileNameAsBytes)
{
    TCliOptions o;
    const QByteArray raw("fw-\xff.gbl");
    // The third argument gives the same arguments as bytes. The file name is taken from it, so a
    // name such as "\xff" that is not valid text keeps its bytes. The serial is padded to eight
    // digits, as in PrepareSn's table.
    ASSERT_EQ(ParseCliArguments(
                  {"update", "--port", "COM3", "--file", QString::fromLocal8Bit(raw), "--write-serial",
                   "--serial", "12345"},
                  o, {"update", "--port", "COM3", "--file", raw, "--write-serial", "--serial", "12345"}),
              QString());
    EXPECT_EQ(o.FileBytes, raw);
    EXPECT_EQ(o.SerialToWrite, QStringLiteral("00012345"));
    TCliOptions id;
    // Surrounding spaces of the identification are trimmed.
    ASSERT_EQ(ParseCliArguments({"write-id", "--port", "COM3", "--id", "  Bench 2 "}, id), QString());
    EXPECT_EQ(id.IdToWrite, QStringLiteral("Bench 2"));
    // An identification that is no UTF-8 is refused, not sent with U+FFFD in it.
    TCliOptions broken;
    const QByteArray rawId("Bench \xff");
    // The byte form of the arguments shows the identification is not UTF-8, so it is refused.
    EXPECT_NE(ParseCliArguments({"write-id", "--port", "COM3", "--id", QString::fromUtf8(rawId)}, broken,
                                {"write-id", "--port", "COM3", "--id", rawId}),
              QString());
}

// An empty handler: its address is what shows afterwards that the test's handler is back in place.
void MarkSignal(int) {}

TEST(CliRun, PutsBackTheSignalHandlersAndTheLogFileHook)
{
    struct sigaction mine {};
    mine.sa_handler = MarkSignal;
    // The mask is emptied and the flags stay zero from the value initialisation.
    sigemptyset(&mine.sa_mask);
    struct sigaction savedInt {
    }, savedTerm{};
    // The previous handlers are saved so that the end of the test can restore them for the rest of
    // the process.
    ASSERT_EQ(::sigaction(SIGINT, &mine, &savedInt), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &mine, &savedTerm), 0);
    QStringList seen;
    // The hook records each report's category text, or an empty string when a report has none.
    kiv::SetErrorProcLogFile(
        [&](const kiv::TErrorInfo &i) { seen << (i.sCategory ? *i.sCategory : QString()); });

    // The run's output goes to temporary files so it does not clutter the test output.
    FILE *out = std::tmpfile();
    FILE *err = std::tmpfile();
    // A port that cannot be opened, without retries: the run installs and removes everything.
    qputenv("FLASHWRIGHT_PORTS", "9998=/nonexistent/ttyNone");
    EXPECT_EQ(RunCli({"read-serial", "--port", "COM9998", "--timing", "step=1,openattempts=0"}, out, err), 1);
    qunsetenv("FLASHWRIGHT_PORTS");
    std::fclose(out);
    std::fclose(err);

    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    // RunCli replaced the handlers during the run; seeing MarkSignal again proves it put back what
    // it found.
    EXPECT_EQ(now.sa_handler, &MarkSignal);
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &MarkSignal);
    seen.clear();
    // A report after the run must reach the test's hook, which shows RunCli also restored the log
    // file hook.
    kiv::ERROR_Report_Proc(kiv::ercl_Message, kiv::ErrUnit_Main, kiv::ermask::U,
                           QStringLiteral("after the run"));
    EXPECT_EQ(seen, QStringList{"after the run"});
    // The call with no argument and the two sigaction calls undo this test's own setup.
    kiv::SetErrorProcLogFile();
    ::sigaction(SIGINT, &savedInt, nullptr);
    ::sigaction(SIGTERM, &savedTerm, nullptr);
}

// A refusal before anything is touched is a JSON document on the output with --json (also when
// the arguments were refused before --json was read), and the cause with the usage without it.
TEST(CliArguments, RefusalsSpeakJsonWhenAsked)
{
    // Every refusal here must end with 2. With --json the whole output is one JSON line, and the
    // error stream still begins with the plain cause. In the second row "--json" is taken as the
    // port's value, yet the output is JSON. An unwritable --log path is refused the same way.
    const struct {
        QStringList Args;
        const char *Out;     // the whole output
        const char *ErrHead; // how the error stream begins
        bool Usage;          // the usage text follows on the error stream
    } cases[] = {
        {{"update", "--json", "--port"},
         "{\"error\":\"invalid-input\",\"message\":\"--port needs a value\",\"ok\":false}\n",
         "flashwright-cli: --port needs a value\n", false},
        {{"update", "--port", "--json"},
         "{\"error\":\"invalid-input\",\"message\":\"--port: \\\"--json\\\" names no port (use COMn, n or a "
         "device path)\",\"ok\":false}\n",
         "flashwright-cli: --port: \"--json\" names no port", false},
        {{"station", "--file", "a.gbl", "--serial", "7", "--json"},
         "{\"error\":\"invalid-input\",\"message\":\"--serial needs --write-serial\",\"ok\":false}\n",
         "flashwright-cli: --serial needs --write-serial\n", false},
        {{"station", "--file", "a.gbl", "--serial", "7"}, "", "flashwright-cli: --serial needs --write-serial\n\nUsage:",
         true},
        {{"update", "--port", "COM3", "--file", "a.gbl", "--json", "--log", "/nonexistent/folder/log.csv"},
         "{\"error\":\"invalid-input\",\"message\":\"Cannot write the production log "
         "/nonexistent/folder/log.csv: open failed: No such file or directory\",\"ok\":false}\n",
         "flashwright-cli: Cannot write the production log", false},
    };
    for (const auto &c : cases) {
        char *outText = nullptr, *errText = nullptr;
        size_t outSize = 0, errSize = 0;
        // open_memstream is POSIX; the buffer and size become valid at fclose, and the buffer must
        // then be released with free.
        FILE *out = ::open_memstream(&outText, &outSize);
        FILE *err = ::open_memstream(&errText, &errSize);
        const int rc = RunCli(c.Args, out, err);
        std::fclose(out);
        std::fclose(err);
        const std::string o(outText, outSize), e(errText, errSize);
        std::free(outText);
        std::free(errText);
        const std::string where = c.Args.join(' ').toStdString();
        EXPECT_EQ(rc, 2) << where;
        EXPECT_EQ(o, c.Out) << where;
        // rfind with position 0 checks only for a match at the start, so this tests a prefix.
        EXPECT_EQ(e.rfind(c.ErrHead, 0), 0u) << where << ": " << e;
        EXPECT_EQ(e.find("Usage:") != std::string::npos, c.Usage) << where;
    }
}

TEST(MessagesClipboard, HeadedAndEveryLineEndedByCrLf)
{
    // A three-line framed heading, then the lines, each one ended by CR LF, the last included.
    EXPECT_EQ(MessagesClipboardText({"a", "b"}),
              QStringLiteral("//================\r\n//=== Messages ===\r\n//================\r\na\r\nb\r\n"));
}

TEST(Startup, NumberConversionFallsBackToTheCalculatorWhileTheUnitsRun)
{
    // Before StartUnits no calculator is installed, so even a valid expression yields nothing.
    EXPECT_FALSE(kiv::CalculateExpression(QStringLiteral("2*(3+4)")).has_value()) << "nothing installed yet";
    StartUnits();
    const std::optional<long double> v = kiv::CalculateExpression(QStringLiteral("2*(3+4)"));
    const std::optional<long double> bad = kiv::CalculateExpression(QStringLiteral("2*("));
    // Both results are taken before StopUnits. A malformed expression gives no value rather than
    // an error.
    StopUnits();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, 14.0L);
    EXPECT_FALSE(bad.has_value());
    EXPECT_FALSE(kiv::CalculateExpression(QStringLiteral("2*(3+4)")).has_value()) << "removed at the end";
}

// The sensor's port hands received bytes over within 1 ms; the updater's units leave every other
// port (the terminal's, a port dialog's) at the library's interval.
TEST(Startup, TheSensorsReadIntervalBelongsToItsPort)
{
    StartUnits();
    std::uint32_t sensorInterval = 0;
    std::uint32_t otherInterval = 0;
    {
        // Channels live only while the units do.
        const std::unique_ptr<kiv::TCommPort> sensor = MakeSensorPort(3, TUpdaterTiming{});
        const kiv::TCommPort other(4);
        sensorInterval = sensor->ReadSleepTime();
        otherInterval = other.ReadSleepTime();
    }
    // The process-wide default stays 20 ms while the sensor's port reads every 1 ms, so the short
    // interval is set per port only.
    const std::uint32_t processDefault = kiv::RS232_ReadSleepTime.load();
    StopUnits();
    EXPECT_EQ(sensorInterval, 1u);
    EXPECT_EQ(otherInterval, 20u);
    EXPECT_EQ(processDefault, 20u);
}

} // namespace
