#pragma once
// What the program knows about itself and its surroundings, gathered once per process:
// program file and folders, version and build time, computer and user name, the account's
// rights; the identification line used in reports and file headers; and the per-user folders
// where the system keeps its files.

#include <QDateTime>
#include <QList>
#include <QString>

namespace kiv {

// ---- Version data ----

// The version of a program file: four numbers and the flags of the version resource.
struct TFileVersionInfo {
    bool Present = false;
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
    bool PrivateBuild = false;
    bool PreRelease = false;
    bool SpecialBuild = false;
    bool Debug = false;
};

// The version built into this program (absent when the build defines none).
TFileVersionInfo ProgramVersionInfo();
// The version of a file: this program's own for the program file, absent for any other.
TFileVersionInfo FileVersionInfo(const QString &fileName);

// "Version: 1.0.3.17  Beta; Debug" form; "Keine Versionsinfo vorhanden" without version.
QString GetFileVersion(const TFileVersionInfo &version);
QString GetFileVersion(const QString &fileName);
// "1.0.3.17 B D" form; "Keine Versionsinfo vorhanden" without version.
QString GetFileVersionS(const TFileVersionInfo &version);
QString GetFileVersionS(const QString &fileName);

// The program's build time (UTC): SOURCE_DATE_EPOCH of a reproducible build, else the time
// the program file was linked; invalid when neither is known.
QDateTime LinkerTimestamp();
// The UTC time as local "dd.MM.yyyy hh:mm:ss"; "UTC " + the unconverted time when the
// conversion fails; "- - -" for an invalid time.
QString LocalDateTimeFromUTCDateTime_s(const QDateTime &utc);

// ---- Computer, user and rights ----

// The computer name (full length), or "%" when it cannot be read.
QString GetHost();
// The user name of the process; true on failure (reported, name left empty).
bool GetUsername(QString &name);

// The process runs with the administrator's rights (effective user id 0).
bool IsAdministrator();
bool IsAdministratorAccount();
// No user account control on this platform: always false.
bool IsUACEnabled();
bool IsElevated();

// ---- Titles and folder names ----

// The application's title; by default the program file name without extension.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);

// The program's own sub-folder name ("Applications" until set).
QString AppSubdir();
// AppSubdir := PrepareForFnWithoutPt(name, "Applications").
void SetAppSubdir(const QString &name);
// The maker's folder below a standard folder: "Brekkel/QDKSC_II/".
QString MakerFolder();

// ---- The application information object ----

class TAppInfo {
public:
    // Gathers every field; use GetAppInfo for the process's instance.
    TAppInfo();

    const QString &Host() const { return FHost; }
    const QString &User() const { return FUser; }
    int FileRevision() const { return FFileRevision; }
    const QString &FileVersionWithBuild() const { return FFileVerWithBuild; }
    const QString &FileVersionWithBuildShort() const { return FFileVerWithBuildShort; }
    const QString &AppFileName() const { return FAppName; }
    const QString &FileBuildTime() const { return FFileBuildTime; }
    const QString &ExeFileName() const { return FExeFileName; }
    const QString &PureFileName() const { return FPureFileName; }
    const QString &ExeDirectory() const { return FExeDirectory; }
    const QString &InitialDir() const { return FInitialDir; }
    const QString &AppAlias() const { return FAppAlias; }
    bool IsAdministrator() const { return fIsAdministrator; }
    bool IsAdministratorAccount() const { return fIsAdministratorAccount; }
    bool IsUACEnabled() const { return fIsUACEnabled; }
    bool IsElevated() const { return fIsElevated; }

    // The instance id, or "Default" when it is blank.
    QString InstanceID() const { return GetInstanceID(); }
    QString GetInstanceID() const;
    // The instance id followed by "/", or empty when it is blank.
    QString GetInstancePath() const;
    // Trimmed, upper-cased and reduced to a file-name part.
    void SetInstanceID(const QString &value);

    // The computer name written into settings-file headers; empty unless a caller sets it.
    QString ComputerNameForIni;

private:
    friend TAppInfo &GetAppInfo();

