/*
 * Gathers the program's identity (path, start name, version, build time, host, user, root rights)
 * into one process-wide TAppInfo made on first use, and formats it for reports and the clipboard.
 * StateLock guards the title, the sub-folder name and that instance, and GetAppInfo builds the
 * instance outside the lock. Per-user folders are joined from a standard folder, the maker folder,
 * the instance path and a cleaned sub-folder. FileToRead picks the first existing file from a list
 * of places and warns once per process about each old place it reads from, under a lock of its
 * own.
 */
#include "services/app_info.h"

#include "services/clipboard.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/report_errors.h"
#include "services/string_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QSysInfo>

#include <cstdio>
#include <memory>
#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace kiv {

namespace {

// Returned by both version formats when the version is absent.
const QString NoVersionText = QStringLiteral("Keine Versionsinfo vorhanden");
const QString DateTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// Function-local statics are made on first call, so they exist whenever another unit's start-up
// code uses them.
std::mutex &StateLock()
{
    static std::mutex m;
    return m;
}

QString &TitleValue()
{
    static QString title;
    return title;
}

QString &SubdirValue()
{
    // Kept until SetAppSubdir; GetAppInfo sets it from the application title before the first
    // instance is made.
    static QString subdir = QStringLiteral("Applications");
    return subdir;
}

std::unique_ptr<TAppInfo> &Instance()
{
    static std::unique_ptr<TAppInfo> instance;
    return instance;
}

// Without a QCoreApplication the link /proc/self/exe is read; an unreadable link gives an empty
// path.
QString ProgramFilePath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe;
}

// The first entry of the command line.
QString CommandLineProgram()
{
    // /proc/self/cmdline holds the arguments separated by NUL bytes, so the part before the first
    // NUL is the program; with no NUL the whole content is used.
    if (QCoreApplication::instance()) {
        const QStringList args = QCoreApplication::arguments();
        if (!args.isEmpty())
            return args.first();
    }
    QFile f(QStringLiteral("/proc/self/cmdline"));
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray all = f.readAll();
        const qsizetype end = all.indexOf('\0');
        return QString::fromLocal8Bit(end >= 0 ? all.left(end) : all);
    }
    return QString();
}

// The effective user's password entry comes first, then $USER; true only when a non-empty name was
// found.
bool ReadUserName(QString &name)
{
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) {
        name = QString::fromLocal8Bit(pw->pw_name);
        return true;
    }
    name = qEnvironmentVariable("USER");
    return !name.isEmpty();
}

// A text that is not an integer after trimming gives 0: " 17 " gives 17, "17a" gives 0.
int ToInt(const char *text)
{
    bool ok = false;
    const int v = QString::fromLatin1(text).trimmed().toInt(&ok);
    return ok ? v : 0;
}

// One replace pass leaves "//" behind for runs of three: "a///b" becomes "a//b", so the loop
// repeats until "a/b".
QString CollapseSlashes(QString s)
{
    while (s.contains(QLatin1String("//")))
        s.replace(QLatin1String("//"), QLatin1String("/"));
    return s;
}

// A false result from MakeDirectory_Ex returns the path; any other result warns and falls back to
// the working folder of the start.
QString MakeFolderOrInitial(const QString &path)
{
    if (!MakeDirectory_Ex(path))
        return path;
    ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::U,
                      QStringLiteral("Konnte nicht erstellen Verzeichnis: ") + path);
    return GetAppInfo().InitialDir();
}

} // namespace

// ---- Version data ----

TFileVersionInfo ProgramVersionInfo()
{
    // Present stays false unless FW_VERSION is defined; missing or non-numeric parts give 0, so
    // "2.1" gives 2.1.0 and a Build of 0 without FW_BUILD_NUMBER.
    TFileVersionInfo v;
#ifdef FW_VERSION
    const QStringList parts = QString::fromLatin1(FW_VERSION).split(QLatin1Char('.'));
    v.Present = true;
    v.Major = parts.size() > 0 ? parts.at(0).toInt() : 0;
    v.Minor = parts.size() > 1 ? parts.at(1).toInt() : 0;
    v.Release = parts.size() > 2 ? parts.at(2).toInt() : 0;
#ifdef FW_BUILD_NUMBER
    v.Build = ToInt(FW_BUILD_NUMBER);
#endif
#endif
    return v;
}

TFileVersionInfo FileVersionInfo(const QString &fileName)
{
    // Canonical paths let a link or relative name of the program file match; both are empty for a
    // missing file, so the check on own keeps two empty paths from matching.
    const QString own = QFileInfo(ProgramFilePath()).canonicalFilePath();
    const QString other = QFileInfo(fileName).canonicalFilePath();
    if (!own.isEmpty() && own == other)
        return ProgramVersionInfo();
    return TFileVersionInfo();
}

