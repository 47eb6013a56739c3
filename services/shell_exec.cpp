/*
 * Opens files, addresses and folders by starting detached processes and returns small numeric
 * codes. An executable file runs directly with its parameters; everything else goes to an opener
 * program (xdg-open unless another is set). ShellExec wraps ShellExecute with message boxes and
 * offers to open the file's folder. CheckForShellError turns a code into a reason text, taken from
 * the language file where a key exists.
 */
#include "services/shell_exec.h"

#include "services/message_box.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <mutex>

namespace kiv {

namespace {

// The opener program and the arguments placed before the target.
struct TOpener {
    QString Program;
    QStringList LeadingArgs;
};

// Function-local statics are built on first use; this lock guards the opener between
// SetShellOpener and the readers on any thread.
std::mutex &OpenerLock()
{
    static std::mutex m;
    return m;
}

TOpener &Opener()
{
    static TOpener opener;
    return opener;
}

const QString DefaultOpener = QStringLiteral("xdg-open");

// Copies the opener under the lock; an empty program means the default opener, which then also
// gets no leading arguments because SetShellOpener clears them.
TOpener CurrentOpener()
{
    std::lock_guard<std::mutex> g(OpenerLock());
    TOpener o = Opener();
    if (o.Program.isEmpty())
        o.Program = DefaultOpener;
    return o;
}

// An address with a scheme of two or more characters ("http:", "mailto:", "file:" ...).
bool IsAddress(const QString &file)
{
    // Needs at least two scheme characters, so "mailto:x" is an address while a one-letter prefix
    // such as "C:" is not.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]+:"));
    return scheme.match(file).hasMatch();
}

// A text of the loaded language file ([strings], key), or the built-in German text without one.
QString ShellText(const char *key, const QString &builtIn)
{
    return RdStrEx(QStringLiteral("strings"), QString::fromLatin1(key), builtIn);
}

// Starts the opener with its leading arguments and the target only, never the caller's params. A
// failed start gives 31, which CheckForShellError words as no associated application.
int RunOpener(const QString &target, const QString &workDir)
{
    const TOpener o = CurrentOpener();
    QStringList args = o.LeadingArgs;
    args << target;
    return QProcess::startDetached(o.Program, args, workDir) ? ShellResultOk : 31;
}

// The file as a path: relative names are looked up in folder, then in the current folder,
// then (a bare name) on the search path. Empty when nothing is found.
QString ResolveFile(const QString &file, const QString &folder)
{
    // An absolute path that does not exist gives an empty result without trying the other places.
    QFileInfo fi(file);
    if (fi.isAbsolute())
        return fi.exists() ? fi.absoluteFilePath() : QString();
    if (!folder.isEmpty()) {
        QFileInfo inFolder(QDir(folder), file);
        if (inFolder.exists())
            return inFolder.absoluteFilePath();
    }
    if (fi.exists())
        return fi.absoluteFilePath();
    // Only a bare name is looked up on the search path, for example "sh"; findExecutable returns
    // empty when nothing is found.
    if (!file.contains(QLatin1Char('/')))
        return QStandardPaths::findExecutable(file);
    return QString();
}

// Gives the folder that holds file for the "open folder?" offer: a relative name counts against
// folder when one is given, else against the current folder.
QString FolderOfFile(const QString &file, const QString &folder)
{
    QFileInfo fi(file);
    if (!fi.isAbsolute() && !folder.isEmpty())
        fi = QFileInfo(QDir(folder), file);
    return fi.absolutePath();
}

} // namespace

void SetShellOpener(const QString &program, const QStringList &leadingArgs)
{
    std::lock_guard<std::mutex> g(OpenerLock());
    Opener().Program = program;
    // An empty program drops the leading arguments, so the default opener runs without them.
    Opener().LeadingArgs = program.isEmpty() ? QStringList() : leadingArgs;
}

QString ShellOpener() { return CurrentOpener().Program; }

bool IsWebAddress(const QString &file)
{
    return Pos1u(QStringLiteral("HTTP:"), file, false) || Pos1u(QStringLiteral("HTTPS:"), file, false) ||
           Pos1u(QStringLiteral("FTP:"), file, false);
}

// Returns 2 for an empty or missing file, 3 for a missing folder or a non-directory target of
// "explore", 5 when the file is neither readable nor executable, 11 or 31 for a failed start. Any
// verb other than "explore" is handled like "open".
int ShellExecute(const QString &verb, const QString &file, const QString &params, const QString &folder)
{
    const QString name = TrimStr(file);
    if (name.isEmpty())
        return 2;
    if (!folder.isEmpty() && !QDir(folder).exists())
        return 3;
    if (verb.compare(QLatin1String("explore"), Qt::CaseInsensitive) == 0) {
        if (!QFileInfo(name).isDir())
            return 3;
        return RunOpener(QFileInfo(name).absoluteFilePath(), folder);
    }
    // An address goes to the opener as it is, without checking the file system.
    if (IsAddress(name))
        return RunOpener(name, folder);
    const QString path = ResolveFile(name, folder);
    if (path.isEmpty())
        return 2;
    const QFileInfo fi(path);
    if (!fi.isReadable() && !fi.isExecutable())
        return 5;
    if (fi.isFile() && fi.isExecutable()) {
        // params is split like a command line (QProcess::splitCommand) and only used here, for a
        // directly started executable.
        return QProcess::startDetached(path, QProcess::splitCommand(params), folder) ? ShellResultOk : 11;
    }
    return RunOpener(path, folder);
}

// Returns false on success and true on failure, including an empty file name. Failures with web
// addresses get no message box.
bool ShellExec(const QString &file, const QString &params, const QString &folder, bool showErrors)
{
    if (StringIsEmpty(file)) {
        MessageBox(ShellText("ShellNoFileName", QStringLiteral("Keine Dateiname definiert")), {}, 0x102, 0);
        return true;
    }
    const int result = ShellExecute(QStringLiteral("open"), file, params, folder);
    // Any code above 32 counts as success here, the same border CheckForShellError uses.
    if (result > 32)
        return false;
    if (showErrors && !IsWebAddress(file)) {
        QString reason;
        CheckForShellError(result, reason);
        const TMsgBoxResult answer = MessageBox(
            ShellText(
                "ShellOpenFailed",
                QStringLiteral("Datei '%s' wurde nicht ausgeführt.^N|Grund: %s^N|^N|^C|Ordner öffnen?")),
            {file, reason}, 0x2201, 1);
        // On yes, the file's folder is opened with "explore", and reason is reused for the text of
        // that second attempt.
        if (answer == mbrs_Yes) {
            const QString dir = FolderOfFile(TrimStr(file), folder);
            const int r2 = ShellExecute(QStringLiteral("explore"), dir, QString(), QString());
            if (!CheckForShellError(r2, reason)) {
                MessageBox(ShellText("ShellFolderFailed",
                                     QStringLiteral("Verzeichnis '%s' wurde nicht ausgeführt.^N|Grund: %s")),
                           {dir, reason}, 0x101, 0);
            }
        }
    }
    return true;
}

// Above 32, reason is left unchanged and the result is true. Otherwise reason gets a text and the
// result is false; only some codes have a language-file key, the rest keep a fixed English text.
// This file itself produces 2, 3, 5, 11 and 31.
bool CheckForShellError(int result, QString &reason)
{
    if (result > 32)
        return true;
    switch (result) {
    case 0:
        reason =
            ShellText("ShellError0", QStringLiteral("The operating system is out of memory or resources."));
        break;
    case 2:
        reason = ShellText("ShellError2", QStringLiteral("Datei wurde nicht gefunden."));
        break;
    case 3:
        reason = ShellText("ShellError3", QStringLiteral("Verzeichnis wurde nicht gefunden."));
        break;
    case 5:
        reason = ShellText("ShellError5", QStringLiteral("Das Betriebsystem verweigert Zugriff an Datei."));
        break;
    case 8:
        reason = QStringLiteral("There was not enough memory to complete the operation.");
        break;
    case 11:
        reason =
            ShellText("ShellError11",
                      QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."));
        break;
    case 26:
        reason = QStringLiteral("A sharing violation occurred.");
        break;
    case 27:
        reason = QStringLiteral("The filename association is incomplete or invalid.");
        break;
    case 28:
        reason = QStringLiteral("The DDE transaction could not be completed because the request timed out.");
        break;
    case 29:
        reason = QStringLiteral("The DDE transaction failed.");
        break;
    case 30:
        reason = QStringLiteral("The DDE transaction could not be completed because other DDE transactions "
                                "were being processed.");
        break;
    case 31:
        reason = ShellText("ShellError31", QStringLiteral("Keine anwendung ist verknüpft."));
        break;
    case 32:
        reason = QStringLiteral("The specified dynamic-link library was not found.");
        break;
    // A code this switch does not list still counts as a failure, with the reason "Unknown".
    default:
        reason = QStringLiteral("Unknown");
        break;
    }
    return false;
}

} // namespace kiv
