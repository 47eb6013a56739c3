// Standard windows: saved state files (checked with Python's configparser and struct), damaged
// placements, file versions, aliases, show states, the desktop file and its restore, modal
// showing with its results, and the sizing of new windows.

#include "services/desktop_storage.h"
#include "services/exceptions.h"
#include "services/ini_file.h"
#include "services/op_abort.h"
#include "services/tests/test_qstring_print.h"
#include "services/ui/std_form.h"
#include "services/ui/tests/test_gui_helpers.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A test form with one user setting, Value. It records which section it read from, and FailInit
// makes _Init throw so that error paths can be tested.
class TOptionsForm : public TstForm {
public:
    explicit TOptionsForm(const QString &name = QStringLiteral("Options")) : TstForm(name)
    {
        // 420x260 is the size a form keeps when no stored placement is applied.
        resize(420, 260);
    }
    void ReadFromIni(TKIV_CustomIniFile &F, const QString &Section) override
    {
        Value = F.ReadString(Section, QStringLiteral("Value"), QStringLiteral("default"));
        ReadSection = Section;
    }
    void WriteToIni(TKIV_CustomIniFile &F, const QString &Section) override
    {
        F.WriteString(Section, QStringLiteral("Value"), Value);
    }
    void _Init() override
    {
        if (FailInit)
            throw Exception(QStringLiteral("init failed"));
    }
    QString Value = QStringLiteral("default");
    QString ReadSection;
    bool FailInit = false;
};

class StdForms : public ::testing::Test {
protected:
    // Each test gets a fresh temporary directory and the program name "fwtest", which together
    // give state files such as SavedState_fwtest_Options.F.dsk.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SetDskIniDir(Dir.path());
        SetDesktopProgramName(QStringLiteral("fwtest"));
        CreateDesktopStorage();
        ActivateDesktopStorage();
    }
    void TearDown() override
    {
        // Resets every global that SetUp or a test may set, including history procedures and the
        // main form, so tests do not affect each other.
        FreeDesktopStorage();
        SetDskIniDir();
        SetDesktopProgramName();
        SetDesktopHistoryProcs();
        SetApplicationMainForm(nullptr);
    }
    static void Settle()
    {
        // Five event pumps let show, resize and hide handling finish before the checks.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    QString FormFile(const QString &n) const
    {
        return Dir.filePath(QStringLiteral("SavedState_fwtest_") + n + QStringLiteral(".F.dsk"));
    }
    QTemporaryDir Dir;
};

// Python's reading of a saved-state file: "FileVersion|<11 placement fields>|Value".
QString ReadWithPython(const QString &file, const QString &name)
{
    // The file is read as UTF-8 with an optional BOM, and key case is kept. Strict mode rejects
    // duplicate sections and keys. PL must be 88 upper-case hex digits (44 bytes), which unpack as
    // eleven little-endian 32-bit integers.
    const QString script = QStringLiteral("import configparser, struct, sys\n"
                                          "c = configparser.ConfigParser(interpolation=None, strict=True)\n"
                                          "c.optionxform = str\n"
                                          "c.read(sys.argv[1], encoding='utf-8-sig')\n"
                                          "n = sys.argv[2]\n"
                                          "pl = c[n + '_Def_Frm_Properties']['PL']\n"
                                          "assert len(pl) == 88 and pl == pl.upper(), pl\n"
                                          "f = struct.unpack('<11i', bytes.fromhex(pl))\n"
                                          "print(c[n + '_App']['FileVersion'] + '|' + ','.join(map(str, f)) "
                                          "+ '|' + c[n + '_User']['Value'])\n");
    QProcess py;
    // The file and name after the script become sys.argv[1] and sys.argv[2].
    py.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, file, name});
    // The 20-second limit stops a hanging interpreter from stalling the test. Error output is
    // appended so a Python failure appears in the comparison.
    if (!py.waitForFinished(20000))
        return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
}

