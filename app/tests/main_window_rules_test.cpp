/*
 * Checks the main window's rules by calling them as plain functions: which buttons a port and a
 * file enable, the port name cut from a list entry, the client height, how device events and
 * rescans move the port field, which firmware file is found or taken from a drop, and the first
 * serial number for a prefix. TPortRefresh is the state shared between NoteDeviceEvent and
 * ApplyScan. Events are noted into it first, and the next scan applies them to the field.
 */
#include "app/main_window_rules.h"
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
    // A file without a port enables nothing, a port alone turns on only the second flag, and both
    // together turn on both.
    const struct {
        QString Port, File;
        TButtonStates Expected;
    } cases[] = {
        {"", "", {false, false}},
        {"", "/fw/a.gbl", {false, false}},
        {"COM3", "", {false, true}},
        {"COM3", "/fw/a.gbl", {true, true}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckButtons(c.Port, c.File), c.Expected)
            << c.Port.toStdString() << "|" << c.File.toStdString();
}

TEST(MainWindowRules, PickedEntryLeavesThePortName)
{
    // The port name is the text before the tab, so an entry that starts with a tab gives an empty
    // field.
    EXPECT_EQ(PortFieldText("COM7\t // FTDI FT232R (/dev/ttyUSB0)"), "COM7");
    EXPECT_EQ(PortFieldText("COM7"), "COM7");
    EXPECT_EQ(PortFieldText("\tcomment"), "");
}

TEST(MainWindowRules, HeightRule)
{
    // tab 30 + panMain 176 + panelBtn 36 + status bar 20 + 24
    EXPECT_EQ(MainClientHeight(30, 20, false, false), 286);
    // Each flag adds its own height, 175 and 100, and both together add 275 = 175 + 100.
    EXPECT_EQ(MainClientHeight(30, 20, true, false), 286 + 175);
    EXPECT_EQ(MainClientHeight(30, 20, false, true), 286 + 100);
    EXPECT_EQ(MainClientHeight(30, 20, true, true), 286 + 275);
}

// Device events and rescans, in the order the window sees them.
TEST(MainWindowRules, DeviceEventsMoveThePortField)
{
    struct Step {
        enum { Arrive, Remove, Scan } Kind;
        QString Name; // event: the port; scan: the field before
        bool Visible;
        QString FieldAfter; // scan only
    };
    // In the first case, removing com33 clears the shown COM33 although the letter case differs,
    // and the arrival of " com33 " puts COM33 back at the next scan. In the last case the arrival
    // replaces COM1 once, and the following scan keeps COM1.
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
    const QStringList entries{"COM1\t // /dev/ttyS0", "COM33\t // /dev/ttyUSB0"};
    for (const auto &c : cases) {
        // A fresh state per case, so the events of one case cannot reach a scan of another.
        TPortRefresh state;
        for (const Step &s : c.Steps) {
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
    // Without entries the arrived port is still shown, but the drop-down stays off until a scan
    // has at least one entry.
    NoteDeviceEvent(state, true, "COM200", true);
    const TScanOutcome out = ApplyScan(state, "", {});
    EXPECT_EQ(out.PortText, "COM200");
    EXPECT_FALSE(out.DropDownEnabled);
    EXPECT_TRUE(ApplyScan(state, "", {"COM1"}).DropDownEnabled);
}

TEST(MainWindowRules, FirstFirmwareFileIsTheFirstInNameOrder)
{
    QTemporaryDir dir;
    QStringList reports;
    // Reports go to this hook until it is reset below, so the list holds exactly the two messages
    // of these two searches.
    kiv::SetErrorProcLogFile([&](const kiv::TErrorInfo &i) { reports << *i.sCategory; });
    EXPECT_EQ(FindFirstFile("*.gbl", dir.path()), "");
    // Opening for writing creates each file empty. a.gbl comes first by name whether or not b.GBL
    // matches the mask.
    for (const char *name : {"b.GBL", "a.gbl", "notes.txt", "c.gbl"})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    EXPECT_EQ(FindFirstFile("*.gbl", dir.path()), dir.filePath("a.gbl"));
    kiv::SetErrorProcLogFile();
    EXPECT_EQ(reports, QStringList({"1 file not found. *.gbl", "1 file found: " + dir.filePath("a.gbl")}));
}

TEST(MainWindowRules, DropTakesTheFirstExistingFile)
{
    QTemporaryDir dir;
    QFile(dir.filePath("b.bin")).open(QIODevice::WriteOnly);
    // A missing file and a directory are passed over.
    EXPECT_EQ(FirstExistingFile({dir.filePath("missing.gbl"), dir.path(), dir.filePath("b.bin")}),
              dir.filePath("b.bin"));
    EXPECT_EQ(FirstExistingFile({dir.filePath("missing.gbl")}), "");
}

// A prefix gets 0001 appended as its first number: 2512 gives 25120001.
TEST(MainWindowRules, StartSerial) { EXPECT_EQ(StartSerialText("2512"), "25120001"); }

} // namespace
