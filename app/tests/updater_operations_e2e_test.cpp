// The updater's operations run in this process (TUpdaterOperations on a model view) against the
// simulated sensor on a pseudo-terminal, with the device pauses shortened.

#include "app/image/gbl_image.h"
#include "app/sensor/updater_operations.h"
#include "app/sensor/updater_view.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace flashwright;
using namespace kiv;
using namespace flashwright::testing;

namespace {

// Cancels the running operation once the transfer has passed a given percentage.
class CancelAt : public TProcessBoxView {
public:
    // FPercent is the threshold in percent; every other view method is empty, so only progress
    // reports have any effect.
    explicit CancelAt(int percent) : FPercent(percent) {}
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    void SetProgress(int value) override
    {
        // Every report from FPercent up to 99 calls ProcessBoxCancel again, but 100 never does, so
        // the cancel always falls inside the transfer. With 20, reports 20, 21 … 99 each cancel,
        // and a report of 100 alone does nothing.
        if (value >= FPercent && value < 100)
            ProcessBoxCancel();
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}

private:
    int FPercent;
};

class Updater : public ::testing::Test {
protected:
    // App() comes before InitFlashwrightMainUnit, and TearDown undoes them in reverse order. The
    // device pauses are cut to tens or hundreds of milliseconds so each run stays short.
    // OpenAttempts of 1 makes a port that will not open fail at once instead of being retried.
    void SetUp() override
    {
        App();
        InitFlashwrightMainUnit();
        timing.StepPauseMs = 150;
        timing.FirmwareStartMs = 200;
        timing.RetrySleepMs = 10;
        timing.OpenAttempts = 1;
        timing.OpenRetryPauseMs = 50;
        // Tests that reach the simulated sensor rely on this port name; failure causes are
        // expected to quote it.
        view.Port = QStringLiteral("COM200");
        // Every reported error is collected in reports, and those of class ercl_Exception also go
        // to failures. Tests check failures to tell a real failure from mere status messages.
        SetErrorProcLogFile([this](const TErrorInfo &i) {
            // A null or empty message falls back to the category, so each report adds exactly one
            // line.
            reports << (i.sMsg && !i.sMsg->isEmpty() ? *i.sMsg : *i.sCategory);
            if (i.ERROR_Class == ercl_Exception)
                failures << reports.last();
        });
    }
    void TearDown() override
    {
        // Called without arguments, as at 477 and 514; the hook installed in SetUp captures this
        // fixture and must not outlive it.
        SetErrorProcLogFile();
        // The process-box views are locals of the test bodies, so the pointer must not be kept
        // into the next test.
        SetProcessBoxView(nullptr);
        DoneFlashwrightMainUnit();
        // Clears any abort left by a cancel or by the guard timer, so it cannot end the next
        // test's operations early.
        opAbort_Reset();
    }
    // A GBL container of the size (at least GblOverhead bytes).
    QString Firmware(int size) { return files.Gbl(size, QStringLiteral("fw%1.gbl").arg(size)); }
    // Bytes that are no GBL container.
    QString RawFirmware(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        // The generator is seeded with the size, so the same size always yields the same bytes
        // from run to run.
        QRandomGenerator rnd(size);
        for (char &c : data)
            c = char(rnd.bounded(256));
        // Every byte is overwritten above, so Qt::Uninitialized leaves no unset content behind.
        return Write(QStringLiteral("raw%1.bin").arg(size), data);
    }
    QString Write(const QString &name, const QByteArray &data) { return files.Write(name, data); }
    QByteArray Padded() const { return files.Padded(); }
    // Keys are translated through RdStr before matching, so callers pass catalogue keys, not
    // visible text.
    bool Failed(const QString &key) const
    {
        for (const QString &f : failures)
            if (f.contains(RdStr(key)))
                return true;
        // Only failures are searched, not reports, so a key that shows up merely as a status
        // message does not count.
        return false;
    }
    // Copied into each TUpdaterOperations when it is built, so a test changes it before the
    // constructor call, as at 156 and 283.
    TUpdaterTiming timing;
    // The model view is shared by every operation in a test; cases in loops reuse it, so fields
    // set by one case carry over to the next.
    TUpdaterModel view;
    TFirmwareFolder files;
    // reports holds every message, failures only the exceptions; looping tests clear failures per
    // case.
    QStringList reports, failures;
};

TEST_F(Updater, FullUpdateDeliversTheImageWithTheExactDialogue)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(40000); // over 255 blocks: the block number wraps
    TUpdaterOperations main(view, timing);
    // Printing failures on error shows why the run ended instead of a bare false.
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Succsess"));
    // A null FlashCom after Update shows the operation released its port connection.
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    // The exact dialogue: a bare line, the enter-bootloader command, "1" to start the upload and
    // "2" to run the image. Any added or reordered command breaks this check.
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
    EXPECT_TRUE(sensor.Log().contains(QStringLiteral("XMODEM OK 40064 313")));
}

