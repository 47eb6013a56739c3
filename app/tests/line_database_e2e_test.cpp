// The line database with a real PostgreSQL server: stations (processes of the command-line front
// end) sharing the serial numbers and the production records.

#include "app/line/line_database.h"
#include "app/tests/test_cli.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_postgres.h"
#include "app/tests/test_sensor.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace flashwright::testing;

namespace {

// The command lines of every process of this machine, for a password that must not be there.
QByteArray ProcessList()
{
    QByteArray all;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString pid = it.next();
        all += ReadFileBytes(pid + QStringLiteral("/cmdline")) + '\n';
    }
    return all;
}

class LineDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(pg.Ready()) << pg.LastError().toStdString();
        yymm = QDate::currentDate().toString("yyMM");
        fw = dir.filePath("fw.gbl");
        WriteFile(fw, GblOfSize(24 * 128, 5));
    }
    Sensor &Add(const QStringList &options) { return line.Add(options); }
    // A station: the front end with the password file and a data folder of its own.
    std::unique_ptr<QProcess> Station(const QStringList &args, const QString &home = QString())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSFILE", pg.PassFile);
        env.insert("XDG_DATA_HOME", home.isEmpty() ? dir.filePath("data") : home);
        env.insert("XDG_STATE_HOME", home.isEmpty() ? dir.filePath("data") : home);
        p->setProcessEnvironment(env);
        p->start(CliPath, args + FastLine);
        return p;
    }
    struct TDone {
        int Exit = -1;
        QByteArray Out, Err;
        QJsonObject Json() const { return QJsonDocument::fromJson(Out).object(); }
    };
    static TDone Finish(QProcess &p)
    {
        TDone d;
        if (p.state() != QProcess::NotRunning)
            p.waitForFinished(120000);
        if (p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit)
            d.Exit = p.exitCode();
        d.Out = p.readAllStandardOutput();
        d.Err = p.readAllStandardError();
        return d;
    }
    QString Number(int counter) const
    {
        return yymm + QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0'));
    }

    TestPostgres pg;
    SensorLine line;
    QTemporaryDir dir;
    QString yymm, fw;
};

TEST_F(LineDb, FourStationsNeverShareANumber)
{
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Add({}).Ready());
    const QString log = dir.filePath("line.csv");
    std::vector<std::unique_ptr<QProcess>> stations;
    for (int s = 0; s < 4; ++s)
        stations.push_back(
            Station({"update", "--file", fw, "--port", QStringLiteral("COM%1").arg(200 + 2 * s), "--port",
                     QStringLiteral("COM%1").arg(201 + 2 * s), "--write-serial", "--db", pg.Url(), "--log",
                     log, "--json"}));
    QByteArray processes;
    QDeadlineTimer deadline(120000);
    for (const auto &s : stations)
        while (s->state() != QProcess::NotRunning && !deadline.hasExpired()) {
            processes += ProcessList();
            s->waitForFinished(50);
        }
    QStringList given;
    QByteArray output;
    for (const auto &s : stations) {
        const TDone d = Finish(*s);
        output += d.Out + d.Err;
        EXPECT_EQ(d.Exit, 0) << d.Out.toStdString() << d.Err.toStdString();
        for (const QJsonValue &port : d.Json()["ports"].toArray()) {
            EXPECT_EQ(port.toObject()["serial"].toString(), port.toObject()["serial_given"].toString());
            given << port.toObject()["serial_given"].toString();
        }
    }
    std::sort(given.begin(), given.end());
    QStringList expected;
    for (int c = 1; c <= 8; ++c)
        expected << Number(c);
    EXPECT_EQ(given, expected);
    // What each sensor holds is what the database says it was given.
    QStringList held;
    for (const auto &s : line.sensors) {
        s->Stop();
        held << s->State("serial");
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, expected);
    EXPECT_EQ(pg.Rows("SELECT count(*), count(DISTINCT serial) FROM fw_serial_number WHERE state = 'used'"),
              QStringList{"8|8"});
    EXPECT_EQ(
        pg.Rows("SELECT count(*) FROM fw_production_record WHERE outcome = 'ok' AND serial_used = 'yes' "
                "AND serial_read = serial_given AND program_version LIKE 'flashwright-cli %'"),
        QStringList{"8"});
    EXPECT_EQ(pg.Rows("SELECT next_counter FROM fw_serial_counter"), QStringList{"9"});
    // The password is in no output, log, process list or record.
    for (const QByteArray &where :
         {output, ReadFileBytes(log), processes,
          pg.Rows("SELECT string_agg(message || station, ',') FROM fw_production_record").join(',').toUtf8()})
        EXPECT_FALSE(where.contains(TestPostgres::Password));
    EXPECT_TRUE(processes.contains("--db")); // the list was taken while the stations ran
}

