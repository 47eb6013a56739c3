#pragma once
// Path and folder utilities: folder separators, file-name parts made from free text, the
// user's standard folders, and making folders. Folders are written with "/" as separator.

#include <QString>

namespace kiv {

// Standard folders of the user, by the numbers the settings files store for them (fixed).
constexpr int CSIDL_PERSONAL = 5;       // documents: $XDG_DOCUMENTS_DIR or ~/Documents
constexpr int CSIDL_LOCAL_APPDATA = 28; // application data: $XDG_DATA_HOME or ~/.local/share
constexpr int CSIDL_PROFILE = 40;       // the home folder

// The path with a trailing "/" added when it is not empty and does not end in one.
QString AddBackSlashWhenNead(const QString &path);

// The part of name before its first "."; the whole name when there is none or it is the
// first character.
QString BisPoint(const QString &name);

// Reduces s to one trimmed line; umlauts become "AE", "OE", "Ue", "ae", "oe", "ue"; spaces
// become "-"; runs of "-" become one.
void RplInvFnChars(QString &s);

// RplInvFnChars, then only "-", "0"-"9", "A"-"Z", "_", "a"-"z" are kept; def when nothing is
// left.
void PrepareForFnWithoutPt(QString &s, const QString &def);
QString PrepareForFnWithoutPt(const QString &s, const QString &def);

// The standard folder's path with a trailing "/", or empty when it is unknown.
QString GetSpecialFolderLocation(int folderId);

// True when the file lies on a CD/DVD file system or read-only mount, or exists and carries
// no write permission for its owner.
bool isReadOnlyFileEx(const QString &fileName);

// Makes folder and every missing level above it; true on failure (reported as a warning).
bool MakeDirectory_Ex(const QString &folder);

// Makes the folder of fileName ready; true on failure, also when the name has no folder part.
bool CreateDirectoryFor(const QString &fileName);

// The path with links and "." / ".." resolved when it names something that exists, else the path
// as given.
QString CanonicalOrGiven(const QString &path);

} // namespace kiv
