// Many sensors at once through the command-line front end: update with several ports and the
// station, against simulated sensors, with the production log and the serial counter.

#include "app/tests/test_cli.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace flashwright::testing;

namespace {

// Simulated sensors on COM200, COM201, ... (the environment's port map names them all).
class Line : public ::testing::Test {
protected:
    // A station reads no station.conf of this machine's user or system.
    void SetUp() override
    {
        App();
        // Both configuration lookups are pointed at paths inside the test directory where nothing
        // exists, so a station finds no configuration unless a test writes one.
        qputenv("XDG_CONFIG_HOME", dir.filePath("config").toLocal8Bit());
        qputenv("FLASHWRIGHT_SYSTEM_CONFIG_DIR", dir.filePath("etc").toLocal8Bit());
    }
    void TearDown() override
    {
        // Removed after each test, so these paths do not reach tests outside this fixture.
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("FLASHWRIGHT_SYSTEM_CONFIG_DIR");
    }
    Sensor &Add(const QStringList &options) { return line.Add(options); }
    // The file name carries the seed, fw7.gbl for seed 7, which the log check and the station.conf
    // below rely on. A second call with the same seed overwrites the file.
    QString Image(int size, std::uint32_t seed = 1)
    {
        const QString path = dir.filePath(QStringLiteral("fw%1.gbl").arg(seed));
        WriteFile(path, GblOfSize(size, seed));
        return path;
    }
    struct TRun {
        int Exit = -1;
        QByteArray Out, Err;
        QJsonObject Json() const { return QJsonDocument::fromJson(Out).object(); }
    };
    // Waits up to two minutes. A timeout leaves Exit at -1 and a crash sets -2, both outside the
    // statuses the checks expect. The output is read only after the process has ended.
    static TRun Run(const QStringList &args)
    {
        QProcess cli;
        cli.start(CliPath, args);
        TRun r;
        if (!cli.waitForFinished(120000))
            return r;
        r.Exit = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -2;
        r.Out = cli.readAllStandardOutput();
        r.Err = cli.readAllStandardError();
        return r;
    }
    SensorLine line;
    QTemporaryDir dir;
};

// Four sensors with different faults run in one update. Each failure stays on its own port, the
// good ones still get the image, and numbers are handed out in port order from 25120041 whether
// the sensor passes or not.
TEST_F(Line, MixedFaultsEachEndOnTheirOwnPort)
{
    Sensor &good = Add({});
    Sensor &naks = Add({"--nak-blocks", "3,3,3,3,3,3,3,3,3,3,3,3"});
    Sensor &hangs = Add({"--hangup-after-block", "2"});
    Sensor &good2 = Add({});
    for (const auto &s : line.sensors)
        ASSERT_TRUE(s->Ready());
    // Forty 128-byte blocks, so the sensor that refuses block 3 and the one that hangs up after
    // block 2 both fail during the upload.
    const QString fw = Image(40 * 128, 7);
    const QString log = dir.filePath("line.csv");
    const TRun r = Run(QStringList{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--port",
                                   "COM202", "--port", good2.link, "--write-serial", "--serial", "25120041",
                                   "--log", log, "--json"} +
                       FastLine);
    EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
    const QJsonObject j = r.Json();
    EXPECT_EQ(j["ok"].toBool(true), false);
    EXPECT_EQ(j["succeeded"].toInt(), 2);
    EXPECT_EQ(j["failed"].toInt(), 2);
    const QJsonArray ports = j["ports"].toArray();
    // ASSERT before the indexed loop, which reads exactly four entries.
    ASSERT_EQ(ports.size(), 4) << r.Out.toStdString();
    const struct {
        QString Port, Error, Serial, Step;
        bool Ok;
    } want[] = {
        {"COM200", "", "25120041", "done", true},
        {"COM201", "transfer-refused", "25120042", "not-run", false},
        {"COM202", "port-failed", "25120043", "not-run", false},
        {"COM203", "", "25120044", "done", true}, // named by its device path
    };
    for (int i = 0; i < 4; ++i) {
        const QJsonObject p = ports[i].toObject();
        EXPECT_EQ(p["port"].toString(), want[i].Port) << i;
        EXPECT_EQ(p["ok"].toBool(), want[i].Ok) << i;
        EXPECT_EQ(p["error"].toString(), want[i].Error) << i;
        EXPECT_EQ(p["serial_given"].toString(), want[i].Serial) << i;
        EXPECT_EQ(p["serial_step"].toString(), want[i].Step) << i;
        // Only a passing port reports its serial. A failed one has the number given but an empty
        // serial and a serial_step of not-run.
        EXPECT_EQ(p["serial"].toString(), want[i].Ok ? want[i].Serial : QString()) << i;
    }
    // The fourth port was named by its device path, yet the result calls it COM203 and keeps the
    // path as its device.
    EXPECT_EQ(ports[3].toObject()["device"].toString(), good2.link);
    for (Sensor *s : {&good, &good2}) {
        s->Stop();
        EXPECT_EQ(s->Image(), GblOfSize(40 * 128, 7));
    }
    naks.Stop();
    hangs.Stop();
    EXPECT_EQ(naks.State("serial"), hangs.State("serial")); // neither was numbered

    // One line per sensor; the numbers of the failed ones are marked as not used.
    QList<QByteArray> lines = ReadFileBytes(log).split('\n');
    ASSERT_EQ(lines.size(), 6) << ReadFileBytes(log).toStdString();
    lines.removeFirst();
    lines.removeLast();
    // The lines are sorted by their third comma-separated field so they line up with tails,
    // whatever order the workers wrote them in.
    std::sort(lines.begin(), lines.end(),
              [](const QByteArray &a, const QByteArray &b) { return a.split(',')[2] < b.split(',')[2]; });
    // Each line holds the hex SHA-256 of the image just before the outcome field, and the tails
    // check it together with the outcome, message and serial fields.
    const QByteArray sha =
        QCryptographicHash::hash(GblOfSize(40 * 128, 7), QCryptographicHash::Sha256).toHex();
    const char *tails[] = {",ok,The update finished successfully.,25120041,yes,25120041,,",
                           ",transfer-refused,", ",port-failed,",
                           ",ok,The update finished successfully.,25120044,yes,25120044,,"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(lines[i].contains("," + sha + tails[i])) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].contains(",fw7.gbl,")) << lines[i].toStdString();
    }
    // A failed sensor's number is logged as given, with "no" for used and empty fields after it.
    EXPECT_TRUE(lines[1].contains(",25120042,no,,,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].contains(",25120043,no,,,")) << lines[2].toStdString();
}

// Every case must be refused with status 2 before the update starts, so the one live sensor on
// COM200 receives nothing. Two ports with --serial 25129999 would need 25129999 and 25130000, past
// the counter's 9999. A second --port that names the same device by its link counts as the same
// port.
TEST_F(Line, WrongArgumentsTouchNoPort)
{
    Sensor &s = Add({});
    ASSERT_TRUE(s.Ready());
    const QString fw = Image(1000);
    QByteArray damaged = GblOfSize(1000);
    // Flipping one bit in the middle damages the image; the error only has to name the file.
    damaged[500] = char(damaged[500] ^ 1);
    WriteFile(dir.filePath("damaged.gbl"), damaged);
    WriteFile(dir.filePath("station.conf"), "file = " + fw.toUtf8() + "\nporst = COM200\n");
    const struct {
        QStringList Args;
        int Exit;
        QString Error;
    } cases[] = {
        {{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--port", "COM200"},
         2,
         "--port COM200 is given twice"},
        {{"update", "--file", fw, "--port", "COM200", "--port", s.link},
         2,
         "--port COM200 and --port " + s.link + " name the same port (COM200)"},
        {{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--write-serial", "--serial",
          "25129999"},
         2,
         "--serial: the 2 numbers from 25129999 on pass 25129999 (the counter behind 2512 ends at 9999)"},
        {{"update", "--file", dir.filePath("damaged.gbl"), "--port", "COM200", "--port", "COM201"},
         2,
         "damaged.gbl"},
        {{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--write-serial",
          "--serial-counter", dir.filePath("no-counter")},
         2,
         "Serial counter: " + dir.filePath("no-counter") + ": stat failed: No such file or directory"},
        {{"station", "--file", fw, "--port", "COM200"}, 2, "station takes no --port"},
        {{"station", "--config", dir.filePath("station.conf")},
         2,
         dir.filePath("station.conf") + ":2: porst: no such key"},
        {{"update", "--file", fw, "--port", "COM200", "--log", dir.filePath("none/line.csv")},
         2,
         "Cannot write the production log " + dir.filePath("none/line.csv") +
             ": open failed: No such file or "
             "directory"},
        {{"read-serial", "--port", "COM200", "--port", "COM201"}, 2, "only update takes several"},
    };
    for (const auto &c : cases) {
        const TRun r = Run(c.Args + FastLine);
        EXPECT_EQ(r.Exit, c.Exit) << c.Args.join(' ').toStdString() << "\n" << r.Err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(r.Err).contains(c.Error)) << r.Err.toStdString();
    }
    s.Stop();
    // An empty list shows that no argument error got as far as the sensor.
    EXPECT_EQ(s.Received(), QStringList());
}

// Waits until the process printed text on its error stream (collected in err).
bool WaitForErr(QProcess &p, QByteArray &err, const QByteArray &text, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    while (!err.contains(text) && !deadline.hasExpired()) {
        p.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        err += p.readAllStandardError();
    }
    return err.contains(text);
}

// Each phase is reached before the signal: uploading, waiting for the start request, and opening a
// held port. Both SIGTERM and SIGINT must make every worker report cancelled and free its port;
// 143 and 130 are 128 plus the signal number.
TEST_F(Line, CancelReachesWorkersInEveryPhase)
{
    // COM200 uploads slowly, COM201's bootloader never asks for the image, COM202 is held by
    // another program and its worker keeps trying to open it.
    Sensor &uploading = Add({"--ack-delay-ms", "40"});
    Sensor &waiting = Add({"--no-start-request"});
    Add({});
    for (const auto &s : line.sensors)
        ASSERT_TRUE(s->Ready());
    // Holding COM202 in this process keeps its worker retrying. With openattempts=1000 and
    // openpause=50 it keeps trying far longer than the test waits.
    kiv::TCommPort holder(202);
    holder.SetActive(true);
    ASSERT_TRUE(holder.Active());
    const QString fw = Image(300 * 128);
    for (const auto &[sig, status] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
        QProcess cli;
        cli.setReadChannel(QProcess::StandardError);
        cli.start(CliPath,
                  QStringList{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--port",
                              "COM202", "--json", "--timing",
                              "step=150,start=200,retry=10,openattempts=1000,openpause=50,answer=5000"});
        QByteArray err;
        // COM202 cannot be opened while this process holds it: its worker is still trying.
        ASSERT_TRUE(WaitForErr(cli, err, "COM200: Upload File") &&
                    WaitForErr(cli, err, "COM201: Upload File") &&
                    WaitForErr(cli, err, "COM202: Connecting to the device"))
            << err.toStdString();
        ::kill(pid_t(cli.processId()), sig);
        ASSERT_TRUE(cli.waitForFinished(30000));
        EXPECT_EQ(cli.exitCode(), status);
        const QJsonObject j = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
        // Every port entry must say cancelled, and all three ports must still be in the result.
        for (const QJsonValue &p : j["ports"].toArray()) {
            EXPECT_EQ(p.toObject()["error"].toString(), "cancelled")
                << p.toObject()["port"].toString().toStdString();
            EXPECT_EQ(p.toObject()["cancelled"].toBool(), true);
        }
        EXPECT_EQ(j["ports"].toArray().size(), 3);
    }
    holder.SetActive(false);
    // Every worker let its port go: this process can take each one now.
    for (int port : {200, 201, 202}) {
        kiv::TCommPort probe(port);
        probe.Timing.OpenAttempts = 0;
        EXPECT_NO_THROW(probe.SetActive(true)) << port;
        EXPECT_TRUE(probe.Active()) << port;
    }
    uploading.Stop();
    waiting.Stop();
    EXPECT_FALSE(uploading.Received().contains("2"));
}

// A process of this machine runs (it is neither gone nor a zombie); parent gives its parent.
bool Running(qint64 pid, qint64 *parent = nullptr)
{
    // "pid (name) state ppid ...": the name may hold spaces, the rest follows its last ')'.
    const QByteArray stat = ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // For "123 (a b) S 45 ..." the part after ") " splits into S, 45 and the rest, so rest[0] is
    // the state and rest[1] the parent.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // An empty read means the process is gone, and Z marks a zombie.
    if (stat.isEmpty() || rest.size() < 2 || rest[0] == "Z")
        return false;
    if (parent)
        *parent = rest[1].toLongLong();
    return true;
}

// Looks at every entry under /proc. Names that are not numbers become 0, whose stat file does not
// exist, so they count as not running.
QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        qint64 parent = 0;
        if (Running(it.fileName().toLongLong(), &parent) && parent == pid)
            children << it.fileName().toLongLong();
    }
    return children;
}

