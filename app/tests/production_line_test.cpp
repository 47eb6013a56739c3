// The production log's lines and the serial counter, alone and shared by processes.

#include "app/line/line_books.h"
#include "app/line/line_history.h"
#include "app/line/line_run.h"
#include "app/line/production_log.h"
#include "app/line/serial_counter.h"
#include "services/tests/test_qstring_print.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace flashwright;

namespace {

// Reads the whole file in one go. A file that cannot be opened gives an empty array, so a missing
// log makes the comparisons fail instead of stopping the test.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs work(i) in count child processes at once; true when every child ended with status 0.
template <class Work> bool InChildProcesses(int count, Work work)
{
    // The children are forked one after another without waiting in between, so all of them run at
    // the same time and contend for the same file.
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        // In the child, work(i) runs and _exit ends it with 0 or 1. _exit skips atexit handlers
        // and the test framework's teardown, which belong to the parent.
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work(i) ? 0 : 1);
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        // ok stands last in the && chain, so waitpid still runs for every child after one has
        // failed. Each child is reaped and its status is checked.
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

TEST(ProductionLog, FieldsAsRfc4180WritesThem)
{
    // Each case pairs a field with its expected CSV bytes. Commas, double quotes, LF and CR make
    // the field quoted, and an inner quote is doubled. Non-ASCII text comes out as UTF-8.
    const struct {
        QString In;
        QByteArray Out;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {QString::fromUtf8("Zähler"), "Z\xc3\xa4hler"},
    };
    // The input is streamed on failure so the case that broke is visible.
    for (const auto &c : cases)
        EXPECT_EQ(CsvField(c.In), c.Out) << c.In.toStdString();

    TProductionRecord r;
    // The milliseconds (20) must appear as ".020" with a trailing Z, as the expected line shows.
    r.Time = QDateTime(QDate(2026, 12, 13), QTime(8, 5, 1, 20), Qt::UTC);
    r.Host = "bench-1";
    r.Port = "COM33";
    r.Device = "/dev/ttyUSB0";
    r.Image = "fw, final.gbl";
    r.Outcome = "transfer-refused";
    r.Message = "The sensor refused block 3 6 times";
    r.SerialGiven = "25120007";
    r.SerialUse = TSerialUse::NotUsed;
    // 12.345 seconds is expected as "12.3", one decimal place.
    r.Seconds = 12.345;
    // Only some fields are set. Unset text columns become empty cells, NotUsed becomes "no", and
    // the image name is quoted for its comma. Every record ends in CRLF.
    EXPECT_EQ(ProductionLogLine(r),
              "2026-12-13T08:05:01.020Z,bench-1,COM33,/dev/ttyUSB0,,\"fw, final.gbl\",,"
              "transfer-refused,The sensor refused block 3 6 times,25120007,no,,,12.3,,,,,,,\r\n");
    // These fields fill the later columns. The station is quoted for its comma, FirmwareUpdated 1
    // becomes "yes" and Started is written like Time.
    r.Station = "line 4, bench 2";
    r.Operator = "ops";
    r.Started = QDateTime(QDate(2026, 12, 13), QTime(8, 4, 48, 675), Qt::UTC);
    r.SerialBefore = "24010007";
    r.FirmwareUpdated = 1;
    r.ImageVersion = "1.2.0.3";
    r.ImageType = "plain";
    EXPECT_TRUE(ProductionLogLine(r).endsWith(",12.3,\"line 4, bench 2\",ops,2026-12-13T08:04:48.675Z,24010007,yes,"
                                              "1.2.0.3,plain\r\n"))
        << ProductionLogLine(r).toStdString();
    // New columns only ever come at the end: readers of the first ones go on.
    EXPECT_EQ(ProductionLogHeader(), "time_utc,host,port,device,by_id,image,image_sha256,outcome,message,"
                                     "serial_given,serial_used,serial_read,id_read,seconds,station,operator,"
                                     "started_utc,serial_before,firmware_updated,image_version,image_type\r\n");
}

// Cells a spreadsheet would treat as a formula must be written behind an apostrophe and read back
// without it.
TEST(ProductionLog, CellsASpreadsheetWouldRunAreWrittenAsText)
{
    // A leading =, +, -, @, tab or CR gets an apostrophe. A value that already starts with an
    // apostrophe followed by such a character gets a second one. A plain apostrophe start ("'x")
    // or a later = ("a=b") is left alone.
    const struct {
        QString In;
        QString Cell;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1", "'+1"},
        {"-2", "'-2"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "'\rx"},
        {"'=x", "''=x"}, // an apostrophe of its own stays
        {"'x", "'x"},
        {"a=b", "a=b"},
        {"", ""},
    };
    // Both directions are checked, so LogCellValue must undo exactly what LogCellText added.
    for (const auto &c : cases) {
        EXPECT_EQ(LogCellText(c.In), c.Cell) << c.In.toStdString();
        EXPECT_EQ(LogCellValue(c.Cell), c.In) << c.Cell.toStdString();
    }

    // Through the file: the message's cell begins with "'=", and the reader gives the text back.
    QTemporaryDir dir;
    const QString log = dir.filePath("line.csv");
    TProductionRecord r;
    r.Time = QDateTime(QDate(2026, 12, 13), QTime(8, 5, 1, 20), Qt::UTC);
    r.Port = "COM33";
    r.Outcome = "transfer-refused";
    r.Message = "=cmd|' /C calc'!A0";
    r.SerialGiven = "25120007";
    r.SerialUse = TSerialUse::NotUsed;
    r.IdRead = "-7, bench";
    ASSERT_EQ(AppendProductionRecord(log, r), QString());
    // value(1) is the first record after the header. If it is missing, value gives an empty array,
    // so the contains check fails instead of indexing out of range.
    const QByteArray line = ReadAll(log).split('\n').value(1);
    // The message gets the apostrophe but no CSV quotes, since it holds no comma or double quote.
    // The id gets both, with the apostrophe inside the quotes.
    EXPECT_TRUE(line.contains(",transfer-refused,'=cmd|' /C calc'!A0,25120007,no,,\"'-7, bench\",")) << line.toStdString();
    QList<TProductionRecord> records;
    // Reading with a null date must return the single record, with the apostrophes removed and the
    // time and serial use intact.
    ASSERT_EQ(ReadProductionLog(log, QDate(), records), QString());
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Message, r.Message);
    EXPECT_EQ(records[0].IdRead, r.IdRead);
    EXPECT_EQ(records[0].Time, r.Time);
    EXPECT_EQ(records[0].SerialUse, TSerialUse::NotUsed);
}

