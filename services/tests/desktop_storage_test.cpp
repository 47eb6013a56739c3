// The saved-state file format: the placement record, its hexadecimal form, show states, file and
// section names, and the desktop file's sections.

#include "services/desktop_storage.h"
#include "services/ini_file.h"
#include "services/tests/test_qstring_print.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A placement with every field set: maximized, minimized and maximized positions of -1, -1, and a
// 640 by 480 normal rectangle at 25, 40.
TWindowPlacement Sample()
{
    TWindowPlacement p;
    p.SetFlags(0);
    p.SetShowCmd(showcmd::ShowMaximized);
    p.SetMinPosition(QPoint(-1, -1));
    p.SetMaxPosition(QPoint(-1, -1));
    p.SetNormalRect(QRect(QPoint(25, 40), QSize(640, 480))); // right 665, bottom 520
    return p;
}

TEST(Placement, HexIsTheRecordFieldByFieldLittleEndian)
{
    // The hex form is 11 four-byte fields, each low byte first: length 44 (2C), flags, show
    // command 3, four times -1, then left 25 (19), top 40 (28), right 665 (0299) and bottom 520
    // (0208).
    const QString hex = PlacementToHex(Sample());
    EXPECT_EQ(hex.size(), 88);
    EXPECT_EQ(hex, QStringLiteral("2C000000"
                                  "00000000"
                                  "03000000"
                                  "FFFFFFFF"
                                  "FFFFFFFF"
                                  "FFFFFFFF"
                                  "FFFFFFFF"
                                  "19000000"
                                  "28000000"
                                  "99020000"
                                  "08020000"));
    // Lower-case digits are accepted, and the record read back equals the one written.
    const std::optional<TWindowPlacement> back = PlacementFromHex(hex.toLower());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Sample());
    EXPECT_EQ(back->NormalRect(), QRect(25, 40, 640, 480));
}

TEST(Placement, DamagedValuesAreRefused)
{
    const QString good = PlacementToHex(Sample());
    const struct {
        const char *What;
        QString Hex;
    } cases[] = {
        {"empty", QString()},
        {"one digit short", good.left(87)},
        {"one byte long", good + QStringLiteral("00")},
        {"not hexadecimal", QStringLiteral("G") + good.mid(1)},
        {"length field 40", QStringLiteral("28") + good.mid(2)},
        {"all zero", QString(88, QLatin1Char('0'))},
    };
    // A length other than 88 digits, a non-hex digit or a length field other than 44, here 40
    // (28), all make PlacementFromHex return no value; an all-zero text is refused too.
    for (const auto &c : cases)
        EXPECT_FALSE(PlacementFromHex(c.Hex)) << c.What;
}

TEST(Placement, ShowStatesWrittenAndRead)
{
    // Minimized, maximized and normal are written as 2, 3 and 1. On reading, 0 means hidden, 2, 6
    // and 7 mean minimized, 3 means maximized, and 1, 4, 5 and 9 mean normal.
    EXPECT_EQ(ShowCmdForState(TShowState::Minimized), 2);
    EXPECT_EQ(ShowCmdForState(TShowState::Maximized), 3);
    EXPECT_EQ(ShowCmdForState(TShowState::Normal), 1);
    const struct {
        int Cmd;
        TShowState State;
    } reads[] = {{0, TShowState::Hidden},    {1, TShowState::Normal},    {2, TShowState::Minimized},
                 {3, TShowState::Maximized}, {4, TShowState::Normal},    {5, TShowState::Normal},
                 {6, TShowState::Minimized}, {7, TShowState::Minimized}, {9, TShowState::Normal}};
    for (const auto &r : reads)
        EXPECT_EQ(ShowStateFromCmd(r.Cmd), r.State) << r.Cmd;
}

TEST(DskNames, FilesAndSections)
{
    SetDesktopProgramName(QStringLiteral("flashwright"));
    SetDskIniDir(QStringLiteral("/tmp/dsk"));
    // A file name is the desk directory, then SavedState_, the program name, an underscore, and
    // the form name with .F.dsk, or Desktop.D.dsk for the desktop file.
    EXPECT_EQ(FormStateFileName(QStringLiteral("X1")),
              QStringLiteral("/tmp/dsk/SavedState_flashwright_X1.F.dsk"));
    EXPECT_EQ(DesktopFileName(), QStringLiteral("/tmp/dsk/SavedState_flashwright_Desktop.D.dsk"));
    EXPECT_EQ(FormAppSection(QStringLiteral("Options")), QStringLiteral("Options_App"));
    EXPECT_EQ(FormUserSection(QStringLiteral("Options")), QStringLiteral("Options_User"));
    EXPECT_EQ(FormPlacementSection(QStringLiteral("Options")), QStringLiteral("Options_Def_Frm_Properties"));
    EXPECT_EQ(FormFileVersion(), QStringLiteral("0.0.0.1"));
    // The calls without arguments put back the defaults for later tests.
    SetDskIniDir();
    SetDesktopProgramName();
}

TEST(DesktopFile, VisibleListAndActiveRoundTrip)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("d.D.dsk"));
    {
        // The writer lives in its own block, after UpdateFile, so the reader below opens the
        // finished file.
        TKIV_CustomIniFile ini(name, iForWrite);
        WriteDesktopVisible(ini, {QStringLiteral("Terminal"), QStringLiteral("Main")});
        WriteDesktopActive(ini, QStringLiteral("Main"));
        ini.UpdateFile();
    }
    TKIV_CustomIniFile ini(name, iForRead);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Visible"), QStringLiteral("F000"), QString()),
              QStringLiteral("Terminal"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Visible"), QStringLiteral("F001"), QString()),
              QStringLiteral("Main"));
    // Count holds the last index, 1 for two entries, not the number of entries.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Visible"), QStringLiteral("Count"), QString()),
              QStringLiteral("1"));
    // Restored from the last entry to the first.
    EXPECT_EQ(ReadDesktopVisible(ini), (QStringList{QStringLiteral("Main"), QStringLiteral("Terminal")}));
    EXPECT_EQ(ReadDesktopActive(ini), QStringLiteral("Main"));
}

TEST(DesktopFile, HistoryHookGetsSectionAndPrefix)
{
    QString seen;
    // The procedure gets the section "History" and the prefix "H", and may write its own keys.
    SetDesktopHistoryProcs([&](TKIV_CustomIniFile &ini, const QString &section, const QString &prefix) {
        seen = section + QLatin1Char('/') + prefix;
        ini.WriteString(section, prefix + QStringLiteral("0"), QStringLiteral("COM3"));
    });
    TKIV_CustomIniFile ini(QString(), iMemory);
    WriteDesktopExtras(ini);
    EXPECT_EQ(seen, QStringLiteral("History/H"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("History"), QStringLiteral("H0"), QString()),
              QStringLiteral("COM3"));
    // Without an argument, no procedure is installed and WriteDesktopExtras calls none.
    SetDesktopHistoryProcs();
    seen.clear();
    WriteDesktopExtras(ini);
    EXPECT_TRUE(seen.isEmpty());
}

TEST(DesktopSwitch, ActiveOnlyWithTheStorageObject)
{
    // Activating before the storage object exists has no effect.
    ActivateDesktopStorage();
    EXPECT_FALSE(DesktopStorageIsActive());
    CreateDesktopStorage();
    EXPECT_TRUE(DesktopStorageIsActive());
    DeactivateDesktopStorage();
    EXPECT_TRUE(DesktopStorageIsInactive());
    FreeDesktopStorage();
}

} // namespace
