// history and report through the command-line front end: one known set of records, kept in a
// production log and in a line database (a real PostgreSQL server), gives the same rows and
// figures from both; and the identification that update reads before the serial step.

#include "app/line/line_database.h"
#include "app/line/line_history.h"
#include "app/line/production_log.h"
#include "app/sensor/operation_outcome.h"
#include "app/tests/test_cli.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_postgres.h"
#include "app/tests/test_sensor.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

using namespace flashwright;
using namespace flashwright::testing;

namespace {

// Six sensors' runs on two days and two stations. The unit "U-1" (known by its identification)
// fails, then passes with another number; the sensor that held 24110007 passes first time; the
// one given 25120004 fails, its identification unknown; 25120002 is read again from the sensor
// that was given it; 25120006 passes first time.
QList<TProductionRecord> KnownRecords()
{
    // Plain C strings keep the table compact. The loop below turns each row into Qt strings:
    // Latin-1 for the fixed ASCII fields, UTF-8 for the identification and the message. Use alone
    // decides whether the given number also counts as read back.
    struct {
        const char *Time, *Station, *Port, *Outcome, *Version, *Given, *Before, *Id, *Message;
        TSerialUse Use;
    } const rows[] = {
        {"2026-12-10T08:00:00.000Z", "A", "COM200", "read-back-mismatch", "1.2.0", "25120001", "", "U-1",
         "The sensor holds \"\" instead of \"25120001\".", TSerialUse::NotUsed},
        {"2026-12-10T08:05:00.000Z", "A", "COM200", "ok", "1.2.0", "25120002", "", "U-1", "Done", TSerialUse::Used},
        {"2026-12-10T09:00:00.000Z", "B", "COM201", "ok", "1.2.0", "25120003", "24110007", "", "Done",
         TSerialUse::Used},
        {"2026-12-11T10:00:00.000Z", "B", "COM201", "transfer-refused", "1.3.0", "25120004", "",
         IdentificationUnknown, "The sensor refused block 3 6 times", TSerialUse::NotUsed},
        {"2026-12-11T10:30:00.000Z", "A", "COM202", "ok", "1.3.0", "25120007", "25120002", "U-1",
         "=1+1 reworked", TSerialUse::Used},
        {"2026-12-11T11:00:00.000Z", "B", "COM201", "ok", "1.3.0", "25120006", "", "", "Done", TSerialUse::Used},
    };
    QList<TProductionRecord> records;
    for (const auto &row : rows) {
        TProductionRecord r;
        // Qt::ISODateWithMs reads the milliseconds and the trailing Z, so Time is a UTC instant.
        // Started and Key are both derived from it, so a string it cannot parse would spoil both.
        r.Time = QDateTime::fromString(QString::fromLatin1(row.Time), Qt::ISODateWithMs);
        // Started lies 40 seconds before Time, which matches the Seconds value set below.
        r.Started = r.Time.addSecs(-40);
        r.Host = QStringLiteral("bench");
        r.Station = QString::fromLatin1(row.Station);
        r.Port = QString::fromLatin1(row.Port);
        r.Outcome = QString::fromLatin1(row.Outcome);
        r.Message = QString::fromUtf8(row.Message);
        r.Image = QStringLiteral("fw.gbl");
        r.ImageVersion = QString::fromLatin1(row.Version);
        r.ImageType = QStringLiteral("plain");
        r.SerialGiven = QString::fromLatin1(row.Given);
        r.SerialUse = row.Use;
        // Only a used number counts as read back. For the four Used rows SerialRead equals
        // SerialGiven; for the two failures it stays empty, which is why the JSON history of
        // 25120001 below shows "serial_read":"".
        r.SerialRead = row.Use == TSerialUse::Used ? r.SerialGiven : QString();
        r.SerialBefore = QString::fromLatin1(row.Before);
        // UTF-8 carries the IdentificationUnknown marker of the fourth row through as it is.
        r.IdRead = QString::fromUtf8(row.Id);
        r.FirmwareUpdated = 1;
        r.Seconds = 40;
        // Every row has a different time, so the key built from time and port differs for each of
        // the six records. Two records on one port in the same millisecond would share a key.
        r.Key = QStringLiteral("bench/1/%1/%2").arg(r.Time.toString(Qt::ISODateWithMs), r.Port);
        records << r;
    }
    return records;
}

// Each test gets a fresh temporary directory whose line.csv holds the six known records. Only
// tests that call FillDatabase start a server, so pg stays null in the others and must not be used
// there.
class LineHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        log = dir.filePath("line.csv");
        // The ASSERT stops SetUp at the first record whose append returns an error text; an empty
        // QString means the record was written.
        for (const TProductionRecord &r : KnownRecords())
            ASSERT_EQ(AppendProductionRecord(log, r), QString());
    }
    // The same records in the line database (made by its owner).
    void FillDatabase()
    {
        // Every call starts its own server. When it is not ready, the test stops with the server's
        // last error instead of failing later on a connection.
        pg = std::make_unique<TestPostgres>();
        ASSERT_TRUE(pg->Ready()) << pg->LastError().toStdString();
        // Set in this process's environment, so the command-line processes started by Run inherit
        // it and find the database password without it appearing in the URL.
        qputenv("PGPASSFILE", pg->PassFile.toUtf8());
        TLineDbAddress address;
        ASSERT_EQ(ParseLineDbUrl(pg->Url(), address), QString());
        // The database object is given a file path inside the test directory, which is removed
        // together with the directory.
        TLineDatabase database(address, dir.filePath("pending.jsonl"));
        ASSERT_EQ(database.Open(), QString());
        for (const TProductionRecord &r : KnownRecords())
            ASSERT_EQ(database.Finish(QString(), TSerialUse::None, r), QString());
    }
    // Starts the real command-line program as a separate process, so the tests see what a user
    // would get on its two output streams and as its exit status.
    CliResult Run(const QStringList &args) { return RunCliProcess(args); }

    QTemporaryDir dir;
    QString log;
    std::unique_ptr<TestPostgres> pg; // made by FillDatabase
};

