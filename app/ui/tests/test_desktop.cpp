/*
 * Starts a private X display with Xvfb and openbox for end-to-end tests, runs the program under
 * test on it, and drives and inspects it through X client tools. TDesktop's constructor finds a
 * free display number, then waits until the server answers and the window manager holds the
 * screen. Every other TDesktop method runs one tool through Tool, with the Environment that points
 * at that display. TProgram starts the program with its own temporary folders and reads back the
 * widget map file and the opener's record; its lookups combine the map with TDesktop's window
 * list. All waits go through WaitUntil, which polls while pumping the test process's events, so a
 * QCoreApplication must exist before either class is used (EnsureApplication).
 */
#include "app/ui/tests/test_desktop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace flashwright::testing {

namespace {

// How often a wait looks at its condition again.
constexpr int PollMs = 25;
// Where the search for a free display starts, how far the start moves, how many are tried.
constexpr int FirstDisplay = 400;
// Example: with process id 12345 the search starts at 400 + 12345 % 400 = 745 and tries displays
// 745 to 784.
constexpr int DisplaySpread = 400;
constexpr int DisplayTries = 40;

// Undoes the widget map's escapes: a backslash followed by t or n becomes a tab or a newline, and
// any other escaped character stands for itself. So "a\\tb" gives a tab between a and b, a doubled
// backslash gives one, and a lone backslash at the end is kept.
QString Unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar c = text[++i];
            out += c == u't' ? QChar(u'\t') : c == u'n' ? QChar(u'\n') : c;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString ReadLog(const QString &path)
{
    QFile f(path);
    // A missing or unreadable log gives an empty text, so the error messages built from it still
    // read whole.
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// Asks the process to end (SIGTERM) and kills it only if it is still running after five seconds; a
// process that has already ended is left alone.
void EndProcess(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

// The condition is checked before the deadline, so it runs at least once even with a timeout of
// zero, and a condition that turns true just at the deadline still counts. Each round pumps events
// for up to PollMs and then sleeps PollMs, so QProcess output and state changes are picked up
// between checks.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, PollMs);
        QThread::msleep(PollMs);
    }
}

QString ProgramPath() { return QStringLiteral(FW_BINARY_DIR "/bin/flashwright"); }

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must outlive it; static storage
    // gives that.
    static int argc = 1;
    static char name[] = "desktop_tests";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives as long as the test program
}

// ---------------------------------------------------------------------------------------------
// TDesktop

TDesktop::TDesktop(QSize screen)
{
    const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
    // A display number of its own: high numbers, away from the usual servers, tried in turn from
    // a place that differs between test programs. The server writes its number (-displayfd) once
    // it listens on all of its sockets, and ends when one of them is taken, so a client never
    // talks to another server.
    const int first = FirstDisplay + int(QCoreApplication::applicationPid() % DisplaySpread);
    // FServer is reused for each number tried; EndProcess below ends a failed attempt before the
    // next start.
    for (int n = first; n < first + DisplayTries; ++n) {
        // An existing socket file means some server has or had that number; skipping it avoids
        // starting a server that would fail.
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        // The server's and the manager's messages go to files: a full pipe nobody reads would
        // stop them. -noreset: an X server resets when its last client leaves, and refuses
        // connections while it does; the first client (the check below) leaves before the window
        // manager connects.
        FServer.setStandardErrorFile(FHome.filePath(QStringLiteral("xvfb.log")));
        FServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"), QStringLiteral("1"),
                       QStringLiteral("-screen"), QStringLiteral("0"), geometry, QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset")});
        // A server that does not start at all, for instance because Xvfb is not installed, ends
        // the search at once, since another number would not help.
        if (!FServer.waitForStarted(DesktopWaitMs)) {
            FError = QStringLiteral("Xvfb did not start: ") + FServer.errorString();
            return;
        }
        QByteArray number;
        // Collects the -displayfd output until a full line arrives or the server exits. The wait's
        // own result is not used; the check below decides.
        WaitUntil([&] {
            number += FServer.readAllStandardOutput();
            return number.contains('\n') || FServer.state() == QProcess::NotRunning;
        });
        // A server that could not take every socket of the number has ended by now.
        const bool ours = number.trimmed() == QByteArray::number(n) && FServer.state() == QProcess::Running;
        if (ours) {
            FDisplay = QStringLiteral(":%1").arg(n);
            break;
        }
        // Keeps the reason for the latest failed number, which is what Error() shows if no number
        // works.
        FError = QStringLiteral("Xvfb :%1: ").arg(n) + ReadLog(FHome.filePath(QStringLiteral("xvfb.log")));
        EndProcess(FServer);
    }
    if (FDisplay.isEmpty())
        return;
    // The server has its sockets once it wrote its number; it serves clients once one gets an
    // answer from it. The window manager is started only then: it gives up at once on a display
    // that does not answer yet.
    if (!WaitUntil(
            [&] { return Tool(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).Ok(); })) {
        FError = QStringLiteral("Xvfb ") + FDisplay + QStringLiteral(" does not answer: ") +
                 ReadLog(FHome.filePath(QStringLiteral("xvfb.log")));
        return;
    }

    // The manager gets a home folder and XDG folders inside this desktop's temporary folder, so it
    // reads no configuration of the user who runs the tests.
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("HOME"), FHome.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FHome.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), FHome.filePath(QStringLiteral(".local/state")));
    FManager.setProcessEnvironment(env);
    FManager.setStandardOutputFile(FHome.filePath(QStringLiteral("openbox.log")));
    // Both streams go to one log; Append keeps what the output stream has already written there.
    FManager.setStandardErrorFile(FHome.filePath(QStringLiteral("openbox.log")), QIODevice::Append);
    FManager.start(QStringLiteral("openbox"), {});
    if (!FManager.waitForStarted(DesktopWaitMs)) {
        FError = QStringLiteral("openbox did not start: ") + FManager.errorString();
        return;
    }
    // The manager is there once it answers for the screen (_NET_SUPPORTING_WM_CHECK).
    if (!WaitUntil([&] { return Tool(QStringLiteral("wmctrl"), {QStringLiteral("-m")}).Ok(); })) {
        FError = QStringLiteral("openbox did not take the screen ") + FDisplay + QStringLiteral(": ") +
                 ReadLog(FHome.filePath(QStringLiteral("openbox.log"))) + QStringLiteral(" / Xvfb: ") +
                 ReadLog(FHome.filePath(QStringLiteral("xvfb.log")));
        return;
    }
    FReady = true;
}

