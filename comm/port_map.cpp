/*
 * Maps COM port numbers to Linux device paths and back, and tests whether such a device is
 * present. TPortMap combines the fixed families of the Families table with extra entries from a
 * settings text or a semicolon list, and records each skipped entry as text. CurrentPortMap
 * rebuilds a map on every call from the process's ad-hoc numbers, the ini file and the environment
 * variable; for the same number a later source replaces an earlier one, and each new rejection is
 * warned about once. Process-wide state (the ini override, the ad-hoc numbers, the reported
 * rejections) is guarded by two mutexes.
 */
#include "comm/port_map.h"

#include "comm/device_node.h"
#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/message_box.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <mutex>

namespace kiv {

namespace {

// The administrator's group: a device that only it may use is no case for joining a group.
constexpr std::uint32_t RootGroupId = 0;

// A device Prefix<k> is port Base+k.
struct Family {
    const char *Prefix;
    int Base;
    int Count; // devices of the family that have a number (0: unbounded)
};

// StandardDevicePath takes the first family whose range holds the number: 40 is past ttyS (k 39)
// and becomes /dev/ttyUSB7; 100 becomes /dev/ttyACM35.
constexpr Family Families[] = {
    {"/dev/ttyS", PortBase_ttyS, 32},
    {"/dev/ttyUSB", PortBase_ttyUSB, 32},
    {"/dev/ttyACM", PortBase_ttyACM, 0},
};

// Port numbers run from 1 to MaxPortNumber; 0 is the "no port" result throughout.
bool ValidNumber(int n) { return n >= 1 && n <= MaxPortNumber; }

// Decimal digits only, no sign, no blanks; -1 otherwise.
int StrictNumber(const QString &s)
{
    // At most six digits keep n*10 within int (largest 999999). "007" gives 7 here;
    // StandardPortNumber rejects leading zeros separately.
    if (s.isEmpty() || s.size() > 6)
        return -1;
    int n = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

std::mutex IniMutex;
// Empty means the default search of DefaultPortsIniFile.
QString IniOverride;

// The numbers given to device paths in this process, and the rejected entries reported so far.
std::mutex AdHocMutex;
// Ad-hoc numbers are only ever added here, so each stays with its path for the process's life.
QMap<int, QString> AdHocPorts;
// Holds full rejection texts, so identical texts are warned about only once.
QSet<QString> ReportedRejections;

QString DefaultPortsIniFile()
{
    // One file for the window and the command-line front end, whatever the running program's
    // own name or title is: the user's, the one of the maker folder an earlier version used,
    // then the system's.
    const QString name = QStringLiteral("Ports.ini");
    return FileToRead({{UserConfigFolder() + name},
                       {GetAppFolder_IniFiles(QLatin1String(PortsIniFolder), false, true) + name, true},
                       {SystemConfigFolder() + name}});
}

// A text of the channel section of the language file.
QString Text(const char *key, const char *defaultText)
{
    // Keys are Latin-1, while default texts are decoded as UTF-8.
    return RdStrEx(LngSection_Connectoins(), QString::fromLatin1(key), QString::fromUtf8(defaultText));
}

} // namespace

void TPortMap::AddExtra(int number, const QString &devicePath)
{
    // An invalid number or empty path is ignored silently; the parsers validate first, so their
    // counts include only entries taken.
    if (ValidNumber(number) && !devicePath.isEmpty())
        FExtras[number] = devicePath;
}

int TPortMap::AddFromList(const QString &list)
{
    int taken = 0;
    for (const QString &item : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        // -1 (no '=') or 0 (empty key) rejects the item, but an item of only blanks is skipped
        // without a rejection.
        if (eq <= 0) {
            if (!item.trimmed().isEmpty())
                FRejected << FSource + QStringLiteral(": ") + item;
            continue;
        }
        QString key = item.left(eq).trimmed();
        // Unlike the ini text, the "COM" prefix is optional here: "com7=/dev/x" and "7=/dev/x"
        // both give 7.
        if (key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            key = key.mid(3);
        const int n = StrictNumber(key);
        const QString path = item.mid(eq + 1).trimmed();
        if (!ValidNumber(n) || path.isEmpty()) {
            FRejected << FSource + QStringLiteral(": ") + item;
            continue;
        }
        // A repeated number in the list replaces the earlier path, and both items are counted.
        AddExtra(n, path);
        ++taken;
    }
    return taken;
}

int TPortMap::AddFromIniText(const QString &text)
{
    // Read line by line, so that a rejected line can be named by its number: the first good
    // entry of a number counts, a later one for the same number is rejected like a malformed one.
    const QString source = QStringLiteral("Ports.ini");
    QMap<int, int> lineOf; // number -> the line that gave it
    bool inPorts = false;
    int taken = 0;
    // Accepts CRLF, CR and LF line ends alike.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        const int lineNo = int(i + 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // Every section header switches the flag, so only lines below a [Ports] header (any case)
        // are read, and lines before the first header are ignored.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inPorts =
                line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("Ports"), Qt::CaseInsensitive) ==
                0;
            continue;
        }
        if (!inPorts)
            continue;
        const QString where = QStringLiteral("%1 line %2: ").arg(source).arg(lineNo);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        const QString path = eq > 0 ? line.mid(eq + 1).trimmed() : QString();
        // Here the key must start with COM; "COM 12" gives 12 because the rest is trimmed, while
        // "12=/dev/x" is rejected.
        const int n = key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)
                          ? StrictNumber(key.mid(3).trimmed())
                          : -1;
        if (!ValidNumber(n) || path.isEmpty()) {
            FRejected << where + line;
            continue;
        }
        if (const auto first = lineOf.constFind(n); first != lineOf.constEnd()) {
            FRejected
                << where + line +
                       QStringLiteral(" (%1 is given in line %2)").arg(PortNameOf(n)).arg(first.value());
            continue;
        }
        lineOf.insert(n, lineNo);
        AddExtra(n, path);
        ++taken;
    }
    return taken;
}