TEST(LineReport, AUnitThatFailedThenPassedIsNoFirstPass)
{
    // Builds a record at station A. SerialBefore is what tells units apart; SerialGiven differs on
    // every attempt.
    const auto record = [](int minute, const char *outcome, const char *given, const char *before) {
        TProductionRecord r;
        r.Time = QDateTime(QDate(2026, 12, 13), QTime(8, minute), Qt::UTC);
        r.Station = "A";
        r.Outcome = outcome;
        r.SerialGiven = given;
        r.SerialBefore = before;
        return r;
    };
    // The same sensor (it held 24010007) fails, then passes; another passes at once.
    const TLineReportFigures report = ReportOf({record(0, "read-back-mismatch", "25120001", "24010007"),
                                                record(5, "ok", "25120002", "24010007"),
                                                record(9, "ok", "25120003", "24010008")},
                                               TReportGrouping::Station, QDate());
    // All three records share station A, so there is one group.
    ASSERT_EQ(report.Groups.size(), 1);
    // 3 attempts and 2 passes come from 2 units (24010007 and 24010008). Only 24010008 passed at
    // its first try, so FirstPass is 1 and the yield is 1 of 2 units, 50.
    EXPECT_EQ(report.Total.Attempts, 3);
    EXPECT_EQ(report.Total.Passed, 2);
    EXPECT_EQ(report.Total.Units, 2);
    EXPECT_EQ(report.Total.FirstPass, 1);
    EXPECT_EQ(report.Total.FirstPassYield(), 50.0);
    // Failures counts each outcome other than ok. Here that is the one read-back-mismatch.
    EXPECT_EQ(report.Failures, (QList<QPair<QString, int>>{{"read-back-mismatch", 1}}));
}