QString GetFileVersion(const TFileVersionInfo &version)
{
    if (!version.Present)
        return NoVersionText;
    QStringList flags;
    if (version.PrivateBuild)
        flags << QStringLiteral("Private Build");
    if (version.PreRelease)
        flags << QStringLiteral("Beta");
    if (version.SpecialBuild)
        flags << QStringLiteral("Special Build");
    if (version.Debug)
        flags << QStringLiteral("Debug");
    QString s = QStringLiteral("Version: %1.%2.%3.%4")
                    .arg(version.Major)
                    .arg(version.Minor)
                    .arg(version.Release)
                    .arg(version.Build);
    if (!flags.isEmpty())
        s += QLatin1String("  ") + flags.join(QLatin1String("; "));
    return s;
}

QString GetFileVersion(const QString &fileName) { return GetFileVersion(FileVersionInfo(fileName)); }

QString GetFileVersionS(const TFileVersionInfo &version)
{
    if (!version.Present)
        return NoVersionText;
    QString s = QStringLiteral("%1.%2.%3.%4")
                    .arg(version.Major)
                    .arg(version.Minor)
                    .arg(version.Release)
                    .arg(version.Build);
    if (version.PrivateBuild)
        s += QLatin1String(" E");
    if (version.PreRelease)
        s += QLatin1String(" B");
    if (version.SpecialBuild)
        s += QLatin1String(" S");
    if (version.Debug)
        s += QLatin1String(" D");
    return s;
}

QString GetFileVersionS(const QString &fileName) { return GetFileVersionS(FileVersionInfo(fileName)); }

QDateTime LinkerTimestamp()
{
#ifdef FW_BUILD_EPOCH
    // FW_BUILD_EPOCH is taken as seconds since the epoch in UTC.
    return QDateTime::fromSecsSinceEpoch(qint64(FW_BUILD_EPOCH), Qt::UTC);
#else
    // The linker writes the program file last; installing keeps its time.
    const QDateTime t = QFileInfo(ProgramFilePath()).lastModified();
    // A missing program file gives an invalid time, which LocalDateTimeFromUTCDateTime_s shows as
    // "- - -".
    return t.isValid() ? t.toUTC() : QDateTime();
#endif
}

QString LocalDateTimeFromUTCDateTime_s(const QDateTime &utc)
{
    if (!utc.isValid())
        return QStringLiteral("- - -");
    const QDateTime local = utc.toLocalTime();
    if (!local.isValid())
        return QStringLiteral("UTC ") + utc.toString(DateTimeFormat);
    return local.toString(DateTimeFormat);
}

// ---- Computer, user and rights ----

QString GetHost()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("%") : host;
}

bool GetUsername(QString &name)
{
    // ReadUserName answers true on success, so this function's answer is its inverse.
    if (ReadUserName(name))
        return false;
    name.clear();
    ReportException(Exception(QStringLiteral("The user name of the process cannot be read")), ErrUnit_Common,
                    QStringLiteral("GetUsername"));
    return true;
}

bool IsAdministrator() { return geteuid() == 0; }
bool IsAdministratorAccount() { return geteuid() == 0; }
bool IsUACEnabled() { return false; }
bool IsElevated() { return geteuid() == 0; }

// ---- Titles and folder names ----

QString ApplicationTitle()
{
    {
        std::lock_guard<std::mutex> g(StateLock());
        if (!TitleValue().isEmpty())
            return TitleValue();
    }
    return QFileInfo(ProgramFilePath()).completeBaseName();
}

void SetApplicationTitle(const QString &title)
{
    std::lock_guard<std::mutex> g(StateLock());
    TitleValue() = title;
}

QString AppSubdir()
{
    std::lock_guard<std::mutex> g(StateLock());
    return SubdirValue();
}

void SetAppSubdir(const QString &name)
{
    // The name is prepared before the lock is taken; an empty or unusable name falls back to
    // "Applications".
    const QString s = PrepareForFnWithoutPt(name, QStringLiteral("Applications"));
    std::lock_guard<std::mutex> g(StateLock());
    SubdirValue() = s;
}

QString MakerFolder() { return QStringLiteral("Brekkel/QDKSC_II/"); }

// ---- TAppInfo ----