TDesktop::~TDesktop()
{
    // The window manager ends before the server, while its display is still there.
    EndProcess(FManager);
    EndProcess(FServer);
}

// XAUTHORITY and WAYLAND_DISPLAY are dropped so that clients neither use the tester's authority
// file nor connect to a Wayland session instead of this display; xcb makes Qt programs use X.
QProcessEnvironment TDesktop::Environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// The result tells the outcomes apart. ExitCode stays -1, with Err set, when the tool does not
// start or does not end within DesktopWaitMs. It is also -1 when the tool crashed. Otherwise it
// holds the tool's exit code, along with both streams.
TToolRun TDesktop::Tool(const QString &program, const QStringList &args, const QByteArray &input) const
{
    TToolRun run;
    QProcess p;
    p.setProcessEnvironment(Environment());
    p.start(program, args);
    if (!p.waitForStarted(DesktopWaitMs)) {
        run.Err = (program + QStringLiteral(": ") + p.errorString()).toLocal8Bit();
        return run;
    }
    if (!input.isEmpty())
        p.write(input);
    // Closing the write side gives tools that read standard input an end of input, whether or not
    // bytes were written.
    p.closeWriteChannel();
    if (!p.waitForFinished(DesktopWaitMs)) {
        EndProcess(p);
        run.Err = (program + QStringLiteral(" did not end")).toLocal8Bit();
        return run;
    }
    run.Out = p.readAllStandardOutput();
    run.Err = p.readAllStandardError();
    run.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

// xdotool prints one decimal window id per line; these ids are what the other methods take, and no
// match yields an empty list.
QStringList TDesktop::FindWindows(const QString &titleRegex) const
{
    const TToolRun r =
        Tool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), titleRegex});
    return QString::fromLatin1(r.Out).split(u'\n', Qt::SkipEmptyParts);
}

QString TDesktop::WaitForWindow(const QString &titleRegex) const
{
    QStringList found;
    // found keeps the last search, so after a timeout it is empty and the result is an empty text.
    WaitUntil([&] { return !(found = FindWindows(titleRegex)).isEmpty(); });
    return found.isEmpty() ? QString() : found.front();
}

bool TDesktop::WaitForNoWindow(const QString &titleRegex) const
{
    return WaitUntil([&] { return FindWindows(titleRegex).isEmpty(); });
}

QString TDesktop::WindowTitle(const QString &id) const
{
    return QString::fromUtf8(Tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id}).Out)
        .trimmed();
}

