// The real program `flashwright` on a desktop of its own (a virtual X server with a window
// manager), against the simulated sensor, driven as a user drives it: keys, clicks and the
// window manager's close request (app/ui/tests/test_desktop.h). Screenshots of every step go to
// the build folder's screenshots/.

#include "app/tests/test_sensor.h"
#include "app/ui/tests/test_desktop.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <utility>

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
        {"English", "&Help", FW_BINARY_DIR "/bin/Help/English/ReadFirst.html", "desktop_help_English.png"},
        {"Deutsch", "&Hilfe", FW_BINARY_DIR "/bin/Help/Deutsch/ReadFirst.html", "desktop_help_Deutsch.png"},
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

// Help, F1 and the website when the desktop's opener finds no browser (xdg-open ends with 3): a box
// in the chosen language names the page and offers its folder; nothing is silent.
TEST_F(Desktop, HelpWithoutABrowserNamesThePage)
{
    QTemporaryDir noBrowser;
    QFile opener(noBrowser.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), noBrowser.path() + u':' + qEnvironmentVariable("PATH"));
    TProgram program(*desktop, {}, env);
    const QString id = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    const struct {
        QString Language, HelpCaption, Page, Sentence, Shot;
    } cases[] = {
        {"English", "&Help", FW_BINARY_DIR "/bin/Help/English/ReadFirst.html", "could not be opened",
         "desktop_help_no_browser_English.png"},
        {"Deutsch", "&Hilfe", FW_BINARY_DIR "/bin/Help/Deutsch/ReadFirst.html",
         "konnte nicht geöffnet werden", "desktop_help_no_browser_Deutsch.png"},
    };
    for (const auto &c : cases) {
        for (const flashwright::testing::TControl &t : program.Controls())
            if (t.Window == MainWindow && t.Class == QLatin1String("QTabBar::Tab") && t.Text == c.Language) {
                ASSERT_TRUE(program.Click(MainWindow, t.Name));
            }
        ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("btnHelp"), c.HelpCaption));
        ASSERT_TRUE(program.Click(MainWindow, QStringLiteral("btnHelp")));
        const QString box = program.WaitForWindow(QStringLiteral("MsgBx"));
        ASSERT_FALSE(box.isEmpty()) << c.Language.toStdString();
        EXPECT_TRUE(program.Click(QStringLiteral("MsgBx"), QStringLiteral("TextDisp")));
        desktop->Key(box, QStringLiteral("ctrl+a"));
        desktop->Key(box, QStringLiteral("ctrl+c"));
        QString text;
        EXPECT_TRUE(
            flashwright::testing::WaitUntil([&] { return !(text = desktop->Clipboard()).isEmpty(); }));
        EXPECT_TRUE(text.contains(QFileInfo(c.Page).absoluteFilePath())) << text.toStdString();
        EXPECT_TRUE(text.contains(c.Sentence)) << text.toStdString();
        EXPECT_FALSE(desktop->Screenshot(c.Shot).isEmpty());
        ASSERT_TRUE(desktop->Key(box, QStringLiteral("Escape")));
        ASSERT_TRUE(flashwright::testing::WaitUntil([&] {
            for (const flashwright::testing::TControl &t : program.Controls())
                if (t.Window == QLatin1String("MsgBx"))
                    return false;
            return true;
        }));
    }
    // F1 too.
    ASSERT_TRUE(desktop->Key(id, QStringLiteral("F1")));
    const QString box = program.WaitForWindow(QStringLiteral("MsgBx"));
    EXPECT_FALSE(box.isEmpty());
    ASSERT_TRUE(desktop->Key(box, QStringLiteral("Escape")));
}

