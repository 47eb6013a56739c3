// flashwright-cli run as a process of its own against the simulated sensor on a pseudo-terminal:
// its exit status, what it prints and the sensor's dialogue, with the device pauses shortened.

#include "app/image/gbl_image.h"
#include "app/tests/test_cli.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "services/tests/test_qstring_print.h"

#include <QCryptographicHash>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using flashwright::GblCrc32;
using flashwright::GblHex32;
using namespace flashwright::testing;

namespace {

// Starts the command line four times against a single simulated sensor. The runs cover an update,
// a read by the sensor's own device path, a read on a port with nothing behind it, and an update
// with no file (exit 2). The fourth run's empty Expect is contained in any output, so only its
// exit status is checked.
TEST(UpdaterCli, UpdateAndReadSerialThroughTheFrontEnd)
{
    Sensor sensor({"--serial", "25120007"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 300);
    // Shortened device pauses; later tests show that answer=300 is reported as 0.3 s, so values of
    // that form are in milliseconds.
    const QStringList fast{"--timing", "step=150,start=200,retry=10,openattempts=1,openpause=50"};
    struct {
        QStringList Args;
        int Exit;
        QString Expect;
    } runs[] = {
        {QStringList{"update", "--port", "COM200", "--file", file, "--json"} + fast, 0, "\"ok\":true"},
        {QStringList{"read-serial", "--port", sensor.link, "--json"} + fast, 0, "\"serial\":\"25120007\""},
        {QStringList{"read-serial", "--port", "COM201", "--json"} + fast, 1, "\"ok\":false"},
        {QStringList{"update", "--port", "COM200"}, 2, ""},
    };
    for (const auto &r : runs) {
        QProcess cli;
        cli.start(CliPath, r.Args);
        // Each run is a separate process; a run that does not finish within a minute fails the
        // test at once.
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitCode(), r.Exit)
            << r.Args.join(' ').toStdString() << "\n"
            << out.toStdString() << QString::fromUtf8(cli.readAllStandardError()).toStdString();
        EXPECT_TRUE(out.contains(r.Expect)) << out.toStdString();
    }
    sensor.Stop();
    // The image file written by WriteGbl(dir, 300) is expected to equal GblOfSize(300), so this
    // shows the first update reached the sensor's memory intact.
    EXPECT_EQ(sensor.Image().left(300), GblOfSize(300));
}

// Each value would change the command line sent to the sensor or break its limits: CR or LF inside
// an id (the second would add an enter-bootloader line), a 17-character id, a blank id, and
// serials that are not numbers or are too long.
TEST(UpdaterCliOutcome, ArgumentsThatWouldBeRewrittenOrInjectAreRefused)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    const QStringList cases[] = {
        {"write-id", "--port", "COM200", "--id", "a\rb"},
        {"write-id", "--port", "COM200", "--id", "a\nenter-bootloader"},
        {"write-id", "--port", "COM200", "--id", "12345678901234567"},
        {"write-id", "--port", "COM200", "--id", "   "},
        {"write-serial", "--port", "COM200", "--serial", "abc"},
        {"write-serial", "--port", "COM200", "--serial", "12345678901234567890"},
    };
    for (const QStringList &args : cases) {
        const CliResult r = RunCliProcess(args + Fast);
        EXPECT_EQ(r.Exit, 2) << args.join(' ').toStdString() << "\n" << r.Err.toStdString();
        // args[3] is the rejected value, so the error must quote what the user typed.
        EXPECT_TRUE(r.Err.contains(args[3])) << r.Err.toStdString();
    }
    sensor.Stop();
    // An empty Received list shows the checks run before anything is sent to the port.
    EXPECT_EQ(sensor.Received(), QStringList());
}