// The --shell output holds lines such as X=10, Y=20, WIDTH=300, HEIGHT=200, which give QRect(10,
// 20, 300, 200). moveLeft and moveTop keep the size and setWidth and setHeight keep the corner, so
// the line order does not matter. Other names are ignored, and a failed run gives an empty
// rectangle.
QRect TDesktop::WindowGeometry(const QString &id) const
{
    const TToolRun r =
        Tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
    QRect rect;
    for (const QString &line : QString::fromLatin1(r.Out).split(u'\n', Qt::SkipEmptyParts)) {
        const QString name = line.section(u'=', 0, 0);
        const int value = line.section(u'=', 1).toInt();
        if (name == QLatin1String("X"))
            rect.moveLeft(value);
        else if (name == QLatin1String("Y"))
            rect.moveTop(value);
        else if (name == QLatin1String("WIDTH"))
            rect.setWidth(value);
        else if (name == QLatin1String("HEIGHT"))
            rect.setHeight(value);
    }
    return r.Ok() ? rect : QRect();
}

QSize TDesktop::ScreenSize() const
{
    const QStringList wh =
        QString::fromLatin1(Tool(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}).Out)
            .split(u' ', Qt::SkipEmptyParts);
    // The tool prints width and height separated by a blank; any other count of fields gives an
    // invalid QSize.
    return wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
}

// Success is judged by polling the active window rather than by the activation call's own result,
// since the manager may grant the focus later.
bool TDesktop::Activate(const QString &id) const
{
    const auto active = [&] {
        return QString::fromLatin1(Tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).Out)
                   .trimmed() == id;
    };
    if (active())
        return true;
    Tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), id});
    return WaitUntil(active);
}

// No key is sent when the window cannot get the focus; --clearmodifiers keeps modifiers held
// elsewhere from changing the keys.
bool TDesktop::Key(const QString &id, const QString &keys) const
{
    return Activate(id) &&
           Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys})
               .Ok();
}

bool TDesktop::Type(const QString &id, const QString &text) const
{
    // Twenty milliseconds pass between typed keys (--delay 20).
    return Activate(id) &&
           Tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--clearmodifiers"),
                                            QStringLiteral("--delay"), QStringLiteral("20"), text})
               .Ok();
}

bool TDesktop::Click(const QString &id, QPoint pos) const
{
    // mousemove --window moves the pointer relative to the window, --sync waits until it is there,
    // and the chained click 1 presses the left button at that place.
    return Activate(id) && Tool(QStringLiteral("xdotool"),
                                {QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                                 QStringLiteral("--sync"), QString::number(pos.x()), QString::number(pos.y()),
                                 QStringLiteral("click"), QStringLiteral("1")})
                               .Ok();
}

bool TDesktop::Close(const QString &id) const
{
    // wmctrl -i takes a numeric id, so the decimal xdotool id is rewritten in hex: 12582919
    // becomes 0xc00007. An id that is not a number becomes 0x0.
    return Tool(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"),
                                           QStringLiteral("0x") + QString::number(id.toULongLong(), 16)})
        .Ok();
}

QString TDesktop::Clipboard() const
{
    // Asks for the clipboard as UTF8_STRING; a failing run, such as when nobody owns the
    // clipboard, gives an empty text.
    const TToolRun r = Tool(QStringLiteral("xclip"),
                            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                             QStringLiteral("UTF8_STRING"), QStringLiteral("-o")});
    return r.Ok() ? QString::fromUtf8(r.Out) : QString();
}