// The front end is killed outright and cannot tell its workers, so the workers must notice on
// their own and end within ten seconds.
TEST_F(Line, WorkersEndWithTheirKilledParent)
{
    // Uploads that would take half a minute, unless the workers end with the front end.
    Add({"--ack-delay-ms", "100"});
    Add({"--ack-delay-ms", "100"});
    for (const auto &s : line.sensors)
        ASSERT_TRUE(s->Ready());
    QProcess cli;
    cli.setReadChannel(QProcess::StandardError);
    cli.start(CliPath,
              QStringList{"update", "--file", Image(300 * 128), "--port", "COM200", "--port", "COM201"} +
                  FastLine);
    QByteArray err;
    ASSERT_TRUE(WaitForErr(cli, err, "COM200: Upload File") && WaitForErr(cli, err, "COM201: Upload File"))
        << err.toStdString();
    // One worker process per port, found by its parent id.
    const QList<qint64> workers = ChildrenOf(cli.processId());
    ASSERT_EQ(workers.size(), 2);
    // QProcess::kill sends SIGKILL on Unix, which the front end cannot catch.
    cli.kill();
    ASSERT_TRUE(cli.waitForFinished(5000));
    QDeadlineTimer deadline(10000);
    QList<qint64> left = workers;
    while (!left.isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(50);
        // A pid that no longer runs is dropped; the loop ends when none are left or the deadline
        // passes.
        left.removeIf([](qint64 pid) { return !Running(pid); });
    }
    EXPECT_TRUE(left.isEmpty()) << "workers still running: " << left.size();
    // Each worker cancelled its upload as on Ctrl+C (a worker that only died of the closed pipe
    // would leave the sensor to its time-out).
    for (const auto &s : line.sensors) {
        const QString cancelled = QStringLiteral("XMODEM FAIL cancelled by sender");
        QDeadlineTimer heard(5000);
        while (!s->Log().contains(cancelled) && !heard.hasExpired())
            QThread::msleep(50);
        EXPECT_TRUE(s->Log().contains(cancelled)) << s->Log().join('\n').toStdString();
    }
    for (int port : {200, 201}) {
        kiv::TCommPort probe(port);
        probe.Timing.OpenAttempts = 0;
        EXPECT_NO_THROW(probe.SetActive(true)) << port;
        EXPECT_TRUE(probe.Active()) << port;
    }
}