TEST_F(LineDb, AFailedWriteGivesItsNumberToTheNextSensor)
{
    Sensor &forgets = Add({"--ignore-number-writes"});
    Sensor &keeps = Add({});
    ASSERT_TRUE(forgets.Ready() && keeps.Ready());
    auto first =
        Station({"update", "--file", fw, "--port", "COM200", "--write-serial", "--db", pg.Url(), "--json"});
    TDone d = Finish(*first);
    EXPECT_EQ(d.Exit, 1) << d.Err.toStdString();
    EXPECT_EQ(d.Json()["serial_written"].toString(), Number(1));
    EXPECT_EQ(d.Json()["error"].toString(), "serial-step-failed");
    auto second =
        Station({"update", "--file", fw, "--port", "COM201", "--write-serial", "--db", pg.Url(), "--json"});
    d = Finish(*second);
    EXPECT_EQ(d.Exit, 0) << d.Err.toStdString();
    EXPECT_FALSE(d.Err.contains("warning")) << d.Err.toStdString();
    EXPECT_EQ(d.Json()["serial"].toString(), Number(1));
    EXPECT_EQ(pg.Rows("SELECT serial || ':' || state FROM fw_serial_number"),
              QStringList{Number(1) + ":used"});
    EXPECT_EQ(
        pg.Rows("SELECT port || ':' || outcome || ':' || serial_given || ':' || serial_used FROM "
                "fw_production_record ORDER BY id"),
        (QStringList{"COM200:serial-step-failed:" + Number(1) + ":no", "COM201:ok:" + Number(1) + ":yes"}));
}

