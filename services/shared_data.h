#pragma once
// Where the program finds the read-only files it ships with: the language files, the help
// pages (folder Help) and the example scripts (folder examples).
//
// Installed, the programs are in <prefix>/bin and their files in <prefix>/share/flashwright/
// (/usr/bin and /usr/share/flashwright/ for the Debian package); in the build tree the files
// lie beside the programs (build/bin). Every reader of shipped files asks here, so the two
// layouts follow one rule. Nothing here writes: settings, desktop files and logs stay in the
// user's folders. Any thread (it only looks at the file system).

#include <QString>

namespace kiv {

// The data folder's place relative to the folder of the programs, when installed.
inline constexpr char16_t InstalledDataSubfolder[] = u"../share/flashwright";

// The folder of the shipped files for programs in programFolder, with a trailing "/":
// programFolder/../share/flashwright/ when that folder exists, else programFolder itself.
QString SharedDataFolderFor(const QString &programFolder);

// SharedDataFolderFor the folder of the running program.
QString SharedDataFolder();

} // namespace kiv