// The history finds the number both where it was given (the second record) and where it was the
// number before (the fifth record). The time loses its T, milliseconds and Z; "yes" marks a used
// number; an empty Before prints as "-". The third record, whose Before is 24110007, is not
// listed.
const char HistoryOf25120002[] =
    "Time (UTC)           Station  Port    Outcome  Firmware  Serial    Used  Before    Identification\n"
    "2026-12-10 08:05:00  A        COM200  ok       1.2.0     25120002  yes   -         U-1\n"
    "2026-12-11 10:30:00  A        COM202  ok       1.3.0     25120007  yes   25120002  U-1\n";

// Worked figures: the first day has records 1 to 3, two units (U-1 twice, plus the sensor that
// held 24110007), 2 passed and 1 failed. Only the second unit passed at its first attempt, so 1 of
// 2 gives 50.0%. The second day has three units and two first passes, 66.7%. Total shows 5 units
// and 3 first passes, the sums of the two days, and 3 of 5 gives 60.0%.
const char ReportByDay[] = "Records by day:\n"
                           "Day         Attempts  Passed  Failed  Units  First pass  Yield\n"
                           "2026-12-10         3       2       1      2           1  50.0%\n"
                           "2026-12-11         3       2       1      3           2  66.7%\n"
                           "Total              6       4       2      5           3  60.0%\n"
                           "Failures by cause:\n"
                           "Cause               Attempts\n"
                           "read-back-mismatch         1\n"
                           "transfer-refused           1\n";