TEST_F(LineDb, AServerThatGoesAwayLosesNoRecordAndGivesNoNumberTwice)
{
    Sensor &slow1 = Add({"--ack-delay-ms", "30"});
    Sensor &slow2 = Add({"--ack-delay-ms", "30"});
    ASSERT_TRUE(slow1.Ready() && slow2.Ready());
    const QString home = dir.filePath("station-data");
    const QString pending = home + "/flashwright/line-db-pending.jsonl";

    // The numbers are reserved; the server goes while the images are on their way.
    auto run = Station({"update", "--file", fw, "--port", "COM200", "--port", "COM201", "--write-serial",
                        "--db", pg.Url(), "--json"},
                       home);
    run->setReadChannel(QProcess::StandardError);
    QByteArray err;
    QDeadlineTimer deadline(30000);
    while (!(err.contains("COM200: Upload File") && err.contains("COM201: Upload File")) &&
           !deadline.hasExpired()) {
        run->waitForReadyRead(200);
        err += run->readAllStandardError();
    }
    ASSERT_TRUE(pg.Stop()) << pg.LastError().toStdString();
    TDone d = Finish(*run);
    err += d.Err;
    EXPECT_EQ(d.Exit, 0) << d.Out.toStdString() << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(err).count("until then"), 2) << err.toStdString();
    EXPECT_EQ(ReadFileBytes(pending).count('\n'), 2);

    // Without the server no sensor is touched.
    Sensor &late = Add({});
    ASSERT_TRUE(late.Ready());
    auto refused =
        Station({"update", "--file", fw, "--port", "COM202", "--write-serial", "--db", pg.Url()}, home);
    d = Finish(*refused);
    EXPECT_EQ(d.Exit, 1);
    EXPECT_TRUE(
        d.Err.contains(QStringLiteral("Cannot reach the line database at 127.0.0.1:%1: Connection refused")
                           .arg(pg.Port())
                           .toUtf8()))
        << d.Err.toStdString();

    // Back again: the kept records go in first, the next number follows the ones given before.
    ASSERT_TRUE(pg.Start()) << pg.LastError().toStdString();
    auto again = Station(
        {"update", "--file", fw, "--port", "COM202", "--write-serial", "--db", pg.Url(), "--json"}, home);
    d = Finish(*again);
    EXPECT_EQ(d.Exit, 0) << d.Err.toStdString();
    EXPECT_EQ(d.Json()["serial"].toString(), Number(3));
    EXPECT_EQ(ReadFileBytes(pending), QByteArray());
    EXPECT_EQ(pg.Rows("SELECT serial || ':' || state FROM fw_serial_number ORDER BY serial"),
              (QStringList{Number(1) + ":used", Number(2) + ":used", Number(3) + ":used"}));
    EXPECT_EQ(pg.Rows("SELECT port || ':' || serial_given FROM fw_production_record ORDER BY serial_given"),
              (QStringList{"COM200:" + Number(1), "COM201:" + Number(2), "COM202:" + Number(3)}));
    late.Stop();
    EXPECT_EQ(late.State("serial"), Number(3));
}

TEST(LineDbArguments, PasswordsStayOffTheCommandLine)
{
    App();
    QTemporaryDir dir;
    const QString fw = dir.filePath("fw.gbl");
    WriteFile(fw, GblOfSize(1000));
    const struct {
        QStringList Args;
        QString Error;
    } cases[] = {
        {{"--db", "postgresql://line:s3cret-pw@127.0.0.1/line"},
         "the password does not belong on the command line"},
        {{"--db", "mysql://line@127.0.0.1/line"}, "is no postgresql://user@host:port/dbname"},
        {{"--db", "postgresql://line@127.0.0.1"}, "names no database"},
        {{"--db", "postgresql://line@127.0.0.1/line", "--write-serial", "--serial", "1"},
         "--db and --serial exclude each other"},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.start(CliPath, QStringList{"update", "--file", fw, "--port", "COM200"} + c.Args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2);
        const QByteArray out = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_TRUE(out.contains(c.Error.toUtf8())) << out.toStdString();
        EXPECT_FALSE(out.contains("s3cret-pw")) << out.toStdString();
    }
}

// A server that stops answering (every process of it stopped) while a station waits for a number:
// Ctrl+C still ends the station, the server still frozen, and the sensor's record waits in the
// pending file.
TEST_F(LineDb, AFrozenServerNeverHoldsTheStationsSignals)
{
    const QString later = dir.filePath("ttyLater");
    qputenv("FLASHWRIGHT_PORTS", ("200=" + later).toUtf8());
    auto station = Station({"station", "--file", fw, "--write-serial", "--db", pg.Url()});
    station->setReadChannel(QProcess::StandardError);
    QByteArray err;
    const auto waitFor = [&](const QByteArray &text) {
        QDeadlineTimer deadline(30000);
        while (!err.contains(text) && !deadline.hasExpired() && station->state() != QProcess::NotRunning) {
            station->waitForReadyRead(100);
            err += station->readAllStandardError();
        }
        return err.contains(text);
    };
    ASSERT_TRUE(waitFor("Station: waiting")) << err.toStdString();
    ASSERT_TRUE(pg.Freeze(true));
    QProcess sensor;
    sensor.start(flashwright::testing::SimPath, {"--link", later});
    ASSERT_TRUE(sensor.waitForReadyRead(5000));
    ASSERT_TRUE(waitFor("COM200 (" + later.toUtf8() + ") arrived")) << err.toStdString();
    ::kill(pid_t(station->processId()), SIGINT);
    const bool ended = station->waitForFinished(15000);
    err += station->readAllStandardError();
    ASSERT_TRUE(ended) << err.toStdString();
    EXPECT_EQ(station->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station->exitCode(), 130) << err.toStdString();
    EXPECT_TRUE(err.contains("did not answer before the run was interrupted")) << err.toStdString();
    EXPECT_TRUE(ReadFileBytes(dir.filePath("data/flashwright/line-db-pending.jsonl")).contains("no-serial-number"));
    sensor.terminate();
    sensor.waitForFinished();
    pg.Freeze(false);
    qunsetenv("FLASHWRIGHT_PORTS");
}

