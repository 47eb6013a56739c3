// The updater's operations against the simulated sensor on a pseudo-terminal, with the device
// pauses shortened.

#include "app/image/gbl_image.h"
#include "app/tests/test_cli.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "app/sensor/updater_operations.h"
#include "app/sensor/updater_view.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace flashwright;
using namespace kiv;
using flashwright::testing::App;
using flashwright::testing::CliPath;
using flashwright::testing::Fast;
using flashwright::testing::GblOfSize;
using flashwright::testing::Sensor;
using flashwright::testing::WriteFile;

namespace {

// Cancels the running operation once the transfer has passed a given percentage.
class CancelAt : public TProcessBoxView {
public:
    // The view ignores every display call; only progress matters.
    explicit CancelAt(int percent) : FPercent(percent) {}
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    void SetProgress(int value) override
    {
        // The check stays below 100, so this view cancels only a transfer still under way; a
        // cancel at completion is CancelWhenComplete's case.
        if (value >= FPercent && value < 100)
            ProcessBoxCancel();
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}

private:
    int FPercent;
};

// Fixture for operations run in this process against a simulated sensor on COM200; each test
// starts its own Sensor, which also sets the port map.
class Updater : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Provides the Qt application object that the Sensor's QProcess needs.
        App();
        InitFlashwrightMainUnit();
        // Pauses and retries are shortened so each step takes a fraction of a second; one open
        // attempt makes a missing port fail at once.
        timing.StepPauseMs = 150;
        timing.FirmwareStartMs = 200;
        timing.RetrySleepMs = 10;
        timing.OpenAttempts = 1;
        timing.OpenRetryPauseMs = 50;
        view.Port = QStringLiteral("COM200");
        // Every reported error goes to reports, by its message or, when that is empty, by its
        // category. Reports of the exception class also go to failures, which the tests read to
        // tell a failed step from a note.
        SetErrorProcLogFile([this](const TErrorInfo &i) {
            reports << (i.sMsg && !i.sMsg->isEmpty() ? *i.sMsg : *i.sCategory);
            if (i.ERROR_Class == ercl_Exception)
                failures << reports.last();
        });
    }
    // Hooks are cleared before the unit shuts down. The abort flag is reset last, so a cancel in
    // one test cannot end the next test's run.
    void TearDown() override
    {
        SetErrorProcLogFile();
        SetProcessBoxView(nullptr);
        DoneFlashwrightMainUnit();
        opAbort_Reset();
    }
    // A GBL container of the size (at least GblOverhead bytes).
    QString Firmware(int size) { return Write(QStringLiteral("fw%1.gbl").arg(size), GblOfSize(size, size)); }
    // Bytes that are no GBL container.
    QString RawFirmware(int size)
    {
        // Uninitialized is enough because every byte is overwritten below.
        QByteArray data(size, Qt::Uninitialized);
        // Seeding with the size gives the same bytes on every run for a given size, so a failure
        // can be repeated.
        QRandomGenerator rnd(size);
        for (char &c : data)
            c = char(rnd.bounded(256));
        return Write(QStringLiteral("raw%1.bin").arg(size), data);
    }
    // The bytes are kept as fileData, so Padded always refers to the file written last.
    QString Write(const QString &name, const QByteArray &data)
    {
        fileData = data;
        const QString path = files.filePath(name);
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }
    // The image the sensor keeps is the file filled with zero bytes to whole 128-byte blocks: 1000
    // bytes give 1024, 128 stays 128, and 129 gives 256.
    QByteArray Padded() const
    {
        QByteArray p = fileData;
        if (p.size() % 128)
            p.append(128 - p.size() % 128, '\0');
        return p;
    }
    // True when any exception report holds the translated text of the key, so the tests need not
    // know the language's wording.
    bool Failed(const QString &key) const
    {
        for (const QString &f : failures)
            if (f.contains(RdStr(key)))
                return true;
        return false;
    }
    TUpdaterTiming timing;
    TUpdaterModel view;
    QTemporaryDir files;
    QByteArray fileData;
    QStringList reports, failures;
};

// A plain update must send exactly a blank line, enter-bootloader, "1" and the run command "2",
// and the sensor must keep the padded file.
TEST_F(Updater, FullUpdateDeliversTheImageWithTheExactDialogue)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(40000); // over 255 blocks: the block number wraps
    TUpdaterOperations main(view, timing);
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Succsess"));
    // FlashCom returns null once the operation has closed the port.
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    // Stop makes the simulator write the received image.
    EXPECT_EQ(sensor.Image(), Padded());
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
    // The simulator logs the padded size and the block count: 40000 bytes plus 64 zero bytes is
    // 40064, which is 313 blocks.
    EXPECT_TRUE(sensor.Log().contains(QStringLiteral("XMODEM OK 40064 313")));
}

// With the serial step, the serial is read and written after the firmware runs; on success the
// field moves on by one for the next sensor.
TEST_F(Updater, UpdateWithTheSerialStepAdvancesTheSerialField)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TUpdaterOperations main(view, timing);
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    EXPECT_EQ(main.LastSerial(), QStringLiteral("25120042"));
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25120042"));
    // 25120042 was written and read back, so the field now offers 25120043.
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120043"));
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25120042"));
    // After "2" come a blank line, a read, the write of the quoted number, another blank line and
    // the read that checks it.
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2", "",
                                              "get-serialnumber", "set-serialnumber \"25120042\"", "", "get-serialnumber"}));
}

