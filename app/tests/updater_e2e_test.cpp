// The updater's operations against the simulated sensor on a pseudo-terminal, with the device
// pauses shortened.

#include "app/flashwright_main.h"
#include "app/updater_view.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace flashwright;
using namespace kiv;

namespace {

const QString SimPath = QStringLiteral(FW_BINARY_DIR "/bin/sensor-sim");
const QString CliPath = QStringLiteral(FW_BINARY_DIR "/bin/flashwright-cli");

QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "updater_e2e_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

// One simulated sensor on its own pseudo-terminal, mapped to COM200.
class Sensor {
public:
    explicit Sensor(const QStringList &options)
    {
        link = dir.filePath(QStringLiteral("ttySIM"));
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(SimPath, QStringList{"--link", link, "--log", dir.filePath("sim.log"), "--state",
                                        dir.filePath("sim.state"), "--image-out", dir.filePath("image.bin"),
                                        "--c-interval-ms", "100"} + options);
        if (!proc.waitForStarted(5000))
            return;
        while (!output.contains("READY") && proc.waitForReadyRead(5000))
            output += proc.readAll();
        qputenv("FLASHWRIGHT_PORTS", ("200=" + link).toUtf8());
    }
    ~Sensor() { Stop(); }
    bool Ready() const { return output.contains("READY"); }
    // Ends the simulator so that it writes its state and the received image.
    void Stop()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            proc.waitForFinished(5000);
        }
    }
    QStringList Log() const { return ReadLines(dir.filePath("sim.log")); }
    // Only the received command lines, without the "RX " in front.
    QStringList Received() const
    {
        QStringList rx;
        for (const QString &l : Log())
            if (l.startsWith(QLatin1String("RX ")))
                rx << l.mid(3);
        return rx;
    }
    QString State(const QString &key) const
    {
        for (const QString &l : ReadLines(dir.filePath("sim.state")))
            if (l.startsWith(key + QLatin1Char('=')))
                return l.mid(key.size() + 1);
        return QString();
    }
    QByteArray Image() const
    {
        QFile f(dir.filePath("image.bin"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
    QString link;

private:
    static QStringList ReadLines(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QProcess proc;
    QByteArray output;
};

// Cancels the running operation once the transfer has passed a given percentage.
class CancelAt : public TProcessBoxView {
public:
    explicit CancelAt(int percent) : FPercent(percent) {}
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    void SetProgress(int value) override
    {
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
    void SetUp() override
    {
        App();
        InitFlashwrightMainUnit();
        timing.StepPauseMs = 150;
        timing.FirmwareStartMs = 200;
        timing.RetrySleepMs = 10;
        timing.OpenAttempts = 1;
        timing.OpenRetryPauseMs = 50;
        view.Port = QStringLiteral("COM200");
        SetErrorProcLogFile([this](const TErrorInfo &i) {
            reports << (i.sMsg && !i.sMsg->isEmpty() ? *i.sMsg : *i.sCategory);
            if (i.ERROR_Class == ercl_Exception)
                failures << reports.last();
        });
    }
    void TearDown() override
    {
        SetErrorProcLogFile();
        SetProcessBoxView(nullptr);
        DoneFlashwrightMainUnit();
        opAbort_Reset();
    }
    QString Firmware(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        QRandomGenerator rnd(size);
        for (char &c : data)
            c = char(rnd.bounded(256));
        fileData = data;
        const QString path = files.filePath(QStringLiteral("fw%1.gbl").arg(size));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    }
    QByteArray Padded() const
    {
        QByteArray p = fileData;
        if (p.size() % 128)
            p.append(128 - p.size() % 128, '\0');
        return p;
    }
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

TEST_F(Updater, FullUpdateDeliversTheImageWithTheExactDialogue)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(40000); // over 255 blocks: the block number wraps
    TFlashwright_Main main(view, timing);
    EXPECT_TRUE(main.btnUpdateClick()) << failures.join('\n').toStdString();
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Succsess"));
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
    EXPECT_TRUE(sensor.Log().contains(QStringLiteral("XMODEM OK 40064 313")));
}

TEST_F(Updater, UpdateWithTheSerialStepAdvancesTheSerialField)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(1000);
    view.PanelSN = view.WriteSerial = true;
    view.SerialNr = QStringLiteral("25120042");
    TFlashwright_Main main(view, timing);
    EXPECT_TRUE(main.btnUpdateClick()) << failures.join('\n').toStdString();
    EXPECT_EQ(main.LastSerial(), QStringLiteral("25120042"));
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25120042"));
    EXPECT_EQ(view.SerialNr, QStringLiteral("25120043"));
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("25120042"));
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2", "", "set-serialnumber \"25120042\"",
                                              "", "get-serialnumber"}));
}