// The station is told its adapter is com 201. COM200, already present, must be reported exactly
// once as left alone and never updated, while COM201 gets the image.
TEST_F(Line, StationTouchesOnlyTheAdaptersItIsGiven)
{
    Sensor &other = Add({});
    Sensor &adapter = Add({});
    for (const auto &s : line.sensors)
        ASSERT_TRUE(s->Ready());
    Image(20 * 128, 5);
    const QString conf = dir.filePath("station.conf");
    // file names fw5.gbl without a folder; Image wrote it next to this station.conf.
    WriteFile(conf, "# the bench's adapter is COM201\n"
                    "file = fw5.gbl\n"
                    "com = 201\n"
                    "timing = step=150,start=200,retry=10,openattempts=1,openpause=50,answer=5000\n");
    QProcess station;
    station.setReadChannel(QProcess::StandardError);
    // --include-present makes the already-present COM201 count too. Without it, as in the last
    // test, a sensor present at start is left alone.
    station.start(CliPath, QStringList{"station", "--config", conf, "--include-present", "--json"});
    QByteArray err, out;
    ASSERT_TRUE(WaitForErr(station, err, "Station: waiting")) << err.toStdString();
    QDeadlineTimer deadline(60000);
    // Reads both streams until one full JSON line has arrived, the result for COM201.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        station.waitForReadyRead(200);
        out += station.readAllStandardOutput();
        err += station.readAllStandardError();
    }
    ::kill(pid_t(station.processId()), SIGINT);
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(station.exitCode(), 130);
    out += station.readAllStandardOutput();
    err += station.readAllStandardError();

    const QString text = QString::fromUtf8(err);
    EXPECT_TRUE(text.startsWith("Configuration: " + conf + "\n")) << err.toStdString();
    EXPECT_TRUE(text.contains("\nThis station takes only its sensor adapters: com 201\n"))
        << err.toStdString();
    const QString leftAlone =
        "COM200 (" + other.link + ") is not a sensor adapter of this station: left alone\n";
    EXPECT_EQ(text.count(leftAlone), 1) << err.toStdString();
    EXPECT_FALSE(text.contains("COM200 (" + other.link + ") arrived")) << err.toStdString();
    const QList<QByteArray> results = out.trimmed().split('\n');
    ASSERT_EQ(results.size(), 1) << out.toStdString();
    const QJsonObject r = QJsonDocument::fromJson(results[0]).object();
    EXPECT_EQ(r["port"].toString(), "COM201");
    EXPECT_EQ(r["ok"].toBool(), true) << results[0].toStdString();
    other.Stop();
    adapter.Stop();
    EXPECT_EQ(other.Received(), QStringList());
    EXPECT_EQ(adapter.Image(), GblOfSize(20 * 128, 5));
}

