// What becomes of a serial number when the read-back after its write is garbled, cut or proves
// the sensor's old number: the same rule for the counter file, --serial and the line database,
// through the single-port run and the workers of a several-port run; and the numbers of a front
// end that was killed.

#include "app/tests/test_cli.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_postgres.h"
#include "app/tests/test_sensor.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using namespace flashwright::testing;

namespace {

// The device pauses of these runs: what a read-back proves depends on whole answers, so a pause
// leaves a loaded machine's simulated sensor time to answer (FastLine's 150 ms do not always).
const QStringList ReadBackTiming{"--timing",
                                 "step=400,start=400,retry=10,openattempts=1,openpause=50,answer=5000"};

class SerialFate : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        yymm = QDate::currentDate().toString("yyMM");
        fw = dir.filePath("fw.gbl");
        WriteFile(fw, GblOfSize(12 * 128, 9));
        log = dir.filePath("line.csv");
    }
    QString Number(int counter) const
    {
        return yymm + QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0'));
    }
    struct TRun {
        int Exit = -1;
        QByteArray Out, Err;
        QJsonObject Json() const { return QJsonDocument::fromJson(Out).object(); }
    };
    std::unique_ptr<QProcess> Start(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (pg)
            env.insert("PGPASSFILE", pg->PassFile);
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_STATE_HOME", dir.filePath("data"));
        p->setProcessEnvironment(env);
        p->start(CliPath, args.contains("--timing") ? args : args + ReadBackTiming);
        return p;
    }
    static TRun Finish(QProcess &p)
    {
        TRun r;
        p.waitForFinished(180000);
        if (p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit)
            r.Exit = p.exitCode();
        r.Out = p.readAllStandardOutput();
        r.Err = p.readAllStandardError();
        return r;
    }
    TRun Run(const QStringList &args) { return Finish(*Start(args)); }
    // The options that number sensors from source, starting at the counter first of this month
    // (the database starts where it stands).
    QStringList Numbering(int source, int first)
    {
        if (source == 2) { // the line database
            if (!pg) {
                pg = std::make_unique<TestPostgres>();
                EXPECT_TRUE(pg->Ready()) << pg->LastError().toStdString();
            }
            return {"--db", pg->Url()};
        }
        if (source == 1) // --serial
            return {"--serial", Number(first)};
        WriteFile(counter, "next=" + Number(first).toLatin1() + "\n");
        return {"--serial-counter", counter};
    }
    // The log's records as a CSV reader sees them (quoted fields may hold commas and quotes).
    QList<QStringList> LoggedRecords() const
    {
        QList<QStringList> records;
        const QString text = QString::fromUtf8(ReadFileBytes(log));
        QStringList record;
        QString field;
        bool quoted = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (quoted) {
                if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                    field += text[++i];
                else if (c == u'"')
                    quoted = false;
                else
                    field += c;
            } else if (c == u'"') {
                quoted = true;
            } else if (c == u',') {
                record << field;
                field.clear();
            } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                record << field;
                records << record;
                record.clear();
                field.clear();
                ++i;
            } else {
                field += c;
            }
        }
        if (!records.isEmpty())
            records.removeFirst(); // the header
        return records;
    }
    // The serial_given and serial_used fields of the log's records, "number:use", in file order.
    QStringList LoggedUses() const
    {
        QStringList uses;
        for (const QStringList &r : LoggedRecords())
            uses << r.value(9) + ':' + r.value(10);
        return uses;
    }

    QTemporaryDir dir;
    SensorLine line;
    std::unique_ptr<TestPostgres> pg;
    QString yymm, fw, log;
    QString counter = dir.filePath("counter");
};

// The numbering options of each source.
enum class TSource { Counter = 0, Serial = 1, Database = 2 };
const char *SourceName(TSource s)
{
    return s == TSource::Counter ? "CounterFile" : s == TSource::Serial ? "SerialOption" : "Database";
}
void PrintTo(TSource s, std::ostream *os) { *os << SourceName(s); }

struct TFateCase {
    const char *Name;
    QStringList Fault;
    const char *Use;    // serial_used
    bool OnSensor;      // the sensor holds the number afterwards
    bool HandedOutAgain; // the next sensor gets the same number
};