TEST_F(StdForms, SavedStateRoundTripReadByPython)
{
    {
        // The form writes its state when it is hidden; the next form reads that state back.
        TOptionsForm form;
        form.show();
        Settle();
        form.setGeometry(100, 120, 500, 300);
        Settle();
        form.Value = QStringLiteral("COM7 100%");
        form.hide();
    }
    // The first field, 44, is the record's own byte size (11 times 4). The last four are the
    // edges: 100+500=600 and 120+300=420.
    EXPECT_EQ(ReadWithPython(FormFile(QStringLiteral("Options")), QStringLiteral("Options")),
              QStringLiteral("0.0.0.1|44,0,1,-1,-1,-1,-1,100,120,600,420|COM7 100%"));
    TOptionsForm again;
    again.show();
    Settle();
    // The second form must read back the value, the section name "Options_User", and the 500x300
    // size.
    EXPECT_TRUE(again.StatusReaded());
    EXPECT_EQ(again.Value, QStringLiteral("COM7 100%"));
    EXPECT_EQ(again.ReadSection, QStringLiteral("Options_User"));
    EXPECT_EQ(again.geometry().size(), QSize(500, 300));
    EXPECT_FALSE(again.PlacementActive());
    again.hide();
}

// Writes a state file by hand with the three sections a form reads, so a test can plant chosen or
// damaged data.
void WriteState(const QString &file, const QString &version, const QString &pl, const QString &value)
{
    TKIV_CustomIniFile ini(file, iForWrite);
    ini.WriteString(QStringLiteral("Options_App"), QStringLiteral("FileVersion"), version);
    ini.WriteString(QStringLiteral("Options_Def_Frm_Properties"), QStringLiteral("PL"), pl);
    ini.WriteString(QStringLiteral("Options_User"), QStringLiteral("Value"), value);
    ini.UpdateFile();
}

TEST_F(StdForms, DamagedPlacementOrOtherVersionIsNotApplied)
{
    TWindowPlacement p;
    p.SetShowCmd(showcmd::ShowNormal);
    p.SetNormalRect(QRect(60, 70, 640, 480));
    // good encodes a normal window of 640x480. The cases drop the last hex digits (86 of 88), zero
    // the length byte, or change FileVersion.
    const QString good = PlacementToHex(p);
    const struct {
        const char *What;
        QString Version, PL;
        bool Applied;
        const char *Value;
    } cases[] = {
        {"good", QStringLiteral("0.0.0.1"), good, true, "stored"},
        {"short PL", QStringLiteral("0.0.0.1"), good.left(86), false, "stored"},
        {"length field 0", QStringLiteral("0.0.0.1"), QStringLiteral("00") + good.mid(2), false, "stored"},
        {"other version", QStringLiteral("0.0.0.2"), good, false, "default"},
    };
    for (const auto &c : cases) {
        WriteState(FormFile(QStringLiteral("Options")), c.Version, c.PL, QStringLiteral("stored"));
        TOptionsForm form;
        form.show();
        Settle();
        // A damaged PL skips only the placement, so Value still reads "stored". Another file
        // version skips the whole file, so Value stays "default" and the size stays 420x260.
        EXPECT_EQ(form.Value, QString::fromUtf8(c.Value)) << c.What;
        EXPECT_EQ(form.geometry().size() == QSize(640, 480), c.Applied) << c.What;
        if (!c.Applied) {
            EXPECT_EQ(form.geometry().size(), QSize(420, 260)) << c.What;
        }
        form.NeadWriteStatus = false; // leave the prepared file alone
        form.hide();
    }
}

TEST_F(StdForms, AliasNamesTheFileButNotTheSections)
{
    {
        TOptionsForm form;
        // The alias renames only the file (X1); the sections inside keep the form name "Options".
        form.FormNameAlias = QStringLiteral("X1");
        form.Value = QStringLiteral("aliased");
        form.show();
        Settle();
        form.hide();
    }
    EXPECT_TRUE(QFile::exists(FormFile(QStringLiteral("X1"))));
    EXPECT_FALSE(QFile::exists(FormFile(QStringLiteral("Options"))));
    TKIV_CustomIniFile ini(FormFile(QStringLiteral("X1")), iForRead);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Options_User"), QStringLiteral("Value"), QString()),
              QStringLiteral("aliased"));
    EXPECT_TRUE(ini.SectionExists(QStringLiteral("Options_App")));
}

