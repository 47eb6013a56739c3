// What a line run prints: the table at its end, kept bounded for a station that runs all day,
// and the station's line, with the sensor's text kept inert.

#include "app/line/line_report.h"
#include "services/tests/test_qstring_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace flashwright;

namespace {

// What f received, from its start.
std::string Printed(FILE *f)
{
    // Flushes the stdio buffer and rewinds, so the read sees everything written so far from the
    // first byte; the position is left at the end.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    return text;
}

// Port and device follow the number: COM33 on /dev/ttyUSB0, COM34 on /dev/ttyUSB1, and so on. A
// failure always carries the code no-bootloader.
TLineResult Result(int number, bool ok, const QString &message = QString())
{
    TLineResult r;
    r.Job.Number = number;
    r.Job.Port = QStringLiteral("COM%1").arg(number);
    r.Job.Device = QStringLiteral("/dev/ttyUSB%1").arg(number - 33);
    r.Ok = ok;
    r.Code = ok ? QStringLiteral("ok") : QStringLiteral("no-bootloader");
    r.Message = message;
    r.Seconds = 2.5;
    r.Json = {{"ok", ok}, {"port", r.Job.Port.toStdString()}};
    return r;
}

struct TTallyCase {
    int Keep;
    std::string Table;
};

// With Keep 2 only COM36 and COM37 stay as rows. The three earlier ones (COM33 ok, COM34 failed,
// COM35 ok) are summed as 2 updated and 1 failed, and only the kept failure gets its message line.
// The closing count still covers all five.
TEST(LineTable, AStationKeepsTheLastRowsAndCountsTheEarlierOnes)
{
    // Five sensors: COM33 ok, COM34 failed, COM35 ok, COM36 failed, COM37 ok.
    const TTallyCase cases[] = {
        {5,
         "Port   Device        Outcome        Serial  Seconds\n"
         "COM33  /dev/ttyUSB0  ok             -       2.5\n"
         "COM34  /dev/ttyUSB1  no-bootloader  -       2.5\n"
         "COM35  /dev/ttyUSB2  ok             -       2.5\n"
         "COM36  /dev/ttyUSB3  no-bootloader  -       2.5\n"
         "COM37  /dev/ttyUSB4  ok             -       2.5\n"
         "COM34: no menu 34\n"
         "COM36: no menu 36\n"
         "3 of 5 sensors updated, 2 failed.\n"},
        {2,
         "Port   Device        Outcome        Serial  Seconds\n"
         "(3 earlier sensors are not listed: 2 updated, 1 failed)\n"
         "COM36  /dev/ttyUSB3  no-bootloader  -       2.5\n"
         "COM37  /dev/ttyUSB4  ok             -       2.5\n"
         "COM36: no menu 36\n"
         "3 of 5 sensors updated, 2 failed.\n"},
    };
    for (const TTallyCase &c : cases) {
        SCOPED_TRACE(c.Keep);
        TLineTally tally;
        for (int n = 33; n <= 37; ++n)
            tally.Add(Result(n, n % 2 == 1, QStringLiteral("no menu %1").arg(n)), c.Keep);
        EXPECT_EQ(tally.Total(), 5);
        ASSERT_EQ(tally.Rows.size(), c.Keep);
        // The rows kept do not hold the documents already printed.
        EXPECT_TRUE(tally.Rows.last().Json.is_null());
        // The deleter closes the temporary file at the end of each case.
        const std::unique_ptr<FILE, int (*)(FILE *)> f(std::tmpfile(), std::fclose);
        ASSERT_TRUE(f);
        PrintTable(f.get(), tally);
        EXPECT_EQ(Printed(f.get()), c.Table);
    }
}

TEST(LineTable, TheSensorsTextIsPrintedInert)
{
    // The message holds raw escape and bell characters and an ä. StationLine spells the control
    // characters as \x1b and \x07 and keeps the ä.
    const QString said = QStringLiteral("The sensor answered \"\x1b[2J\x1b]0;x\x07\u00e4\", which is no serial number.");
    const TLineResult r = Result(33, false, said);
    EXPECT_EQ(StationLine(r), QStringLiteral("COM33 (/dev/ttyUSB0): FAILED, 2.5 s: The sensor answered "
                                             "\"\\x1b[2J\\x1b]0;x\\x07\u00e4\", which is no serial number."));
    const std::unique_ptr<FILE, int (*)(FILE *)> f(std::tmpfile(), std::fclose);
    ASSERT_TRUE(f);
    PrintTable(f.get(), QList<TLineResult>{r});
    const std::string table = Printed(f.get());
    // In the table the ä arrives as its UTF-8 bytes C3 A4, while no raw escape byte is left
    // anywhere, as the next check shows.
    EXPECT_NE(table.find("COM33: The sensor answered \"\\x1b[2J\\x1b]0;x\\x07\xc3\xa4\", which is no serial "
                         "number.\n"),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find('\x1b'), std::string::npos) << table;
}

} // namespace