TEST(ProductionLog, AppendsFromTwoProcessesNeverInterleave)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("line.csv");
    // Two processes write 200 lines each, so 400 records must arrive.
    constexpr int PerProcess = 200;
    // Long messages make a torn write likely if a line went out in more than one piece.
    ASSERT_TRUE(InChildProcesses(2, [&](int child) {
        for (int i = 0; i < PerProcess; ++i) {
            TProductionRecord r;
            r.Time = QDateTime::currentDateTimeUtc();
            r.Port = QStringLiteral("COM%1").arg(child);
            // The 3000 identical letters ('a' for child 0, 'b' for child 1) plus the per-child
            // index let each line be traced to its writer and position.
            r.Message = QString(3000, QLatin1Char('a' + child)) + QStringLiteral(", line %1").arg(i);
            if (!AppendProductionRecord(log, r).isEmpty())
                return false;
        }
        return true;
    }));
    const QList<QByteArray> lines = ReadAll(log).split('\n');
    // 402 pieces: the header, 400 records, and an empty piece after the final newline.
    ASSERT_EQ(lines.size(), 2 * PerProcess + 2); // the header, the lines, nothing after the last
    EXPECT_EQ(lines.first() + '\n', ProductionLogHeader());
    EXPECT_EQ(lines.last(), QByteArray());
    int seen[2] = {0, 0};
    // The loop skips the header (index 0) and the empty last piece.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &l = lines[i];
        // The port COM0 or COM1 tells which child wrote the line.
        const int child = l.contains(",COM0,") ? 0 : 1;
        // The message holds a comma, so it is quoted. The index must run 0, 1, 2… per child, so
        // this checks that lines are whole and that each process's lines stay in order.
        const QByteArray expected =
            ",\"" + QByteArray(3000, char('a' + child)) + ", line " + QByteArray::number(seen[child]) + "\",";
        ASSERT_TRUE(l.contains(expected)) << "line " << i << " of child " << child;
        ++seen[child];
    }
    EXPECT_EQ(seen[0], PerProcess);
    EXPECT_EQ(seen[1], PerProcess);
}

TEST(ProductionLog, AFolderThatCannotBeWrittenIsNamed)
{
    // The folder under /proc cannot be created, so the append must fail. The message names the
    // full path, the step and the system error.
    const QString problem = AppendProductionRecord(QStringLiteral("/proc/no-such-folder/line.csv"), {});
    EXPECT_EQ(problem,
              "Cannot write the production log /proc/no-such-folder/line.csv: open failed: No such file "
              "or directory");
}

// Liveness callback for the counter tests: only pid 10 counts as still running.
bool Running(qint64 pid) { return pid == 10; }