TEST_F(StdForms, MinimisedStateIsWrittenAsTwoAndRestoredOnlyWithTheDesktop)
{
    TWindowPlacement p;
    p.SetShowCmd(showcmd::Minimize); // 6, read as minimised
    p.SetNormalRect(QRect(60, 70, 520, 330));
    WriteState(FormFile(QStringLiteral("Options")), QStringLiteral("0.0.0.1"), PlacementToHex(p),
               QStringLiteral("v"));
    TOptionsForm form;
    form.show();
    Settle();
    EXPECT_FALSE(form.isMinimized()); // not restoring the desktop: the current state stays
    EXPECT_EQ(form.geometry().size(), QSize(520, 330));
    form.showMinimized();
    Settle();
    // The platform may not minimise.
    if (form.isMinimized()) {
        // A minimised window is written with show command 2, not the 6 it was read with; a
        // maximised one is written with 3.
        EXPECT_EQ(form.CurrentPlacement().ShowCmd(), 2);
    }
    form.showNormal();
    form.showMaximized();
    Settle();
    if (form.isMaximized()) {
        EXPECT_EQ(form.CurrentPlacement().ShowCmd(), 3);
    }
    form.NeadWriteStatus = false;
    form.hide();
}

TEST_F(StdForms, NewWindowsGetMinimumSizeAndFitTheScreen)
{
    TOptionsForm form;
    const QSize screen = form.screen()->geometry().size();
    // The window asks for 400 pixels more than the screen in each direction. With no stored state
    // it is fitted: on a 1920x1080 screen it becomes 1895x1055 at (25,25), with a minimum of
    // 300x200.
    form.resize(screen.width() + 400, screen.height() + 400);
    FreeDesktopStorage(); // nothing stored
    form.show();
    Settle();
    EXPECT_EQ(form.minimumSize(), QSize(300, 200));
    EXPECT_EQ(form.size(), QSize(screen.width() - 25, screen.height() - 25));
    EXPECT_EQ(form.pos(), QPoint(25, 25));
    form.hide();
}

