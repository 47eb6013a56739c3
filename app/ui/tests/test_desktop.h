#pragma once
// A desktop for end-to-end tests of the real program: its own virtual X server (Xvfb on a free
// display) with a window manager (openbox), and the program `flashwright` started on it. Tests
// act only as a user does, through the X server: keys, typing and clicks by XTest (xdotool),
// close requests through the window manager (wmctrl: _NET_CLOSE_WINDOW, which the manager
// turns into WM_DELETE_WINDOW), the clipboard read with xclip, screenshots of the whole screen
// (ImageMagick's import) into <build>/screenshots/.
//
// What the tests read back is what the program writes anyway (the simulated sensor's log and
// image, files, the clipboard, window titles) and the widget map (services/ui/widget_map.h),
// which tells where a control is so that a click can hit it, and what it shows.
//
// Every wait is for a condition, bounded by DesktopWaitMs; nothing sleeps for a fixed time.
// Needs a Qt application object (QProcess). Not thread-safe: one test thread.

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace flashwright::testing {

// The longest wait for a window, a text or a file.
inline constexpr int DesktopWaitMs = 15000;

// True once condition() holds, false when it still does not after timeoutMs. Runs the test
// process's events between checks.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = DesktopWaitMs);

struct TToolRun {
    int ExitCode = -1; // -1: did not start or did not end in time
    QByteArray Out;
    QByteArray Err;
    bool Ok() const { return ExitCode == 0; }
};

class TDesktop {
public:
    explicit TDesktop(QSize screen = QSize(1280, 1024));
    ~TDesktop();
    TDesktop(const TDesktop &) = delete;
    TDesktop &operator=(const TDesktop &) = delete;

    // The server and the window manager run; else Error() says what failed.
    bool Ready() const { return FReady; }
    QString Error() const { return FError; }
    QString Display() const { return FDisplay; }
    // The test process's environment with this desktop's DISPLAY (Qt's platform: X).
    QProcessEnvironment Environment() const;

    // Runs an X client (xdotool, wmctrl, xclip, import) on this desktop and waits for it.
    TToolRun Tool(const QString &program, const QStringList &args, const QByteArray &input = {}) const;

    // Visible top-level windows whose title matches the regular expression (X window ids).
    QStringList FindWindows(const QString &titleRegex) const;
    // The first such window once it is there, else an empty text after DesktopWaitMs.
    QString WaitForWindow(const QString &titleRegex) const;
    bool WaitForNoWindow(const QString &titleRegex) const;
    QString WindowTitle(const QString &id) const;
    // The window's client area on the screen.
    QRect WindowGeometry(const QString &id) const;
    QSize ScreenSize() const;

    // Gives the window the focus through the window manager and waits until it has it.
    bool Activate(const QString &id) const;
    // Keys ("ctrl+c", "F1", "Return") and text go to the window with the focus, after Activate(id).
    bool Key(const QString &id, const QString &keys) const;
    bool Type(const QString &id, const QString &text) const;
    // A left click at pos in the window's client area.
    bool Click(const QString &id, QPoint pos) const;
    // Asks the window manager to close the window, as its close button does.
    bool Close(const QString &id) const;

    // The clipboard's text (empty when nobody owns it).
    QString Clipboard() const;
    // Saves the whole screen as <build>/screenshots/<name>; returns the path, empty on failure.
    QString Screenshot(const QString &name) const;

private:
    bool FReady = false;
    QString FError;
    QString FDisplay;
    QProcess FServer;
    QProcess FManager;
    QTemporaryDir FHome;
};

// A control as the widget map shows it.
struct TControl {
    QString Window;
    QString Name;
    QString Class;
    QRect Rect; // in the window's client area
    bool Enabled = false;
    QString Text;
};

// The program `flashwright` on a desktop, with its own home folder (settings, saved state), its
// own working folder, short device pauses (FLASHWRIGHT_TIMING) and the widget map. The sensor's
// port mapping (FLASHWRIGHT_PORTS) comes from the test process's environment (test_sensor.h).
// The desktop's opener (xdg-open) is a stand-in first on the program's PATH that only records
// what it was asked to open, one argument list per line (Opened): no browser, no mail program.
class TProgram {
public:
    // extra: variables to set or replace in the program's environment.
    TProgram(const TDesktop &desktop, const QStringList &args, const QProcessEnvironment &extra = {});
    ~TProgram();
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    bool Started() const { return FStarted; }
    // The program's home folder and working folder.
    QString Home() const { return FHome.path(); }
    QString WorkDir() const { return FWork.path(); }
    // What the program wrote on its standard output and error stream so far.
    QString Output();

    // The X window id of the program's window with this object name, once it is shown
    // (empty after DesktopWaitMs).
    QString WaitForWindow(const QString &window);
    // The control once the map shows it (visible), else nothing after DesktopWaitMs.
    std::optional<TControl> WaitForControl(const QString &window, const QString &name);
    // Every control the map shows now.
    QList<TControl> Controls() const;
    // True once the control shows the text.
    bool WaitForText(const QString &window, const QString &name, const QString &text);
    // Clicks the middle of the control (its window gets the focus first).
    bool Click(const QString &window, const QString &name);

    // What the program handed to the opener so far.
    QStringList Opened() const;
    // True once the opener was asked for this (one argument list, blank-separated).
    bool WaitForOpened(const QString &what);

    // Waits for the program to end; its exit status, or nothing when it is still running.
    std::optional<int> WaitForExit(int timeoutMs = DesktopWaitMs);

private:
    const TDesktop &FDesktop;
    QTemporaryDir FHome;
    QTemporaryDir FWork;
    QTemporaryDir FBin;
    QString FMapPath;
    QProcess FProc;
    QString FOutput;
    bool FStarted = false;
};

// The path of the program under test.
QString ProgramPath();

// The main window as the tests find it: its object name and its title (a pattern).
inline const QString MainWindowName = QStringLiteral("Flashwright_Main");
inline const QString MainWindowTitle = QStringLiteral("ZR315 Wireless Sensor Updater \\(for SL Gecko\\)\\.");

// The Qt application object the desktop needs, made once for the test program.
void EnsureApplication();

// A suite of desktop tests: one desktop with a screen of Width x Height for all its tests.
template <int Width = 1280, int Height = 1024> class TDesktopSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureApplication();
        desktop = new TDesktop(QSize(Width, Height));
    }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(desktop->Ready()) << desktop->Error().toStdString(); }

    static inline TDesktop *desktop = nullptr;
};

} // namespace flashwright::testing