// Every case runs once with --log and once with --db against the same records. Both runs must give
// the same exit status and byte-identical standard output, which is what shows that the two
// sources agree.
TEST_F(LineHistory, TheLogAndTheDatabaseGiveTheSameRowsAndFigures)
{
    ASSERT_NO_FATAL_FAILURE(FillDatabase());
    // An unknown number ends with status 1 and nothing on standard output. With --since the second
    // day, station A has only the fifth record, a first pass, and B has the fourth and sixth, one
    // failure and one pass, so 1 of 2 units gives 50.0%. In JSON the yield is the full double
    // 66.66666666666667 that the text rounds to 66.7%, and since is null when not given. A --since
    // after the last record leaves every count at 0 and shows the yield as "-".
    const struct {
        QStringList Args;
        int Exit;
        QString Out;
    } cases[] = {
        {{"history", "25120002"}, 0, HistoryOf25120002},
        // A number given but not confirmed is in its history too, with its fate.
        {{"history", "25120001", "--json"},
         0,
         "{\"ok\":true,\"records\":[{\"firmware_version\":\"1.2.0\",\"id_read\":\"U-1\",\"message\":\"The sensor "
         "holds \\\"\\\" instead of \\\"25120001\\\".\",\"outcome\":\"read-back-mismatch\",\"port\":\"COM200\","
         "\"serial_before\":\"\",\"serial_given\":\"25120001\",\"serial_read\":\"\",\"serial_used\":\"no\","
         "\"station\":\"A\",\"time\":\"2026-12-10T08:00:00.000Z\"}],\"serial\":\"25120001\"}\n"},
        {{"history", "25129999"}, 1, ""},
        {{"report"}, 0, ReportByDay},
        {{"report", "--since", "2026-12-11", "--by", "station"},
         0,
         "Records by station since 2026-12-11 (UTC):\n"
         "Station  Attempts  Passed  Failed  Units  First pass   Yield\n"
         "A               1       1       0      1           1  100.0%\n"
         "B               2       1       1      2           1   50.0%\n"
         "Total           3       2       1      3           2   66.7%\n"
         "Failures by cause:\n"
         "Cause             Attempts\n"
         "transfer-refused         1\n"},
        {{"report", "--by", "firmware", "--json"},
         0,
         "{\"by\":\"firmware\",\"failures\":[{\"attempts\":1,\"cause\":\"read-back-mismatch\"},{\"attempts\":1,"
         "\"cause\":\"transfer-refused\"}],\"groups\":[{\"attempts\":3,\"failed\":1,\"first_pass\":1,"
         "\"first_pass_yield\":50.0,\"key\":\"1.2.0\",\"passed\":2,\"units\":2},{\"attempts\":3,\"failed\":1,"
         "\"first_pass\":2,\"first_pass_yield\":66.66666666666667,\"key\":\"1.3.0\",\"passed\":2,\"units\":3}],"
         "\"ok\":true,\"since\":null,\"total\":{\"attempts\":6,\"failed\":2,\"first_pass\":3,"
         "\"first_pass_yield\":60.0,\"passed\":4,\"units\":5}}\n"},
        {{"report", "--since", "2026-12-12", "--by", "outcome"},
         0,
         "Records by outcome since 2026-12-12 (UTC):\n"
         "Outcome  Attempts  Passed  Failed  Units  First pass  Yield\n"
         "Total           0       0       0      0           0      -\n"
         "No failures.\n"},
    };
    for (const auto &c : cases) {
        for (const QStringList &source : {QStringList{"--log", log}, QStringList{"--db", pg->Url()}}) {
            // The trace names the full command, so a failure tells which source differed.
            SCOPED_TRACE((c.Args + source).join(' ').toStdString());
            const CliResult r = Run(c.Args + source);
            EXPECT_EQ(r.Exit, c.Exit) << r.Err.toStdString();
            EXPECT_EQ(r.Out, c.Out);
        }
    }
    // Nothing found is said, on the error stream or as the JSON document.
    const CliResult none = Run({"history", "25129999", "--log", log, "--json"});
    EXPECT_EQ(none.Exit, 1);
    EXPECT_EQ(none.Out, "{\"error\":\"not-found\",\"message\":\"No record names the serial number 25129999.\","
                        "\"ok\":false}\n");
    EXPECT_EQ(Run({"history", "25129999", "--db", pg->Url()}).Err,
              "flashwright-cli: No record names the serial number 25129999.\n");
}

// A role that may only read two tables still gets the same report and history as the owner, which
// shows that both commands get by with SELECT on those tables.
TEST_F(LineHistory, TheReportingRoleOnlyReads)
{
    ASSERT_NO_FATAL_FAILURE(FillDatabase());
    // Roles belong to the whole PostgreSQL server, not to one database.
    ASSERT_TRUE(pg->Sql("CREATE ROLE line_report LOGIN PASSWORD 'report-pw-5d'", nullptr, "postgres"))
        << pg->LastError().toStdString();
    // Only schema usage and SELECT on fw_schema_version and fw_production_record are granted, so
    // the server would refuse any other statement from the commands below.
    ASSERT_TRUE(pg->Sql("GRANT USAGE ON SCHEMA public TO line_report; "
                       "GRANT SELECT ON fw_schema_version, fw_production_record TO line_report"))
        << pg->LastError().toStdString();
    QFile pass(pg->PassFile);
    ASSERT_TRUE(pass.open(QIODevice::Append));
    // Appends a line in the PostgreSQL password-file form host:port:database:user:password. The
    // role's password then comes from the file named by PGPASSFILE rather than from the URL built
    // next.
    pass.write(QStringLiteral("127.0.0.1:%1:line:line_report:report-pw-5d\n").arg(pg->Port()).toUtf8());
    pass.close();
    const QString url = QStringLiteral("postgresql://line_report@127.0.0.1:%1/line").arg(pg->Port());
    CliResult r = Run({"report", "--db", url});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, ReportByDay);
    r = Run({"history", "25120002", "--db", url});
    EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, HistoryOf25120002);
}