// The dead sensor holds the batch only for the line's bootloader attempts: 10 when the timing
// gives no attempts, 3 with attempts=3. Each attempt is printed once and numbered 1 to N of N.
TEST_F(Line, ASensorWithoutBootloaderHoldsTheBatchOnlyForTheLinesAttempts)
{
    Add({});
    Sensor &dead = Add({"--no-bootloader"});
    for (const auto &s : line.sensors)
        ASSERT_TRUE(s->Ready());
    const QString fw = Image(20 * 128);
    const QString timing = "step=150,start=200,retry=10,openattempts=1,openpause=50,answer=5000";
    const struct {
        QString Timing;
        int Attempts;
    } cases[] = {{timing, 10}, {timing + ",attempts=3", 3}};
    // Static, so the pattern is compiled once. Capture 1 is the attempt and capture 2 the total.
    static const QRegularExpression attemptLine(
        QStringLiteral("^COM201: .*Waiting for the bootloader: attempt ([0-9]+) of ([0-9]+)$"));
    for (const auto &c : cases) {
        const TRun r = Run(
            {"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--json", "--timing", c.Timing});
        EXPECT_EQ(r.Exit, 1) << r.Err.toStdString();
        const QJsonArray ports = r.Json()["ports"].toArray();
        ASSERT_EQ(ports.size(), 2) << r.Out.toStdString();
        EXPECT_EQ(ports[0].toObject()["ok"].toBool(), true);
        EXPECT_EQ(ports[1].toObject()["error"].toString(), "no-bootloader");
        // Without a terminal every attempt has its line, each once.
        QList<int> attempts;
        for (const QString &l : QString::fromUtf8(r.Err).split('\n')) {
            const QRegularExpressionMatch m = attemptLine.match(l);
            if (!m.hasMatch())
                continue;
            attempts << m.captured(1).toInt();
            EXPECT_EQ(m.captured(2).toInt(), c.Attempts) << l.toStdString();
        }
        QList<int> want;
        for (int k = 1; k <= c.Attempts; ++k)
            want << k;
        EXPECT_EQ(attempts, want) << r.Err.toStdString();
    }
    dead.Stop();
    // The same sensor serves both cases, so its requests add up: 10 + 3.
    EXPECT_EQ(dead.Received().count("enter-bootloader"), 10 + 3);
}