TEST_F(Updater, SensorAlreadyInItsBootloader)
{
    Sensor sensor({"--start-in-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(129);
    TFlashwright_Main main(view, timing);
    EXPECT_TRUE(main.btnUpdateClick()) << failures.join('\n').toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(Updater, NoBootloaderAnswerAfterEveryAttempt)
{
    Sensor sensor({"--no-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(128);
    timing.StepPauseMs = 20;
    TFlashwright_Main main(view, timing);
    EXPECT_FALSE(main.btnUpdateClick());
    EXPECT_TRUE(Failed("No_Bootload_Answer")) << failures.join('\n').toStdString();
    EXPECT_EQ(view.StatusText, RdStr("Finisched_Faled"));
    sensor.Stop();
    EXPECT_EQ(sensor.Received().count(QStringLiteral("enter-bootloader")), 101);
}

TEST_F(Updater, TransferFaults)
{
    const struct {
        const char *Name;
        QStringList Options;
        bool Success;
        bool RunSent;
    } cases[] = {
        {"five NAKs recover", {"--nak-blocks", "2,2,2,2,2"}, true, true},
        {"six NAKs fail", {"--nak-blocks", "2,2,2,2,2,2"}, false, true},
        {"hang-up", {"--hangup-after-block", "3"}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        failures.clear();
        Sensor sensor(c.Options);
        ASSERT_TRUE(sensor.Ready());
        view.File = Firmware(1000);
        TFlashwright_Main main(view, timing);
        EXPECT_EQ(main.btnUpdateClick().Success, c.Success) << failures.join('\n').toStdString();
        EXPECT_EQ(main.FlashCom(), nullptr);
        sensor.Stop();
        if (c.Success) {
            EXPECT_EQ(sensor.Image(), Padded());
        } else {
            EXPECT_FALSE(failures.isEmpty());
        }
        if (c.RunSent) {
            EXPECT_EQ(sensor.Received().last(), QStringLiteral("2"));
        }
    }
}

TEST_F(Updater, CancelInTheMiddleSendsNoRunCommand)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    view.File = Firmware(60000);
    CancelAt cancel(20);
    SetProcessBoxView(&cancel);
    TFlashwright_Main main(view, timing);
    EXPECT_FALSE(main.btnUpdateClick());
    EXPECT_FALSE(opAbort_IsAborted()); // cleared on the way out
    EXPECT_EQ(main.FlashCom(), nullptr);
    sensor.Stop();
    EXPECT_FALSE(sensor.Received().contains(QStringLiteral("2")));
    EXPECT_TRUE(sensor.Log().filter(QStringLiteral("XMODEM FAIL")).size() == 1);
}

TEST_F(Updater, PortAndFileFieldErrors)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    {
        view.Port = QStringLiteral("COMx");
        view.File = Firmware(10);
        TFlashwright_Main main(view, timing);
        EXPECT_FALSE(main.btnUpdateClick());
        EXPECT_TRUE(reports.contains(RdStr("InvalidSerial") + QStringLiteral("COMx")));
        EXPECT_EQ(view.PortFocused, 1);
        EXPECT_TRUE(Failed("OpenComFailed")) << failures.join('\n').toStdString();
    }
    {
        failures.clear();
        view.Port = QStringLiteral("COM200");
        view.File = QStringLiteral("  ");
        TFlashwright_Main main(view, timing);
        EXPECT_FALSE(main.btnUpdateClick());
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(QStringLiteral("\"*.gbl\" File not found."))) << failures[0].toStdString();
    }
    sensor.Stop();
    EXPECT_TRUE(sensor.Received().isEmpty());
}

TEST_F(Updater, SerialNumbers)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main main(view, timing);
    view.PanelSN = true;
    main.Read_SN_1();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("25010001"));
    EXPECT_EQ(main.ReadedSerial(), RdStr("SerialIs") + QStringLiteral(" \"25010001\""));

    const QString yymm = QDate::currentDate().toString(QStringLiteral("yyMM"));
    const struct {
        QString Field, Written;
    } cases[] = {{"7", yymm + "0007"}, {"12345", "00012345"}, {"25120099", "25120099"}, {" 2512-0099 ", "02512009"} /* first eight characters only */};
    for (const auto &c : cases) {
        view.SerialNr = c.Field;
        main.bSN_WriteClick();
        EXPECT_EQ(view.SerialReadText, c.Written) << c.Field.toStdString();
        EXPECT_EQ(main.LastSerial(), c.Written);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), QStringLiteral("02512009"));
}