TEST_F(StdForms, DesktopRoundTrip)
{
    QString historySeen;
    // The writer stores "COM3" under the prefix plus "0", and the reader records what it finds.
    // The test can thus see the history reach the file and come back on restore.
    SetDesktopHistoryProcs(
        [](TKIV_CustomIniFile &ini, const QString &section, const QString &prefix) {
            ini.WriteString(section, prefix + QStringLiteral("0"), QStringLiteral("COM3"));
        },
        [&](TKIV_CustomIniFile &ini, const QString &section, const QString &prefix) {
            historySeen = ini.ReadString(section, prefix + QStringLiteral("0"), QString());
        });
    TOptionsForm main(QStringLiteral("Main"));
    TOptionsForm terminal(QStringLiteral("Terminal"));
    TOptionsForm hidden(QStringLiteral("Hidden"));
    SetApplicationMainForm(&main);
    main.show();
    terminal.show();
    Settle();
    terminal.activateWindow();
    Settle();
    // Closing the main window stores the desktop once and switches the storage off.
    main.close();
    Settle();
    const QString desk = Dir.filePath(QStringLiteral("SavedState_fwtest_Desktop.D.dsk"));
    ASSERT_TRUE(QFile::exists(desk));
    TKIV_CustomIniFile ini(desk, iForRead);
    // F000 holds the active Terminal and F001 holds Main. Count is read with the default -5 so
    // that a missing key cannot pass.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Visible"), QStringLiteral("F000"), QString()),
              QStringLiteral("Terminal"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Visible"), QStringLiteral("F001"), QString()),
              QStringLiteral("Main"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Visible"), QStringLiteral("Count"), -5), 1);
    EXPECT_EQ(ini.ReadString(QStringLiteral("History"), QStringLiteral("H0"), QString()),
              QStringLiteral("COM3"));
    // The active window name is checked only when a last active form is known.
    if (LastActiveStForm()) {
        EXPECT_EQ(ini.ReadString(QStringLiteral("Active"), QStringLiteral("Name"), QString()),
                  LastActiveStForm()->objectName());
    }
    EXPECT_TRUE(QFile::exists(FormFile(QStringLiteral("Terminal"))));
    EXPECT_FALSE(QFile::exists(FormFile(QStringLiteral("Hidden")))); // never shown: nothing to write
    // Closing the main window left the storage inactive.
    EXPECT_TRUE(DesktopStorageIsInactive());
    QFile::remove(desk);
    StoreDesktopOnExit(); // the second time writes nothing
    EXPECT_FALSE(QFile::exists(desk));
    // Stored again with only the main window up; then a new start restores the desktop.
    terminal.hide();
    // Main is stored alone, with the storage active only around StoreDesktop. It is then hidden,
    // so the restore must show it again.
    main.show();
    Settle();
    ActivateDesktopStorage();
    StoreDesktop();
    DeactivateDesktopStorage();
    main.hide();
    Settle();
    ASSERT_FALSE(main.isVisible());
    // The restore reactivates the storage, shows Main, leaves Terminal hidden and runs the history
    // reader.
    RestoreDesktopOnStart();
    Settle();
    EXPECT_TRUE(DesktopStorageIsActive());
    EXPECT_TRUE(main.isVisible());
    EXPECT_FALSE(terminal.isVisible()); // hidden when the desktop was stored
    EXPECT_EQ(historySeen, QStringLiteral("COM3"));
    // Keeps main from rewriting its file when it is hidden at the end.
    main.NeadWriteStatus = false;
    main.hide();
}

TEST_F(StdForms, ModalResultsAndShowModalAndFree)
{
    {
        TOptionsForm form;
        // Escape and close both give modal result 2; accept gives 1.
        WhenModalShown([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); });
        EXPECT_EQ(form.ShowModal(), 2);
        WhenModalShown([](QWidget *w) { w->close(); });
        EXPECT_EQ(form.ShowModal(), 2);
        WhenModalShown([](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
        EXPECT_EQ(form.ShowModal(), 1);
    }
    // QPointer becomes null once the form is deleted. A failing init makes ShowModalAndFree return
    // 2, free the form and clear the abort flag set before the call.
    QPointer<TOptionsForm> failing = new TOptionsForm();
    failing->FailInit = true;
    opAbort_SetAborted();
    EXPECT_EQ(ShowModalAndFree(failing, true), 2);
    EXPECT_TRUE(failing.isNull());
    EXPECT_FALSE(opAbort_IsAborted());
    QPointer<TsForm_02> created;
    WhenModalShown([](QWidget *w) { static_cast<QDialog *>(w)->accept(); });
    // The created form is freed after accept and the call returns 1. A factory that throws gives
    // 2, with nothing created to free.
    EXPECT_EQ(CreateShowModalAndFree(
                  [&]() -> TsForm_02 * {
                      created = new TOptionsForm();
                      return created;
                  },
                  false),
              1);
    EXPECT_TRUE(created.isNull());
    EXPECT_EQ(
        CreateShowModalAndFree([]() -> TsForm_02 * { throw Exception(QStringLiteral("no memory")); }, false),
        2);
}

TEST_F(StdForms, EscapeDoesNotCloseAWindowShownModeless)
{
    TOptionsForm main(QStringLiteral("Main"));
    main.show();
    Settle();
    // Escape does not close a window shown modeless; only close() hides it.
    QTest::keyClick(&main, Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(main.isVisible());
    main.NeadWriteStatus = false;
    main.close();
    EXPECT_FALSE(main.isVisible());
}

} // namespace