// Every refused argument ends with status 2 and, with --json appended, a document whose ok is
// false and whose message names the problem. The dates show the rule: month 13 and a 30th of
// February are no dates, and a one-digit day is refused even though it would name a real day.
TEST_F(LineHistory, ArgumentsThatAreRefused)
{
    const struct {
        QStringList Args;
        QString Message;
    } cases[] = {
        {{"report", "--since", "2026-13-01"}, "--since: \"2026-13-01\" is no date (YYYY-MM-DD, UTC)"},
        {{"report", "--since", "2026-02-30"}, "--since: \"2026-02-30\" is no date (YYYY-MM-DD, UTC)"},
        {{"report", "--since", "2026-12-1"}, "--since: \"2026-12-1\" is no date (YYYY-MM-DD, UTC)"},
        {{"report", "--since", "yesterday"}, "--since: \"yesterday\" is no date (YYYY-MM-DD, UTC)"},
        {{"report", "--by", "week"}, "--by: \"week\" is none of day, station, firmware, outcome"},
        {{"history"}, "history needs the serial number: history SERIAL (--db URL | --log FILE)"},
        {{"history", "25120002", "--since", "2026-12-01"}, "--since and --by belong to report"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const CliResult r = Run(c.Args + QStringList{"--log", log, "--json"});
        EXPECT_EQ(r.Exit, 2);
        // toBool(true) makes a missing ok field fail the check instead of passing as false.
        EXPECT_EQ(r.Json()["ok"].toBool(true), false);
        EXPECT_EQ(r.Json()["message"].toString(), c.Message);
    }
    // Giving both sources is refused too. Without --json the message goes to the error stream, and
    // only its start is checked.
    const CliResult both = Run({"report", "--log", log, "--db", "postgresql://line@127.0.0.1/line"});
    EXPECT_EQ(both.Exit, 2);
    EXPECT_TRUE(both.Err.startsWith("flashwright-cli: report reads either --db URL or --log FILE\n"))
        << both.Err.toStdString();
}

// update with the serial step keeps the identification the sensor gave before it; a sensor whose
// identification cannot be read is updated all the same.
TEST(LineIdentification, UpdateKeepsTheIdentificationReadBeforeTheSerialStep)
{
    App();
    const struct {
        QString SensorId;
        QString Stored;
    } cases[] = {
        {QStringLiteral("Bench 7"), QStringLiteral("Bench 7")},
        {QString::fromUtf8("Prüfstand Ω-7"), QString::fromUtf8("Prüfstand Ω-7")},
        // Longer than any identification a sensor can hold: no answer to trust.
        {QStringLiteral("12345678901234567"), QString::fromLatin1(IdentificationUnknown)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SensorId.toStdString());
        // A fresh directory per case keeps the log to the one record this case writes, as the size
        // check below requires.
        QTemporaryDir dir;
        const QString fw = dir.filePath("fw.gbl");
        // A 12 * 128 = 1536-byte image keeps the upload short.
        ASSERT_TRUE(WriteFile(fw, GblOfSize(12 * 128, 3)));
        const QString log = dir.filePath("line.csv");
        // The simulated sensor starts with serial 24110007 and the case's identification. Update
        // gives it 25120042, so 24110007 becomes the number before.
        Sensor sensor({"--serial", "24110007", "--id", c.SensorId});
        ASSERT_TRUE(sensor.Ready());
        const CliResult r = RunCliProcess(QStringList{"update", "--port", "COM200", "--file", fw, "--write-serial",
                                                      "--serial", "25120042", "--log", log, "--json"} +
                                          FastLine);
        EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << r.Err.toStdString();
        EXPECT_EQ(r.Json()["id_before"].toString(), c.Stored);
        QList<TProductionRecord> records;
        ASSERT_EQ(ReadProductionLog(log, QDate(), records), QString());
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].IdRead, c.Stored);
        EXPECT_EQ(records[0].SerialBefore, "24110007");
        // The old number finds the record through its number before, as in the fixture's history,
        // and the first record's id_read must match the stored identification.
        const CliResult h = RunCliProcess({"history", "24110007", "--log", log, "--json"});
        EXPECT_EQ(h.Json()["records"].toArray().first()["id_read"].toString(), c.Stored) << h.Out.toStdString();
    }
}

} // namespace