TEST(UpdaterCliOutcome, SerialStepFailureExitsOneAndSaysSo)
{
    // The sensor ignores number writes, so the image goes through but the serial step afterwards
    // fails.
    Sensor sensor({"--serial", "25010001", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 300);
    const CliResult r = RunCliProcess(QStringList{"update", "--port", "COM200", "--file", file,
                                                  "--write-serial", "--serial", "42", "--json"} +
                                      Fast);
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString() << r.Err.toStdString();
    const QJsonObject j = r.Json();
    // toBool(true) makes a missing "ok" field fail the check, not pass as false.
    EXPECT_EQ(j["ok"].toBool(true), false);
    EXPECT_EQ(j["firmware_updated"].toBool(), true);
    EXPECT_EQ(j["serial_step"].toString(), "failed");
    EXPECT_EQ(j["error"].toString(), "serial-step-failed");
    EXPECT_EQ(j["serial"].toString(), "25010001");
    const QString yymm = QDate::currentDate().toString(QStringLiteral("yyMM"));
    // "--serial 42" is padded to four digits after the current year and month, so 42 becomes
    // YYMM0042; the sensor keeps its old serial because it ignored the write.
    EXPECT_EQ(j["serial_written"].toString(), yymm + "0042");
    EXPECT_TRUE(r.Err.contains("Serial number to write: " + yymm + "0042")) << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, EchoedCommandsAreNoAnswers)
{
    // The sensor echoes each command before answering; the command line must skip the echo and
    // take the next line as the answer.
    Sensor sensor({"--echo", "--id", "Bench 2"});
    ASSERT_TRUE(sensor.Ready());
    CliResult r = RunCliProcess(QStringList{"read-id", "--port", "COM200"} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Identification: Bench 2\n")) << r.Out.toStdString();
    r = RunCliProcess(QStringList{"write-id", "--port", "COM200", "--id", "Line 4"} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, FailuresNameTheirCause)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyGone");
    const QString file = WriteGbl(dir, 3000);
    {
        // The second argument maps COM201 to a path that does not exist, so opening fails with the
        // system's own error text.
        const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", "COM201", "--json"} + Fast,
                                          "201=" + missing.toUtf8());
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Json()["error"].toString(), "port-missing");
        EXPECT_EQ(r.Json()["message"].toString(),
                  "Cannot open COM201 (" + missing + "): No such file or directory");
        const CliResult plain = RunCliProcess(QStringList{"read-serial", "--port", "COM201", "--timing",
                                                          "step=150,openattempts=2,openpause=10"},
                                              "201=" + missing.toUtf8());
        EXPECT_EQ(plain.LastLine(), "Cannot open COM201 (" + missing + "): No such file or directory");
        // openattempts=2 makes the program try twice before giving up, and the second try is
        // reported.
        EXPECT_TRUE(plain.Err.contains("Opening COM201: attempt 2 of 2")) << plain.Err.toStdString();
        // No byte counts appear, because no transfer started.
        EXPECT_FALSE(plain.Err.contains("bytes")) << plain.Err.toStdString();
    }
    // The device's limit for a block's answer, and one given with --timing answer=MS.
    for (const auto &[timing, message] :
         {std::pair{Fast, "The sensor did not answer block 1 within 0.5 s"},
          std::pair{
              QStringList{"--timing", "step=150,start=200,retry=10,openattempts=1,openpause=50,answer=300"},
              "The sensor did not answer block 1 within 0.3 s"}}) {
        // Block acknowledgements are delayed 1.5 s, longer than either limit, so block 1 is always
        // reported as unanswered; the limit in the message follows --timing answer when given.
        Sensor sensor({"--ack-delay-ms", "1500"});
        ASSERT_TRUE(sensor.Ready());
        const CliResult r =
            RunCliProcess(QStringList{"update", "--port", "COM200", "--file", file, "--json"} + timing);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Json()["error"].toString(), "transfer-no-answer");
        EXPECT_EQ(r.Json()["message"].toString(), message);
    }
    {
        Sensor sensor({"--no-bootloader"});
        ASSERT_TRUE(sensor.Ready());
        const CliResult r =
            RunCliProcess(QStringList{"update", "--port", "COM200", "--file", file, "--timing",
                                      "step=50,retry=10,attempts=3,openattempts=1"});
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.LastLine(), "The sensor's bootloader does not answer.");
        EXPECT_TRUE(r.Err.contains("Waiting for the bootloader: attempt 3 of 3")) << r.Err.toStdString();
    }
}