TAppInfo::TAppInfo()
{
    // Kept as the fallback folder when making a folder fails.
    FInitialDir = AddBackSlashWhenNead(QDir::currentPath());
    FExeFileName = ProgramFilePath();
    const QFileInfo exe(FExeFileName);
    FExeDirectory = FExeFileName.isEmpty() ? QString() : AddBackSlashWhenNead(exe.absolutePath());
    // The name the program was started by, which may differ from the executable's name; the
    // executable's name serves when the command line gives none.
    FAppName = QFileInfo(CommandLineProgram()).fileName();
    if (FAppName.isEmpty())
        FAppName = exe.fileName();
    FFileRevision = 1;
    FAppAlias = BisPoint(FAppName);
    // One version read feeds both the long and the short form.
    const TFileVersionInfo version = FileVersionInfo(FExeFileName);
    FFileVerWithBuild = GetFileVersion(version);
    FFileVerWithBuildShort = GetFileVersionS(version);
    FFileBuildTime = LocalDateTimeFromUTCDateTime_s(LinkerTimestamp());
    FHost = GetHost();
    // The failure is only noted here; GetAppInfo reports it once the instance is installed.
    FUserFailed = !ReadUserName(FUser);
    if (FUserFailed)
        FUser.clear();
    FPureFileName = exe.completeBaseName();
    fIsAdministrator = kiv::IsAdministrator();
    fIsAdministratorAccount = kiv::IsAdministratorAccount();
    fIsUACEnabled = kiv::IsUACEnabled();
    fIsElevated = kiv::IsElevated();
}

QString TAppInfo::GetInstanceID() const
{
    return StringIsEmpty(FInstanceID) ? QStringLiteral("Default") : FInstanceID;
}

QString TAppInfo::GetInstancePath() const
{
    return StringIsEmpty(FInstanceID) ? QString() : FInstanceID + QLatin1Char('/');
}

void TAppInfo::SetInstanceID(const QString &value)
{
    // " lab2 " becomes "LAB2" before it is reduced to a file-name part.
    FInstanceID = PrepareForFnWithoutPt(TrimStr(value).toUpper(), QString());
}

// Fast path under the lock. Otherwise the instance is made unlocked and installed under a second
// lock only if no other thread installed one meanwhile; a losing thread's copy is freed when made
// goes out of scope. An exception while making is reported, and "Bad App Info" is raised only when
// no instance exists at all.
TAppInfo &GetAppInfo()
{
    {
        std::lock_guard<std::mutex> g(StateLock());
        if (Instance())
            return *Instance();
    }
    // Made outside the lock: reports issued while making it may ask for it again.
    std::unique_ptr<TAppInfo> made;
    try {
        SetAppSubdir(ApplicationTitle());
        made = std::make_unique<TAppInfo>();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("GetAppInfo"));
    }
    TAppInfo *result = nullptr;
    bool reportUser = false;
    {
        std::lock_guard<std::mutex> g(StateLock());
        if (!Instance() && made) {
            Instance() = std::move(made);
            reportUser = Instance()->FUserFailed;
        }
        result = Instance().get();
    }
    if (!result)
        throw Exception(QStringLiteral("Bad App Info"));
    // Only the thread that installed the instance reports, and it does so outside the lock, so the
    // failure is reported once.
    if (reportUser) {
        ReportException(Exception(QStringLiteral("The user name of the process cannot be read")),
                        ErrUnit_Common, QStringLiteral("GetUsername"));
    }
    return *result;
}

void DoneAppInfo()
{
    // Declared before the guard, so the old instance is destroyed after the lock is released.
    std::unique_ptr<TAppInfo> old;
    std::lock_guard<std::mutex> g(StateLock());
    old = std::move(Instance());
}

QString AppInfoStr()
{
    const TAppInfo &a = GetAppInfo();
    // The title is read separately, so a title set after the instance was made still appears.
    return ApplicationTitle() + QLatin1String(" (") + a.AppFileName() + QLatin1String("; ") +
           a.FileVersionWithBuild() + QLatin1String("; ") + a.FileBuildTime() + QLatin1Char(')');
}

QString AppInfoWithCurrTimeStr()
{
    return QLatin1String(" at ") + QDateTime::currentDateTime().toString(DateTimeFormat) +
           QLatin1String(" by ") + AppInfoStr();
}

void CopyAppVesionToClipboard()
{
    const TAppInfo &a = GetAppInfo();
    SetClipboardText(QLatin1Char('"') + ApplicationTitle() + QLatin1String("\";") + a.FileVersionWithBuild() +
                     QLatin1Char(';') + a.FileBuildTime());
}

// ---- Per-user folders ----

QString Prepare_Dir(const QString &subFolder, bool withMakerFolder)
{
    QString s = TrimStr(subFolder);
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (s.startsWith(QLatin1Char('*')))
        s = AppSubdir() + QLatin1Char('/') + s.mid(1);
    s = CollapseSlashes(s);
    // Leading slashes are removed so the result stays relative to the standard folder.
    while (s.startsWith(QLatin1Char('/')))
        s.remove(0, 1);
    s = AddBackSlashWhenNead(s);
    if (withMakerFolder)
        s = MakerFolder() + GetAppInfo().GetInstancePath() + s;
    return s;
}