TEST(SerialCounter, ReservationsAndTheirEnds)
{
    // The counter text holds one next= line, plus free=, reserved=<number> <station> <pid> and #
    // comment lines.
    TSerialCounter c;
    ASSERT_EQ(ParseSerialCounter("# line 3\nnext=25120007\nfree=25120005\nfree=25120002\n"
                                 "reserved=25120003 other 77\nreserved=25120004 bench 10\n"
                                 "reserved=25120006 bench 11\n",
                                 "2512", c),
              QString());
    QStringList numbers;
    QList<TSerialUnknown> dropped;
    // Given-back numbers first, lowest first; the reservation of a process that is gone becomes
    // unknown (it may be on a sensor), another station's is kept.
    ASSERT_EQ(ReserveFromCounter(c, 3, "2512", "bench", 12, Running, numbers, dropped), QString());
    // The free numbers 25120002 and 25120005 come first, ascending. The third comes from next,
    // which moves from 25120007 to 25120008.
    EXPECT_EQ(numbers, (QStringList{"25120002", "25120005", "25120007"}));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0].Number, "25120006");
    const QByteArray unknown6 =
        "unknown=25120006 reserved by process 11 of bench, which ended without saying what became of it\n";
    // The # comment is not written back. Order is next, then free, reserved in the order kept and
    // then added, then unknown.
    EXPECT_EQ(SerialCounterText(c), "next=25120008\nreserved=25120003 other 77\nreserved=25120004 bench 10\n"
                                    "reserved=25120002 bench 12\nreserved=25120005 bench 12\n"
                                    "reserved=25120007 bench 12\n" +
                                        unknown6);
    // Used removes the reservation. NotUsed puts the number back as free. Unknown records it with
    // the reason, where CR and LF each become a space ("garbled  twice").
    ReleaseToCounter(c, "25120002", TSerialUse::Used, QString());
    ReleaseToCounter(c, "25120005", TSerialUse::NotUsed, QString());
    ReleaseToCounter(c, "25120007", TSerialUse::Unknown, "the read-back was garbled\r\ntwice");
    // A number that is unknown is never given back.
    ReleaseToCounter(c, "25120006", TSerialUse::NotUsed, QString());
    // 25120002 is gone entirely, and 25120005 is free again.
    const QByteArray after = "next=25120008\nfree=25120005\nreserved=25120003 other 77\n"
                             "reserved=25120004 bench 10\n" +
                             unknown6 + "unknown=25120007 the read-back was garbled  twice\n";
    EXPECT_EQ(SerialCounterText(c), after);
    // What is written reads back the same.
    ASSERT_EQ(ParseSerialCounter(after, "2512", c), QString());
    EXPECT_EQ(SerialCounterText(c), after);

    // A new month starts again at 0001; what an earlier month gave back or left unknown goes.
    ASSERT_EQ(ReserveFromCounter(c, 2, "2601", "bench", 12, Running, numbers, dropped), QString());
    EXPECT_EQ(numbers, (QStringList{"26010001", "26010002"}));
    EXPECT_EQ(SerialCounterText(c), "next=26010003\nreserved=25120003 other 77\nreserved=25120004 bench 10\n"
                                    "reserved=26010001 bench 12\nreserved=26010002 bench 12\n");
    // A number of a month that passed is not given back.
    ReleaseToCounter(c, "25120004", TSerialUse::NotUsed, QString());
    EXPECT_TRUE(c.Free.isEmpty());
    // A counter ahead of the clock is never set back.
    ASSERT_EQ(ReserveFromCounter(c, 1, "2512", "bench", 12, Running, numbers, dropped), QString());
    EXPECT_EQ(numbers, QStringList{"26010003"});

    // The last counter of a month: all or nothing.
    ASSERT_EQ(ParseSerialCounter("next=25129998\n", "2512", c), QString());
    EXPECT_EQ(ReserveFromCounter(c, 3, "2512", "bench", 12, Running, numbers, dropped),
              "no number is left in 2512 (the counter reached 9999)");
    EXPECT_EQ(SerialCounterText(c), "next=25129998\n");
    // After the last one the file says so, can be read again and still takes a number back.
    ASSERT_EQ(ReserveFromCounter(c, 2, "2512", "bench", 12, Running, numbers, dropped), QString());
    EXPECT_EQ(numbers, (QStringList{"25129998", "25129999"}));
    // The used-up next= must parse back, although 251210001 is refused among the damaged files.
    ASSERT_EQ(ParseSerialCounter(SerialCounterText(c), "2512", c), QString()) << SerialCounterText(c).toStdString();
    EXPECT_EQ(c.Next, "251210000");
    EXPECT_EQ(ReserveFromCounter(c, 1, "2512", "bench", 12, Running, numbers, dropped),
              "no number is left in 2512 (the counter reached 9999)");
    // A number given back after the end of the month can still be reserved from Free.
    ReleaseToCounter(c, "25129999", TSerialUse::NotUsed, QString());
    ASSERT_EQ(ReserveFromCounter(c, 1, "2512", "bench", 12, Running, numbers, dropped), QString());
    EXPECT_EQ(numbers, QStringList{"25129999"});
}