TEST(UpdaterCliOutcome, ImagesAreCheckedBeforeThePortIsOpened)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.gbl"), damaged = dir.filePath("damaged.gbl"),
                  raw = dir.filePath("raw.gbl");
    QByteArray bad = GblOfSize(5000);
    // Flipping one bit of byte 100 leaves the stored checksum untouched, so the bytes no longer
    // match it.
    bad[100] = char(bad[100] ^ 1);
    ASSERT_TRUE(WriteFile(good, GblOfSize(5000)) && WriteFile(damaged, bad) &&
                WriteFile(raw, QByteArray(3000, 'x')));
    // The checksum covers the first 4996 bytes: in a 5000-byte image the end tag's 8-byte header
    // starts at 4988, and its 4 data bytes hold the value.
    const QString damagedCause = "The firmware file \"" + damaged + "\" is damaged: its checksum is " +
                                 GblHex32(GblCrc32(GblOfSize(5000).constData(), 4996)) +
                                 ", the file's bytes give " + GblHex32(GblCrc32(bad.constData(), 4996)) + ".";
    const QString rawCause =
        "The file \"" + raw +
        "\" is not a GBL firmware image: it begins with 0x78787878, not with the header tag "
        "0x03A617EB.";
    {
        // The sensor is told not to check images itself, so only the command line's own check can
        // stop a bad file.
        Sensor sensor({"--no-image-check"});
        ASSERT_TRUE(sensor.Ready());
        const struct {
            QStringList Args;
            int Exit;
            QString Error, Message;
        } runs[] = {
            {{"--file", damaged}, 2, "image-damaged", damagedCause},
            {{"--file", raw}, 2, "image-not-gbl", rawCause},
            {{"--file", damaged, "--any-image"}, 2, "image-damaged", damagedCause},
        };
        for (const auto &r : runs) {
            const CliResult c =
                RunCliProcess(QStringList{"update", "--port", "COM200", "--json"} + r.Args + Fast);
            EXPECT_EQ(c.Exit, r.Exit) << c.Out.toStdString() << c.Err.toStdString();
            EXPECT_EQ(c.Json()["error"].toString(), r.Error);
            EXPECT_EQ(c.Json()["message"].toString(), r.Message);
        }
        sensor.Stop();
        // Nothing was sent for any of the three runs, so each file was rejected before the port
        // was opened.
        EXPECT_EQ(sensor.Received(), QStringList());
    }
    {
        // Raw bytes where raw bytes are the point.
        Sensor sensor({"--no-image-check"});
        ASSERT_TRUE(sensor.Ready());
        const CliResult c =
            RunCliProcess(QStringList{"update", "--port", "COM200", "--file", raw, "--any-image"} + Fast);
        EXPECT_EQ(c.Exit, 0) << c.Out.toStdString() << c.Err.toStdString();
        sensor.Stop();
        // With --any-image the 3000 plain bytes are sent unchanged.
        EXPECT_EQ(sensor.Image().left(3000), QByteArray(3000, 'x'));
    }
}