// Records that wait in the pending file go to the database they belong to, never to another.
TEST_F(LineDb, PendingRecordsGoOnlyToTheirOwnDatabase)
{
    using namespace flashwright;
    const QString pending = dir.filePath("data/flashwright/line-db-pending.jsonl");
    TLineDbAddress here, other;
    ASSERT_EQ(ParseLineDbUrl(pg.Url(), here), QString());
    ASSERT_EQ(ParseLineDbUrl(QStringLiteral("postgresql://line@127.0.0.1:%1/line3").arg(pg.Port()), other),
              QString());
    TProductionRecord r;
    r.Time = QDateTime::currentDateTimeUtc();
    r.Host = "bench";
    r.Outcome = "ok";
    r.Port = "COM7";
    r.Key = "bench/1/1/COM7";
    EXPECT_TRUE(KeepLineDbRecord(pending, here, QString(), TSerialUse::None, r, "away").endsWith("until then"));
    r.Port = "COM8";
    r.Key = "bench/1/1/COM8";
    EXPECT_TRUE(KeepLineDbRecord(pending, other, QString(), TSerialUse::None, r, "away").endsWith("until then"));
    Add({});
    ASSERT_TRUE(line.sensors[0]->Ready());
    auto run = Station({"update", "--file", fw, "--port", "COM200", "--db", pg.Url()});
    const TDone d = Finish(*run);
    EXPECT_EQ(d.Exit, 0) << d.Err.toStdString();
    EXPECT_TRUE(d.Err.contains("1 pending record(s) stored; 1 pending record(s) wait for another database"))
        << d.Err.toStdString();
    EXPECT_EQ(pg.Rows("SELECT port FROM fw_production_record ORDER BY id"), (QStringList{"COM7", "COM200"}));
    const QByteArray left = ReadFileBytes(pending);
    EXPECT_TRUE(left.contains("COM8") && !left.contains("COM7")) << left.toStdString();
}

// The connection options a plant sets in the URL's query; anything else is refused.
TEST(LineDbArguments, ConnectionOptionsFromTheUrl)
{
    using namespace flashwright;
    TLineDbAddress a;
    ASSERT_EQ(ParseLineDbUrl("postgresql://station@db:5433/line", a), QString());
    EXPECT_EQ(a.Options, (QStringList{"connect_timeout=5", "keepalives=1", "keepalives_count=3", "keepalives_idle=5",
                                      "keepalives_interval=2", "tcp_user_timeout=10000"}));
    EXPECT_EQ(a.StatementTimeoutMs, 10000);
    EXPECT_EQ(a.Key(), "station@db:5433/line");
    ASSERT_EQ(ParseLineDbUrl("postgresql://station@db/line?connect_timeout=2&sslmode=require&statement_timeout=3000", a),
              QString());
    EXPECT_TRUE(a.Options.contains("connect_timeout=2") && a.Options.contains("sslmode=require"));
    EXPECT_EQ(a.StatementTimeoutMs, 3000);
    const struct {
        QString Url, Problem;
    } refused[] = {
        {"postgresql://s@db/line?sslmode=sometimes", "sslmode=sometimes is no value of that option"},
        {"postgresql://s@db/line?connect_timeout=soon", "connect_timeout=soon is no value of that option"},
        {"postgresql://s@db/line?sslrootcert=/a%3Bdbname%3Dother", "is no value of that option"},
        {"postgresql://s@db/line?host=other", "the option host is not taken"},
        {"postgresql://s@db/line#x", "nothing may follow #"},
    };
    for (const auto &c : refused)
        EXPECT_TRUE(ParseLineDbUrl(c.Url, a).contains(c.Problem)) << c.Url.toStdString() << ": "
                                                                  << ParseLineDbUrl(c.Url, a).toStdString();
}