TEST(SerialCounter, DamagedFilesAreRefused)
{
    // Each case is checked against a fresh counter with the clock month 2512. Problems name the
    // line number and, for duplicates or a misplaced next=, the other line involved.
    const struct {
        QByteArray Text;
        QString Problem;
    } cases[] = {
        {"", "it holds no line next=YYMMnnnn"},
        {"free=25120001\n", "it holds no line next=YYMMnnnn"},
        {"next=2512001\n", "line 1 is not understood: next=2512001"},
        {"next=251210001\n", "line 1 is not understood: next=251210001"},
        {"next=25120001\nfree=251210000\n", "line 2 is not understood: free=251210000"},
        {"next=25120001\nnext=25120002\n", "line 2: a second next= (the first is on line 1)"},
        {"next=25120003\nreserved=25120001 bench\n", "line 2 is not understood: reserved=25120001 bench"},
        {"next=25120003\nreserved=25120001 bench x\n", "line 2 is not understood: reserved=25120001 bench x"},
        {"next=25120001\nfree=x\n", "line 2 is not understood: free=x"},
        {"next=25120001\nspare=25120001\n", "line 2 is not understood: spare=25120001"},
        {"next=25120001\nreserved=\n", "line 2 is not understood: reserved="},
        // A number twice, in any two entries.
        {"next=25120001\nfree=25120005\nfree=25120005\n", "line 3: 25120005 stands twice (also on line 2)"},
        {"next=25120009\nfree=25120005\nreserved=25120005 bench 4\n",
         "line 3: 25120005 stands twice (also on line 2)"},
        {"next=25120009\nunknown=25120005 cut\nfree=25120005\n", "line 3: 25120005 stands twice (also on line 2)"},
        // A number that was never handed out.
        {"next=25120005\nfree=25120005\n",
         "line 2: 25120005 is at or above next=25120005 (line 1): it was never handed out"},
        {"free=25120007\nnext=25120005\n",
         "line 1: 25120007 is at or above next=25120005 (line 2): it was never handed out"},
        {"next=25110005\nreserved=25120001 bench 4\n",
         "line 2: 25120001 is at or above next=25110005 (line 1): it was never handed out"},
        // Months that are none or still to come.
        {"next=25130001\n", "line 1: next=25130001 is no counter of a month (YYMM with MM from 01 to 12, then 0001 "
                            "to 9999)"},
        {"next=25120000\n", "line 1: next=25120000 is no counter of a month (YYMM with MM from 01 to 12, then 0001 "
                            "to 9999)"},
        {"next=25120009\nfree=25000001\n", "line 2: 25000001 is no serial number of a month"},
        {"next=26010001\n", "line 1: next=26010001 is of a month still to come (this machine's date says 2512)"},
    };
    // A fresh counter per case keeps one case's entries out of the next.
    for (const auto &c : cases) {
        TSerialCounter counter;
        EXPECT_EQ(ParseSerialCounter(c.Text, "2512", counter), c.Problem) << c.Text.toStdString();
    }
    // A file of an earlier month is sound: its numbers go when the next one is reserved.
    TSerialCounter counter;
    // Numbers of an earlier month than the clock's are accepted. The test states they are cleared
    // when the next number is reserved.
    EXPECT_EQ(ParseSerialCounter("next=25110005\nfree=25110001\nunknown=25110002\n", "2512", counter), QString());
    QTemporaryDir dir;
    QStringList numbers;
    QList<TSerialUnknown> dropped;
    // A counter file that does not exist fails at stat, and the problem is prefixed with "Serial
    // counter: " and the path.
    EXPECT_EQ(ReserveSerials(dir.filePath("none"), 1, numbers, dropped),
              "Serial counter: " + dir.filePath("none") + ": stat failed: No such file or directory");
    // No lock file may be created beside a counter that does not exist.
    EXPECT_FALSE(QFile::exists(dir.filePath("none.lock")));
}

