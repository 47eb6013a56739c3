// The udev rule of the sensor's serial adapters (dist/*.rules): it runs after the system's
// 60-serial.rules and reads only properties that are set by then, it changes only the adapters
// it lists (by USB vendor and product ID), and for those it sets the group, the mode, the
// ModemManager switch and the stable names below /dev/flashwright. The rule is read and run by
// a small interpreter of the udev rule syntax it uses (match, assign, GOTO/LABEL).

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <vector>

namespace {

const QString DistDir = QStringLiteral(FW_SOURCE_DIR "/dist/");
// Where the system keeps its rules; a file of /etc replaces one of the same name.
const QStringList SystemRuleFolders = {QStringLiteral("/usr/lib/udev/rules.d"),
                                       QStringLiteral("/lib/udev/rules.d"), QStringLiteral("/etc/udev/rules.d")};
const QString SerialRules = QStringLiteral("60-serial.rules");

struct TItem {
    QString Key; // "ENV{ID_PATH}", "ATTRS{idVendor}", "GOTO", ...
    QString Op;  // ==, !=, =, +=, -=, :=
    QString Value;
    bool IsMatch() const { return Op == QLatin1String("==") || Op == QLatin1String("!="); }
};
using TLine = std::vector<TItem>;

// The rule lines of a file: continuation lines joined, comments and blank lines left out.
std::vector<TLine> ParseRules(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression item(
        QStringLiteral("([A-Za-z_]+(?:\\{[^}]*\\})?)\\s*(==|!=|\\+=|-=|:=|=)\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    std::vector<TLine> rules;
    QString pending;
    for (const QString &raw : QString::fromUtf8(f.readAll()).split(u'\n')) {
        QString line = pending + raw.trimmed();
        pending.clear();
        if (line.endsWith(u'\\')) {
            pending = line.chopped(1) + u' ';
            continue;
        }
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        TLine parsed;
        for (const auto &m : item.globalMatch(line))
            parsed.push_back({m.captured(1), m.captured(2), m.captured(3)});
        rules.push_back(parsed);
    }
    return rules;
}

QString TheRuleFile()
{
    const QStringList found = QDir(DistDir).entryList({QStringLiteral("*.rules")}, QDir::Files);
    return found.size() == 1 ? found.first() : QString();
}

// A udev pattern: shell glob with "|" between alternatives.
bool Matches(const QString &pattern, const QString &value)
{
    for (const QString &alt : pattern.split(u'|')) {
        const QRegularExpression rx(QRegularExpression::wildcardToRegularExpression(
            alt));
        if (rx.match(value).hasMatch())
            return true;
    }
    return false;
}

// One event of a serial device as it reaches the rule: what the earlier rules files set.
struct TDevice {
    QString Name;
    QString Action;
    QString Subsystem;
    QString Kernel;
    QMap<QString, QString> Attrs; // of the device or a parent
    QMap<QString, QString> Env;
};

// What the rule did to a device.
struct TOutcome {
    QString Group, Mode;
    QMap<QString, QString> Env; // properties the rule set
    QStringList Symlinks;
    bool operator==(const TOutcome &) const = default;
};

std::string Shown(const QMap<QString, QString> &env)
{
    QStringList l;
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        l << it.key() + u'=' + it.value();
    return l.join(u' ').toStdString();
}

QString Substitute(QString value, const QMap<QString, QString> &env)
{
    static const QRegularExpression ref(QStringLiteral("\\$env\\{([^}]*)\\}"));
    QString out;
    qsizetype at = 0;
    for (const auto &m : ref.globalMatch(value)) {
        out += value.mid(at, m.capturedStart() - at) + env.value(m.captured(1));
        at = m.capturedEnd();
    }
    return out + value.mid(at);
}

TOutcome RunRules(const std::vector<TLine> &rules, const TDevice &device)
{
    TOutcome out;
    QMap<QString, QString> env = device.Env;
    QString skipTo;
    for (const TLine &line : rules) {
        if (!skipTo.isEmpty()) {
            if (line.size() == 1 && line[0].Key == QLatin1String("LABEL") && line[0].Value == skipTo)
                skipTo.clear();
            continue;
        }
        bool all = true;
        for (const TItem &i : line) {
            if (!i.IsMatch())
                continue;
            QString have;
            bool known = true;
            if (i.Key == QLatin1String("ACTION"))
                have = device.Action;
            else if (i.Key == QLatin1String("SUBSYSTEM"))
                have = device.Subsystem;
            else if (i.Key == QLatin1String("KERNEL"))
                have = device.Kernel;
            else if (i.Key.startsWith(QLatin1String("ATTRS{"))) {
                known = device.Attrs.contains(i.Key.mid(6).chopped(1));
                have = device.Attrs.value(i.Key.mid(6).chopped(1));
            }
            else if (i.Key.startsWith(QLatin1String("ENV{")))
                have = env.value(i.Key.mid(4).chopped(1));
            else
                ADD_FAILURE() << "a match the test does not know: " << i.Key.toStdString();
            // ATTRS of no device in the chain never match, not even with !=.
            const bool hit = known && Matches(i.Value, have);
            if (!(i.Op == QLatin1String("==") ? hit : (known && !hit)))
                all = false;
        }
        if (!all)
            continue;
        for (const TItem &i : line) {
            if (i.IsMatch())
                continue;
            if (i.Key == QLatin1String("GOTO"))
                skipTo = i.Value;
            else if (i.Key == QLatin1String("GROUP"))
                out.Group = i.Value;
            else if (i.Key == QLatin1String("MODE"))
                out.Mode = i.Value;
            else if (i.Key == QLatin1String("SYMLINK"))
                out.Symlinks << Substitute(i.Value, env);
            else if (i.Key.startsWith(QLatin1String("ENV{")))
                env[i.Key.mid(4).chopped(1)] = out.Env[i.Key.mid(4).chopped(1)] = Substitute(i.Value, env);
            else if (i.Key != QLatin1String("LABEL"))
                ADD_FAILURE() << "an assignment the test does not know: " << i.Key.toStdString();
        }
    }
    return out;
}

// A USB serial adapter as 60-serial.rules leaves it.
TDevice UsbSerial(const char *name, const char *kernel, const char *vendor, const char *product,
                  const char *serial)
{
    TDevice d{QString::fromLatin1(name), QStringLiteral("add"), QStringLiteral("tty"), QString::fromLatin1(kernel)};
    d.Attrs = {{QStringLiteral("idVendor"), QString::fromLatin1(vendor)},
               {QStringLiteral("idProduct"), QString::fromLatin1(product)}};
    d.Env = {{QStringLiteral("ID_BUS"), QStringLiteral("usb")},
             {QStringLiteral("ID_SERIAL_SHORT"), QString::fromLatin1(serial)},
             {QStringLiteral("ID_PATH"), QStringLiteral("pci-0000:00:14.0-usb-0:2:1.0")}};
    return d;
}

TEST(UdevRule, TouchesOnlyTheListedAdapters)
{
    const QString name = TheRuleFile();
    ASSERT_FALSE(name.isEmpty()) << "dist/ holds one rule file";
    const std::vector<TLine> rules = ParseRules(DistDir + name);
    ASSERT_FALSE(rules.empty());

    const TOutcome sensor{QStringLiteral("dialout"),
                          QStringLiteral("0660"),
                          {{QStringLiteral("ID_MM_DEVICE_IGNORE"), QStringLiteral("1")}},
                          {QStringLiteral("flashwright/by-serial/A10K2XYZ"),
                           QStringLiteral("flashwright/by-path/pci-0000:00:14.0-usb-0:2:1.0")}};
    TDevice removed = UsbSerial("FT232R removed", "ttyUSB0", "0403", "6001", "A10K2XYZ");
    removed.Action = QStringLiteral("remove");
    TDevice builtIn{QStringLiteral("built-in port"), QStringLiteral("add"), QStringLiteral("tty"),
                    QStringLiteral("ttyS0")};
    TDevice noSerial = UsbSerial("CP2102N without serial", "ttyUSB3", "10c4", "ea60", "");
    noSerial.Env.remove(QStringLiteral("ID_SERIAL_SHORT"));
    TOutcome noSerialOut = sensor;
    noSerialOut.Symlinks.removeFirst();
    TOutcome cp = sensor;
    cp.Symlinks[0] = QStringLiteral("flashwright/by-serial/0001");

    const struct {
        TDevice Device;
        TOutcome Expected;
    } cases[] = {
        {UsbSerial("FT232R", "ttyUSB0", "0403", "6001", "A10K2XYZ"), sensor},
        {UsbSerial("CP2102N", "ttyUSB1", "10c4", "ea60", "0001"), cp},
        {noSerial, noSerialOut},
        {UsbSerial("LTE stick", "ttyUSB2", "12d1", "1506", "0123456789"), {}},
        {UsbSerial("GNSS receiver", "ttyACM0", "1546", "01a8", "GPS1"), {}},
        {UsbSerial("FTDI of another product", "ttyUSB4", "0403", "6015", "DN01"), {}},
        {removed, {}},
        {builtIn, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Device.Name.toStdString());
        const TOutcome got = RunRules(rules, c.Device);
        EXPECT_EQ(got.Group.toStdString(), c.Expected.Group.toStdString());
        EXPECT_EQ(got.Mode.toStdString(), c.Expected.Mode.toStdString());
        EXPECT_EQ(Shown(got.Env), Shown(c.Expected.Env));
        EXPECT_EQ(got.Symlinks.join(u' ').toStdString(), c.Expected.Symlinks.join(u' ').toStdString());
    }
}

// Properties that the builtins of the system's rules import (man udev, systemd 252).
const QMap<QString, QStringList> BuiltinProperties = {
    {QStringLiteral("usb_id"),
     {"ID_BUS", "ID_MODEL", "ID_MODEL_ENC", "ID_MODEL_ID", "ID_SERIAL", "ID_SERIAL_SHORT", "ID_VENDOR",
      "ID_VENDOR_ENC", "ID_VENDOR_ID", "ID_REVISION", "ID_TYPE", "ID_USB_INTERFACES", "ID_USB_INTERFACE_NUM",
      "ID_USB_DRIVER", "ID_USB_MODEL", "ID_USB_MODEL_ENC", "ID_USB_MODEL_ID", "ID_USB_SERIAL",
      "ID_USB_SERIAL_SHORT", "ID_USB_VENDOR", "ID_USB_VENDOR_ENC", "ID_USB_VENDOR_ID", "ID_USB_REVISION",
      "ID_USB_TYPE"}},
    {QStringLiteral("path_id"), {"ID_PATH", "ID_PATH_TAG", "ID_PATH_WITH_USB_REVISION"}},
};

// The rule files of the system that udev runs before name (by file name; /etc wins).
QMap<QString, QString> SystemRulesBefore(const QString &name)
{
    QMap<QString, QString> files;
    for (const QString &folder : SystemRuleFolders)
        for (const QFileInfo &fi : QDir(folder).entryInfoList({QStringLiteral("*.rules")}, QDir::Files))
            if (fi.fileName() < name)
                files[fi.fileName()] = fi.canonicalFilePath();
    return files;
}

QSet<QString> PropertiesSetIn(const std::vector<TLine> &rules)
{
    QSet<QString> set;
    static const QRegularExpression builtin(QStringLiteral("^(\\S+)"));
    for (const TLine &line : rules)
        for (const TItem &i : line) {
            if (i.Key.startsWith(QLatin1String("ENV{")) && !i.IsMatch())
                set.insert(i.Key.mid(4).chopped(1));
            if (i.Key == QLatin1String("IMPORT{builtin}"))
                for (const QString &p : BuiltinProperties.value(builtin.match(i.Value).captured(1)))
                    set.insert(p);
        }
    return set;
}

TEST(UdevRule, RunsAfterSerialRulesAndReadsWhatIsSetByThen)
{
    const QString name = TheRuleFile();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_GT(name, SerialRules) << "udev runs the files in the order of their names";

    const QMap<QString, QString> before = SystemRulesBefore(name);
    if (!before.contains(SerialRules))
        GTEST_SKIP() << "udev is not installed: no " << SerialRules.toStdString();
    QSet<QString> set;
    for (const QString &file : before)
        set.unite(PropertiesSetIn(ParseRules(file)));
    ASSERT_TRUE(set.contains(QStringLiteral("ID_PATH"))) << "the system's rules were not understood";

    // Every property the rule tests is set by an earlier file or an earlier line of its own.
    const std::vector<TLine> rules = ParseRules(DistDir + name);
    ASSERT_FALSE(rules.empty());
    QStringList unset;
    for (const TLine &line : rules) {
        for (const TItem &i : line)
            if (i.IsMatch() && i.Key.startsWith(QLatin1String("ENV{")) && !set.contains(i.Key.mid(4).chopped(1)))
                unset << i.Key;
        set.unite(PropertiesSetIn({line}));
    }
    EXPECT_EQ(unset.join(u' ').toStdString(), "");

    // udevadm verify (systemd 254 and later) checks the syntax as udev reads it.
    QProcess verify;
    verify.start(QStringLiteral("udevadm"), {QStringLiteral("verify"), QStringLiteral("--help")});
    if (verify.waitForFinished(10000) && verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0) {
        verify.start(QStringLiteral("udevadm"), {QStringLiteral("verify"), DistDir + name});
        ASSERT_TRUE(verify.waitForFinished(30000));
        EXPECT_EQ(verify.exitCode(), 0) << verify.readAllStandardError().toStdString();
    }
}

} // namespace
