/*
 * Picks the folder of the shipped files for the running program: the installed data subfolder
 * beside the program folder when it exists as a directory, else the cleaned program folder, and
 * empty for an empty program folder.
 */
#include "services/shared_data.h"

#include "services/app_info.h"
#include "services/dir_and_file_utils.h"

#include <QDir>
#include <QFileInfo>

namespace kiv {

QString SharedDataFolderFor(const QString &programFolder)
{
    if (programFolder.isEmpty())
        return QString();
    const QString installed =
        QDir::cleanPath(QDir(programFolder).filePath(QString::fromUtf16(InstalledDataSubfolder)));
    if (QFileInfo(installed).isDir())
        return AddBackSlashWhenNead(installed);
    return AddBackSlashWhenNead(QDir::cleanPath(programFolder));
}

QString SharedDataFolder() { return SharedDataFolderFor(GetAppInfo().ExeDirectory()); }

} // namespace kiv
