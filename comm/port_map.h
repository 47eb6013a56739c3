#pragma once
// The port map: which Linux device a "COM" port number stands for.
//
// Users see and store ports by their "COM" numbers. The standard families map as
//   /dev/ttyS<k>   -> COM(k+1)   (k < 32)
//   /dev/ttyUSB<k> -> COM(33+k)  (k < 32)
//   /dev/ttyACM<k> -> COM(65+k)
// Extra entries name any device path for a number: first the settings file "Ports.ini" of the
// user's or the system's settings folder (one file for the window and the command line;
// PortsIniFile) (section [Ports], key COM<n>, value a device path), then the
// environment variable FLASHWRIGHT_PORTS ("200=/tmp/ttySIM;201=/dev/serial/by-id/..."), which
// wins. An extra entry also wins over the standard family when both name the same device.
// A device path that none of these numbers (a pseudo-terminal, a socat link) gets a number of
// the reserved range COM9000 to COM9999 when it is first typed, kept for the life of the
// process (AdHocPortNumber).

#include <QMap>
#include <QString>
#include <QStringList>

namespace kiv {

constexpr int PortBase_ttyS = 1;
constexpr int PortBase_ttyUSB = 33;
constexpr int PortBase_ttyACM = 65;
constexpr int MaxPortNumber = 9999;
// Numbers given to device paths that have none; the range is reserved for them.
constexpr int AdHocPortFirst = 9000;
constexpr int AdHocPortLast = 9999;

class TPortMap {
public:
    // Standard families only.
    TPortMap() = default;

    // number -> device path; a later entry for the same number replaces the earlier one.
    void AddExtra(int number, const QString &devicePath);
    // Entries "n=path" separated by ";" (the form of FLASHWRIGHT_PORTS); malformed entries are
    // skipped and listed in Rejected(). Returns how many were taken.
    int AddFromList(const QString &list);
    // Section [Ports], keys COM<n> (any letter case), of a settings text. The first good entry
    // of a number counts; malformed lines and later lines for a number already given are
    // skipped and listed in Rejected() as "Ports.ini line <n>: <line>". Returns the count.
    int AddFromIniText(const QString &text);
    // The same from a file (UTF-8); a missing file adds nothing.
    int AddFromIniFile(const QString &fileName);

    const QMap<int, QString> &Extras() const { return FExtras; }
    // The entries that were skipped, each as "<where>: <entry>" (where: the list's or file's name).
    const QStringList &Rejected() const { return FRejected; }

    // The device of a port number: the extra entry, else the standard family; empty when the
    // number names no device.
    QString DevicePath(int number) const;
    // The port number of a device path: an extra entry naming it (directly or through
    // symbolic links) first, else the standard family; 0 when none.
    int PortNumber(const QString &devicePath) const;

    // The standard families alone.
    static QString StandardDevicePath(int number);
    static int StandardPortNumber(const QString &devicePath);

private:
    QMap<int, QString> FExtras;
    QStringList FRejected;
    QString FSource = QStringLiteral("FLASHWRIGHT_PORTS");
};

// "COM" followed by the decimal number.
QString PortNameOf(int number);

// The folder of "Ports.ini" below the maker folder of the user's data folder, where earlier
// versions kept it (GetAppFolder_IniFiles).
constexpr const char *PortsIniFolder = "flashwright";

// The settings file of the extra entries. Empty (the default) means the first "Ports.ini" of
// the user's settings folder (UserConfigFolder), the earlier place PortsIniFolder (read with a
// warning that names the new place) and the system's settings folder (SystemConfigFolder);
// tests point it elsewhere.
void SetPortsIniFile(const QString &fileName = QString());
QString PortsIniFile();

// The map in force now: the standard families, the numbers given to device paths in this
// process, "Ports.ini", then FLASHWRIGHT_PORTS. Read afresh at every call, so edits take effect
// at the next scan or open. A malformed entry of Ports.ini or FLASHWRIGHT_PORTS is reported
// once per process as a warning (report masks U and M).
TPortMap CurrentPortMap();

// The number of a device path that has none in the map: the next free one of AdHocPortFirst to
// AdHocPortLast at first use, the same one afterwards for the same device (links resolved).
// 0 for an empty path or when the range is used up. Any thread.
int AdHocPortNumber(const QString &devicePath);

// The port number of what the user typed into the port field: "COM3", "com3", "3", or a
// device path ("/dev/ttyUSB0", a symbolic link such as /dev/serial/by-id/...). 0 when the text
// names no port.
int PortNumberFromText(const QString &text, const TPortMap &map);
// The same with the map in force now; a device path that it does not number gets its
// AdHocPortNumber.
int PortNumberFromText(const QString &text);

// The port-existence test: the port number names a device that is present now, a character
// device that is no placeholder of an absent on-board UART (sysfs "type" 0). The device is not
// opened, so a port that another program holds counts as present and no modem line moves; nor
// is the group database read (a check costs a stat and a sysfs read: it may run every scan).
bool SerialExists(int Number, const TPortMap &map);
bool SerialExists(int Number);
bool SerialDeviceExists(const QString &devicePath);

// Why a device could not be opened for lack of permission, and the cure: the group that owns
// the device (for example "dialout") that the user has to join, or the missing access rights.
QString PermissionHint(const QString &devicePath);

} // namespace kiv