// The hook gets one JSON document per sensor on its standard input. Its exit status 1 only adds a
// warning, and the update still ends with status 0.
TEST_F(Line, EachResultReachesTheHookWhoseFailureChangesNothing)
{
    const QString fw = Image(4 * 128, 6);
    Add({"--serial", "25120001"});
    Add({"--serial", "25120002"});
    // The hook keeps what it got and fails: the sensors' outcomes and the exit status stay.
    const QString hook = dir.filePath("hook");
    // The script appends its input to a file named after itself plus .in, then fails.
    ASSERT_TRUE(WriteFile(hook, "#!/bin/sh\ncat >> \"$0.in\"\nexit 1\n"));
    // Owner read, write and execute rights let the command-line program run it.
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const TRun r = Run(QStringList{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--json",
                                   "--on-result", hook + " --printer"} +
                       FastLine);
    EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
    const QJsonArray ports = r.Json()["ports"].toArray();
    ASSERT_EQ(ports.size(), 2) << r.Out.toStdString();
    // Keyed by port, since the hook may run for the sensors in either order.
    QMap<QString, QJsonObject> got;
    for (const QByteArray &entry : ReadFileBytes(hook + ".in").split('\n'))
        if (!entry.isEmpty()) {
            const QJsonObject document = QJsonDocument::fromJson(entry).object();
            got.insert(document["port"].toString(), document);
        }
    ASSERT_EQ(got.size(), 2) << ReadFileBytes(hook + ".in").toStdString();
    for (int i = 0; i < 2; ++i) {
        const QJsonObject printed = ports[i].toObject();
        const QString port = QStringLiteral("COM%1").arg(200 + i);
        SCOPED_TRACE(port.toStdString());
        // The same document --json prints for the sensor.
        EXPECT_EQ(got.value(port), printed);
        EXPECT_EQ(printed["port"].toString(), port);
        EXPECT_EQ(printed["device"].toString(), line.sensors[std::size_t(i)]->link);
        EXPECT_EQ(printed["ok"], QJsonValue(true));
        EXPECT_EQ(printed["cancelled"], QJsonValue(false));
        EXPECT_EQ(printed["error"], QJsonValue(QJsonValue::Null));
        EXPECT_EQ(printed["firmware_updated"], QJsonValue(true));
        EXPECT_TRUE(r.Err.contains("flashwright-cli: warning: the result command \"" + hook.toUtf8() +
                                   " --printer\" for " + port.toUtf8() + " ended with status 1\n"))
            << r.Err.toStdString();
    }
}

