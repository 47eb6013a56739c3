/*
 * Tests the main window's rule functions without a window, by checking what each returns for fixed
 * inputs. The rules cover: which buttons are enabled for a port and file text, how the port field
 * is read and checked, the client-height sum, and how device events and rescans move the port
 * field. They also cover finding the first firmware file, the start serial, and trimming
 * identification edits to what can be sent. The device-event test runs each case's steps in order
 * on one shared TPortRefresh, so earlier events change what later scans return.
 */
#include "app/ui/main_window_rules.h"
#include "app/sensor/device_texts.h"
#include "app/sensor/sensor_port.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace flashwright;

namespace {

TEST(MainWindowRules, ButtonsFollowPortAndFile)
{
    // The second flag follows the port alone, while the first needs both a port and a file.
    const struct {
        QString Port, File;
        TButtonStates Expected;
    } cases[] = {
        {"", "", {false, false}},
        {"", "/fw/a.gbl", {false, false}},
        {"COM3", "", {false, true}},
        {"COM3", "/fw/a.gbl", {true, true}},
    };
    // The streamed port|file text names the failing row, since the loop otherwise gives no row
    // number.
    for (const auto &c : cases)
        EXPECT_EQ(CheckButtons(c.Port, c.File), c.Expected)
            << c.Port.toStdString() << "|" << c.File.toStdString();
}

TEST(MainWindowRules, PickedEntryLeavesThePortName)
{
    // Only the text before the tab is kept, so an entry starting with a tab yields an empty field.
    EXPECT_EQ(PortFieldText("COM7\t // FTDI FT232R (/dev/ttyUSB0)"), "COM7");
    EXPECT_EQ(PortFieldText("COM7"), "COM7");
    EXPECT_EQ(PortFieldText("\tcomment"), "");
}

TEST(MainWindowRules, HeightRule)
{
    // tab 30 + panMain 176 + panelBtn 36 + status bar 20 + 24
    EXPECT_EQ(MainClientHeight(30, 20, false, false), 286);
    // The extras add up: 175 for the first flag and 100 for the second, so both give 286 + 275 =
    // 561.
    EXPECT_EQ(MainClientHeight(30, 20, true, false), 286 + 175);
    EXPECT_EQ(MainClientHeight(30, 20, false, true), 286 + 100);
    EXPECT_EQ(MainClientHeight(30, 20, true, true), 286 + 275);
}

// Device events and rescans, in the order the window sees them.
TEST(MainWindowRules, DeviceEventsMoveThePortField)
{
    // One step of a case, either a device event passed to NoteDeviceEvent or a scan checked
    // against FieldAfter.
    struct Step {
        enum { Arrive, Remove, Scan } Kind;
        QString Name; // event: the port; scan: the field before
        bool Visible;
        QString FieldAfter; // scan only
    };
    const struct {
        const char *Name;
        QList<Step> Steps;
    } cases[] = {
        {"removing the shown port clears the field, plugging it in again puts it back",
         {{Step::Remove, "com33", true, ""},
          {Step::Scan, "COM33", true, ""},
          {Step::Arrive, " com33 ", true, ""},
          {Step::Scan, "", true, "COM33"}}},
        {"a removed port other than the shown one leaves the field alone",
         {{Step::Remove, "COM34", true, ""}, {Step::Scan, "COM33", true, "COM33"}}},
        {"an arrival while hidden counts as a removal",
         {{Step::Arrive, "COM35", false, ""}, {Step::Scan, "COM35", true, ""}}},
        {"the arrived port is applied once; Refresh keeps the user's choice",
         {{Step::Arrive, "COM33", true, ""},
          {Step::Scan, "COM1", true, "COM33"},
          {Step::Scan, "COM1", true, "COM1"}}},
    };
    // The first case's arrival " com33 " still brings back "COM33", so events match these entries
    // regardless of case and surrounding blanks.
    const QStringList entries{"COM1\t // /dev/ttyS0", "COM33\t // /dev/ttyUSB0"};
    for (const auto &c : cases) {
        // A fresh state per case keeps one case's pending events out of the next case's scans.
        TPortRefresh state;
        for (const Step &s : c.Steps) {
            // Only scans return something to check; events change state alone.
            if (s.Kind == Step::Scan)
                EXPECT_EQ(ApplyScan(state, s.Name, entries).PortText, s.FieldAfter) << c.Name;
            else
                NoteDeviceEvent(state, s.Kind == Step::Arrive, s.Name, s.Visible);
        }
    }
}

TEST(MainWindowRules, ScanWithoutEntries)
{
    TPortRefresh state;
    // COM200 is in no scan list, yet after its arrival the empty scan still shows it in the field.
    NoteDeviceEvent(state, true, "COM200", true);
    const TScanOutcome out = ApplyScan(state, "", {});
    EXPECT_EQ(out.PortText, "COM200");
    EXPECT_FALSE(out.DropDownEnabled);
    // Any entry at all enables the drop-down.
    EXPECT_TRUE(ApplyScan(state, "", {"COM1"}).DropDownEnabled);
}

TEST(MainWindowRules, FirstFirmwareFileIsTheFirstInNameOrder)
{
    QTemporaryDir dir;
    QStringList reports;
    // Collects each report's category so the order of "not found" and "found" can be compared; it
    // is reset before the comparison.
    kiv::SetErrorProcLogFile([&](const kiv::TErrorInfo &i) { reports << *i.sCategory; });
    EXPECT_EQ(FindFirstFile("*.gbl", dir.path()), "");
    for (const char *name : {"b.GBL", "a.gbl", "notes.txt", "c.gbl"})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    // "notes.txt" does not match, and "a.gbl" comes before "b.GBL" and "c.gbl" in name order.
    EXPECT_EQ(FindFirstFile("*.gbl", dir.path()), dir.filePath("a.gbl"));
    kiv::SetErrorProcLogFile();
    EXPECT_EQ(reports, QStringList({"1 file not found. *.gbl", "1 file found: " + dir.filePath("a.gbl")}));
}

TEST(MainWindowRules, DropTakesTheFirstExistingFile)
{
    QTemporaryDir dir;
    QFile(dir.filePath("b.bin")).open(QIODevice::WriteOnly);
    // The missing file and the directory are skipped, so the first real file wins.
    EXPECT_EQ(FirstExistingFile({dir.filePath("missing.gbl"), dir.path(), dir.filePath("b.bin")}),
              dir.filePath("b.bin"));
    EXPECT_EQ(FirstExistingFile({dir.filePath("missing.gbl")}), "");
}

TEST(MainWindowRules, StartSerial) { EXPECT_EQ(StartSerialText("2512"), "25120001"); }

TEST(MainWindowRules, IdentificationEditsAreReducedToWhatCanBeSent)
{
    const struct {
        QString Before, After;
        int Cursor;
        QString Text;
        int NewCursor;
        bool LineBreaks, Removed, Cut;
    } cases[] = {
        // Typing and pasting what can be sent changes nothing.
        {"Line", "Line 4", 6, "Line 4", 6, false, false, false},
        {"", "0123456789abcdef", 16, "0123456789abcdef", 16, false, false, false},
        // A paste of two lines, from Linux, Windows or old Macs: one blank for each line end.
        {"", "Line 4\nBench 2", 14, "Line 4 Bench 2", 14, true, false, false},
        {"", "Line 4\r\nBench 2", 15, "Line 4 Bench 2", 14, true, false, false},
        {"", "Line 4\rBench 2", 14, "Line 4 Bench 2", 14, true, false, false},
        // Too long: cut to the room left, in the middle as well as at the end.
        {"", "Line 4 / Bench 2 / Station 9", 28, "Line 4 / Bench 2", 16, false, false, true},
        {"AB", "A0123456789abcdefB", 17, "A0123456789abcdB", 15, false, false, true},
        {"0123456789abcdef", "0123456789abcdefX", 17, "0123456789abcdef", 16, false, false, true},
        // Quotes and other control characters are left out, the rest is kept.
        {"", "say \"hi\"", 9, "say hi", 6, false, true, false},
        {"x", "xa\tb", 4, "xab", 3, false, true, false},
        // A character outside the BMP counts once and is never cut in half.
        {"", "0123456789abcde\U0001F600", 17, "0123456789abcde\U0001F600", 17, false, false, false},
        {"", "0123456789abcdef\U0001F600", 18, "0123456789abcdef", 16, false, false, true},
    };
    for (const auto &c : cases) {
        // Room is 16 characters. For "AB" becoming "A0123456789abcdefB", 14 characters remain, so
        // the insert is cut to "0123456789abcd" and the cursor lands at 1 + 14 = 15. A CRLF
        // becomes one blank, which moves the cursor from 15 to 14.
        const TSendableEdit r = SendableFieldEdit(c.Before, c.After, c.Cursor, 16);
        EXPECT_EQ(r.Text, c.Text) << c.After.toStdString();
        EXPECT_EQ(r.Cursor, c.NewCursor) << c.After.toStdString();
        EXPECT_EQ(r.LineBreaks, c.LineBreaks) << c.After.toStdString();
        EXPECT_EQ(r.Removed, c.Removed) << c.After.toStdString();
        EXPECT_EQ(r.Cut, c.Cut) << c.After.toStdString();
    }
}

TEST(MainWindowRules, SerialFieldTakesDigitsOnly)
{
    // Surrounding blanks and an empty field are accepted. Each refusal quotes the offending text.
    for (const QString ok : {"25120001", "42", " 0042 ", ""})
        EXPECT_EQ(SerialFieldProblem(ok), QString()) << ok.toStdString();
    for (const QString bad : {"12ab3456", "2512-0001", "1e5", "+42", "25 12"})
        EXPECT_TRUE(SerialFieldProblem(bad).contains(bad)) << bad.toStdString();
}

} // namespace

namespace {

// The port field takes what the command line takes: a typo names no port, never the port of
// its digits.
TEST(MainWindowRules, PortFieldTakesExactlyAPort)
{
    const struct {
        QString Field;
        QString Name; // empty: the text names no port
    } cases[] = {
        {"COM200", "COM200"},
        {"com200", "COM200"},
        {"200", "COM200"},
        {" COM3 ", "COM3"},
        {"COM7\t // FTDI FT232R (/dev/ttyUSB0)", "COM7"},
        {"/dev/ttyUSB0", "COM33 (/dev/ttyUSB0)"},
        {"COM20O", ""},
        {"COM200,COM201", ""},
        {"200x", ""},
        {"C0M200", ""},
        {"COM-200", ""},
        {"COM 200", ""},
        {"COM0", ""},
        {"COM", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PortFieldName(c.Field), c.Name) << c.Field.toStdString();
        // The problem text is the field plus " names no port" exactly when the field names no
        // port, and empty otherwise.
        EXPECT_EQ(PortFieldProblem(c.Field),
                  c.Name.isEmpty() ? c.Field + QStringLiteral(" names no port") : QString())
            << c.Field.toStdString();
    }
}

} // namespace