TEST_F(Updater, SerialAnswerOfTheWrongLength)
{
    Sensor sensor({"--serial", "1234567"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main main(view, timing);
    main.Read_SN_1();
    EXPECT_EQ(view.SerialReadText, QStringLiteral("1234567"));
    EXPECT_EQ(main.LastSerial(), QStringLiteral("! (1234567)"));
}

TEST_F(Updater, IdentificationWithNonAsciiLetters)
{
    Sensor sensor({"--id", "alt"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main main(view, timing);
    view.UserIdWrite = QStringLiteral("  Prüfstand Ω-7 Süd-Ost  "); // trimmed, then cut to 16
    main.bID_WriteClick();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Prüfstand Ω-7 Sü"));
    view.UserIdReadText.clear();
    main.bID_ReadClick();
    EXPECT_EQ(view.UserIdReadText, QStringLiteral("Prüfstand Ω-7 Sü"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    sensor.Stop();
    EXPECT_EQ(sensor.State("id"), QStringLiteral("Prüfstand Ω-7 Sü"));
}

TEST_F(Updater, IdentificationButtonsLetAMissingPromptEscape)
{
    Sensor sensor({"--start-in-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main main(view, timing);
    EXPECT_THROW(main.bID_ReadClick(), std::exception);
    EXPECT_EQ(main.FlashCom(), nullptr);
    EXPECT_FALSE(ProcessBoxExists());
}

TEST(UpdaterCli, UpdateAndReadSerialThroughTheFrontEnd)
{
    Sensor sensor({"--serial", "25120007"});
    ASSERT_TRUE(sensor.Ready());
    QTemporaryDir dir;
    QFile f(dir.filePath("a.gbl"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(300, 'x'));
    f.close();
    const QStringList fast{"--timing", "step=150,start=200,retry=10,openattempts=1,openpause=50"};
    struct {
        QStringList Args;
        int Exit;
        QString Expect;
    } runs[] = {
        {QStringList{"update", "--port", "COM200", "--file", f.fileName(), "--json"} + fast, 0, "\"ok\":true"},
        {QStringList{"read-serial", "--port", sensor.link, "--json"} + fast, 0, "\"serial\":\"25120007\""},
        {QStringList{"read-serial", "--port", "COM201", "--json"} + fast, 1, "\"ok\":false"},
        {QStringList{"update", "--port", "COM200"}, 2, ""},
    };
    for (const auto &r : runs) {
        QProcess cli;
        cli.start(CliPath, r.Args);
        ASSERT_TRUE(cli.waitForFinished(60000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitCode(), r.Exit) << r.Args.join(' ').toStdString() << "\n" << out.toStdString()
                                          << QString::fromUtf8(cli.readAllStandardError()).toStdString();
        EXPECT_TRUE(out.contains(r.Expect)) << out.toStdString();
    }
    sensor.Stop();
    EXPECT_EQ(sensor.Image().left(300), QByteArray(300, 'x'));
}

} // namespace
