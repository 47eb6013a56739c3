/*
 * Builds "/"-separated folder paths from the environment and the home folder, and turns free text
 * into parts that are valid in file names. It also checks whether a file can be written and
 * creates folders. HomeFolder and FromEnvOrHome supply the standard folders that
 * GetSpecialFolderLocation looks up by their fixed numbers.
 */
#include "services/dir_and_file_utils.h"

#include "services/report_errors.h"
#include "services/string_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <pwd.h>
#include <unistd.h>

namespace kiv {

namespace {

QString HomeFolder()
{
    // HOME wins; the password entry of the effective user is read only when HOME is unset or
    // empty.
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_dir)
            home = QString::fromLocal8Bit(pw->pw_dir);
    }
    return home;
}

QString FromEnvOrHome(const char *var, const QString &belowHome)
{
    const QString v = qEnvironmentVariable(var);
    if (!v.isEmpty())
        return v;
    const QString home = HomeFolder();
    if (home.isEmpty())
        return QString();
    // For example, with XDG_DATA_HOME empty and HOME=/home/u, the result is /home/u/.local/share;
    // with no home folder at all, the result is empty.
    return belowHome.isEmpty() ? home : AddBackSlashWhenNead(home) + belowHome;
}

} // namespace

QString AddBackSlashWhenNead(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString BisPoint(const QString &name)
{
    const qsizetype p = name.indexOf(QLatin1Char('.'));
    // A dot at position 0 keeps the whole name, so ".config" stays ".config" while "a.b.c" gives
    // "a".
    if (p <= 0)
        return name;
    return name.left(p);
}

void RplInvFnChars(QString &s)
{
    s = OptimizeStr(s);
    s.replace(QChar(0xC4), QLatin1String("AE"));
    s.replace(QChar(0xD6), QLatin1String("OE"));
    s.replace(QChar(0xDC), QLatin1String("Ue"));
    s.replace(QChar(0xE4), QLatin1String("ae"));
    s.replace(QChar(0xF6), QLatin1String("oe"));
    s.replace(QChar(0xFC), QLatin1String("ue"));
    s.replace(QLatin1Char(' '), QLatin1Char('-'));
    // One pass does not remove every run: "a---b" becomes "a--b" on the first pass and "a-b" on
    // the second, so the loop repeats until no "--" is left.
    while (s.contains(QLatin1String("--")))
        s.replace(QLatin1String("--"), QLatin1String("-"));
}

void PrepareForFnWithoutPt(QString &s, const QString &def)
{
    RplInvFnChars(s);
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // A dot is dropped like any other character outside this set, so "v1.2" becomes "v12".
        if (u == u'-' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') ||
            (u >= u'a' && u <= u'z'))
            r.append(c);
    }
    // def is returned exactly as given, without the cleaning applied to s.
    s = r.isEmpty() ? def : r;
}

QString PrepareForFnWithoutPt(const QString &s, const QString &def)
{
    QString r = s;
    PrepareForFnWithoutPt(r, def);
    return r;
}

QString GetSpecialFolderLocation(int folderId)
{
    QString path;
    switch (folderId) {
    case CSIDL_PERSONAL:
        path = FromEnvOrHome("XDG_DOCUMENTS_DIR", QStringLiteral("Documents"));
        break;
    case CSIDL_LOCAL_APPDATA:
        path = FromEnvOrHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
        break;
    case CSIDL_PROFILE:
        path = HomeFolder();
        break;
    default:
        break;
    }
    // An unknown number, or a missing home folder, gives an empty path, and AddBackSlashWhenNead
    // leaves that empty.
    return AddBackSlashWhenNead(path);
}

bool isReadOnlyFileEx(const QString &fileName)
{
    const QFileInfo fi(fileName);
    // For a file that does not exist yet, the mount of its folder is checked instead.
    const QStorageInfo storage(fi.exists() ? fi.absoluteFilePath() : fi.absolutePath());
    if (storage.isValid()) {
        const QByteArray type = storage.fileSystemType().toLower();
        if (type == "iso9660" || type == "udf" || storage.isReadOnly())
            return true;
    }
    // A missing file on a writable mount counts as writable.
    return fi.exists() && !(fi.permissions() & QFileDevice::WriteOwner);
}

bool MakeDirectory_Ex(const QString &folder)
{
    // An existing folder counts as success (false) without touching the disk; an empty name skips
    // mkpath and goes straight to the warning.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return false;
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    // Success is judged by the folder existing afterwards, not by the result of mkpath, so a
    // folder created at the same moment by someone else also counts.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return false;
    ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::U,
                      QStringLiteral("Konnte nicht erstellen ini Verzeichnis: ") + folder);
    return true;
}

bool CreateDirectoryFor(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return true;
    // A file directly under the root, such as "/x", gives the folder "/".
    const QString folder = slash == 0 ? QStringLiteral("/") : fileName.left(slash);
    if (QFileInfo(folder).isDir())
        return false;
    return MakeDirectory_Ex(folder);
}

QString CanonicalOrGiven(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, and in that case the path is
    // returned as given.
    return c.isEmpty() ? path : c;
}

} // namespace kiv