TEST_F(Updater, UpdateWithTheSerialStepAdvancesTheSerialField)
{
    Sensor sensor({"--serial", "25010001", "--id", "Bench 7"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    // Both flags must be set for Update to run the serial step after the image, as the received
    // dialogue below shows.
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TUpdaterOperations main(view, timing);
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    EXPECT_EQ(main.LastSerial(), QStringLiteral("25120042"));
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25120042"));
    // After a successful serial step the field advances by one (25120042 becomes 25120043), ready
    // for the next sensor.
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120043"));
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25120042"));
    // The sensor's identity before the serial step: its serial number and its identification.
    EXPECT_EQ(main.LastOutcome().SerialBefore, QStringLiteral("25010001"));
    EXPECT_EQ(main.LastOutcome().IdBefore, QStringLiteral("Bench 7"));
    // After "2" a second session starts with a bare line. It reads the serial and the
    // identification, writes the new serial, then opens one more session to read the serial back.
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2", "", "get-serialnumber",
                                              "get-identificationnumber", "set-serialnumber \"25120042\"", "",
                                              "get-serialnumber"}));
}

TEST_F(Updater, SensorAlreadyInItsBootloader)
{
    // The sensor answers as its bootloader from the start, and Update must still deliver the whole
    // image.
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
    // Shortened further because every attempt waits for a bootloader answer that never comes.
    timing.StepPauseMs = 20;
    TUpdaterOperations main(view, timing);
    EXPECT_FALSE(main.Update());
    EXPECT_TRUE(Failed("No_Bootload_Answer")) << failures.join('\n').toStdString();
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Faled"));
    sensor.Stop();
    // Pins the exact number of enter-bootloader sends before Update gives up; any change to how
    // often it retries must change this count.
    EXPECT_EQ(sensor.Received().count(QStringLiteral("enter-bootloader")), 101);
}

TEST_F(Updater, TransferFaults)
{
    // Each case runs a fresh sensor with its fault options against the same 1000-byte image.
    const struct {
        const char *Name;
        QStringList Options;
        bool Success;
        bool RunSent;
        // Empty means the cause is not checked; each listed part must occur somewhere in the
        // cause.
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
    // Five NAKs on block 2 still succeed while six fail, which pins the per-block retry limit
    // between the two.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared per case because failures accumulates across the loop.
        failures.clear();
        Sensor sensor(c.Options);
        ASSERT_TRUE(sensor.Ready());
        view.File = Firmware(1000);
        TUpdaterOperations main(view, timing);
        const TOperationOutcome o = main.Update();
        EXPECT_EQ(o.Success, c.Success) << failures.join('\n').toStdString();
        for (const QString &part : c.Cause)
            EXPECT_TRUE(o.Cause.contains(part)) << o.Cause.toStdString();
        EXPECT_EQ(main.FlashCom(), nullptr);
        sensor.Stop();
        if (c.Success) {
            EXPECT_EQ(sensor.Image(), Padded());
        } else {
            EXPECT_FALSE(failures.isEmpty());
        }
        // Even after six NAKs the run command "2" is still sent; after a hang-up it is not.
        if (c.RunSent) {
            EXPECT_EQ(sensor.Received().last(), QStringLiteral("2"));
        }
    }
}

TEST_F(Updater, CancelInTheMiddleSendsNoRunCommand)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    // Large enough that 20 % is reached while many blocks are still to go.
    view.File = Firmware(60000);
    CancelAt cancel(20);
    SetProcessBoxView(&cancel);
    TUpdaterOperations main(view, timing);
    EXPECT_FALSE(main.Update());
    // The abort flag set by the cancel must be reset by Update itself, or later operations would
    // see it.
    EXPECT_FALSE(opAbort_IsAborted()); // cleared on the way out
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_FALSE(sensor.Received().contains(QStringLiteral("2")));
    // The sensor logs exactly one aborted transfer and never a run command.
    EXPECT_TRUE(sensor.Log().filter(QStringLiteral("XMODEM FAIL")).size() == 1);
}