// The frame of a window as the window manager drew it: the client area (xwininfo) with the
// frame's extents around it (_NET_FRAME_EXTENTS: left, right, top, bottom); invalid before the
// manager has framed the window.
QRect FrameGeometry(const TDesktop &desktop, const QString &id)
{
    const flashwright::testing::TToolRun info =
        desktop.Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    QRect rect;
    for (const QString &line : QString::fromLatin1(info.Out).split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u':', 0, 0).trimmed();
        const int value = line.section(u':', 1).trimmed().toInt();
        if (name == QLatin1String("Absolute upper-left X"))
            rect.moveLeft(value);
        else if (name == QLatin1String("Absolute upper-left Y"))
            rect.moveTop(value);
        else if (name == QLatin1String("Width"))
            rect.setWidth(value);
        else if (name == QLatin1String("Height"))
            rect.setHeight(value);
    }
    const flashwright::testing::TToolRun extents = desktop.Tool(
        QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const QStringList e = QString::fromLatin1(extents.Out).section(u'=', 1).split(u',');
    if (e.size() != 4)
        return {};
    return rect.adjusted(-e[0].trimmed().toInt(), -e[2].trimmed().toInt(), e[1].trimmed().toInt(),
                         e[3].trimmed().toInt());
}

// A netbook's screen of 1024 x 600 at a scale factor of 1.5: the main window with the serial
// panel and the message log, the device list and the About box fit on it, title bars included.
class NetbookScreen : public TDesktopSuite<1024, 600> {};

TEST_F(NetbookScreen, EveryWindowFitsAtScale150)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    TProgram program(*desktop, {QStringLiteral("COM=200"), QStringLiteral("WRSN"), QStringLiteral("T!BG")},
                     scaled);
    const QString main = program.WaitForWindow(MainWindow);
    ASSERT_FALSE(main.isEmpty()) << program.Output().toStdString();
    const QRect screen(QPoint(0, 0), desktop->ScreenSize());
    auto fits = [&](const QString &id) {
        // The frame settles once the window manager has placed the window.
        return flashwright::testing::WaitUntil([&] {
            const QRect f = FrameGeometry(*desktop, id);
            return f.isValid() && screen.contains(f) && f.top() < desktop->WindowGeometry(id).top();
        });
    };
    EXPECT_TRUE(fits(main)) << FrameGeometry(*desktop, main).y() << " "
                            << FrameGeometry(*desktop, main).height();
    // The widget map gives places in device-independent pixels; the screen has 1.5 of them.
    auto clickAt = [&](const QRect &r) {
        return desktop->Click(main, QPoint(r.center().x() * 3 / 2, r.center().y() * 3 / 2));
    };
    auto click = [&](const QString &name) {
        const std::optional<flashwright::testing::TControl> c = program.WaitForControl(MainWindow, name);
        return c && clickAt(c->Rect);
    };
    for (const QString language : {"English", "Deutsch"}) {
        for (const flashwright::testing::TControl &t : program.Controls())
            if (t.Window == MainWindow && t.Class == QLatin1String("QTabBar::Tab") && t.Text == language) {
                ASSERT_TRUE(clickAt(t.Rect)) << language.toStdString();
            }
        ASSERT_TRUE(program.WaitForText(MainWindow, QStringLiteral("btnHelp"),
                                        language == QLatin1String("English") ? "&Help" : "&Hilfe"));
        EXPECT_TRUE(fits(main)) << language.toStdString();
        EXPECT_FALSE(desktop->Screenshot("desktop_netbook_main_" + language + ".png").isEmpty());
        for (const auto &[button, window] : {std::pair{"btnDevMgr", "Form_DeviceList"},
                                             std::pair{"btnAbout", "Form_About"},
                                             std::pair{"btnTerminal", "TerminalForm"}}) {
            ASSERT_TRUE(click(QString::fromLatin1(button))) << button;
            const QString id = program.WaitForWindow(QString::fromLatin1(window));
            ASSERT_FALSE(id.isEmpty()) << window;
            EXPECT_TRUE(fits(id)) << window << ": " << FrameGeometry(*desktop, id).x() << ","
                                  << FrameGeometry(*desktop, id).y() << " " << FrameGeometry(*desktop, id).width()
                                  << "x" << FrameGeometry(*desktop, id).height();
            EXPECT_FALSE(
                desktop->Screenshot(QStringLiteral("desktop_netbook_%1_%2.png").arg(window, language)).isEmpty());
            ASSERT_TRUE(desktop->Close(id));
            EXPECT_TRUE(flashwright::testing::WaitUntil(
                [&] { return !desktop->FindWindows(QStringLiteral(".+")).contains(id); }));
        }
    }
}

} // namespace