TEST(UpdaterCliOutcome, InfoShowsWhatTheImageHolds)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.gbl"), cut = dir.filePath("cut.gbl"),
                  raw = dir.filePath("raw.bin"), signedImage = dir.filePath("signed.gbl");
    const QByteArray bytes = GblOfSize(5000);
    ASSERT_TRUE(WriteFile(good, bytes) && WriteFile(cut, bytes.left(4000)) &&
                WriteFile(raw, "plain text\n") &&
                WriteFile(signedImage, GblOfSize(300, 1, gblmake::kTypeSigned)));
    const QString sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    CliResult r = RunCliProcess({"info", good});
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    const QString crc = GblHex32(GblCrc32(bytes.constData(), 4996));
    EXPECT_EQ(r.Out,
              "File: " + good +
                  "\n"
                  "Size: 5,000 bytes\n"
                  "SHA-256: " +
                  sha +
                  "\n"
                  "Type: GBL, format 0x03000000, plain\n"
                  "Application: type 0x00000020, version 0x01020003 (1.2.0.3), capabilities 0x00000000, "
                  "product ID a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\n"
                  "Tags:\n"
                  "    1  0x03A617EB header              at         0  length         8\n"
                  "    2  0xF40A0AF4 application         at        16  length        28\n"
                  "    3  0xFE0101FE program data        at        52  length      4928\n"
                  "    4  0xFC0404FC end                 at      4988  length         4\n"
                  "Checksum: correct (" +
                  crc +
                  ")\n"
                  "GBL, application 1.2.0.3, 5,000 bytes, checksum correct\n");

    r = RunCliProcess({"info", good, "--json"});
    EXPECT_EQ(r.Exit, 0);
    QJsonObject j = r.Json();
    EXPECT_TRUE(j["ok"].toBool());
    EXPECT_EQ(j["sha256"].toString(), sha);
    EXPECT_EQ(j["application"].toObject()["version_text"].toString(), "1.2.0.3");
    EXPECT_EQ(j["tags"].toArray().size(), 4);
    EXPECT_EQ(j["tags"].toArray()[2].toObject()["name"].toString(), "program data");
    EXPECT_EQ(j["crc"].toObject()["ok"].toBool(), true);

    r = RunCliProcess({"info", signedImage});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_TRUE(r.Out.contains("Type: GBL, format 0x03000000, signed (ECDSA-P256)\n")) << r.Out.toStdString();
    // The signed image holds a tag the program has no name for, and it is listed as "unknown", not
    // rejected.
    EXPECT_TRUE(r.Out.contains(" 0xF70A0AF7 unknown ")) << r.Out.toStdString();

    r = RunCliProcess({"info", cut, "--json"});
    EXPECT_EQ(r.Exit, 2);
    j = r.Json();
    EXPECT_EQ(j["error"].toString(), "image-damaged");
    // Tag 3 starts at 52 and needs 52+8+4928 = 4988 bytes, more than the 4000 bytes kept in the
    // cut file.
    EXPECT_EQ(j["message"].toString(),
              "The firmware file \"" + cut +
                  "\" is cut short: tag 3 (program data) at byte 52 needs 4988 bytes, the "
                  "file has 4000.");
    r = RunCliProcess({"info", raw, "--json"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Json()["error"].toString(), "image-not-gbl");
    r = RunCliProcess({"info", dir.filePath("none.gbl")});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.LastLine().contains("No such file or directory")) << r.Out.toStdString();
    // Without a file argument the command fails as a usage error with exit 2.
    r = RunCliProcess({"info"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.contains("info needs the firmware file")) << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, ProgressLineAtEveryTenthReached)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 77 * 128); // progress arrives at 12, 25, 38, 51, 64, 77, 90 %
    const CliResult r = RunCliProcess(QStringList{"update", "--port", "COM200", "--file", file} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    // 100% is expected as well as the intermediate values; each figure is matched with its
    // trailing space.
    for (const char *p : {"12% ", "25% ", "38% ", "51% ", "64% ", "77% ", "90% ", "100% "})
        EXPECT_TRUE(r.Err.contains(QLatin1String(p))) << p << "\n" << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, SignalsCancelWithTheirExitStatus)
{
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 200 * 128);
    // The expected statuses are 128 plus the signal's number (15 and 2).
    for (const auto &[sig, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
        // The 50 ms delay per block keeps the 200-block transfer running long enough for the
        // signal to arrive during it.
        Sensor sensor({"--ack-delay-ms", "50"});
        ASSERT_TRUE(sensor.Ready());
        QProcess cli;
        cli.start(CliPath, QStringList{"update", "--port", "COM200", "--file", file} + Fast);
        ASSERT_TRUE(cli.waitForStarted());
        cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        // Reads error output until the first progress figure appears, so the signal lands
        // mid-transfer; the loop also stops after 20 s without output.
        while (!err.contains("% ") && cli.waitForReadyRead(20000))
            err += cli.readAllStandardError();
        ::kill(pid_t(cli.processId()), sig);
        ASSERT_TRUE(cli.waitForFinished(20000));
        EXPECT_EQ(cli.exitCode(), status) << sig;
        sensor.Stop();
        // A run cancelled mid-transfer must never send "2", the line that
        // SignalAfterTheImageTellsTheTruth shows following a complete image.
        EXPECT_FALSE(sensor.Received().contains("2")) << sig;
    }
}