// A write that fails half-way (a full disk; here the process's file size limit) leaves the file
// as it was, names the cause and leaves no new file behind.
TEST(SerialCounter, AFailedWriteLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString counter = dir.filePath("counter");
    // ReserveSerials takes no month, so the file is written for the current month. That keeps it
    // neither in the past nor still to come.
    const QByteArray yymm = QDate::currentDate().toString("yyMM").toLatin1();
    QFile f(counter);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("next=" + yymm + "0003\n");
    f.close();
    ASSERT_EQ(CheckSerialCounterFile(counter), QString());
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // An 8-byte limit is shorter than any counter text written here ("next=YYMM0003\n" alone
        // is 14 bytes), so the rewrite must fail.
        const struct rlimit limit {8, 8};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QStringList numbers;
        QList<TSerialUnknown> dropped;
        const QString problem = ReserveSerials(counter, 1, numbers, dropped);
        // The child succeeds only if the problem names the write error, says the file is unchanged
        // and no number was handed out.
        const bool named = problem.endsWith(": write failed: File too large (the file is as it was)");
        ::_exit(named && numbers.isEmpty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadAll(counter), "next=" + yymm + "0003\n");
    // Only the counter and its lock remain; no temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"counter", "counter.lock"}));
    // And the next reservation goes on from there.
    QStringList numbers;
    QList<TSerialUnknown> dropped;
    ASSERT_EQ(ReserveSerials(counter, 1, numbers, dropped), QString());
    // The failed reservation never reached the file, so 0003 is handed out again.
    EXPECT_EQ(numbers, QStringList{yymm + "0003"});
}

TEST(SerialCounter, TwoProcessesNeverGetTheSameNumber)
{
    QTemporaryDir dir;
    const QString counter = dir.filePath("counter");
    const QString yymm = QDate::currentDate().toString("yyMM");
    QFile f(counter);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("next=" + yymm.toLatin1() + "0001\n");
    f.close();
    // Each of the 2 processes makes 40 reservations, one number per call.
    constexpr int PerProcess = 40;
    // Each process reserves one number at a time, gives every third back, leaves some unknown and
    // keeps the others.
    ASSERT_TRUE(InChildProcesses(2, [&](int child) {
        // Each child writes the numbers it kept to its own file, so the parent can check them
        // after both have exited.
        QFile out(dir.filePath(QStringLiteral("kept%1").arg(child)));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < PerProcess; ++i) {
            QStringList numbers;
            QList<TSerialUnknown> dropped;
            if (!ReserveSerials(counter, 1, numbers, dropped).isEmpty() || numbers.size() != 1)
                return false;
            // If i%3 is 2 the number is NotUsed. Otherwise, if i%5 is 4, it is Unknown; otherwise
            // Used. For example, i=2 and i=14 give NotUsed, i=4 gives Unknown and i=0 gives Used.
            const TSerialUse use = i % 3 == 2 ? TSerialUse::NotUsed : i % 5 == 4 ? TSerialUse::Unknown : TSerialUse::Used;
            // Each number is released right after it is reserved, with the reason "cut".
            if (!ReleaseSerials(counter, {TSerialEnd{numbers[0], use, QStringLiteral("cut")}}).isEmpty())
                return false;
            if (use == TSerialUse::Used)
                out.write(numbers[0].toLatin1() + '\n');
        }
        return true;
    }));
    QSet<QByteArray> kept;
    int count = 0;
    for (int child = 0; child < 2; ++child)
        for (const QByteArray &n : ReadAll(dir.filePath(QStringLiteral("kept%1").arg(child))).split('\n'))
            if (!n.isEmpty()) {
                kept.insert(n);
                ++count;
            }
    // The set drops duplicates, so equal sizes mean no number was kept by both children.
    EXPECT_EQ(kept.size(), count); // no number kept twice
    // Every number below next was either kept or given back, never lost.
    TSerialCounter c;
    ASSERT_EQ(ParseSerialCounter(ReadAll(counter), yymm, c), QString());
    // Every reservation was settled, so none may remain.
    EXPECT_TRUE(c.Reserved.isEmpty());
    // i=4 gives Unknown in each child, so at least one unknown entry exists.
    EXPECT_FALSE(c.Unknown.isEmpty());
    // The last four digits are the sequence within the month. next-1 counts every number handed
    // out since 0001.
    const int next = c.Next.right(4).toInt();
    // Freed numbers are handed out again, so next-1 is below 80. Each number below next must be
    // exactly one of kept, free or unknown.
    EXPECT_EQ(next - 1, kept.size() + c.Free.size() + c.Unknown.size());
    for (const QString &free : c.Free)
        EXPECT_FALSE(kept.contains(free.toLatin1())) << free.toStdString();
    for (const TSerialUnknown &u : c.Unknown)
        EXPECT_FALSE(kept.contains(u.Number.toLatin1())) << u.Number.toStdString();
}