const TFateCase FateCases[] = {
    // Every read-back cut short: the number is on the sensor, nobody could see it.
    {"cut", {"--readback-faults", "cut,cut,cut,cut"}, "unknown", true, false},
    // No answer at all after the write.
    {"silent", {"--readback-faults", "silent,silent,silent,silent"}, "unknown", true, false},
    // A digit flipped the same way in every answer: whole answers that agree, but not on the
    // number the sensor held before.
    {"flip", {"--readback-faults", "flip,flip,flip,flip"}, "unknown", true, false},
    // Cut once, then whole: confirmed on the retry.
    {"cut-then-whole", {"--readback-faults", "cut"}, "yes", true, false},
    // The sensor keeps its old number: two whole answers show it.
    {"old-kept", {"--ignore-number-writes"}, "no", false, true},
};

} // namespace

class SerialFateCase : public SerialFate, public ::testing::WithParamInterface<TSource> {};

// A faulty sensor beside a good one in one several-port run (workers), then a single-port run on
// a third sensor: which number does it get?
TEST_P(SerialFateCase, TheReadBackDecidesAndEveryBookAgrees)
{
    const TSource source = GetParam();
    int first = 1;
    for (const TFateCase &c : FateCases) {
        SCOPED_TRACE(c.Name);
        SensorLine sensors;
        Sensor &faulty = sensors.Add(QStringList{"--serial", "24010007"} + c.Fault);
        Sensor &good = sensors.Add({"--serial", "24010008"});
        Sensor &next = sensors.Add({"--serial", "24010009"});
        ASSERT_TRUE(faulty.Ready() && good.Ready() && next.Ready());
        const QStringList numbering = Numbering(int(source), first);
        QFile::remove(log);
        const TRun r = Run(QStringList{"update", "--file", fw, "--port", "COM200", "--port", "COM201",
                                       "--write-serial", "--log", log, "--json"} +
                           numbering);
        EXPECT_EQ(r.Exit, QString(c.Use) == "yes" ? 0 : 1) << r.Err.toStdString();
        const QJsonArray ports = r.Json()["ports"].toArray();
        ASSERT_EQ(ports.size(), 2) << r.Out.toStdString() << r.Err.toStdString();
        const QString given = ports[0].toObject()["serial_given"].toString();
        EXPECT_EQ(ports[0].toObject()["serial_used"].toString(), c.Use);
        EXPECT_EQ(ports[1].toObject()["serial_used"].toString(), "yes");
        const QString second = ports[1].toObject()["serial_given"].toString();
        faulty.Stop();
        EXPECT_EQ(faulty.State("serial") == given, c.OnSensor) << faulty.State("serial").toStdString();
        // The cause says what the read-backs prove.
        const QString message = ports[0].toObject()["message"].toString();
        if (QString(c.Use) == "unknown") {
            EXPECT_TRUE(message.contains("the number may be on the sensor")) << message.toStdString();
        }
        if (QString(c.Use) == "no") {
            EXPECT_TRUE(message.contains("the sensor holds \"24010007\" instead of")) << message.toStdString();
        }
        EXPECT_EQ(LoggedUses().size(), 2);
        // What traces the good sensor: its number before, the firmware, the image, the station.
        for (const QStringList &record : LoggedRecords()) {
            if (record.value(2) != "COM201")
                continue;
            EXPECT_EQ(record.mid(14), (QStringList{QSysInfo::machineHostName(), record.value(15), record.value(16),
                                                   "24010008", "yes", "1.2.0.3", "plain"}));
            EXPECT_FALSE(record.value(15).isEmpty());
            EXPECT_LT(QDateTime::fromString(record.value(16), Qt::ISODateWithMs),
                      QDateTime::fromString(record.value(0), Qt::ISODateWithMs));
        }
        EXPECT_TRUE(LoggedUses().contains(given + ":" + c.Use)) << LoggedUses().join(' ').toStdString();

        // The next sensor: a single-port run of the same books (--serial: the same run would
        // hand the number out again, a new run starts where it is told).
        if (source != TSource::Serial) {
            const TRun n = Run(QStringList{"update", "--file", fw, "--port", "COM202", "--write-serial", "--json"} +
                               numbering);
            EXPECT_EQ(n.Exit, 0) << n.Err.toStdString();
            const QString third = n.Json()["serial_written"].toString();
            EXPECT_EQ(third == given, c.HandedOutAgain) << third.toStdString() << " after " << given.toStdString();
            EXPECT_NE(third, second);
            EXPECT_FALSE(n.Err.contains("warning")) << n.Err.toStdString();
        }
        if (source == TSource::Counter) {
            const QByteArray text = ReadFileBytes(counter);
            EXPECT_EQ(text.contains("unknown=" + given.toLatin1() + " "), QString(c.Use) == "unknown")
                << text.toStdString();
            EXPECT_FALSE(text.contains("reserved=")) << text.toStdString();
        }
        if (source == TSource::Database) {
            const QString state = QString(c.Use) == "yes" ? "used" : QString(c.Use) == "no" ? "used" : "unknown";
            // A number given back was used by the next sensor.
            EXPECT_EQ(pg->Rows("SELECT state FROM fw_serial_number WHERE serial = '" + given + "'"),
                      QStringList{state});
            first = 0;
        }
        first += 10;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, SerialFateCase,
                         ::testing::Values(TSource::Counter, TSource::Serial, TSource::Database),
                         [](const ::testing::TestParamInfo<TSource> &info) { return SourceName(info.param); });

// The front end killed while its workers update: each worker records its number as unknown, and
// the next run of the same station turns the reservations the dead process left into unknown
// numbers with a record each; no number is handed out again.
class SerialFateBooks : public SerialFate, public ::testing::WithParamInterface<TSource> {};

TEST_P(SerialFateBooks, AKilledFrontEndLeavesEveryNumberAccountedFor)
{
    const TSource source = GetParam();
    const QStringList numbering = Numbering(int(source), 1);
    const bool database = source == TSource::Database;
    line.Add({"--ack-delay-ms", "100"});
    line.Add({"--ack-delay-ms", "100"});
    Sensor &third = line.Add({});
    for (const auto &s : line.sensors)
        ASSERT_TRUE(s->Ready());
    WriteFile(fw, GblOfSize(300 * 128, 9));
    auto cli = Start(QStringList{"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--write-serial",
                                 "--log", log} +
                     numbering);
    cli->setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(cli->waitForStarted());
    QByteArray err;
    QDeadlineTimer uploading(30000);
    while (!(err.contains("COM200: Upload File") && err.contains("COM201: Upload File")) &&
           !uploading.hasExpired() && cli->state() == QProcess::Running) {
        cli->waitForReadyRead(100);
        err += cli->readAllStandardError();
    }
    ASSERT_TRUE(err.contains("COM200: Upload File") && err.contains("COM201: Upload File")) << err.toStdString();
    cli->kill();
    ASSERT_TRUE(cli->waitForFinished(5000));
    // Each worker writes its own line once it ended.
    QDeadlineTimer logged(15000);
    while (LoggedUses().size() < 2 && !logged.hasExpired())
        QThread::msleep(50);
    QStringList uses = LoggedUses();
    uses.sort();
    EXPECT_EQ(uses, (QStringList{Number(1) + ":unknown", Number(2) + ":unknown"})) << ReadFileBytes(log).toStdString();
    EXPECT_TRUE(ReadFileBytes(log).contains("the station ended while this sensor was being updated"))
        << ReadFileBytes(log).toStdString();
    if (database)
        EXPECT_EQ(pg->Rows("SELECT serial || ':' || state FROM fw_serial_number ORDER BY serial"),
                  (QStringList{Number(1) + ":reserved", Number(2) + ":reserved"}));
    else
        EXPECT_TRUE(ReadFileBytes(counter).contains("reserved=" + Number(1).toLatin1()));

    WriteFile(fw, GblOfSize(12 * 128, 9));
    const TRun n = Run(QStringList{"update", "--file", fw, "--port", "COM202", "--write-serial", "--log", log, "--json"} +
                       numbering);
    EXPECT_EQ(n.Exit, 0) << n.Err.toStdString();
    EXPECT_EQ(n.Json()["serial_written"].toString(), Number(3));
    EXPECT_TRUE(n.Err.contains((Number(1) + " is unknown from now on: reserved by process").toUtf8())) << n.Err.toStdString();
    third.Stop();
    EXPECT_EQ(third.State("serial"), Number(3));
    EXPECT_EQ(LoggedUses().mid(2), (QStringList{Number(1) + ":unknown", Number(2) + ":unknown", Number(3) + ":yes"}));
    const QList<QStringList> records = LoggedRecords();
    ASSERT_EQ(records.size(), 5);
    for (int i : {2, 3}) {
        EXPECT_EQ(records[i][7], "reservation-dropped");
        EXPECT_TRUE(records[i][8].startsWith("reserved by process ")) << records[i][8].toStdString();
    }
    if (database) {
        EXPECT_EQ(pg->Rows("SELECT serial || ':' || state FROM fw_serial_number ORDER BY serial"),
                  (QStringList{Number(1) + ":unknown", Number(2) + ":unknown", Number(3) + ":used"}));
        EXPECT_EQ(pg->Rows("SELECT serial_given || ':' || serial_used FROM fw_production_record WHERE outcome = "
                           "'reservation-dropped' ORDER BY serial_given"),
                  (QStringList{Number(1) + ":unknown", Number(2) + ":unknown"}));
    } else {
        const QByteArray text = ReadFileBytes(counter);
        EXPECT_TRUE(text.contains("unknown=" + Number(1).toLatin1()) &&
                    text.contains("unknown=" + Number(2).toLatin1()) && !text.contains("reserved="))
            << text.toStdString();
    }
}


// Two stations sharing the books, 40 sensors, each with a fault drawn from a seeded generator:
// no number ends on two sensors, and every sensor that holds a new number has a record saying
// that the number is used or may be.
TEST_P(SerialFateBooks, NoNumberOnTwoSensors)
{
    const QStringList numbering = Numbering(int(GetParam()), 1);
    const QList<QStringList> faults = {
        {},
        {"--readback-faults", "cut"},
        {"--readback-faults", "cut,silent"},
        {"--readback-faults", "cut,cut,cut,cut"},
        {"--readback-faults", "flip,flip,flip,flip"},
        {"--readback-faults", "silent,silent,silent,silent"},
        {"--ignore-number-writes"},
        {"--hangup-after-block", "3"},
        {"--drop-every", "14"},
        {"--corrupt-every", "11"},
    };
    QRandomGenerator random(315);
    constexpr int Rounds = 2, PortsPerStation = 10;
    QMap<QString, QString> holder; // new number -> the sensor that holds it
    QStringList twice;
    int sensorCount = 0;
    for (int round = 0; round < Rounds; ++round) {
        SensorLine sensors;
        for (int i = 0; i < 2 * PortsPerStation; ++i) {
            const int old = 23010001 + sensorCount++;
            sensors.Add(QStringList{"--serial", QString::number(old)} + faults[random.bounded(int(faults.size()))]);
        }
        for (const auto &s : sensors.sensors)
            ASSERT_TRUE(s->Ready());
        std::unique_ptr<QProcess> stations[2];
        for (int st = 0; st < 2; ++st) {
            // A sensor whose answers are spoiled may never show its bootloader: five tries.
            QStringList args{"update", "--file", fw, "--write-serial", "--log", log, "--json", "--timing",
                             FastLine[1] + ",attempts=5"};
            for (int p = 0; p < PortsPerStation; ++p)
                args << "--port" << QStringLiteral("COM%1").arg(200 + st * PortsPerStation + p);
            stations[st] = Start(args + numbering);
        }
        for (auto &st : stations) {
            const TRun r = Finish(*st);
            EXPECT_TRUE(r.Exit == 0 || r.Exit == 1) << r.Err.toStdString();
        }
        for (const auto &s : sensors.sensors) {
            s->Stop();
            const QString held = s->State("serial");
            if (!held.startsWith(yymm))
                continue;
            if (holder.contains(held))
                twice << held;
            holder.insert(held, s->link);
        }
    }
    EXPECT_EQ(sensorCount, 40);
    EXPECT_TRUE(twice.isEmpty()) << twice.join(' ').toStdString();
    const QStringList uses = LoggedUses();
    for (auto it = holder.cbegin(); it != holder.cend(); ++it)
        EXPECT_TRUE(uses.contains(it.key() + ":yes") || uses.contains(it.key() + ":unknown"))
            << it.key().toStdString() << " is on a sensor; the log says " << uses.join(' ').toStdString();
    // A number recorded as free is on no sensor, unless a later sensor got it and says so.
    for (auto it = holder.cbegin(); it != holder.cend(); ++it) {
        const qsizetype freed = uses.lastIndexOf(it.key() + ":no");
        if (freed >= 0) {
            const QStringList after = uses.mid(freed + 1);
            EXPECT_TRUE(after.contains(it.key() + ":yes") || after.contains(it.key() + ":unknown"))
                << it.key().toStdString() << " was recorded as free, but a sensor holds it";
        }
    }
    EXPECT_GT(holder.size(), 10);
}

INSTANTIATE_TEST_SUITE_P(Sources, SerialFateBooks, ::testing::Values(TSource::Counter, TSource::Database),
                         [](const ::testing::TestParamInfo<TSource> &info) { return SourceName(info.param); });