// A station with a serial counter numbers each arriving sensor. With free=0004 and next=9999, the
// first arrival gets 0004 and the second gets 9999 but fails without a bootloader, so the third
// gets 9999 again. The counter then reads 10000, and the fourth sensor gets no number and is left
// untouched.
TEST_F(Line, StationUpdatesEverySensorThatArrives)
{
    const QString fw = Image(20 * 128, 3);
    const QString counter = dir.filePath("counter");
    // The counter's numbers begin with today's two-digit year and month, so the expected numbers
    // are built the same way.
    const QString yymm = QDate::currentDate().toString("yyMM");
    // Two numbers are left: 0004 (given back earlier) and 9999, the month's last.
    WriteFile(counter, "next=" + yymm.toLatin1() + "9999\nfree=" + yymm.toLatin1() + "0004\n");
    // COM200 is there before the station starts and is left alone; COM201 and COM202 arrive later.
    Sensor &present = Add({});
    ASSERT_TRUE(present.Ready());
    const QString later1 = dir.filePath("ttyLater1"), later2 = dir.filePath("ttyLater2");
    // The later two links do not exist yet; they appear when the simulators start at them.
    qputenv("FLASHWRIGHT_PORTS",
            QStringLiteral("200=%1;201=%2;202=%3").arg(present.link, later1, later2).toUtf8());
    QProcess station;
    station.setReadChannel(QProcess::StandardError);
    station.start(
        CliPath,
        QStringList{"station", "--file", fw, "--write-serial", "--serial-counter", counter, "--log",
                    dir.filePath("line.csv"), "--json", "--timing",
                    "step=150,start=200,retry=10,attempts=3,openattempts=1,openpause=50,answer=5000"});
    QByteArray err;
    ASSERT_TRUE(WaitForErr(station, err, "Station: waiting")) << err.toStdString();
    // Starts a simulator on a link and waits up to 5 s for its first output.
    const auto simAt = [&](const QString &link, const QStringList &options) {
        auto p = std::make_unique<QProcess>();
        p->start(SimPath, QStringList{"--link", link, "--c-interval-ms", "100"} + options);
        p->waitForReadyRead(5000);
        return p;
    };
    QByteArray out;
    // Counts newline-ended JSON results on standard output, also collecting the error stream, for
    // up to a minute.
    const auto waitForLines = [&](int n) {
        QDeadlineTimer deadline(60000);
        while (out.count('\n') < n && !deadline.hasExpired()) {
            station.waitForReadyRead(200);
            out += station.readAllStandardOutput();
            err += station.readAllStandardError();
        }
        return out.count('\n') >= n;
    };
    auto first = simAt(later1, {});
    ASSERT_TRUE(waitForLines(1)) << err.toStdString();
    auto second = simAt(later2, {"--no-bootloader"});
    ASSERT_TRUE(waitForLines(2)) << err.toStdString();
    // The first sensor is unplugged and another comes on the same port: a new sensor.
    first->terminate();
    first->waitForFinished();
    ASSERT_TRUE(WaitForErr(station, err, "COM201 (" + later1.toUtf8() + ") left")) << err.toStdString();
    first = simAt(later1, {});
    ASSERT_TRUE(waitForLines(3)) << err.toStdString();
    // No number is left for the next sensor: it is not touched, and the log says so.
    second->terminate();
    second->waitForFinished();
    ASSERT_TRUE(WaitForErr(station, err, "COM202 (" + later2.toUtf8() + ") left")) << err.toStdString();
    const QString unnumberedLog = dir.filePath("unnumbered.log");
    second = simAt(later2, {"--log", unnumberedLog});
    ASSERT_TRUE(waitForLines(4)) << err.toStdString();
    ::kill(pid_t(station.processId()), SIGINT);
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(station.exitCode(), 130);
    out += station.readAllStandardOutput();

    QList<QJsonObject> results;
    for (const QByteArray &l : out.split('\n'))
        if (!l.isEmpty())
            results << QJsonDocument::fromJson(l).object();
    ASSERT_EQ(results.size(), 4) << out.toStdString();
    const struct {
        QString Port;
        bool Ok;
        QString Serial;
    } want[] = {{"COM201", true, yymm + "0004"},
                {"COM202", false, yymm + "9999"},
                {"COM201", true, yymm + "9999"},
                {"COM202", false, QString()}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i]["port"].toString(), want[i].Port) << i;
        EXPECT_EQ(results[i]["ok"].toBool(), want[i].Ok) << i;
        EXPECT_EQ(results[i]["serial_given"].toString(), want[i].Serial) << i;
    }
    EXPECT_EQ(results[1]["error"].toString(), "no-bootloader");
    EXPECT_EQ(results[3]["error"].toString(), "no-serial-number");
    // Both free numbers are used up: no free line remains, and next has moved past 9999.
    EXPECT_EQ(ReadFileBytes(counter), "next=" + yymm.toLatin1() + "10000\n");
    const QList<QByteArray> csv = ReadFileBytes(dir.filePath("line.csv")).split('\n');
    ASSERT_EQ(csv.size(), 6); // the header, four sensors, nothing after the last line end
    // The fourth record after the header is the sensor that got no number.
    EXPECT_TRUE(csv[4].contains(",no-serial-number,")) << csv[4].toStdString();
    second->terminate();
    second->waitForFinished();
    // The simulator's log has no "RX " entry, so the station sent nothing to the unnumbered
    // sensor.
    EXPECT_FALSE(ReadFileBytes(unnumberedLog).contains("RX ")) << ReadFileBytes(unnumberedLog).toStdString();
    present.Stop();
    // COM200 was present before the station started and received nothing.
    EXPECT_EQ(present.Received(), QStringList());
}

} // namespace