// Numbers from --serial follow the counter's rule within the run: a number proven not to be on a
// sensor is handed out again first, one that may be on a sensor never.
TEST(LineBooks, SerialOptionNumbersFollowTheSameRule)
{
    // With --serial, numbers count up from SerialToWrite within the run, without a counter file.
    TLineOptions o;
    o.WriteSerial = true;
    o.SerialToWrite = "25120001";
    TLineBooks books(o);
    QStringList numbers, notes;
    ASSERT_EQ(books.Reserve(2, numbers, notes), QString());
    EXPECT_EQ(numbers, (QStringList{"25120001", "25120002"}));
    TProductionRecord record;
    // 0002 is proven not on a sensor and may return. 0001 may be on one and must never be handed
    // out again.
    EXPECT_EQ(books.Settle("25120002", TSerialUse::NotUsed, record), QString());
    EXPECT_EQ(books.Settle("25120001", TSerialUse::Unknown, record), QString());
    // The free 0002 comes back first, then 0003 is new.
    ASSERT_EQ(books.Reserve(2, numbers, notes), QString());
    EXPECT_EQ(numbers, (QStringList{"25120002", "25120003"}));
    EXPECT_EQ(books.Settle("25120002", TSerialUse::Used, record), QString());
    // 0002 is now used and 0003 is still out, so the next number is 0004.
    ASSERT_EQ(books.Reserve(1, numbers, notes), QString());
    EXPECT_EQ(numbers, QStringList{"25120004"});
    EXPECT_TRUE(notes.isEmpty());
}

TEST(SerialCounter, ConsecutiveNumbersStayInTheirMonth)
{
    QString problem;
    // 2 numbers from 9998 end at 9999, within the month, and the problem stays empty.
    EXPECT_EQ(ConsecutiveSerials("25129998", 2, problem), (QStringList{"25129998", "25129999"}));
    EXPECT_EQ(problem, QString());
    // A third number would be 10000, so the result is empty and the problem names the count, the
    // start and the month's limit.
    EXPECT_EQ(ConsecutiveSerials("25129998", 3, problem), QStringList());
    EXPECT_EQ(problem, "the 3 numbers from 25129998 on pass 25129999 (the counter behind 2512 ends at 9999)");
}

} // namespace
