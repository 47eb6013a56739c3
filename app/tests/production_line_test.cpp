// The production log's lines and the serial counter, alone and shared by processes.

#include "app/line_run.h"
#include "app/production_log.h"
#include "app/serial_counter.h"
#include "services/tests/test_qstring_print.h"

#include <QDate>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace flashwright;

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs work(i) in count child processes at once; true when every child ended with status 0.
template <class Work> bool InChildProcesses(int count, Work work)
{
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(work(i) ? 0 : 1);
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

TEST(ProductionLog, FieldsAsRfc4180WritesThem)
{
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
    for (const auto &c : cases)
        EXPECT_EQ(CsvField(c.In), c.Out) << c.In.toStdString();

    TProductionRecord r;
    r.Time = QDateTime(QDate(2026, 12, 13), QTime(8, 5, 1, 20), Qt::UTC);
    r.Host = "bench-1";
    r.Port = "COM33";
    r.Device = "/dev/ttyUSB0";
    r.Image = "fw, final.gbl";
    r.Outcome = "transfer-refused";
    r.Message = "The sensor refused block 3 6 times";
    r.SerialGiven = "25120007";
    r.SerialUse = TSerialUse::NotUsed;
    r.Seconds = 12.345;
    EXPECT_EQ(ProductionLogLine(r),
              "2026-12-13T08:05:01.020Z,bench-1,COM33,/dev/ttyUSB0,,\"fw, final.gbl\",,"
              "transfer-refused,The sensor refused block 3 6 times,25120007,no,,,12.3\r\n");
    EXPECT_EQ(ProductionLogHeader(), "time_utc,host,port,device,by_id,image,image_sha256,outcome,message,"
                                     "serial_given,serial_used,serial_read,id_read,seconds\r\n");
}

TEST(ProductionLog, AppendsFromTwoProcessesNeverInterleave)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("line.csv");
    constexpr int PerProcess = 200;
    // Long messages make a torn write likely if a line went out in more than one piece.
    ASSERT_TRUE(InChildProcesses(2, [&](int child) {
        for (int i = 0; i < PerProcess; ++i) {
            TProductionRecord r;
            r.Time = QDateTime::currentDateTimeUtc();
            r.Port = QStringLiteral("COM%1").arg(child);
            r.Message = QString(3000, QLatin1Char('a' + child)) + QStringLiteral(", line %1").arg(i);
            if (!AppendProductionRecord(log, r).isEmpty())
                return false;
        }
        return true;
    }));
    const QList<QByteArray> lines = ReadAll(log).split('\n');
    ASSERT_EQ(lines.size(), 2 * PerProcess + 2); // the header, the lines, nothing after the last
    EXPECT_EQ(lines.first() + '\n', ProductionLogHeader());
    EXPECT_EQ(lines.last(), QByteArray());
    int seen[2] = {0, 0};
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QByteArray &l = lines[i];
        const int child = l.contains(",COM0,") ? 0 : 1;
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
    const QString problem = AppendProductionRecord(QStringLiteral("/proc/no-such-folder/line.csv"), {});
    EXPECT_EQ(problem,
              "Cannot write the production log /proc/no-such-folder/line.csv: open failed: No such file "
              "or directory");
}

bool Running(qint64 pid) { return pid == 10; }

