// The real program `flashwright` on a desktop of its own (a virtual X server with a window
// manager), against the simulated sensor, driven as a user drives it: keys, clicks and the
// window manager's close request (app/ui/tests/test_desktop.h). Screenshots of every step go to
// the build folder's screenshots/.

#include "app/tests/test_sensor.h"
#include "app/ui/tests/test_desktop.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

using flashwright::testing::Sensor;
using flashwright::testing::TDesktop;
using flashwright::testing::TDesktopSuite;
using flashwright::testing::TProgram;

namespace {

const QString &MainWindow = flashwright::testing::MainWindowName;
// The most a window manager's frame moves a window's middle.
constexpr int MaxFrame = 40;
const QString &MainTitle = flashwright::testing::MainWindowTitle;

class Desktop : public TDesktopSuite<> {};

TEST_F(Desktop, TheWindowOpensOnThePortAndClosesThroughTheWindowManager)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {QStringLiteral("COM=200")});
    ASSERT_TRUE(program.Started());
    const QString id = desktop->WaitForWindow(MainTitle);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    EXPECT_EQ(program.WaitForWindow(MainWindow), id);
    EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));
    EXPECT_FALSE(desktop->Screenshot(QStringLiteral("desktop_main_window.png")).isEmpty());

    ASSERT_TRUE(desktop->Close(id));
    EXPECT_EQ(program.WaitForExit(), 0) << program.Output().toStdString();
    EXPECT_TRUE(desktop->WaitForNoWindow(MainTitle));
}

// F1 in the window opens the help start page beside the program.
TEST_F(Desktop, F1OpensTheHelpStartPage)
{
    TProgram program(*desktop, {});
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    const QString page = QStringLiteral(FW_BINARY_DIR "/bin/Help/ReadFirst.html");
    ASSERT_TRUE(QFileInfo(page).isFile());
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("F1")));
    EXPECT_TRUE(program.WaitForOpened(page)) << program.Opened().join(u'|').toStdString();
    EXPECT_FALSE(desktop->Screenshot(QStringLiteral("desktop_f1_help.png")).isEmpty());
}

// Help opens the page of the language chosen on the tabs, in both languages, with no box.
TEST_F(Desktop, HelpOpensThePageOfTheChosenLanguage)
{
    TProgram program(*desktop, {});
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    const struct {
        QString Language, HelpCaption, Page, Shot;
    } cases[] = {
        {"English", "Help", FW_BINARY_DIR "/bin/Help/English/ReadFirst.html", "desktop_help_English.png"},
        {"Deutsch", "Hilfe", FW_BINARY_DIR "/bin/Help/Deutsch/ReadFirst.html", "desktop_help_Deutsch.png"},
    };
    for (const auto &c : cases) {
        QString tab;
        for (const flashwright::testing::TControl &t : program.Controls())
            if (t.Window == MainWindow && t.Class == QLatin1String("QTabBar::Tab") && t.Text == c.Language)
                tab = t.Name;
        ASSERT_FALSE(tab.isEmpty()) << c.Language.toStdString();
        ASSERT_TRUE(program.Click(MainWindow, tab));
        ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("btnHelp"), c.HelpCaption))
            << c.Language.toStdString();
        ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnHelp")));
        EXPECT_TRUE(program.WaitForOpened(c.Page)) << program.Opened().join(u'|').toStdString();
        EXPECT_TRUE(QFileInfo(c.Page).isFile()) << c.Page.toStdString();
        EXPECT_FALSE(desktop->Screenshot(c.Shot).isEmpty());
    }
    // No box complained on the way: the main window is the program's only window.
    EXPECT_EQ(desktop->FindWindows(QStringLiteral(".+")), QStringList{id});
}

// The About box opens centred on the screen; Ctrl+C puts the version on the clipboard.
TEST_F(Desktop, AboutBoxCentredCopiesTheVersion)
{
    TProgram program(*desktop, {});
    ASSERT_FALSE(program.WaitForWindow(MainWindow).isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnAbout")));
    const QString about = program.WaitForWindow(QStringLiteral("Form_About"));
    ASSERT_FALSE(about.isEmpty());
    const std::optional<flashwright::testing::TControl> version =
        program.WaitForControl(QStringLiteral("Form_About"), QStringLiteral("lAppVersion"));
    ASSERT_TRUE(version);
    ASSERT_FALSE(version->Text.isEmpty());

    // Centred: the window's middle is the screen's, give or take the frame the manager adds.
    const QRect box = desktop->WindowGeometry(about);
    const QSize screen = desktop->ScreenSize();
    ASSERT_TRUE(box.isValid());
    const QPoint off = box.center() - QPoint(screen.width() / 2, screen.height() / 2);
    EXPECT_LE(std::abs(off.x()), MaxFrame) << box.x() << "," << box.y();
    EXPECT_LE(std::abs(off.y()), MaxFrame) << box.x() << "," << box.y();
    EXPECT_FALSE(desktop->Screenshot(QStringLiteral("desktop_about_box.png")).isEmpty());

    ASSERT_TRUE(desktop->Key(about, QStringLiteral("ctrl+c")));
    QString clip;
    EXPECT_TRUE(flashwright::testing::WaitUntil([&] { return !(clip = desktop->Clipboard()).isEmpty(); }));
    EXPECT_TRUE(clip.startsWith(QStringLiteral("\"ZR315 Wireless Sensor Updater (for SL Gecko).\";") +
                                version->Text + u';'))
        << clip.toStdString();

    ASSERT_TRUE(desktop->Key(about, QStringLiteral("Escape")));
    EXPECT_TRUE(desktop->WaitForNoWindow(QStringLiteral("^About$")));
}

// A laptop's screen of 1280 x 800: the window in debug mode and its terminal window fit on it.
class SmallScreen : public TDesktopSuite<1280, 800> {};

TEST_F(SmallScreen, TerminalWindowFits)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {QStringLiteral("COM=200"), QStringLiteral("T!BG")});
    const QString main = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(main.isEmpty()) << program.Output().toStdString();
    ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnTerminal")));
    const QString terminal = program.WaitForWindow(QStringLiteral("TerminalForm"));
    ASSERT_FALSE(terminal.isEmpty());
    EXPECT_FALSE(desktop->Screenshot(QStringLiteral("desktop_terminal_1280x800.png")).isEmpty());
    const QRect screen(QPoint(0, 0), desktop->ScreenSize());
    for (const QString &id : {main, terminal}) {
        const QRect r = desktop->WindowGeometry(id);
        EXPECT_TRUE(screen.contains(r)) << desktop->WindowTitle(id).toStdString() << ": " << r.x() << ","
                                        << r.y() << " " << r.width() << "x" << r.height();
    }
}

} // namespace