// A station's role that may not change the schema: refused with the cause while the schema is
// missing, and running once the tables' owner made it with db init and granted what the
// documented layout grants.
TEST_F(LineDb, AStationRoleNeedsNoRightToChangeTheSchema)
{
    ASSERT_TRUE(pg.Sql("CREATE ROLE station LOGIN PASSWORD 'station-pw-2b'", nullptr, "postgres"))
        << pg.LastError().toStdString();
    ASSERT_TRUE(pg.Sql("GRANT USAGE ON SCHEMA public TO station")) << pg.LastError().toStdString();
    QFile pass(pg.PassFile);
    ASSERT_TRUE(pass.open(QIODevice::Append));
    pass.write(QStringLiteral("127.0.0.1:%1:line:station:station-pw-2b\n").arg(pg.Port()).toUtf8());
    pass.close();
    const QString station = QStringLiteral("postgresql://station@127.0.0.1:%1/line").arg(pg.Port());
    Sensor &sensor = Add({});
    ASSERT_TRUE(sensor.Ready());
    const QStringList update{"update", "--file", fw, "--port", "COM200", "--write-serial", "--db", station};

    TDone d = Finish(*Station(update));
    EXPECT_EQ(d.Exit, 1) << d.Err.toStdString();
    EXPECT_TRUE(d.Err.contains(QStringLiteral("has no schema; this program needs schema version 2, and the role "
                                              "station may not make it: the tables' owner runs flashwright-cli db "
                                              "init --db postgresql://OWNER@127.0.0.1:%1/line")
                                   .arg(pg.Port())
                                   .toUtf8()))
        << d.Err.toStdString();

    d = Finish(*Station({"db", "init", "--db", pg.Url(), "--json"}));
    EXPECT_EQ(d.Exit, 0) << d.Err.toStdString();
    EXPECT_EQ(d.Json()["schema_version"].toInt(), 2);
    // Running it again changes nothing.
    EXPECT_EQ(Finish(*Station({"db", "init", "--db", pg.Url()})).Exit, 0);
    ASSERT_TRUE(pg.Sql("GRANT SELECT, INSERT, UPDATE ON fw_serial_counter, fw_serial_number TO station; "
                       "GRANT SELECT, INSERT ON fw_production_record TO station; "
                       "GRANT USAGE ON SEQUENCE fw_production_record_id_seq TO station; "
                       "GRANT SELECT ON fw_schema_version TO station"))
        << pg.LastError().toStdString();

    d = Finish(*Station(update + QStringList{"--json"}));
    EXPECT_EQ(d.Exit, 0) << d.Err.toStdString();
    EXPECT_FALSE(d.Err.contains("Unable to")) << d.Err.toStdString(); // no driver lines
    EXPECT_EQ(d.Json()["serial_written"].toString(), Number(1));
    EXPECT_EQ(pg.Rows("SELECT outcome || ':' || serial_used || ':' || serial_given FROM fw_production_record"),
              QStringList{"ok:yes:" + Number(1)});
    EXPECT_EQ(pg.Rows("SELECT max(version) FROM fw_schema_version"), QStringList{"2"});
}

} // namespace