TEST(SerialCounter, ReservationsAndTheirEnds)
{
    TSerialCounter c;
    ASSERT_EQ(ParseSerialCounter("# line 3\nnext=25120007\nfree=25120005\nfree=25120002\n"
                                 "reserved=25120003 other 77\nreserved=25120004 bench 10\n"
                                 "reserved=25120006 bench 11\n",
                                 c),
              QString());
    QStringList numbers;
    // Given-back numbers first, lowest first; the reservation of a process that is gone is dropped,
    // another station's is kept.
    ASSERT_EQ(ReserveFromCounter(c, 3, "2512", "bench", 12, Running, numbers), QString());
    EXPECT_EQ(numbers, (QStringList{"25120002", "25120005", "25120007"}));
    EXPECT_EQ(SerialCounterText(c), "next=25120008\nreserved=25120003 other 77\nreserved=25120004 bench 10\n"
                                    "reserved=25120002 bench 12\nreserved=25120005 bench 12\n"
                                    "reserved=25120007 bench 12\n");
    ReleaseToCounter(c, "25120002", TSerialUse::Used);
    ReleaseToCounter(c, "25120005", TSerialUse::NotUsed);
    ReleaseToCounter(c, "25120007", TSerialUse::Unknown);
    EXPECT_EQ(SerialCounterText(c), "next=25120008\nfree=25120005\nreserved=25120003 other 77\n"
                                    "reserved=25120004 bench 10\n");

    // A new month starts again at 0001; what an earlier month gave back stays unused.
    ASSERT_EQ(ReserveFromCounter(c, 2, "2601", "bench", 12, Running, numbers), QString());
    EXPECT_EQ(numbers, (QStringList{"26010001", "26010002"}));
    // A counter ahead of the clock is never set back.
    ASSERT_EQ(ReserveFromCounter(c, 1, "2512", "bench", 12, Running, numbers), QString());
    EXPECT_EQ(numbers, QStringList{"26010003"});

    // The last counter of a month: all or nothing.
    ASSERT_EQ(ParseSerialCounter("next=25129998\n", c), QString());
    EXPECT_EQ(ReserveFromCounter(c, 3, "2512", "bench", 12, Running, numbers),
              "no number is left in 2512 (the counter reached 9999)");
    EXPECT_EQ(SerialCounterText(c), "next=25129998\n");
    // After the last one the file says so, can be read again and still takes a number back.
    ASSERT_EQ(ReserveFromCounter(c, 2, "2512", "bench", 12, Running, numbers), QString());
    EXPECT_EQ(numbers, (QStringList{"25129998", "25129999"}));
    ASSERT_EQ(ParseSerialCounter(SerialCounterText(c), c), QString()) << SerialCounterText(c).toStdString();
    EXPECT_EQ(c.Next, "251210000");
    EXPECT_EQ(ReserveFromCounter(c, 1, "2512", "bench", 12, Running, numbers),
              "no number is left in 2512 (the counter reached 9999)");
    ReleaseToCounter(c, "25129999", TSerialUse::NotUsed);
    ASSERT_EQ(ReserveFromCounter(c, 1, "2512", "bench", 12, Running, numbers), QString());
    EXPECT_EQ(numbers, QStringList{"25129999"});
}

TEST(SerialCounter, DamagedFilesAreRefused)
{
    const struct {
        QByteArray Text;
        QString Problem;
    } cases[] = {
        {"", "it holds no line next=YYMMnnnn"},
        {"next=2512001\n", "line 1 is not understood: next=2512001"},
        {"next=251210001\n", "line 1 is not understood: next=251210001"},
        {"next=25120001\nfree=251210000\n", "line 2 is not understood: free=251210000"},
        {"next=25120001\nnext=25120002\n", "line 2 is not understood: next=25120002"},
        {"next=25120001\nreserved=25120001 bench\n", "line 2 is not understood: reserved=25120001 bench"},
        {"next=25120001\nfree=x\n", "line 2 is not understood: free=x"},
    };
    for (const auto &c : cases) {
        TSerialCounter counter;
        EXPECT_EQ(ParseSerialCounter(c.Text, counter), c.Problem) << c.Text.toStdString();
    }
    QTemporaryDir dir;
    QStringList numbers;
    EXPECT_EQ(ReserveSerials(dir.filePath("none"), 1, numbers),
              "Serial counter: " + dir.filePath("none") + ": open failed: No such file or directory");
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
    constexpr int PerProcess = 40;
    // Each process reserves one number at a time, gives every third back and keeps the others.
    ASSERT_TRUE(InChildProcesses(2, [&](int child) {
        QFile out(dir.filePath(QStringLiteral("kept%1").arg(child)));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        for (int i = 0; i < PerProcess; ++i) {
            QStringList numbers;
            if (!ReserveSerials(counter, 1, numbers).isEmpty() || numbers.size() != 1)
                return false;
            const TSerialUse use = i % 3 == 2 ? TSerialUse::NotUsed : TSerialUse::Used;
            if (!ReleaseSerials(counter, {{numbers[0], use}}).isEmpty())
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
    EXPECT_EQ(kept.size(), count); // no number kept twice
    // Every number below next was either kept or given back, never lost.
    TSerialCounter c;
    ASSERT_EQ(ParseSerialCounter(ReadAll(counter), c), QString());
    EXPECT_TRUE(c.Reserved.isEmpty());
    const int next = c.Next.right(4).toInt();
    EXPECT_EQ(next - 1, kept.size() + c.Free.size());
    for (const QString &free : c.Free)
        EXPECT_FALSE(kept.contains(free.toLatin1())) << free.toStdString();
}

TEST(SerialCounter, ConsecutiveNumbersStayInTheirMonth)
{
    QString problem;
    EXPECT_EQ(ConsecutiveSerials("25129998", 2, problem), (QStringList{"25129998", "25129999"}));
    EXPECT_EQ(problem, QString());
    EXPECT_EQ(ConsecutiveSerials("25129998", 3, problem), QStringList());
    EXPECT_EQ(problem, "the 3 numbers from 25129998 on pass 25129999 (the counter behind 2512 ends at 9999)");
}

} // namespace