// Cancels the running operation once the whole image went out (100 %).
class CancelWhenComplete : public CancelAt {
public:
    // The base threshold is unused because SetProgress is overridden; only a report of exactly 100
    // cancels.
    CancelWhenComplete() : CancelAt(0) {}
    void SetProgress(int value) override
    {
        if (value == 100)
            ProcessBoxCancel();
    }
};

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
    // A cancel after the last block still counts as a failure of kind Cancelled. FirmwareUpdated
    // records that the image arrived, and SerialStepRun stays false.
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::Cancelled) << o.Cause.toStdString();
    EXPECT_EQ(o.Cause, QStringLiteral("The firmware was updated; then the run was cancelled."));
    EXPECT_TRUE(o.FirmwareUpdated);
    EXPECT_FALSE(o.SerialStepRun);
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    // The run command "2" is still sent after the cancel, so the sensor starts its new firmware,
    // but no serial session follows.
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
    // The serial step was skipped, so the sensor keeps its old number.
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25010001"));
}

TEST_F(Updater, LineGoneWhileWaitingForTheReceiverEndsTheWait)
{
    Sensor sensor({"--hangup-at-upload"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    // The window waits for the "C" until cancelled; here only the line's end may end the wait.
    // Should it not, this cancel ends the run (and the checks below fail) instead of a hang.
    QTimer guard;
    // A single shot; it only fires if Update keeps the Qt event loop running for 30 seconds.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { opAbort_SetAborted(); });
    guard.start(30000);
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    // The hang-up must surface as PortFailed, naming the port and the system error, with no image
    // delivered.
    EXPECT_EQ(o.Kind, TFailureKind::PortFailed) << o.Cause.toStdString();
    EXPECT_TRUE(o.Cause.contains(QStringLiteral("COM200"))) << o.Cause.toStdString();
    EXPECT_TRUE(o.Cause.contains(QStringLiteral("Input/output error"))) << o.Cause.toStdString();
    EXPECT_FALSE(o.FirmwareUpdated);
    EXPECT_EQ(main.FlashCom(), nullptr);
}

TEST_F(Updater, BootloaderStillAskingForAnUploadIsCancelledFirst)
{
    // As left by a run that ended while the bootloader asked: it asks until its own time-out.
    Sensor sensor({"--start-in-upload", "--start-timeout-ms", "600000"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    // Limits the attempts so the case stays short while the pending upload is first cancelled.
    timing.BootloaderAttempts = 5;
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    const QStringList log = sensor.Log();
    // The sender's cancel must appear in the sensor log before the successful transfer, which
    // shows the pending upload was ended before a new one started.
    const qsizetype cancelled = log.indexOf(QStringLiteral("XMODEM FAIL cancelled by sender"));
    EXPECT_GE(cancelled, 0) << log.join('\n').toStdString();
    EXPECT_GT(log.indexOf(QRegularExpression(QStringLiteral("XMODEM OK .*"))), cancelled); // a whole line
}

TEST_F(Updater, PortAndFileFieldErrors)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    {
        // An invalid port name is refused before any attempt to open a port.
        view.Port = QStringLiteral("COMx");
        view.File = Firmware(10);
        TUpdaterOperations main(view, timing);
        EXPECT_FALSE(main.Update());
        EXPECT_TRUE(reports.contains(RdStr("InvalidSerial") + QStringLiteral("COMx")));
        // The port field is asked to take the focus exactly once.
        EXPECT_EQ(view.PortFocused, 1);
        EXPECT_TRUE(Failed("OpenComFailed")) << failures.join('\n').toStdString();
    }
    {
        failures.clear();
        view.Port = QStringLiteral("COM200");
        // A file name of only spaces leads to exactly one failure, the file-not-found text.
        view.File = QStringLiteral("  ");
        TUpdaterOperations main(view, timing);
        EXPECT_FALSE(main.Update());
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("\"*.gbl\" File not found.")))
            << failures[0].toStdString();
    }
    sensor.Stop();
    // Neither field error reached the line: the sensor got nothing at all.
    EXPECT_TRUE(sensor.Received().isEmpty());
}

TEST_F(Updater, SerialNumbers)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    // PanelSN is set before ReadSerial; the read value appears in SerialReadText and, through
    // ReadedSerial, in the catalogue text SerialIs followed by the quoted number.
    view.PanelSN = true;
    main.ReadSerial();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25010001"));
    EXPECT_EQ(main.ReadedSerial(), RdStr("SerialIs") + QStringLiteral(" \"25010001\""));

    // The expected value for a short field is built from the same yyMM pattern.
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
    // None of the three writes raised an exception.
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    // Other characters than digits are refused before the port is opened, never dropped
    // (" 2512-0099 " would have become 02512009).
    view.SerialNr = QStringLiteral(" 2512-0099 ");
    const TOperationOutcome refused = main.WriteSerial();
    // The refusal comes back as an outcome of kind InvalidInput, with the field's text quoted in
    // the cause.
    EXPECT_EQ(refused.Kind, TFailureKind::InvalidInput);
    EXPECT_TRUE(refused.Cause.contains(QStringLiteral("\" 2512-0099 \""))) << refused.Cause.toStdString();
    sensor.Stop();
    // The sensor still holds the last valid write, so the refused field never reached it.
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25120099"));
    EXPECT_FALSE(sensor.Received().join('|').contains(QStringLiteral("02512009")));
}

