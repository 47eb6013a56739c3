#pragma once
// Saved window state and the saved desktop: the file format, without widgets.
//
// Every standard window keeps its placement and its own values in a saved-state file
//   <folder>SavedState_<program>_<name or alias>.F.dsk
// with the sections
//   [<name>_App]                FileVersion=0.0.0.1
//   [<name>_Def_Frm_Properties] PL=<88 upper-case hexadecimal digits: the placement record>
//   [<name>_User]               whatever the window writes itself.
// The desktop file <folder>SavedState_<program>_Desktop.D.dsk holds
//   [Visible] F000=<name> F001=... Count=<entries - 1>
//   [Active]  Name=<the last active standard window>
//   [History] the edit histories (through the history hook, prefix "H")
//   and the language choice ([LngTranslation] Title).
//
// The window side (services/ui/std_form.h) reads and writes these files; everything here runs
// on the user-interface thread and raises nothing unless stated.

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kiv {

class TKIV_CustomIniFile;

// ---- The placement record ----

// Show commands stored in the record.
namespace showcmd {
constexpr std::int32_t Hide = 0;
constexpr std::int32_t ShowNormal = 1;
constexpr std::int32_t ShowMinimized = 2;
constexpr std::int32_t ShowMaximized = 3;
constexpr std::int32_t Minimize = 6;
constexpr std::int32_t ShowMinNoActive = 7;
} // namespace showcmd

enum class TShowState { Hidden, Normal, Minimized, Maximized };

// Written: 2 for minimised, 3 for maximised, 1 otherwise (0 for hidden).
std::int32_t ShowCmdForState(TShowState state);
// Read: 2, 6 and 7 are minimised, 3 maximised, 0 hidden, anything else normal.
TShowState ShowStateFromCmd(std::int32_t cmd);

// The window placement: eleven 32-bit integers, 44 bytes, stored little-endian field by field
// in this order: length (always 44), flags, show command, minimised position (x, y), maximised
// position (x, y), normal rectangle (left, top, right, bottom; right and bottom exclusive).
class TWindowPlacement {
public:
    static constexpr int FieldCount = 11;
    static constexpr int ByteSize = 44;
    static constexpr int HexSize = 2 * ByteSize;

    TWindowPlacement()
    {
        F.fill(0);
        F[fLength] = ByteSize;
    }

    std::int32_t Length() const { return F[fLength]; }
    std::int32_t Flags() const { return F[fFlags]; }
    std::int32_t ShowCmd() const { return F[fShowCmd]; }
    QPoint MinPosition() const { return {F[fMinX], F[fMinY]}; }
    QPoint MaxPosition() const { return {F[fMaxX], F[fMaxY]}; }
    // The normal rectangle (a QRect of the stored left, top, right - left, bottom - top).
    QRect NormalRect() const { return QRect(F[fLeft], F[fTop], F[fRight] - F[fLeft], F[fBottom] - F[fTop]); }

    void SetFlags(std::int32_t v) { F[fFlags] = v; }
    void SetShowCmd(std::int32_t v) { F[fShowCmd] = v; }
    void SetMinPosition(QPoint p)
    {
        F[fMinX] = p.x();
        F[fMinY] = p.y();
    }
    void SetMaxPosition(QPoint p)
    {
        F[fMaxX] = p.x();
        F[fMaxY] = p.y();
    }
    void SetNormalRect(const QRect &r)
    {
        F[fLeft] = r.x();
        F[fTop] = r.y();
        F[fRight] = r.x() + r.width();
        F[fBottom] = r.y() + r.height();
    }

    // The 44 bytes, little-endian.
    QByteArray ToBytes() const;
    // Any 44 bytes (the length field is not checked here).
    static std::optional<TWindowPlacement> FromBytes(const QByteArray &bytes);

    bool operator==(const TWindowPlacement &) const = default;

private:
    enum Field { fLength, fFlags, fShowCmd, fMinX, fMinY, fMaxX, fMaxY, fLeft, fTop, fRight, fBottom };
    std::array<std::int32_t, FieldCount> F;
};
static_assert(sizeof(std::int32_t) * TWindowPlacement::FieldCount == TWindowPlacement::ByteSize);
static_assert(sizeof(TWindowPlacement) == TWindowPlacement::ByteSize, "the record has no padding");

// "PL": 88 upper-case hexadecimal digits, two per byte in record order.
QString PlacementToHex(const TWindowPlacement &p);
// Nothing for a damaged value: not exactly 88 hexadecimal digits, or a length field other than
// 44. A damaged placement is never applied; the window keeps its designed placement.
std::optional<TWindowPlacement> PlacementFromHex(const QString &hex);

// ---- File and section names ----

// The executable's file name up to its first "." (set explicitly by tests).
QString DesktopProgramName();
void SetDesktopProgramName(const QString &name = QString());

// The folder of the saved-state files, ending in "/": none when DefaultIniOption is not 0,
// otherwise the user's state folder ($XDG_STATE_HOME/flashwright/, UserStateFolder), created
// while the desktop storage is on. SetDskIniDir puts another folder in its place (empty: the
// standard one).
QString GetDskIniDir();
void SetDskIniDir(const QString &folder = QString());
// Where earlier versions kept the saved-state files:
// "<user's data folder>/Brekkel/QDKSC_II/<application sub-folder>/Desktop/".
QString OldDskIniDir();
// The file to read for a saved-state or desktop file of the standard folder: that one, or the
// one of the same name in OldDskIniDir while only that exists (reported once as moved). Files
// are always written to the standard folder.
QString DskFileToRead(const QString &fileName);

QString FormStateFileName(const QString &nameOrAlias); // ...SavedState_<prog>_<n>.F.dsk
QString DesktopFileName();                             // ...SavedState_<prog>_Desktop.D.dsk

QString FormFileVersion();                         // "0.0.0.1"
QString FormAppSection(const QString &name);       // <name>_App
QString FormUserSection(const QString &name);      // <name>_User
QString FormPlacementSection(const QString &name); // <name>_Def_Frm_Properties
inline QString FileVersionKey() { return QStringLiteral("FileVersion"); }
inline QString PlacementKey() { return QStringLiteral("PL"); }

// Opens a saved-state or desktop file through CreateIniFileProc with DefaultIniOption, for
// reading (mode 2) or writing (mode 3). A failure is reported with place and gives nothing.
std::unique_ptr<TKIV_CustomIniFile> OpenDskFile(const QString &fileName, bool forWrite, const QString &place);

// ---- The desktop file ----

// Erases [Visible] and writes the names under F000, F001, ... and Count = number - 1.
void WriteDesktopVisible(TKIV_CustomIniFile &ini, const QStringList &names);
// The names in restore order: from Count (default -1) down to 0; empty entries are skipped.
QStringList ReadDesktopVisible(const TKIV_CustomIniFile &ini);
void WriteDesktopActive(TKIV_CustomIniFile &ini, const QString &name);
QString ReadDesktopActive(const TKIV_CustomIniFile &ini);

// The edit histories are written and read through this hook (section "History", prefix "H");
// none by default. The language choice is stored beside them.
using TDesktopHistoryProc =
    std::function<void(TKIV_CustomIniFile &ini, const QString &section, const QString &prefix)>;
void SetDesktopHistoryProcs(TDesktopHistoryProc write = {}, TDesktopHistoryProc read = {});
// Histories, then the language choice.
void WriteDesktopExtras(TKIV_CustomIniFile &ini);
void ReadDesktopExtras(TKIV_CustomIniFile &ini);

// ---- The storage switch ----

// The storage object exists between CreateDesktopStorage and FreeDesktopStorage (start and end
// of the windowed program); the switch is off at start.
void CreateDesktopStorage();
void FreeDesktopStorage();
bool DesktopStorageExists();
// The switch is on and the storage object exists.
bool DesktopStorageIsActive();
bool DesktopStorageIsInactive();
void ActivateDesktopStorage();
void DeactivateDesktopStorage();
// A desktop restore is running.
bool DesktopRestoring();
void SetDesktopRestoring(bool value);

} // namespace kiv