// A sensor already in its bootloader must still take the image; 129 bytes give two blocks, the
// second almost all padding.
TEST_F(Updater, SensorAlreadyInItsBootloader)
{
    Sensor sensor({"--start-in-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(129);
    TUpdaterOperations main(view, timing);
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(Updater, NoBootloaderAnswerAfterEveryAttempt)
{
    Sensor sensor({"--no-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(128);
    // A shorter pause keeps the many bootloader attempts within the test's time.
    timing.StepPauseMs = 20;
    TUpdaterOperations main(view, timing);
    EXPECT_FALSE(main.Update());
    EXPECT_TRUE(Failed("No_Bootload_Answer")) << failures.join('\n').toStdString();
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Faled"));
    sensor.Stop();
    // With this timing, 101 tries of enter-bootloader are expected before the run gives up.
    EXPECT_EQ(sensor.Received().count(QStringLiteral("enter-bootloader")), 101);
}

// Each case starts a fresh sensor with its own fault. Five refusals of block 2 are retried
// through, a sixth ends the run naming the block, and a hang-up after block 3 ends it with the
// line's I/O error.
TEST_F(Updater, TransferFaults)
{
    const struct {
        const char *Name;
        QStringList Options;
        bool Success;
        bool RunSent;
        QStringList Cause; // parts of the failure's cause
    } cases[] = {
        {"five NAKs recover", {"--nak-blocks", "2,2,2,2,2"}, true, true, {}},
        {"six NAKs fail", {"--nak-blocks", "2,2,2,2,2,2"}, false, true, {"block 2"}},
        {"hang-up",
         {"--hangup-after-block", "3"},
         false,
         false,
         {"failed at block 3: ", "Input/output error"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared so each case's checks see only its own reports.
        failures.clear();
        Sensor sensor(c.Options);
        ASSERT_TRUE(sensor.Ready());
        view.File = Firmware(1000);
        TUpdaterOperations main(view, timing);
        const TOperationOutcome o = main.Update();
        EXPECT_EQ(o.Success, c.Success) << failures.join('\n').toStdString();
        for (const QString &part : c.Cause)
            EXPECT_TRUE(o.Cause.contains(part)) << o.Cause.toStdString();
        // Whether the run succeeds or fails, the port must be closed on the way out.
        EXPECT_EQ(main.FlashCom(), nullptr);
        sensor.Stop();
        if (c.Success) {
            EXPECT_EQ(sensor.Image(), Padded());
        } else {
            EXPECT_FALSE(failures.isEmpty());
        }
        // The cases expect the run command to be the last one received even after six refusals;
        // after the hang-up nothing is checked.
        if (c.RunSent) {
            EXPECT_EQ(sensor.Received().last(), QStringLiteral("2"));
        }
    }
}

// 60000 bytes give enough blocks for 20 % to arrive well before the end; the cancel must end the
// transfer without the run command.
TEST_F(Updater, CancelInTheMiddleSendsNoRunCommand)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(60000);
    CancelAt cancel(20);
    SetProcessBoxView(&cancel);
    TUpdaterOperations main(view, timing);
    EXPECT_FALSE(main.Update());
    // The flag set by the cancel must not reach the next operation.
    EXPECT_FALSE(opAbort_IsAborted()); // cleared on the way out
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_FALSE(sensor.Received().contains(QStringLiteral("2")));
    // Exactly one failed transfer in the simulator's log: the cancel ended the receive, and no
    // second upload was tried.
    EXPECT_TRUE(sensor.Log().filter(QStringLiteral("XMODEM FAIL")).size() == 1);
}

// Cancels the running operation once the whole image went out (100 %).
class CancelWhenComplete : public CancelAt {
public:
    // The base's percentage goes unused, because SetProgress is replaced.
    CancelWhenComplete() : CancelAt(0) {}
    void SetProgress(int value) override
    {
        if (value == 100)
            ProcessBoxCancel();
    }
};

// A cancel that comes when every block is out must not stop the run command. The firmware starts,
// the outcome is Cancelled with FirmwareUpdated set, and the serial step does not run, so the
// sensor keeps its old serial.
TEST_F(Updater, CancelAfterTheWholeImageStillStartsTheFirmware)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(3000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    CancelWhenComplete cancel;
    SetProcessBoxView(&cancel);
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::Cancelled) << o.Cause.toStdString();
    // The sentence tells both facts: the update and the cancel.
    EXPECT_EQ(o.Cause, QStringLiteral("The firmware was updated; then the run was cancelled."));
    EXPECT_TRUE(o.FirmwareUpdated);
    EXPECT_FALSE(o.SerialStepRun);
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25010001"));
}

// The sensor hangs up when the upload starts; the wait for the receiver must end on the line's I/O
// error and report it as a port failure of COM200.
TEST_F(Updater, LineGoneWhileWaitingForTheReceiverEndsTheWait)
{
    Sensor sensor({"--hangup-at-upload"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    // The window waits for the "C" until cancelled; here only the line's end may end the wait.
    // Should it not, this cancel ends the run (and the checks below fail) instead of a hang.
    QTimer guard;
    // The timer fires only when the event loop runs during the wait; 30 s is far beyond a normal
    // run.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { opAbort_SetAborted(); });
    guard.start(30000);
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::PortFailed) << o.Cause.toStdString();
    EXPECT_TRUE(o.Cause.contains(QStringLiteral("COM200"))) << o.Cause.toStdString();
    EXPECT_TRUE(o.Cause.contains(QStringLiteral("Input/output error"))) << o.Cause.toStdString();
    EXPECT_FALSE(o.FirmwareUpdated);
    EXPECT_EQ(main.FlashCom(), nullptr);
}

// The sensor starts inside an upload that keeps asking for ten minutes; the updater must cancel
// that receive and then send the image in a fresh one.
TEST_F(Updater, BootloaderStillAskingForAnUploadIsCancelledFirst)
{
    // As left by a run that ended while the bootloader asked: it asks until its own time-out.
    Sensor sensor({"--start-in-upload", "--start-timeout-ms", "600000"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    timing.BootloaderAttempts = 5;
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    const QStringList log = sensor.Log();
    // The simulator logs the cancel of the old receive, and the OK line of the new transfer must
    // come after it.
    const qsizetype cancelled = log.indexOf(QStringLiteral("XMODEM FAIL cancelled by sender"));
    EXPECT_GE(cancelled, 0) << log.join('\n').toStdString();
    EXPECT_GT(log.indexOf(QRegularExpression(QStringLiteral("XMODEM OK .*"))), cancelled); // a whole line
}

// A bad port name and a blank file name both fail before anything reaches the sensor.
TEST_F(Updater, PortAndFileFieldErrors)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    {
        // "COMx" has no number, so the report names the port, and the port field gets the focus
        // once.
        view.Port = QStringLiteral("COMx");
        view.File = Firmware(10);
        TUpdaterOperations main(view, timing);
        EXPECT_FALSE(main.Update());
        EXPECT_TRUE(reports.contains(RdStr("InvalidSerial") + QStringLiteral("COMx")));
        EXPECT_EQ(view.PortFocused, 1);
        EXPECT_TRUE(Failed("OpenComFailed")) << failures.join('\n').toStdString();
    }
    {
        failures.clear();
        view.Port = QStringLiteral("COM200");
        // For a blank file name, the only failure asks for a "*.gbl" file.
        view.File = QStringLiteral("  ");
        TUpdaterOperations main(view, timing);
        EXPECT_FALSE(main.Update());
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("\"*.gbl\" File not found.")))
            << failures[0].toStdString();
    }
    sensor.Stop();
    // Neither case opened the port to the sensor, so it received no line at all.
    EXPECT_TRUE(sensor.Received().isEmpty());
}

// Reading shows the serial in the read text and in ReadedSerial; writing passes the field through
// the same short-form check as the command line.
TEST_F(Updater, SerialNumbers)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    view.PanelSN = true;
    main.ReadSerial();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25010001"));
    EXPECT_EQ(main.ReadedSerial(), RdStr("SerialIs") + QStringLiteral(" \"25010001\""));

    // The prefix of the short form here is the current year and month, so the expected values are
    // built from today's date.
    const QString yymm = QDate::currentDate().toString(QStringLiteral("yyMM"));
    const struct {
        QString Field, Written;
    } cases[] = {{"7", yymm + "0007"}, {"12345", "00012345"}, {" 25120099 ", "25120099"}};
    for (const auto &c : cases) {
        view.SerialNr = c.Field;
        main.WriteSerial();
        EXPECT_EQ(view.SerialReadText, c.Written) << c.Field.toStdString();
        EXPECT_EQ(main.LastSerial(), c.Written);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    // Other characters than digits are refused before the port is opened, never dropped
    // (" 2512-0099 " would have become 02512009).
    view.SerialNr = QStringLiteral(" 2512-0099 ");
    // The refusal quotes the field's text in its cause.
    const TOperationOutcome refused = main.WriteSerial();
    EXPECT_EQ(refused.Kind, TFailureKind::InvalidInput);
    EXPECT_TRUE(refused.Cause.contains(QStringLiteral("\" 2512-0099 \""))) << refused.Cause.toStdString();
    sensor.Stop();
    // The sensor keeps the last accepted write, 25120099, and the refused text never went out.
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25120099"));
    EXPECT_FALSE(sensor.Received().join('|').contains(QStringLiteral("02512009")));
}

// A seven-digit answer is shown as read, but the last serial is marked with "!" and keeps the raw
// text in brackets.
TEST_F(Updater, SerialAnswerOfTheWrongLength)
{
    Sensor sensor({"--serial", "1234567"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    main.ReadSerial();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("1234567"));
    EXPECT_EQ(main.LastSerial(), QStringLiteral("! (1234567)"));
}

// After trimming, "Prüfstand Ω-7 Süd-Ost" has 21 code points; the cut to 16 ends at "Sü", and the
// same text comes back from the sensor and is kept in its state.
TEST_F(Updater, IdentificationWithNonAsciiLetters)
{
    Sensor sensor({"--id", "alt"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    view.UserIdWrite = QStringLiteral("  Prüfstand Ω-7 Süd-Ost  "); // trimmed, then cut to 16
    main.WriteId();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Prüfstand Ω-7 Sü"));
    view.UserIdReadText.clear();
    main.ReadId();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Prüfstand Ω-7 Sü"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.State("id"), QStringLiteral("Prüfstand Ω-7 Sü"));
}

// A sensor sitting in its bootloader answers no command prompt. ReadId must throw out of the
// operation, yet leave the port closed and no progress box behind.
TEST_F(Updater, IdentificationButtonsLetAMissingPromptEscape)
{
    Sensor sensor({"--start-in-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    EXPECT_THROW(main.ReadId(), std::exception);
    EXPECT_EQ(main.FlashCom(), nullptr);
    EXPECT_FALSE(ProcessBoxExists());
}

// The command-line front end runs as its own process, reads the port map the Sensor set in the
// environment, and prints JSON with --json.
TEST(UpdaterCli, UpdateAndReadSerialThroughTheFrontEnd)
{
    Sensor sensor({"--serial", "25120007"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(300));
    f.close();
    // --timing takes the same shortened pauses as the fixture, as comma-separated key=value pairs.
    const QStringList fast{"--timing", "step=150,start=200,retry=10,openattempts=1,openpause=50"};
    struct {
        QStringList Args;
        int Exit;
        QString Expect;
    } runs[] = {
        {QStringList{"update", "--port", "COM200", "--file", f.fileName(), "--json"} + fast, 0,
         "\"ok\":true"},
        {QStringList{"read-serial", "--port", sensor.link, "--json"} + fast, 0, "\"serial\":\"25120007\""},
        {QStringList{"read-serial", "--port", "COM201", "--json"} + fast, 1, "\"ok\":false"},
        {QStringList{"update", "--port", "COM200"}, 2, ""},
    };
    // Exit 0 means success. Exit 1 means a failed operation, as for COM201, which is not in the
    // map. Exit 2 means an invalid call, such as an update without --file.
    for (const auto &r : runs) {
        QProcess cli;
        cli.start(CliPath, r.Args);
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitCode(), r.Exit)
            << r.Args.join(' ').toStdString() << "\n"
            << out.toStdString() << QString::fromUtf8(cli.readAllStandardError()).toStdString();
        EXPECT_TRUE(out.contains(r.Expect)) << out.toStdString();
    }
    sensor.Stop();
    // The image is padded, so only its first 300 bytes are compared.
    EXPECT_EQ(sensor.Image().left(300), GblOfSize(300));
}

// ---------------------------------------------------------------------------------------------
// Honest outcomes

// Truncates the firmware file once the transfer has passed a percentage.
class TruncateAt : public TProcessBoxView {
public:
    // Test view that cuts the firmware file to 1024 bytes once progress reaches the percentage.
    TruncateAt(QString path, int percent) : FPath(std::move(path)), FPercent(percent) {}
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    void SetProgress(int value) override
    {
        // Done stops further resizes and records whether the resize worked; the test checks it.
        if (value >= FPercent && !Done) {
            Done = QFile::resize(FPath, 1024);
        }
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}
    bool Done = false;

private:
    QString FPath;
    int FPercent;
};

// Files that cannot be read, are empty, or fail the GBL checks are refused before the port opens.
// Each gets one red message box ending with the cause.
TEST_F(Updater, ImageRefusedBeforeTheSensorIsTouched)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    const QString empty = files.filePath("empty.gbl");
    // Opening for writing creates the empty file, and the temporary QFile closes it at once.
    QFile(empty).open(QIODevice::WriteOnly);
    QByteArray wrongCrc = GblOfSize(5000);
    // Byte 4000 lies inside the program data, which runs from byte 52 to 4980, so the flip breaks
    // the checksum but keeps the structure.
    wrongCrc[4000] = char(wrongCrc[4000] ^ 0x10);
    const QString damaged = Write("damaged.gbl", wrongCrc);
    // The program data tag at byte 52 needs the file to reach byte 4988, but only 3000 bytes
    // remain.
    const QString cut = Write("cut.gbl", GblOfSize(5000).left(3000));
    // One newline after the end tag is a trailing byte, which is refused as damage.
    const QString tail = Write("tail.gbl", GblOfSize(5000) + "\n");
    const QString raw = RawFirmware(5000);
    const struct {
        const char *Name;
        QString File;
        TFailureKind Kind;
        QString Cause; // empty: it names the file
    } cases[] = {
        {"missing", files.filePath("none.gbl"), TFailureKind::ImageRejected, {}},
        {"folder", files.path(), TFailureKind::ImageRejected, {}},
        {"device", "/dev/null", TFailureKind::ImageRejected, {}},
        {"proc", "/proc/self/status", TFailureKind::ImageRejected, {}},
        {"empty", empty, TFailureKind::ImageRejected, {}},
        {"flipped bit", damaged, TFailureKind::ImageDamaged,
         "The firmware file \"" + damaged + "\" is damaged: its checksum is " +
             GblHex32(GblCrc32(GblOfSize(5000).constData(), 4996)) + ", the file's bytes give " +
             GblHex32(GblCrc32(wrongCrc.constData(), 4996)) + "."},
        {"cut short", cut, TFailureKind::ImageDamaged,
         "The firmware file \"" + cut +
             "\" is cut short: tag 3 (program data) at byte 52 needs 4988 bytes, "
             "the file has 3000."},
        {"a byte after the end tag", tail, TFailureKind::ImageDamaged,
         "The firmware file \"" + tail +
             "\" is damaged: 1 bytes follow the end tag (tag 4 (end) at byte 4988)."},
        {"not GBL (the question's default is No)", raw, TFailureKind::ImageNotGbl, {}},
    };
    QStringList boxes;
    // Records only failure boxes and answers the non-GBL question with No.
    SetMessageBoxProc([&](const QString &text, std::uint32_t flags, int) {
        if (flags == MsgStyle_Failure)
            boxes << text;
        return flags == MsgStyle_Question ? mbrs_No : mbrs_Ok;
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        boxes.clear();
        view.File = c.File;
        TUpdaterOperations main(view, timing);
        const TOperationOutcome o = main.Update();
        EXPECT_FALSE(o.Success);
        EXPECT_EQ(o.Kind, c.Kind) << o.Cause.toStdString();
        if (c.Cause.isEmpty()) {
            EXPECT_TRUE(o.Cause.contains(c.File)) << o.Cause.toStdString();
        } else {
            EXPECT_EQ(o.Cause, c.Cause);
        }
        EXPECT_EQ(view.StatusText, RdStr("Finisched_Faled"));
        // A refused image leaves no image facts.
        EXPECT_TRUE(main.ImageFacts().isEmpty());
        // The red box names the cause.
        ASSERT_EQ(boxes.size(), 1);
        // The box's text must end with the outcome's cause.
        EXPECT_TRUE(boxes[0].endsWith(o.Cause)) << boxes[0].toStdString();
    }
    SetMessageBoxProc();
    sensor.Stop();
    // Across all cases the sensor received nothing.
    EXPECT_EQ(sensor.Received(), QStringList());
}

// With --no-image-check the simulator takes any bytes, so only the updater's policy decides. Ask
// puts the question with No as its default; Refuse and Send never ask.
TEST_F(Updater, AFileThatIsNoGblContainerGoesOutOnlyWhenWanted)
{
    struct Box {
        QString Text;
        std::uint32_t Flags = 0;
        int Default = -1;
    };
    const struct {
        const char *Name;
        TNonGblImage Policy;
        TMsgBoxResult Answer; // of the question, when asked
        bool Asked, Sent;
    } cases[] = {
        {"ask, no", TNonGblImage::Ask, mbrs_No, true, false},
        {"ask, yes", TNonGblImage::Ask, mbrs_Yes, true, true},
        {"ask, closed", TNonGblImage::Ask, mbrs_Cancel, true, false},
        {"refuse", TNonGblImage::Refuse, mbrs_Yes, false, false},
        {"send", TNonGblImage::Send, mbrs_No, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Sensor sensor({"--no-image-check"});
        ASSERT_TRUE(sensor.Ready());
        QList<Box> boxes;
        SetMessageBoxProc([&](const QString &text, std::uint32_t flags, int def) {
            boxes.append({text, flags, def});
            // The question gets the case's answer; every other box gets OK.
            return flags == MsgStyle_Question ? c.Answer : mbrs_Ok;
        });
        view.File = RawFirmware(1000);
        TUpdaterOperations main(view, timing);
        main.SetNonGblImage(c.Policy);
        const TOperationOutcome o = main.Update();
        SetMessageBoxProc();
        EXPECT_EQ(o.Success, c.Sent) << o.Cause.toStdString();
        // Asked means the first box shown was the question.
        const bool asked = !boxes.isEmpty() && boxes.front().Flags == MsgStyle_Question;
        EXPECT_EQ(asked, c.Asked);
        if (asked) {
            EXPECT_TRUE(boxes.front().Text.startsWith(
                "This file is not a GBL firmware image. Send it anyway?^N|^N|The file \"" + view.File + "\""))
                << boxes.front().Text.toStdString();
            EXPECT_EQ(boxes.front().Default, 1); // No
        }
        if (!c.Sent) {
            EXPECT_EQ(o.Kind, TFailureKind::ImageNotGbl);
        }
        sensor.Stop();
        EXPECT_EQ(sensor.Image(), c.Sent ? Padded() : QByteArray());
        // When the file is not sent the sensor received no command at all, not even the first
        // blank line.
        EXPECT_EQ(sensor.Received().isEmpty(), !c.Sent);
    }
}

// With the reporting hook set and debug mode on, the image facts are reported when the file is
// read and again with "Sent to the sensor:" in front.
TEST_F(Updater, ReportLinesNameTheImagesVersionAndDigest)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(68097);
    TUpdaterOperations main(view, timing);
    kiv::SetDisplayErrorProc(main.ReportProc()); // as the window does
    main.SetDebugMode(true);
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    // The size is printed with thousands separators: 68097 gives 68,097.
    const QString facts = "fw68097.gbl: GBL, application 1.2.0.3, 68,097 bytes, checksum correct, SHA-256 " +
                          QCryptographicHash::hash(fileData, QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(main.ImageFacts(), facts);
    EXPECT_TRUE(reports.contains(facts)) << reports.join('\n').toStdString();
    EXPECT_TRUE(reports.contains("Sent to the sensor: " + facts)) << reports.join('\n').toStdString();
    // Both report lines reach the view's log, so the facts appear in exactly two entries.
    EXPECT_TRUE(view.Log.filter(facts).size() == 2) << view.Log.join('\n').toStdString();
    sensor.Stop();
    // The simulator checks the container itself and logs the tag count and the checksum over all
    // but the last four bytes.
    EXPECT_TRUE(sensor.Log().contains("IMAGE OK 4 tags, crc " +
                                      GblHex32(GblCrc32(fileData.constData(), fileData.size() - 4))));
}

// The firmware counts as not started when the sensor stays in its bootloader. The serial step is
// then skipped, so neither the field nor the sensor's serial changes.
TEST_F(Updater, ASensorThatKeepsItsBootloaderDidNotStartTheFirmware)
{
    // Raw bytes sent anyway: the sensor's bootloader refuses to run them and stays in its menu.
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    view.File = RawFirmware(1000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TUpdaterOperations main(view, timing);
    main.SetNonGblImage(TNonGblImage::Send);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::FirmwareNotStarted) << o.Cause.toStdString();
    EXPECT_EQ(o.Cause, "The sensor did not start the new firmware: it is still in its bootloader.");
    EXPECT_FALSE(o.FirmwareUpdated);
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120042"));
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Faled"));
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25010001"));
    // The simulator's state shows the mode it ended in.
    EXPECT_EQ(sensor.State("mode"), QStringLiteral("bootloader"));
    EXPECT_EQ(sensor.Log().filter("RUN REFUSED no GBL header tag").size(), 1);
}

// The file is cut to 1024 bytes at 20 % of a 200000-byte transfer, yet the sensor must receive the
// whole original; the image must therefore be read completely before the upload.
TEST_F(Updater, ImageIsASnapshotTakenBeforeTheUpload)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(200000);
    TruncateAt truncate(view.File, 20);
    SetProcessBoxView(&truncate);
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_TRUE(truncate.Done);
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    sensor.Stop();
    // The sizes are compared first, so a difference shows as a length in the failure message.
    EXPECT_EQ(sensor.Image().size(), Padded().size());
    EXPECT_EQ(sensor.Image(), Padded());
}

// The sensor ignores number writes, so the read-back after the serial step differs. The firmware
// counts as updated, but the run fails with both numbers in the outcome, and the field is not
// advanced.
TEST_F(Updater, SerialStepReadBackThatDiffersFailsTheRun)
{
    Sensor sensor({"--serial", "25010001", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::SerialStepFailed);
    EXPECT_TRUE(o.FirmwareUpdated);
    EXPECT_EQ(o.Written, QStringLiteral("25120042"));
    EXPECT_EQ(o.ReadBack, QStringLiteral("25010001"));
    EXPECT_TRUE(o.Cause.contains("25010001")) << o.Cause.toStdString();
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120042")); // not advanced
    EXPECT_EQ(view.StatusText, RdStr("SerialStepFailed"));
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
}

// With --echo the sensor repeats every command before answering, and all four operations must take
// the line after the echo.
TEST_F(Updater, EchoingSensorAnswersAreTakenAfterTheEcho)
{
    Sensor sensor({"--echo", "--id", "Bench 2", "--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    view.PanelSN = true;
    TOperationOutcome o = main.ReadId();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Bench 2"));
    o = main.ReadSerial();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25010001"));
    view.UserIdWrite = QStringLiteral("Line 4");
    o = main.WriteId();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    view.SerialNr = QStringLiteral("25120007");
    o = main.WriteSerial();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.State("id"), QStringLiteral("Line 4"));
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25120007"));
}

// The first write is cut to 15 digits and the emoji, 16 code points; the three bad texts are
// refused before sending.
TEST_F(Updater, IdentificationIsCheckedAndCutOnWholeCharacters)
{
    Sensor sensor({"--id", "old"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    view.UserIdWrite = "123456789012345" + emoji + "tail";
    TOperationOutcome o = main.WriteId();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    EXPECT_EQ(view.UserIdReadText, "123456789012345" + emoji);

    for (const QString &bad :
         {QStringLiteral("a\rb"), QStringLiteral("a\nenter-bootloader"), QStringLiteral("say \"x\"")}) {
        view.UserIdWrite = bad;
        o = main.WriteId();
        EXPECT_FALSE(o.Success);
        EXPECT_EQ(o.Kind, TFailureKind::InvalidInput) << o.Cause.toStdString();
    }
    sensor.Stop();
    EXPECT_EQ(sensor.State("id"), "123456789012345" + emoji);
    // Only the first write reached the sensor.
    EXPECT_EQ(sensor.Received().filter("set-identificationnumber").size(), 1);
    EXPECT_FALSE(sensor.Received().contains("enter-bootloader\""));
}

// With number writes ignored, both the serial write and the identification write read back another
// value and fail with ReadBackMismatch.
TEST_F(Updater, WriteSerialThatTheSensorDoesNotKeepFails)
{
    Sensor sensor({"--serial", "25010001", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    view.SerialNr = QStringLiteral("25120042");
    const TOperationOutcome o = main.WriteSerial();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::ReadBackMismatch);
    view.UserIdWrite = QStringLiteral("Bench 9");
    const TOperationOutcome id = main.WriteId();
    EXPECT_FALSE(id.Success);
    EXPECT_EQ(id.Kind, TFailureKind::ReadBackMismatch);
}

// One run of the command-line front end.
struct CliResult {
    // -1 means the process did not finish in time; -2 means it ended abnormally.
    int Exit = -1;
    QString Out, Err;
    // Parses the whole standard output as one JSON object; any other output gives an empty object.
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
    // The last line of output, where the plain output puts its final sentence.
    QString LastLine() const { return Out.trimmed().split('\n').last(); }
};

// ports replaces the child's port map. keepPorts false removes the map so the child sees none. An
// empty ports keeps the map the Sensor set in this process, which systemEnvironment reads.
CliResult RunCliProcess(const QStringList &args, const QByteArray &ports = QByteArray(),
                        bool keepPorts = true)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!keepPorts)
        env.remove("FLASHWRIGHT_PORTS");
    else if (!ports.isEmpty())
        env.insert("FLASHWRIGHT_PORTS", QString::fromUtf8(ports));
    cli.setProcessEnvironment(env);
    cli.start(CliPath, args);
    CliResult r;
    // After two minutes the run is given up, and Exit stays -1.
    if (!cli.waitForFinished(120000))
        return r;
    r.Exit = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -2;
    r.Out = QString::fromUtf8(cli.readAllStandardOutput());
    r.Err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// Arguments that would be cut, cleared or carry a line break are refused with exit 2, and the
// sensor sees nothing.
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
        // args[3] is the option, --id or --serial, so the error must name which argument was
        // refused.
        EXPECT_TRUE(r.Err.contains(args[3])) << r.Err.toStdString();
    }
    sensor.Stop();
    EXPECT_EQ(sensor.Received(), QStringList());
}

// A failed serial step ends with exit 1. The JSON tells that the firmware was updated, that the
// step failed, and what was written and read back.
TEST(UpdaterCliOutcome, SerialStepFailureExitsOneAndSaysSo)
{
    Sensor sensor({"--serial", "25010001", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(300));
    f.close();
    const CliResult r = RunCliProcess(QStringList{"update", "--port", "COM200", "--file", f.fileName(),
                                                  "--write-serial", "--serial", "42", "--json"} +
                                      Fast);
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString() << r.Err.toStdString();
    const QJsonObject j = r.Json();
    EXPECT_EQ(j["ok"].toBool(true), false);
    EXPECT_EQ(j["firmware_updated"].toBool(), true);
    EXPECT_EQ(j["serial_step"].toString(), "failed");
    EXPECT_EQ(j["error"].toString(), "serial-step-failed");
    EXPECT_EQ(j["serial"].toString(), "25010001");
    const QString yymm = QDate::currentDate().toString(QStringLiteral("yyMM"));
    // "42" widens to the current yymm plus 0042.
    EXPECT_EQ(j["serial_written"].toString(), yymm + "0042");
    EXPECT_TRUE(r.Err.contains("Serial number to write: " + yymm + "0042")) << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, EchoedCommandsAreNoAnswers)
{
    Sensor sensor({"--echo", "--id", "Bench 2"});
    ASSERT_TRUE(sensor.Ready());
    CliResult r = RunCliProcess(QStringList{"read-id", "--port", "COM200"} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Identification: Bench 2\n")) << r.Out.toStdString();
    r = RunCliProcess(QStringList{"write-id", "--port", "COM200", "--id", "Line 4"} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
}

// Each failure's JSON carries a code and a sentence naming the cause, and the plain output ends
// with the same sentence.
TEST(UpdaterCliOutcome, FailuresNameTheirCause)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyGone");
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(3000));
    f.close();
    {
        // COM201 is mapped to a path in the temporary folder that does not exist.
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
        // With two open attempts, each attempt is announced on standard error.
        EXPECT_TRUE(plain.Err.contains("Opening COM201: attempt 2 of 2")) << plain.Err.toStdString();
        EXPECT_FALSE(plain.Err.contains("bytes")) << plain.Err.toStdString();
    }
    // The device's limit for a block's answer, and one given with --timing answer=MS.
    for (const auto &[timing, message] :
         {std::pair{Fast, "The sensor did not answer block 1 within 0.5 s"},
          std::pair{
              QStringList{"--timing", "step=150,start=200,retry=10,openattempts=1,openpause=50,answer=300"},
              "The sensor did not answer block 1 within 0.3 s"}}) {
        // The sensor waits 1.5 s before answering each block, longer than both limits, so block 1
        // times out.
        Sensor sensor({"--ack-delay-ms", "1500"});
        ASSERT_TRUE(sensor.Ready());
        const CliResult r = RunCliProcess(
            QStringList{"update", "--port", "COM200", "--file", f.fileName(), "--json"} + timing);
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.Json()["error"].toString(), "transfer-no-answer");
        EXPECT_EQ(r.Json()["message"].toString(), message);
    }
    {
        // With attempts=3 the wait for the bootloader gives up after its third try and ends with a
        // plain sentence.
        Sensor sensor({"--no-bootloader"});
        ASSERT_TRUE(sensor.Ready());
        const CliResult r =
            RunCliProcess(QStringList{"update", "--port", "COM200", "--file", f.fileName(), "--timing",
                                      "step=50,retry=10,attempts=3,openattempts=1"});
        EXPECT_EQ(r.Exit, 1);
        EXPECT_EQ(r.LastLine(), "The sensor's bootloader does not answer.");
        EXPECT_TRUE(r.Err.contains("Waiting for the bootloader: attempt 3 of 3")) << r.Err.toStdString();
    }
}

// Images are checked before the port opens: a damaged file and a raw file exit 2 and the sensor
// receives nothing. --any-image lets raw bytes out, but never a damaged container.
TEST(UpdaterCliOutcome, ImagesAreCheckedBeforeThePortIsOpened)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.gbl"), damaged = dir.filePath("damaged.gbl"),
                  raw = dir.filePath("raw.gbl");
    QByteArray bad = GblOfSize(5000);
    // Byte 100 lies inside the program data, so only the checksum breaks.
    bad[100] = char(bad[100] ^ 1);
    ASSERT_TRUE(WriteFile(good, GblOfSize(5000)) && WriteFile(damaged, bad) &&
                WriteFile(raw, QByteArray(3000, 'x')));
    const QString damagedCause = "The firmware file \"" + damaged + "\" is damaged: its checksum is " +
                                 GblHex32(GblCrc32(GblOfSize(5000).constData(), 4996)) +
                                 ", the file's bytes give " + GblHex32(GblCrc32(bad.constData(), 4996)) + ".";
    // The first four bytes are 'x', shown as 0x78787878 in the sentence.
    const QString rawCause =
        "The file \"" + raw +
        "\" is not a GBL firmware image: it begins with 0x78787878, not with the header tag "
        "0x03A617EB.";
    {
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
        EXPECT_EQ(sensor.Image().left(3000), QByteArray(3000, 'x'));
    }
}

// info prints a file's facts without a sensor: size, SHA-256, container type, application fields,
// a tag table and the checksum. --json gives the same facts as JSON.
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
    // The checksum covers the first 4996 bytes, all but the last four of the 5000.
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

    // A signed image names its type, and a tag the table does not know is listed as unknown.
    r = RunCliProcess({"info", signedImage});
    EXPECT_EQ(r.Exit, 0);
    EXPECT_TRUE(r.Out.contains("Type: GBL, format 0x03000000, signed (ECDSA-P256)\n")) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(" 0xF70A0AF7 unknown ")) << r.Out.toStdString();

    // A cut file and a non-GBL file exit 2 with their codes; a missing file and a missing argument
    // also exit 2.
    r = RunCliProcess({"info", cut, "--json"});
    EXPECT_EQ(r.Exit, 2);
    j = r.Json();
    EXPECT_EQ(j["error"].toString(), "image-damaged");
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
    r = RunCliProcess({"info"});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_TRUE(r.Err.contains("info needs the firmware file")) << r.Err.toStdString();
}

// Progress lines fall at each tenth of the 77 blocks, cut down to whole percent: block 10 of 77 is
// 12.99 %, printed as 12.
TEST(UpdaterCliOutcome, ProgressLineAtEveryTenthReached)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(77 * 128)); // progress arrives at 12, 25, 38, 51, 64, 77, 90 %
    f.close();
    const CliResult r =
        RunCliProcess(QStringList{"update", "--port", "COM200", "--file", f.fileName()} + Fast);
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    for (const char *p : {"12% ", "25% ", "38% ", "51% ", "64% ", "77% ", "90% ", "100% "})
        EXPECT_TRUE(r.Err.contains(QLatin1String(p))) << p << "\n" << r.Err.toStdString();
}

TEST(UpdaterCliOutcome, SignalsCancelWithTheirExitStatus)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(200 * 128));
    f.close();
    // The exit status is 128 plus the signal number: 143 for SIGTERM (15), 130 for SIGINT (2).
    for (const auto &[sig, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
        // 50 ms per acknowledgement keeps the 200-block transfer running while the signal arrives.
        Sensor sensor({"--ack-delay-ms", "50"});
        ASSERT_TRUE(sensor.Ready());
        QProcess cli;
        cli.start(CliPath, QStringList{"update", "--port", "COM200", "--file", f.fileName()} + Fast);
        ASSERT_TRUE(cli.waitForStarted());
        cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        // Waits for the first progress line, so the signal lands inside the transfer.
        while (!err.contains("% ") && cli.waitForReadyRead(20000))
            err += cli.readAllStandardError();
        ::kill(pid_t(cli.processId()), sig);
        ASSERT_TRUE(cli.waitForFinished(20000));
        EXPECT_EQ(cli.exitCode(), status) << sig;
        sensor.Stop();
        // The signal cancelled the run before the run command.
        EXPECT_FALSE(sensor.Received().contains("2")) << sig;
    }
}

// The bootloader never asks for the image; with cwait=300 the run ends after 0.3 s with the
// no-receiver code and no firmware update.
TEST(UpdaterCliOutcome, BootloaderThatNeverAsksForTheImageEndsTheRun)
{
    Sensor sensor({"--no-start-request"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(300));
    f.close();
    const CliResult r = RunCliProcess({"update", "--port", "COM200", "--file", f.fileName(), "--json",
                                       "--timing", "step=150,retry=10,openattempts=1,cwait=300"});
    EXPECT_EQ(r.Exit, 1) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(r.Json()["error"].toString(), "no-receiver");
    EXPECT_EQ(r.Json()["message"].toString(), "The bootloader did not ask for the image within 0.3 s.");
    EXPECT_EQ(r.Json()["firmware_updated"].toBool(true), false);
}

// A killed run leaves the bootloader asking; the next run must cancel the pending receive and then
// succeed.
TEST(UpdaterCliOutcome, RunKilledWhileTheBootloaderAsksLeavesNoStuckSensor)
{
    // The bootloader asks every second and gives up only after ten minutes.
    Sensor sensor({"--c-interval-ms", "1000", "--start-timeout-ms", "600000"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(3000));
    f.close();
    const QStringList args{"update",
                           "--port",
                           "COM200",
                           "--file",
                           f.fileName(),
                           "--timing",
                           "step=150,retry=10,attempts=20,openattempts=1,openpause=50"};
    {
        QProcess cli;
        cli.start(CliPath, args);
        ASSERT_TRUE(cli.waitForStarted());
        cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        // Waits until the run says it is waiting for the receiver, the moment the bootloader is
        // asking.
        while (!err.contains("Wait For Client") && cli.waitForReadyRead(20000))
            err += cli.readAllStandardError();
        ASSERT_TRUE(err.contains("Wait For Client")) << err.toStdString();
        ::kill(pid_t(cli.processId()), SIGKILL); // no chance to cancel the receive
        ASSERT_TRUE(cli.waitForFinished(20000));
    }
    // The second run uses the same arguments plus --json.
    const CliResult r = RunCliProcess(args + QStringList{"--json"});
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(r.Json()["firmware_updated"].toBool(), true);
    sensor.Stop();
    EXPECT_EQ(sensor.Image().left(3000), GblOfSize(3000));
    // One cancelled receive, where the second run cleared what the first left, and one successful
    // transfer.
    const QStringList log = sensor.Log();
    EXPECT_EQ(log.filter(QStringLiteral("XMODEM FAIL cancelled by sender")).size(), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QStringLiteral("XMODEM OK ")).size(), 1);
}

// start=10000 makes the pause after the image long, so SIGTERM after the 100 % line arrives before
// the serial step.
TEST(UpdaterCliOutcome, SignalAfterTheImageTellsTheTruth)
{
    // SIGTERM once the whole image went out: before or after the run command, or in the pause
    // before the serial step. The firmware runs; the serial step has not run.
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(20 * 128));
    f.close();
    QProcess cli;
    cli.start(CliPath, {"update", "--port", "COM200", "--file", f.fileName(), "--write-serial", "--serial",
                        "42", "--json", "--timing", "step=150,start=10000,retry=10,openattempts=1"});
    ASSERT_TRUE(cli.waitForStarted());
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("100% ") && cli.waitForReadyRead(20000))
        err += cli.readAllStandardError();
    ASSERT_TRUE(err.contains("100% ")) << err.toStdString();
    ::kill(pid_t(cli.processId()), SIGTERM);
    ASSERT_TRUE(cli.waitForFinished(20000));
    // 143 is SIGTERM's status even though the firmware was updated.
    EXPECT_EQ(cli.exitCode(), 143);
    const QJsonObject j = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    EXPECT_EQ(j["cancelled"].toBool(), true);
    EXPECT_EQ(j["firmware_updated"].toBool(), true);
    EXPECT_EQ(j["serial_step"].toString(), "not-run");
    EXPECT_EQ(j["message"].toString(), "The firmware was updated; then the run was cancelled.");
    sensor.Stop();
    EXPECT_EQ(sensor.Image().left(20 * 128), GblOfSize(20 * 128));
    // The serial commands never went out.
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
}

// A seven-digit answer gives a null serial, with the text in serial_raw, in all three operations
// that read the serial.
TEST(UpdaterCliOutcome, SerialAnswerThatIsNoNumberIsNoSerialField)
{
    Sensor sensor({"--serial", "1234567", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(GblOfSize(300));
    f.close();
    const QStringList runs[] = {
        {"update", "--port", "COM200", "--file", f.fileName(), "--write-serial", "--serial", "42", "--json"},
        {"write-serial", "--port", "COM200", "--serial", "42", "--json"},
        {"read-serial", "--port", "COM200", "--json"},
    };
    for (const QStringList &args : runs) {
        const CliResult r = RunCliProcess(args + Fast);
        EXPECT_EQ(r.Exit, 1) << args.join(' ').toStdString() << r.Out.toStdString();
        const QJsonObject j = r.Json();
        EXPECT_TRUE(j.contains("serial") && j["serial"].isNull()) << r.Out.toStdString();
        EXPECT_EQ(j["serial_raw"].toString(), "1234567") << r.Out.toStdString();
    }
}

// Names that are neither a COM port nor a plain number exit 2 and are quoted in the error.
// "com200", "200" and the device path itself all resolve to COM200 with its device.
TEST(UpdaterCliOutcome, PortIsNamedExactlyAndShownWithItsDevice)
{
    Sensor sensor({"--serial", "25120009"});
    ASSERT_TRUE(sensor.Ready());
    for (const char *port : {"COM20,COM0", "USB2-COM00", "20 or 0", "COM2x00", "X2Y0Z0"}) {
        const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", port} + Fast);
        EXPECT_EQ(r.Exit, 2) << port;
        EXPECT_TRUE(r.Err.contains(QStringLiteral("\"%1\"").arg(port))) << r.Err.toStdString();
    }
    for (const QString &port : {QStringLiteral("com200"), QStringLiteral("200"), sensor.link}) {
        const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", port, "--json"} + Fast);
        EXPECT_EQ(r.Exit, 0) << port.toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Json()["port"].toString(), "COM200");
        EXPECT_EQ(r.Json()["device"].toString(), sensor.link);
        // The first line of standard error names the port with its device in brackets.
        EXPECT_TRUE(r.Err.split('\n').first().endsWith("COM200 (" + sensor.link + ")"))
            << r.Err.toStdString();
    }
    sensor.Stop();
    // One read for each accepted name, three in all.
    EXPECT_EQ(sensor.Received().filter("get-serialnumber").size(), 3);
}

// Without a port map, a device path gets the number 9000 for this run, and a note says so.
TEST(UpdaterCliOutcome, DevicePathWithoutANumberGetsOneAndItIsShown)
{
    Sensor sensor({"--serial", "25120009"});
    ASSERT_TRUE(sensor.Ready());
    const CliResult r = RunCliProcess(QStringList{"read-serial", "--port", sensor.link} + Fast, {}, false);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(sensor.link + " is COM9000 in this run")) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Serial: 25120009")) << r.Out.toStdString();
}

TEST(UpdaterCliOutcome, WarningsForBadPortEntriesAndLanguages)
{
    CliResult r = RunCliProcess({"ports"}, "bogus-entry;300=/dev/null");
    EXPECT_EQ(r.Exit, 0);
    // Only the entry without a number and a path is warned about; "300=/dev/null" is accepted.
    EXPECT_EQ(r.Err.count("warning: Port entry ignored"), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("bogus-entry"));
    // An unknown language is warned about on standard error.
    r = RunCliProcess({"ports", "--lang", "Klingon"});
    EXPECT_TRUE(r.Err.contains("warning: no language file for \"Klingon\"")) << r.Err.toStdString();
}

} // namespace
