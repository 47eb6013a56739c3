/*
 * Implements the saved-state file format. It maps show states to stored show commands, packs the
 * 44-byte placement record to little-endian bytes and hexadecimal and back, and builds folder,
 * file and section names. It also reads and writes the desktop file's sections and holds the flags
 * of the storage switch. The name and folder overrides, the history hooks and the three flags are
 * file-level state with no locking, so calls must stay on one thread. File names are built from
 * GetDskIniDir and DesktopProgramName, and OpenDskFile sends reads through DskFileToRead.
 */
#include "services/desktop_storage.h"

#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/hex_buffers.h"
#include "services/ini_file.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtEndian>

namespace kiv {

namespace {
// An empty override means the program name comes from the executable, and the folder from the ini
// option.
QString ProgramNameOverride;
QString DskDirOverride;
// Both hooks stay empty until SetDesktopHistoryProcs is called, and an empty hook is skipped.
TDesktopHistoryProc HistoryWrite;
TDesktopHistoryProc HistoryRead;
// DesktopStorageIsActive needs both StorageExists and StorageOn; FreeDesktopStorage clears all
// three flags.
bool StorageExists = false;
bool StorageOn = false;
bool Restoring = false;

const QString VisibleSection = QStringLiteral("Visible");
const QString ActiveSection = QStringLiteral("Active");
const QString HistorySection = QStringLiteral("History");
const QString HistoryPrefix = QStringLiteral("H");

QString VisibleKey(int i)
{
    // The index is padded to three digits: 7 gives F007 and 42 gives F042. An index of 1000 or
    // more gives four digits, which ReadDesktopVisible never reads back.
    return QStringLiteral("F") + QString::number(i).rightJustified(3, QLatin1Char('0'));
}
} // namespace

std::int32_t ShowCmdForState(TShowState state)
{
    switch (state) {
    case TShowState::Hidden:
        return showcmd::Hide;
    case TShowState::Minimized:
        return showcmd::ShowMinimized;
    case TShowState::Maximized:
        return showcmd::ShowMaximized;
    case TShowState::Normal:
        break;
    }
    return showcmd::ShowNormal;
}

TShowState ShowStateFromCmd(std::int32_t cmd)
{
    switch (cmd) {
    case showcmd::Hide:
        return TShowState::Hidden;
    case showcmd::ShowMinimized:
    case showcmd::Minimize:
    case showcmd::ShowMinNoActive:
        return TShowState::Minimized;
    case showcmd::ShowMaximized:
        return TShowState::Maximized;
    default:
        return TShowState::Normal;
    }
}

QByteArray TWindowPlacement::ToBytes() const
{
    // Field i fills bytes 4*i to 4*i+3, lowest byte first; the default length field 44 is stored
    // as 2C 00 00 00.
    QByteArray bytes(ByteSize, '\0');
    for (int i = 0; i < FieldCount; ++i)
        qToLittleEndian<std::int32_t>(F[size_t(i)], bytes.data() + 4 * i);
    return bytes;
}

std::optional<TWindowPlacement> TWindowPlacement::FromBytes(const QByteArray &bytes)
{
    // Only the byte count is checked here; PlacementFromHex is the one that rejects a wrong length
    // field.
    if (bytes.size() != ByteSize)
        return std::nullopt;
    TWindowPlacement p;
    for (int i = 0; i < FieldCount; ++i)
        p.F[size_t(i)] = qFromLittleEndian<std::int32_t>(bytes.constData() + 4 * i);
    return p;
}

QString PlacementToHex(const TWindowPlacement &p) { return BinToHexStrW(p.ToBytes()); }

std::optional<TWindowPlacement> PlacementFromHex(const QString &hex)
{
    QByteArray bytes;
    // The conversion is asked for exactly ByteSize bytes, and a reported failure gives no record.
    if (!HexStrToBinW(hex, bytes, TWindowPlacement::ByteSize))
        return std::nullopt;
    std::optional<TWindowPlacement> p = TWindowPlacement::FromBytes(bytes);
    if (!p || p->Length() != TWindowPlacement::ByteSize)
        return std::nullopt;
    return p;
}

QString DesktopProgramName()
{
    if (!ProgramNameOverride.isEmpty())
        return ProgramNameOverride;
    // Without a running QCoreApplication the name comes from GetAppInfo. Either way only the part
    // before the first dot is kept: "viewer.bin" gives "viewer", and a name that starts with a dot
    // gives an empty name.
    QString file = QCoreApplication::instance()
                       ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                       : GetAppInfo().ExeFileName();
    // Applied a second time so that a path from GetAppInfo is also reduced to its last part.
    file = QFileInfo(file).fileName();
    const qsizetype dot = file.indexOf(QLatin1Char('.'));
    return dot >= 0 ? file.left(dot) : file;
}

void SetDesktopProgramName(const QString &name) { ProgramNameOverride = name; }

QString GetDskIniDir()
{
    // An override gets a trailing "/" when it lacks one, and it applies even when the ini option
    // would give no folder.
    if (!DskDirOverride.isEmpty())
        return DskDirOverride.endsWith(QLatin1Char('/')) ? DskDirOverride : DskDirOverride + QLatin1Char('/');
    // With any other ini option the folder is empty, so FormStateFileName and DesktopFileName
    // produce bare names with no folder part.
    if (DefaultIniOption != oi_Local_Filename_IniDirectory)
        return QString();
    const QString folder = UserStateFolder();
    // The folder is created only while storage is active, so asking for a name at other times does
    // not touch the disk.
    if (DesktopStorageIsActive())
        MakeDirectory_Ex(folder);
    return folder;
}

void SetDskIniDir(const QString &folder) { DskDirOverride = folder; }

QString OldDskIniDir()
{
    return GetAppFolder_IniFiles(QStringLiteral("*\\Desktop"), false, true);
}

QString DskFileToRead(const QString &fileName)
{
    // The old folder is tried only with the standard folder and the default option, and only for
    // names inside that folder; any other name is read exactly as given.
    if (!DskDirOverride.isEmpty() || DefaultIniOption != oi_Local_Filename_IniDirectory ||
        !fileName.startsWith(GetDskIniDir()))
        return fileName;
    return FileToRead({{fileName}, {OldDskIniDir() + QFileInfo(fileName).fileName(), true}});
}

QString FormStateFileName(const QString &nameOrAlias)
{
    return GetDskIniDir() + QStringLiteral("SavedState_") + DesktopProgramName() + QLatin1Char('_') +
           nameOrAlias + QStringLiteral(".F.dsk");
}

QString DesktopFileName()
{
    return GetDskIniDir() + QStringLiteral("SavedState_") + DesktopProgramName() +
           QStringLiteral("_Desktop.D.dsk");
}

QString FormFileVersion() { return QStringLiteral("0.0.0.1"); }
QString FormAppSection(const QString &name) { return name + QStringLiteral("_App"); }
QString FormUserSection(const QString &name) { return name + QStringLiteral("_User"); }
QString FormPlacementSection(const QString &name) { return name + QStringLiteral("_Def_Frm_Properties"); }

std::unique_ptr<TKIV_CustomIniFile> OpenDskFile(const QString &fileName, bool forWrite, const QString &place)
{
    try {
        // Writes always use the given name; only reads can be redirected to the old folder.
        return CreateIniFileProc(forWrite ? fileName : DskFileToRead(fileName), forWrite ? iForWrite : iForRead,
                                 DefaultIniOption);
    } catch (const std::exception &e) {
        // An exception while opening is reported under place and turned into a null pointer, which
        // every caller has to check.
        ReportException(e, ErrUnit_Common, place);
        return nullptr;
    }
}

void WriteDesktopVisible(TKIV_CustomIniFile &ini, const QStringList &names)
{
    // Erasing first removes entries left over from an earlier, longer list.
    ini.EraseSection(VisibleSection);
    for (int i = 0; i < names.size(); ++i)
        ini.WriteString(VisibleSection, VisibleKey(i), names[i]);
    // Count is one less than the number of names, so an empty list stores -1.
    ini.WriteInteger(VisibleSection, QStringLiteral("Count"), int(names.size()) - 1);
}

QStringList ReadDesktopVisible(const TKIV_CustomIniFile &ini)
{
    QStringList names;
    // A missing Count defaults to -1, so the loop below runs zero times.
    const int count = ini.ReadInteger(VisibleSection, QStringLiteral("Count"), -1);
    // A damaged count cannot make the walk run away: only keys F000..F999 exist.
    for (int i = std::min(count, 999); i >= 0; --i) {
        // Entries that are blank after trimming are dropped, so the list can be shorter than Count
        // + 1.
        const QString name = ini.ReadString(VisibleSection, VisibleKey(i), QString()).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

void WriteDesktopActive(TKIV_CustomIniFile &ini, const QString &name)
{
    ini.WriteString(ActiveSection, QStringLiteral("Name"), name);
}

QString ReadDesktopActive(const TKIV_CustomIniFile &ini)
{
    return ini.ReadString(ActiveSection, QStringLiteral("Name"), QString()).trimmed();
}

void SetDesktopHistoryProcs(TDesktopHistoryProc write, TDesktopHistoryProc read)
{
    HistoryWrite = std::move(write);
    HistoryRead = std::move(read);
}

void WriteDesktopExtras(TKIV_CustomIniFile &ini)
{
    // Histories are written only when a hook is installed; the language choice is written every
    // time.
    if (HistoryWrite)
        HistoryWrite(ini, HistorySection, HistoryPrefix);
    StoreLngTranslationToIni(ini);
}

void ReadDesktopExtras(TKIV_CustomIniFile &ini)
{
    if (HistoryRead)
        HistoryRead(ini, HistorySection, HistoryPrefix);
    // The language is restored only when [LngTranslation] Title holds non-blank text; otherwise
    // RestoreLngTranslationFromIni is not called.
    if (!ini.ReadString(QStringLiteral("LngTranslation"), QStringLiteral("Title"), QString())
             .trimmed()
             .isEmpty())
        RestoreLngTranslationFromIni(ini);
}

void CreateDesktopStorage() { StorageExists = true; }
void FreeDesktopStorage()
{
    StorageExists = false;
    StorageOn = false;
    Restoring = false;
}
bool DesktopStorageExists() { return StorageExists; }
// Activating before CreateDesktopStorage leaves the switch on, so storage becomes active as soon
// as it is created.
bool DesktopStorageIsActive() { return StorageOn && StorageExists; }
bool DesktopStorageIsInactive() { return !DesktopStorageIsActive(); }
void ActivateDesktopStorage() { StorageOn = true; }
void DeactivateDesktopStorage() { StorageOn = false; }
bool DesktopRestoring() { return Restoring; }
void SetDesktopRestoring(bool value) { Restoring = value; }

} // namespace kiv