TEST(UpdaterCliOutcome, BootloaderThatNeverAsksForTheImageEndsTheRun)
{
    Sensor sensor({"--no-start-request"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 300);
    const CliResult r = RunCliProcess({"update", "--port", "COM200", "--file", file, "--json", "--timing",
                                       "step=150,retry=10,openattempts=1,cwait=300"});
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(r.Json()["error"].toString(), "no-receiver");
    EXPECT_EQ(r.Json()["message"].toString(), "The bootloader did not ask for the image within 0.3 s.");
    // The default of true makes a missing field fail the check.
    EXPECT_EQ(r.Json()["firmware_updated"].toBool(true), false);
}

TEST(UpdaterCliOutcome, RunKilledWhileTheBootloaderAsksLeavesNoStuckSensor)
{
    // The bootloader asks every second and gives up only after ten minutes.
    Sensor sensor({"--c-interval-ms", "1000", "--start-timeout-ms", "600000"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 3000);
    const QStringList args{"update",
                           "--port",
                           "COM200",
                           "--file",
                           file,
                           "--timing",
                           "step=150,retry=10,attempts=20,openattempts=1,openpause=50"};
    {
        QProcess cli;
        cli.start(CliPath, args);
        ASSERT_TRUE(cli.waitForStarted());
        cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        // "Wait For Client" on error output marks the point where the sensor is waiting to
        // receive.
        while (!err.contains("Wait For Client") && cli.waitForReadyRead(20000))
            err += cli.readAllStandardError();
        ASSERT_TRUE(err.contains("Wait For Client")) << err.toStdString();
        ::kill(pid_t(cli.processId()), SIGKILL); // no chance to cancel the receive
        ASSERT_TRUE(cli.waitForFinished(20000));
    }
    // The second run must still complete, even though the killed first run left the sensor waiting
    // to receive.
    const CliResult r = RunCliProcess(args + QStringList{"--json"});
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(r.Json()["firmware_updated"].toBool(), true);
    sensor.Stop();
    EXPECT_EQ(sensor.Image().left(3000), GblOfSize(3000));
    const QStringList log = sensor.Log();
    // The sensor's log must show the abandoned receive ending once as cancelled by the sender,
    // followed by exactly one successful receive.
    EXPECT_EQ(log.filter(QStringLiteral("XMODEM FAIL cancelled by sender")).size(), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("XMODEM OK ")).size(), 1);
}

TEST(UpdaterCliOutcome, SignalAfterTheImageTellsTheTruth)
{
    // SIGTERM once the whole image went out: before or after the run command, or in the pause
    // before the serial step. The firmware runs; the serial step has not run.
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 20 * 128);
    QProcess cli;
    cli.start(CliPath, {"update", "--port", "COM200", "--file", file, "--write-serial", "--serial", "42",
                        "--json", "--timing", "step=150,start=10000,retry=10,openattempts=1"});
    ASSERT_TRUE(cli.waitForStarted());
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("100% ") && cli.waitForReadyRead(20000))
        err += cli.readAllStandardError();
    ASSERT_TRUE(err.contains("100% ")) << err.toStdString();
    ::kill(pid_t(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 143);
    // Even when cancelled by a signal, the program writes its JSON result before exiting.
    const QJsonObject j = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    EXPECT_EQ(j["cancelled"].toBool(), true);
    EXPECT_EQ(j["firmware_updated"].toBool(), true);
    EXPECT_EQ(j["serial_step"].toString(), "not-run");
    EXPECT_EQ(j["message"].toString(), "The firmware was updated; then the run was cancelled.");
    sensor.Stop();
    EXPECT_EQ(sensor.Image().left(20 * 128), GblOfSize(20 * 128));
    // The sensor got the empty line, enter-bootloader, "1" and "2", and no serial command.
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
}