int TPortMap::AddFromIniFile(const QString &fileName)
{
    // A missing file adds nothing and is not rejected; an existing file that cannot be opened is
    // recorded in Rejected.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FRejected << QStringLiteral("Ports.ini: %1: %2").arg(fileName, file.errorString());
        return 0;
    }
    return AddFromIniText(QString::fromUtf8(file.readAll()));
}

QString TPortMap::DevicePath(int number) const
{
    // An extra entry overrides the standard family for its number.
    const auto it = FExtras.constFind(number);
    if (it != FExtras.constEnd())
        return it.value();
    return StandardDevicePath(number);
}

int TPortMap::PortNumber(const QString &devicePath) const
{
    if (devicePath.isEmpty())
        return 0;
    // An extra entry naming the same path wins; the later (higher) one of equal entries last.
    for (auto it = FExtras.constBegin(); it != FExtras.constEnd(); ++it)
        if (it.value() == devicePath)
            return it.key();
    // Exact matches are tried over all extras before any canonical match, so a literal entry beats
    // an entry that only resolves to the same device.
    const QString canonical = CanonicalOrGiven(devicePath);
    for (auto it = FExtras.constBegin(); it != FExtras.constEnd(); ++it)
        if (CanonicalOrGiven(it.value()) == canonical)
            return it.key();
    // A link such as /dev/serial/by-id/... that no extra names fails the first test and is then
    // numbered by its canonical path, for example /dev/ttyUSB0 gives 33.
    if (const int n = StandardPortNumber(devicePath))
        return n;
    return StandardPortNumber(canonical);
}

QString TPortMap::StandardDevicePath(int number)
{
    for (const Family &f : Families) {
        const int k = number - f.Base;
        // Numbers below 1 fit no family, since every k is negative. 10000 falls into the unbounded
        // ttyACM family and is refused by ValidNumber.
        if (k >= 0 && (f.Count == 0 || k < f.Count)) {
            // The unbounded family stops where no number is left.
            if (!ValidNumber(number))
                return QString();
            return QString::fromLatin1(f.Prefix) + QString::number(k);
        }
    }
    return QString();
}