QString GetFolder(int folderId, const QString &subFolder, bool create, bool withMakerFolder)
{
    const QString path =
        AddBackSlashWhenNead(GetSpecialFolderLocation(folderId) + Prepare_Dir(subFolder, withMakerFolder));
    return create ? MakeFolderOrInitial(path) : path;
}

QString GetAppFolder_MyDocuments(const QString &subFolder, bool create, bool withMakerFolder)
{
    return GetFolder(CSIDL_PERSONAL, subFolder, create, withMakerFolder);
}

QString GetAppFolder_ProfileDirectory(const QString &subFolder, bool create, bool withMakerFolder)
{
    return GetFolder(CSIDL_LOCAL_APPDATA, subFolder, create, withMakerFolder);
}

QString GetAppFolder_UserDirectory(const QString &subFolder, bool create, bool withMakerFolder)
{
    return GetFolder(CSIDL_PROFILE, subFolder, create, withMakerFolder);
}

QString GetAppFolder_IniFiles(const QString &subFolder, bool create, bool withMakerFolder)
{
    // Built without making the folder, then made here, with the same fallback as GetFolder.
    const QString path = GetAppFolder_ProfileDirectory(subFolder, false, withMakerFolder);
    return create ? MakeFolderOrInitial(path) : path;
}

// ---- Where the files live on this system ----

namespace {

constexpr const char *ProgramFolderName = "flashwright/";
constexpr const char *DefaultSystemConfigFolder = "/etc/flashwright/";

// An XDG base folder: the variable when it holds an absolute path, else the folder below home.
QString XdgBaseFolder(const char *variable, const char *belowHome)
{
    // An empty or relative value falls back to the folder below home.
    const QString v = qEnvironmentVariable(variable);
    if (QDir::isAbsolutePath(v))
        return AddBackSlashWhenNead(v);
    return GetSpecialFolderLocation(CSIDL_PROFILE) + QLatin1String(belowHome) + QLatin1Char('/');
}

// Old paths already warned about in this process.
std::mutex NotedMovesLock;
QStringList NotedMoves;

} // namespace

QString SystemConfigFolder()
{
    const QString v = qEnvironmentVariable(SystemConfigFolderVariable);
    return v.isEmpty() ? QLatin1String(DefaultSystemConfigFolder) : AddBackSlashWhenNead(v);
}

QString UserConfigFolder()
{
    return XdgBaseFolder("XDG_CONFIG_HOME", ".config") + QLatin1String(ProgramFolderName);
}

QString UserStateFolder()
{
    return XdgBaseFolder("XDG_STATE_HOME", ".local/state") + QLatin1String(ProgramFolderName);
}

TFileChoice ChooseFileToRead(const QList<TFilePlace> &places)
{
    TFileChoice choice;
    // The first place that is not old; it stays empty when every place is old or the list is
    // empty.
    QString home;
    for (const TFilePlace &p : places)
        if (!p.Old) {
            home = p.Path;
            break;
        }
    // With a missing new file and an existing old one, the old path is returned and MovedTo names
    // the new one; an existing new file returns it with MovedTo empty.
    for (const TFilePlace &p : places)
        if (QFileInfo(p.Path).isFile()) {
            choice.Path = p.Path;
            if (p.Old)
                choice.MovedTo = home;
            return choice;
        }
    choice.Path = home;
    return choice;
}

QString MovedFileNote(const TFileChoice &choice)
{
    if (choice.MovedTo.isEmpty())
        return QString();
    return QStringLiteral("%1 is read from an earlier place of this file: move it to %2")
        .arg(choice.Path, choice.MovedTo);
}

QString FileToRead(const QList<TFilePlace> &places)
{
    const TFileChoice choice = ChooseFileToRead(places);
    if (!choice.MovedTo.isEmpty()) {
        bool fresh = false;
        {
            std::lock_guard<std::mutex> g(NotedMovesLock);
            // The path is recorded under the lock before anything is written, so of several
            // threads only one writes the warning.
            fresh = !NotedMoves.contains(choice.Path);
            if (fresh)
                NotedMoves << choice.Path;
        }
        if (fresh) {
            // On the error stream at once: the note may come before any front end shows reports
            // (SysLog.ini is read while the units start).
            const QString note = MovedFileNote(choice);
            std::fprintf(stderr, "%s: warning: %s\n", GetAppInfo().AppFileName().toLocal8Bit().constData(),
                         note.toLocal8Bit().constData());
            std::fflush(stderr);
            ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::U, note);
        }
    }
    // The chosen path is returned whether or not the file exists.
    return choice.Path;
}

} // namespace kiv