TEST(UpdaterCliOutcome, SerialAnswerThatIsNoNumberIsNoSerialField)
{
    // A seven-digit answer is not accepted as a serial; the sensor also ignores writes, so every
    // run below ends in exit 1.
    Sensor sensor({"--serial", "1234567", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    const QString file = WriteGbl(dir, 300);
    const QStringList runs[] = {
        {"update", "--port", "COM200", "--file", file, "--write-serial", "--serial", "42", "--json"},
        {"write-serial", "--port", "COM200", "--serial", "42", "--json"},
        {"read-serial", "--port", "COM200", "--json"},
    };
    for (const QStringList &args : runs) {
        const CliResult r = RunCliProcess(args + Fast);
        EXPECT_EQ(r.Exit, 1) << args.join(' ').toStdString() << r.Out.toStdString();
        const QJsonObject j = r.Json();
        // The serial key is present with a null value, not left out, and the raw answer appears
        // under serial_raw.
        EXPECT_TRUE(j.contains("serial") && j["serial"].isNull()) << r.Out.toStdString();
        EXPECT_EQ(j["serial_raw"].toString(), "1234567") << r.Out.toStdString();
    }
}

TEST(UpdaterCliOutcome, TheSensorsTextIsShownInert)
{
    // What a sensor answers may hold escape sequences (here ESC and the one-character CSI): the
    // operator's terminal gets them as text, the printable UTF-8 as it is; so does the debug log.
    Sensor sensor({"--id", "\x1b]0;W\u00e4ge\xc2\x9b"});
    ASSERT_TRUE(sensor.Ready());
    const CliResult r = RunCliProcess(QStringList{"read-id", "--port", "COM200", "--debug"} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    // ESC and U+009B are printed as escape text; the printable ä is passed through unchanged.
    EXPECT_EQ(r.Out, "Identification: \\x1b]0;W\u00e4ge\\u009b\nDone\n");
    EXPECT_FALSE(r.Err.contains(QChar(0x1b)) || r.Err.contains(QChar(0x9b))) << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, PortIsNamedExactlyAndShownWithItsDevice)
{
    Sensor sensor({"--serial", "25120009"});
    ASSERT_TRUE(sensor.Ready());
    // Each of these names is refused with exit 2, and the error quotes the name exactly as given.
    for (const char *port : {"COM20,COM0", "USB2-COM00", "20 or 0", "COM2x00", "X2Y0Z0"}) {
        const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", port} + Fast);
        EXPECT_EQ(r.Exit, 2) << port;
        EXPECT_TRUE(r.Err.contains(QStringLiteral("\"%1\"").arg(port))) << r.Err.toStdString();
    }
    // A lowercase name, a bare number and the device path all resolve to COM200.
    for (const QString &port : {QStringLiteral("com200"), QStringLiteral("200"), sensor.link}) {
        const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", port, "--json"} + Fast);
        EXPECT_EQ(r.Exit, 0) << port.toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Json()["port"].toString(), "COM200");
        EXPECT_EQ(r.Json()["device"].toString(), sensor.link);
        EXPECT_TRUE(r.Err.split('\n').first().endsWith("COM200 (" + sensor.link + ")"))
            << r.Err.toStdString();
    }
    sensor.Stop();
    // Three reads reached the sensor, one for each accepted name; none of the refused names opened
    // a port.
    EXPECT_EQ(sensor.Received().filter("get-serialnumber").size(), 3);
}

TEST(UpdaterCliOutcome, DevicePathWithoutANumberGetsOneAndItIsShown)
{
    Sensor sensor({"--serial", "25120009"});
    ASSERT_TRUE(sensor.Ready());
    const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", sensor.link} + Fast, {}, false);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    // A device path with no mapping gets a COM number assigned for this run, and a note on error
    // output says which one.
    EXPECT_TRUE(r.Err.contains(sensor.link + " is COM9000 in this run")) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Serial: 25120009")) << r.Out.toStdString();
}

TEST(UpdaterCliOutcome, WarningsForBadPortEntriesAndLanguages)
{
    // Port entries are separated by semicolons; only the entry that cannot be read is warned
    // about, and the command still exits 0.
    CliResult r = RunCliProcess({"ports"}, "bogus-entry;300=/dev/null");
    EXPECT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err.count("warning: Port entry ignored"), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("bogus-entry"));
    r = RunCliProcess({"ports", "--lang", "Klingon"});
    EXPECT_TRUE(r.Err.contains("warning: no language file for \"Klingon\"")) << r.Err.toStdString();
}

} // namespace