QString TDesktop::Screenshot(const QString &name) const
{
    const QString folder = QStringLiteral(FW_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name;
    // Removing any old file first makes the existence check below prove that this run wrote the
    // picture.
    QFile::remove(path);
    const TToolRun r =
        Tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return r.Ok() && QFile::exists(path) ? path : QString();
}

// ---------------------------------------------------------------------------------------------
// TProgram

TProgram::TProgram(const TDesktop &desktop, const QStringList &args, const QProcessEnvironment &extra)
        : FDesktop(desktop)
{
    // The map file lives in the working folder; FLASHWRIGHT_WIDGET_MAP below passes its path to
    // the program.
    FMapPath = FWork.filePath(QStringLiteral(".widget-map"));
    QProcessEnvironment env = desktop.Environment();
    env.insert(QStringLiteral("HOME"), FHome.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), FHome.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), FHome.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), FHome.filePath(QStringLiteral(".local/state")));
    env.insert(QStringLiteral("FLASHWRIGHT_TIMING"),
               QStringLiteral("step=150,start=200,retry=10,openattempts=1,openpause=50"));
    env.insert(QStringLiteral("FLASHWRIGHT_WIDGET_MAP"), FMapPath);
    // A small script named xdg-open appends its arguments as one line to the file "opened" in
    // FBin. FBin goes first on PATH below, so this script is found before any other xdg-open.
    QFile opener(FBin.filePath(QStringLiteral("xdg-open")));
    if (opener.open(QIODevice::WriteOnly)) {
        opener.write("#!/bin/sh\necho \"$*\" >> '" + FBin.filePath(QStringLiteral("opened")).toUtf8() +
                     "'\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    env.insert(QStringLiteral("PATH"), FBin.path() + u':' + env.value(QStringLiteral("PATH")));
    // extra is applied last, so it can replace anything set above, PATH and HOME included.
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    FProc.setProcessEnvironment(env);
    FProc.setWorkingDirectory(FWork.path());
    // Merged channels let Output() return standard output and standard error together.
    FProc.setProcessChannelMode(QProcess::MergedChannels);
    FProc.start(ProgramPath(), args);
    FStarted = FProc.waitForStarted(DesktopWaitMs);
}

TProgram::~TProgram() { EndProcess(FProc); }

// readAll drains what has arrived, so each call appends the new part, and FOutput keeps the whole
// stream so far.
QString TProgram::Output()
{
    FOutput += QString::fromLocal8Bit(FProc.readAll());
    return FOutput;
}

// Each control line has ten tab-separated fields: "C", window, name, class, x, y, width, height,
// enabled ("1" for true) and text. The window, name and text are escaped. Other lines are skipped,
// and a missing map gives an empty list.
QList<TControl> TProgram::Controls() const
{
    QList<TControl> controls;
    QFile f(FMapPath);
    if (!f.open(QIODevice::ReadOnly))
        return controls;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList p = line.split(u'\t');
        if (p.size() != 10 || p[0] != QLatin1String("C"))
            continue;
        controls.append({Unescaped(p[1]), Unescaped(p[2]), p[3],
                         QRect(p[4].toInt(), p[5].toInt(), p[6].toInt(), p[7].toInt()),
                         p[8] == QLatin1String("1"), Unescaped(p[9])});
    }
    return controls;
}

// Window lines have four fields, the second being the escaped object name and the third the X
// window id; a later line for the same name overrides an earlier one.
QString TProgram::WaitForWindow(const QString &window)
{
    QString id;
    const auto mapped = [&] {
        QFile f(FMapPath);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList p = line.split(u'\t');
            if (p.size() == 4 && p[0] == QLatin1String("W") && Unescaped(p[1]) == window)
                id = p[2];
        }
        // Shown by the window manager, not only by the program.
        return !id.isEmpty() && FDesktop.FindWindows(QStringLiteral(".*")).contains(id);
    };
    // The id from the map is compared as text with xdotool's list of all visible windows.
    return WaitUntil(mapped) ? id : QString();
}

// Each poll rereads the whole map. The last matching line of a poll wins, and once a control is
// found it is kept.
std::optional<TControl> TProgram::WaitForControl(const QString &window, const QString &name)
{
    std::optional<TControl> found;
    WaitUntil([&] {
        for (const TControl &c : Controls())
            if (c.Window == window && c.Name == name)
                found = c;
        return found.has_value();
    });
    return found;
}

// The text must match exactly, within a single line of the map.
bool TProgram::WaitForText(const QString &window, const QString &name, const QString &text)
{
    return WaitUntil([&] {
        for (const TControl &c : Controls())
            if (c.Window == window && c.Name == name && c.Text == text)
                return true;
        return false;
    });
}

// Each of the two waits can take up to DesktopWaitMs. The control's rectangle is in client-area
// coordinates, which is what TDesktop::Click expects for its point.
bool TProgram::Click(const QString &window, const QString &name)
{
    const QString id = WaitForWindow(window);
    const std::optional<TControl> c = WaitForControl(window, name);
    return !id.isEmpty() && c && FDesktop.Click(id, c->Rect.center());
}

// Each line is one opener call, with its arguments joined by blanks, in call order; no call yet
// gives an empty list.
QStringList TProgram::Opened() const
{
    QFile f(FBin.filePath(QStringLiteral("opened")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool TProgram::WaitForOpened(const QString &what)
{
    // The whole line must match, so what must hold every argument of the call.
    return WaitUntil([&] { return Opened().contains(what); });
}

// A timeout returns nothing and leaves the program running until the destructor ends it. After an
// exit, Output() collects the rest of the program's messages, and a crash gives -1.
std::optional<int> TProgram::WaitForExit(int timeoutMs)
{
    if (!WaitUntil([&] { return FProc.state() == QProcess::NotRunning; }, timeoutMs))
        return std::nullopt;
    Output();
    return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
}

} // namespace flashwright::testing