TEST_F(Updater, SerialAnswerOfTheWrongLength)
{
    Sensor sensor({"--serial", "1234567"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    main.ReadSerial();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("1234567"));
    // A seven-digit answer is shown as read in the view, but LastSerial marks it with "! (…)"
    // because its length is wrong.
    EXPECT_EQ(main.LastSerial(), QStringLiteral("! (1234567)"));
}

TEST_F(Updater, IdentificationWithNonAsciiLetters)
{
    Sensor sensor({"--id", "alt"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    // The cut counts characters, not UTF-8 bytes: "Prüfstand" is 9, a space makes 10, "Ω-7" 13, a
    // space 14, and "Sü" ends at 16.
    view.UserIdWrite = QStringLiteral("  Prüfstand Ω-7 Süd-Ost  "); // trimmed, then cut to 16
    main.WriteId();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Prüfstand Ω-7 Sü"));
    // Cleared so that ReadId has to fill the field itself, proving the sensor kept the text.
    view.UserIdReadText.clear();
    main.ReadId();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Prüfstand Ω-7 Sü"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.State("id"), QStringLiteral("Prüfstand Ω-7 Sü"));
}

TEST_F(Updater, IdentificationButtonsLetAMissingPromptEscape)
{
    Sensor sensor({"--start-in-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    // A sensor in its bootloader never gives the expected prompt, so ReadId throws instead of
    // waiting forever.
    EXPECT_THROW(main.ReadId(), std::exception);
    EXPECT_EQ(main.FlashCom(), nullptr);
    // Even after the throw the port is released and no process box is left open.
    EXPECT_FALSE(ProcessBoxExists());
}

// ---------------------------------------------------------------------------------------------
// Honest outcomes

// Truncates the firmware file once the transfer has passed a percentage.
class TruncateAt : public TProcessBoxView {
public:
    TruncateAt(QString path, int percent) : FPath(std::move(path)), FPercent(percent) {}
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    void SetProgress(int value) override
    {
        if (value >= FPercent && !Done) {
            // Done latches the result of QFile::resize, so the file is cut to 1024 bytes once,
            // with a retry on later reports only if the resize failed.
            Done = QFile::resize(FPath, 1024);
        }
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}
    // Public so the test can confirm the file really was cut during the transfer.
    bool Done = false;

private:
    QString FPath;
    int FPercent;
};

TEST_F(Updater, ImageRefusedBeforeTheSensorIsTouched)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    const QString empty = files.filePath("empty.gbl");
    // Opening for writing creates the file with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    QByteArray wrongCrc = GblOfSize(5000);
    // Flipping one bit inside the data keeps the size but changes the checksum the bytes give.
    wrongCrc[4000] = char(wrongCrc[4000] ^ 0x10);
    const QString damaged = Write("damaged.gbl", wrongCrc);
    const QString cut = Write("cut.gbl", GblOfSize(5000).left(3000));
    // One extra byte after the end tag is enough to reject the file.
    const QString tail = Write("tail.gbl", GblOfSize(5000) + "\n");
    const QString raw = RawFirmware(5000);
    const struct {
        const char *Name;
        QString File;
        TFailureKind Kind;
        // With an expected text the cause must match it exactly, so any wording change shows up
        // here.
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
    // Failure boxes are collected, and any question is answered No, so the non-GBL case stops
    // without sending.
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
        // A refused image leaves no image facts behind.
        EXPECT_TRUE(main.ImageFacts().isEmpty());
        // The red box names the cause.
        ASSERT_EQ(boxes.size(), 1);
        // Exactly one red box per case, ending with the same cause the outcome carries.
        EXPECT_TRUE(boxes[0].endsWith(o.Cause)) << boxes[0].toStdString();
    }
    SetMessageBoxProc();
    sensor.Stop();
    // None of the nine files led to any traffic on the line.
    EXPECT_EQ(sensor.Received(), QStringList());
}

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
        // The sensor is told not to check the image, so raw bytes that are sent are accepted
        // rather than refused.
        Sensor sensor({"--no-image-check"});
        ASSERT_TRUE(sensor.Ready());
        QList<Box> boxes;
        // The hook captures locals of this iteration by reference, so it is removed right after
        // Update at 514.
        SetMessageBoxProc([&](const QString &text, std::uint32_t flags, int def) {
            boxes.append({text, flags, def});
            return flags == MsgStyle_Question ? c.Answer : mbrs_Ok;
        });
        view.File = RawFirmware(1000);
        TUpdaterOperations main(view, timing);
        // Only Ask puts a question; Refuse and Send decide alone. A closed question (mbrs_Cancel)
        // counts the same as No.
        main.SetNonGblImage(c.Policy);
        const TOperationOutcome o = main.Update();
        SetMessageBoxProc();
        EXPECT_EQ(o.Success, c.Sent) << o.Cause.toStdString();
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
        // When nothing is sent, the sensor receives no command at all, not even the bare line.
        EXPECT_EQ(sensor.Received().isEmpty(), !c.Sent);
    }
}

TEST_F(Updater, ReportLinesNameTheImagesVersionAndDigest)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    // 68097 bytes is shown with a thousands separator as "68,097" in the facts line.
    view.File = Firmware(68097);
    TUpdaterOperations main(view, timing);
    // Routes displayed errors through the operations' report procedure, so the facts reach the
    // reports collected by SetUp.
    kiv::SetDisplayErrorProc(main.ReportProc()); // as the window does
    main.SetDebugMode(true);
    EXPECT_TRUE(main.Update()) << failures.join('\n').toStdString();
    const QString facts = "fw68097.gbl: GBL, application 1.2.0.3, 68,097 bytes, checksum correct, SHA-256 " +
                          QCryptographicHash::hash(files.Image(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(main.ImageFacts(), facts);
    EXPECT_TRUE(reports.contains(facts)) << reports.join('\n').toStdString();
    // The facts are reported twice, once on their own and once prefixed as sent, and both lines
    // reach view.Log.
    EXPECT_TRUE(reports.contains("Sent to the sensor: " + facts)) << reports.join('\n').toStdString();
    EXPECT_TRUE(view.Log.filter(facts).size() == 2) << view.Log.join('\n').toStdString();
    sensor.Stop();
    // The sensor's own check of the image reports the same checksum over all but the last four
    // bytes.
    EXPECT_TRUE(sensor.Log().contains(
        "IMAGE OK 4 tags, crc " + GblHex32(GblCrc32(files.Image().constData(), files.Image().size() - 4))));
}

TEST_F(Updater, ASensorThatKeepsItsBootloaderDidNotStartTheFirmware)
{
    // Raw bytes sent anyway: the sensor's bootloader refuses to run them and stays in its menu.
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    view.File = RawFirmware(1000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TUpdaterOperations main(view, timing);
    // Send skips the question, so raw bytes reach the sensor's bootloader.
    main.SetNonGblImage(TNonGblImage::Send);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::FirmwareNotStarted) << o.Cause.toStdString();
    // Because the sensor stayed in its bootloader, the run is FirmwareNotStarted: FirmwareUpdated
    // is false, and the serial step neither writes the sensor nor advances the field.
    EXPECT_EQ(o.Cause, "The sensor did not start the new firmware: it is still in its bootloader.");
    EXPECT_FALSE(o.FirmwareUpdated);
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120042"));
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Faled"));
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25010001"));
    EXPECT_EQ(sensor.State("mode"), QStringLiteral("bootloader"));
    // The sensor's bootloader refused the run exactly once.
    EXPECT_EQ(sensor.Log().filter("RUN REFUSED no GBL header tag").size(), 1);
}

TEST_F(Updater, ImageIsASnapshotTakenBeforeTheUpload)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    // Large enough that 20 % comes while most of the image is still to go.
    view.File = Firmware(200000);
    TruncateAt truncate(view.File, 20);
    SetProcessBoxView(&truncate);
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_TRUE(truncate.Done);
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.Image().size(), Padded().size());
    // The sensor got the whole image although the file shrank during the transfer, so the image
    // was read before the upload began.
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(Updater, SerialStepReadBackThatDiffersFailsTheRun)
{
    // The sensor acknowledges writes but keeps its old number, so the read-back differs from what
    // was written.
    Sensor sensor({"--serial", "25010001", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TUpdaterOperations main(view, timing);
    const TOperationOutcome o = main.Update();
    EXPECT_FALSE(o.Success);
    EXPECT_EQ(o.Kind, TFailureKind::SerialStepFailed);
    // The image did arrive: FirmwareUpdated stays true even though the run fails in the serial
    // step.
    EXPECT_TRUE(o.FirmwareUpdated);
    EXPECT_EQ(o.Written, QStringLiteral("25120042"));
    // Written and ReadBack carry both numbers so the cause can quote the one the sensor kept.
    EXPECT_EQ(o.ReadBack, QStringLiteral("25010001"));
    EXPECT_TRUE(o.Cause.contains("25010001")) << o.Cause.toStdString();
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120042")); // not advanced
    EXPECT_EQ(view.StatusText, RdStr("SerialStepFailed"));
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(Updater, EchoingSensorAnswersAreTakenAfterTheEcho)
{
    // The sensor echoes each command before answering, so the updater must take the answer from
    // the line after the echo.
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

TEST_F(Updater, IdentificationIsCheckedAndCutOnWholeCharacters)
{
    Sensor sensor({"--id", "old"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    // One character that takes two UTF-16 code units and four UTF-8 bytes.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    view.UserIdWrite = "123456789012345" + emoji + "tail";
    TOperationOutcome o = main.WriteId();
    EXPECT_TRUE(o.Success) << o.Cause.toStdString();
    // 15 digits plus the emoji make 16 characters, so "tail" is dropped and the emoji is never
    // split in half.
    EXPECT_EQ(view.UserIdReadText, "123456789012345" + emoji);

    // Carriage returns, line feeds and quotes are refused; a line feed would otherwise have sent
    // enter-bootloader as a command of its own.
    for (const QString &bad :
         {QStringLiteral("a\rb"), QStringLiteral("a\nenter-bootloader"), QStringLiteral("say \"x\"")}) {
        view.UserIdWrite = bad;
        o = main.WriteId();
        EXPECT_FALSE(o.Success);
        EXPECT_EQ(o.Kind, TFailureKind::InvalidInput) << o.Cause.toStdString();
    }
    sensor.Stop();
    EXPECT_EQ(sensor.State("id"), "123456789012345" + emoji);
    // Only the first, valid identification was ever sent to the sensor.
    EXPECT_EQ(sensor.Received().filter("set-identificationnumber").size(), 1);
    EXPECT_FALSE(sensor.Received().contains("enter-bootloader\""));
}

TEST_F(Updater, WriteSerialThatTheSensorDoesNotKeepFails)
{
    Sensor sensor({"--serial", "25010001", "--ignore-number-writes"});
    ASSERT_TRUE(sensor.Ready());
    TUpdaterOperations main(view, timing);
    view.SerialNr = QStringLiteral("25120042");
    const TOperationOutcome o = main.WriteSerial();
    EXPECT_FALSE(o.Success);
    // A write the sensor does not keep is a ReadBackMismatch, for the serial number and the
    // identification alike.
    EXPECT_EQ(o.Kind, TFailureKind::ReadBackMismatch);
    view.UserIdWrite = QStringLiteral("Bench 9");
    const TOperationOutcome id = main.WriteId();
    EXPECT_FALSE(id.Success);
    EXPECT_EQ(id.Kind, TFailureKind::ReadBackMismatch);
}
} // namespace