int TPortMap::StandardPortNumber(const QString &devicePath)
{
    for (const Family &f : Families) {
        const QLatin1String prefix(f.Prefix);
        // "/dev/ttyUSB0" does not start with "/dev/ttyS", so the families cannot shadow each
        // other.
        if (!devicePath.startsWith(prefix))
            continue;
        const QString digits = devicePath.mid(prefix.size());
        if (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            return 0; // the kernel never names a device "ttyS01"
        const int k = StrictNumber(digits);
        // An empty suffix is refused by StrictNumber; "/dev/ttyS40" exceeds ttyS's 32;
        // "/dev/ttyACM2" gives 67.
        if (k < 0 || (f.Count != 0 && k >= f.Count))
            return 0;
        const int n = f.Base + k;
        return ValidNumber(n) ? n : 0;
    }
    return 0;
}

// 33 gives "COM33".
QString PortNameOf(int number) { return QStringLiteral("COM%1").arg(number); }

void SetPortsIniFile(const QString &fileName)
{
    std::lock_guard lock(IniMutex);
    IniOverride = fileName;
}

QString PortsIniFile()
{
    std::lock_guard lock(IniMutex);
    // Without an override the default search runs again on each call.
    return IniOverride.isEmpty() ? DefaultPortsIniFile() : IniOverride;
}

TPortMap CurrentPortMap()
{
    TPortMap map;
    {
        std::lock_guard lock(AdHocMutex);
        // Ad-hoc numbers go in first, so the ini file and then the environment variable replace
        // them for the same number.
        for (auto it = AdHocPorts.cbegin(); it != AdHocPorts.cend(); ++it)
            map.AddExtra(it.key(), it.value());
    }
    map.AddFromIniFile(PortsIniFile());
    map.AddFromList(qEnvironmentVariable("FLASHWRIGHT_PORTS"));
    QStringList fresh;
    {
        std::lock_guard lock(AdHocMutex);
        // Rejections are matched by full text: a changed line or line number is new and is warned
        // about again.
        for (const QString &r : map.Rejected())
            if (!ReportedRejections.contains(r)) {
                ReportedRejections.insert(r);
                fresh << r;
            }
    }
    // Warnings are issued after the lock is released, so the report call never runs while holding
    // AdHocMutex.
    for (const QString &r : fresh)
        ERROR_Report_Proc(
            ercl_Warning, ErrUnit_Common, ermask::U | ermask::M,
            FormatPattern(Text("PortEntryIgnored", "Port entry ignored (use n=device path): %s"), {r}));
    return map;
}

int AdHocPortNumber(const QString &devicePath)
{
    const QString path = devicePath.trimmed();
    if (path.isEmpty())
        return 0;
    // The canonical path is computed before the lock is taken, so the link is resolved without
    // holding AdHocMutex.
    const QString canonical = CanonicalOrGiven(path);
    std::lock_guard lock(AdHocMutex);
    for (auto it = AdHocPorts.cbegin(); it != AdHocPorts.cend(); ++it)
        if (it.value() == path || CanonicalOrGiven(it.value()) == canonical)
            return it.key();
    // New paths get the lowest free number: the first gets 9000, the next distinct path 9001; when
    // all numbers up to 9999 are taken the result is 0.
    for (int n = AdHocPortFirst; n <= AdHocPortLast; ++n)
        if (!AdHocPorts.contains(n)) {
            AdHocPorts.insert(n, path);
            return n;
        }
    return 0;
}

int PortNumberFromText(const QString &text, const TPortMap &map)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    // A leading '/' marks a device path; anything else is read as a number with an optional "COM"
    // prefix: "COM 3" gives 3, "COM3x" gives 0.
    if (t.startsWith(QLatin1Char('/')))
        return map.PortNumber(t);
    QString digits = t;
    if (digits.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        digits = digits.mid(3).trimmed();
    const int n = StrictNumber(digits);
    return ValidNumber(n) ? n : 0;
}

int PortNumberFromText(const QString &text)
{
    const int n = PortNumberFromText(text, CurrentPortMap());
    // Only device paths fall back to an ad-hoc number; later CurrentPortMap calls include that
    // number as an extra entry.
    if (n == 0 && text.trimmed().startsWith(QLatin1Char('/')))
        return AdHocPortNumber(text);
    return n;
}

bool SerialDeviceExists(const QString &devicePath)
{
    if (devicePath.isEmpty())
        return false;
    const std::optional<TCharDevice> device = CharacterDeviceAt(devicePath);
    // A path that does not lead to a character device counts as absent.
    if (!device)
        return false;
    // serial_core keeps a device for every possible on-board UART; "type" 0 means none is there.
    // The device's numbers lead to it without resolving the path's links.
    QFile type(QStringLiteral("/sys/dev/char/%1:%2/type").arg(device->Major).arg(device->Minor));
    // If the type file cannot be opened, the device counts as present; only a readable "0" marks
    // it absent.
    if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
        return false;
    return true;
}

bool SerialExists(int Number, const TPortMap &map) { return SerialDeviceExists(map.DevicePath(Number)); }

// Builds the full current map on each call, ini file included.
bool SerialExists(int Number) { return SerialExists(Number, CurrentPortMap()); }

QString PermissionHint(const QString &devicePath)
{
    TDeviceNode node;
    // Three hints, tried in order: no readable node gives "no access". A device without group read
    // and write, without a group name, or owned by the root group gives the administrator case.
    // Only otherwise are the re-login and join-group cases considered.
    if (ReadDeviceNode(devicePath, node).Failed())
        return FormatPattern(Text("PortNoAccess", "No access to %s."), {devicePath});

    const QString user = CurrentProcessUser().Name;
    const QString groupName = node.GroupName;
    if (!node.GroupReadWrite || groupName.isEmpty() || node.GroupId == RootGroupId) {
        return FormatPattern(
            Text("PortNoPermissionAdmin",
                 "Permission denied for %s: the device gives the user \"%s\" no read and write "
                 "access. Ask the administrator to grant it (for example with a udev rule)."),
            {devicePath, user});
    }

    // Member of the group in the user database, but not in the groups of this login?
    if (UserDatabaseListsInGroup(node.GroupId)) {
        return FormatPattern(
            Text("PortNoPermissionRelogin",
                 "Permission denied for %s: the user \"%s\" was added to the group \"%s\" after "
                 "the last login. Log out and in again."),
            {devicePath, user, groupName});
    }
    // Reached when the group has read and write access but UserDatabaseListsInGroup is false for
    // it; the group and user names each appear twice to fill the command in the text.
    return FormatPattern(
        Text("PortNoPermissionGroup",
             "Permission denied for %s: the user \"%s\" is not a member of the group \"%s\" that "
             "owns the device. Add the user to it (sudo usermod -aG %s %s) and log in again."),
        {devicePath, user, groupName, groupName, user});
}

} // namespace kiv