    QString FHost;
    QString FUser;
    int FFileRevision = 1;
    QString FFileVerWithBuild;
    QString FFileVerWithBuildShort;
    QString FAppName;
    QString FFileBuildTime;
    QString FExeFileName;
    QString FPureFileName;
    QString FExeDirectory;
    QString FInitialDir;
    QString FAppAlias;
    QString FInstanceID;
    bool fIsAdministrator = false;
    bool fIsAdministratorAccount = false;
    bool fIsUACEnabled = false;
    bool fIsElevated = false;
    bool FUserFailed = false; // reported once the instance is in place
};

// The process's instance, made on first use (AppSubdir is set from the application title
// first). Raises "Bad App Info" when it cannot be made.
TAppInfo &GetAppInfo();
// Frees the instance (at the end of main).
void DoneAppInfo();

// Title + " (" + program name + "; " + version + "; " + build time + ")".
QString AppInfoStr();
// " at " + current date and time + " by " + AppInfoStr().
QString AppInfoWithCurrTimeStr();
// Puts "\"<title>\";<version>;<build time>" on the clipboard.
void CopyAppVesionToClipboard();

// ---- Per-user folders ----

// A relative folder ending in "/": the trimmed sub-folder ("\" counts as "/"), a leading "*"
// standing for AppSubdir + "/"; withMakerFolder puts MakerFolder + GetInstancePath in front.
QString Prepare_Dir(const QString &subFolder, bool withMakerFolder);
// The standard folder (CSIDL_*) + Prepare_Dir, ending in "/". With create the folder is made;
// when that fails a warning is reported and InitialDir returned.
QString GetFolder(int folderId, const QString &subFolder, bool create, bool withMakerFolder);
// Documents, application data, home.
QString GetAppFolder_MyDocuments(const QString &subFolder, bool create, bool withMakerFolder);
QString GetAppFolder_ProfileDirectory(const QString &subFolder, bool create, bool withMakerFolder);
QString GetAppFolder_UserDirectory(const QString &subFolder, bool create, bool withMakerFolder);
// The settings folder: below the application-data folder.
QString GetAppFolder_IniFiles(const QString &subFolder, bool create, bool withMakerFolder);

// ---- Where the files live on this system ----
//
// Settings a package or an administrator brings: the system folder (SystemConfigFolder).
// A user's own settings: $XDG_CONFIG_HOME/flashwright/. What the programs keep between runs
// (the saved window state, the line's pending records): $XDG_STATE_HOME/flashwright/. Files
// of the places used before (the program's folder, the maker folder below the user's data
// folder, $XDG_DATA_HOME/flashwright/) are still read while the new place has none; reading
// one writes a warning once per process on the error stream and reports it (mask U): it names
// where the file belongs now.

// The environment variable that replaces the system folder (tests, a second installation).
constexpr const char *SystemConfigFolderVariable = "FLASHWRIGHT_SYSTEM_CONFIG_DIR";
// $FLASHWRIGHT_SYSTEM_CONFIG_DIR when set, else "/etc/flashwright/"; ends in "/".
QString SystemConfigFolder();
// $XDG_CONFIG_HOME/flashwright/, else ~/.config/flashwright/ (a relative XDG value counts as
// unset, as the XDG rules say); ends in "/". Nothing is made.
QString UserConfigFolder();
// $XDG_STATE_HOME/flashwright/, else ~/.local/state/flashwright/; ends in "/". Nothing is made.
QString UserStateFolder();

// One place a file may be read from; Old marks a place of an earlier version.
struct TFilePlace {
    QString Path;
    bool Old = false;
};

// The file to read: the first of places (in their order) that is a file; when none is, the
// first place that is not old (the place to create it), empty for an empty list.
struct TFileChoice {
    QString Path;
    // Set when Path is an old place: the first place that is not old, where the file belongs.
    QString MovedTo;
};
TFileChoice ChooseFileToRead(const QList<TFilePlace> &places);
// "<old> is read from an earlier place of this file: move it to <new>".
QString MovedFileNote(const TFileChoice &choice);
// ChooseFileToRead, and the warning of MovedFileNote once per process for each old file:
// "<program>: warning: <note>" on the error stream, and reported (ercl_Warning, mask U).
// Any thread.
QString FileToRead(const QList<TFilePlace> &places);

} // namespace kiv
