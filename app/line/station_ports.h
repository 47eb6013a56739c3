#pragma once
// The ports a station may touch: its sensor adapters, named by rules of three kinds.
//
//   usb=10c4:ea60        the USB vendor and product IDs of the adapter (four hex digits each)
//   by-id=usb-Brekkel_*  a wildcard pattern ("*", "?", "[...]") of the adapter's link below
//                        /dev/serial/by-id (its file name; a pattern with a "/" is matched
//                        against the whole path)
//   com=20-27            a COM number or a range of them (mapped ports, simulated sensors)
//
// A port is taken when any rule matches it. Without rules the station takes every serial port,
// as before such rules existed. A port that matches none is never opened and gets no serial
// number; the station names it once ("COM1 (/dev/ttyS0) is not a sensor adapter of this station:
// left alone").
//
// The USB IDs and the by-id link of a port come from the port discovery's device source
// (comm/port_discovery.h: udev, or what a test injects with SetSerialDeviceSource); a mapped
// device that the source does not list has neither, only its COM number and its by-id link
// when one points at it.
//
// Parsing and matching are pure functions of their arguments (any thread); TStationPorts and
// StationPortFacts ask the system and belong to the station's (main) thread. Nothing raises: a
// wrong rule comes back as the text that says what is wrong.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace flashwright {

struct TStationPortRule {
    enum class TKind { Usb, ById, Com };
    TKind Kind = TKind::Com;
    QString Usb;     // Usb: "10c4:ea60", lower case
    QString Pattern; // ById: the wildcard pattern as given
    int First = 0;   // Com: the range's first and last number
    int Last = 0;
};
using TStationPortRules = QList<TStationPortRule>;

// The rule kinds by their names (the keys of station.conf and of --allow).
inline constexpr const char *StationPortRuleKeys[] = {"usb", "by-id", "com"};
bool IsStationPortRuleKey(const QString &key);

// Parses one rule of a kind (key) with its value; appends it to rules. Empty on success, else
// what is wrong with the value ("10c4-ea60 is no USB ID pair: use vendor:product, four hex
// digits each").
QString ParseStationPortRule(const QString &key, const QString &value, TStationPortRules &rules);
// The same for "key=value" (--allow and the options' list of rules).
QString ParseStationPortRule(const QString &rule, TStationPortRules &rules);

// What the rules look at in a port.
struct TStationPortFacts {
    int Number = 0;
    QString Device; // "/dev/ttyUSB0"
    QString Usb;    // "10c4:ea60"; empty when the port is no USB device or unknown
    QString ById;   // "/dev/serial/by-id/usb-..."; empty without one
};

// Whether any rule matches the port.
bool StationPortRulesTake(const TStationPortRules &rules, const TStationPortFacts &facts);
// The rules as one line: "usb 10c4:ea60, by-id usb-Brekkel_*, com 20-27".
QString StationPortRulesText(const TStationPortRules &rules);

// The facts of a port now: its USB IDs and by-id link from the device source.
TStationPortFacts StationPortFacts(int number, const QString &device);

// The station's port rules and the ports it has named as left alone.
class TStationPorts {
public:
    // rules: checked "key=value" texts (TLineOptions::Allow).
    explicit TStationPorts(const QStringList &rules);

    // The station's first words about its ports: the rules it follows, or that it takes every
    // serial port.
    QString StartLine() const;
    // Whether the station may touch the port. The first time a port (number and device) is
    // refused, note is the line that says so; else it is left empty.
    bool Takes(int number, const QString &device, QString &note);

private:
    TStationPortRules FRules;
    QSet<QString> FNamed;
};

} // namespace flashwright
