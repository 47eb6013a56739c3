/*
 * Parses a station's port rules from text, tests a port's facts against them, and remembers which
 * refused ports it has already named. Text goes through ParseStationPortRule into TStationPortRule
 * values, which TStationPorts holds in the order given. For each port, Takes gathers facts with
 * StationPortFacts from the device enumeration and the by-id link, then passes them to
 * StationPortRulesTake, where the first rule that matches decides. A wrong rule comes back as
 * text; nothing here throws.
 */
#include "app/line/station_ports.h"

#include "comm/port_discovery.h"
#include "comm/port_map.h"
#include "comm/serial_device_list.h"
#include "services/dir_and_file_utils.h"

#include <QFileInfo>
#include <QRegularExpression>

using namespace kiv;

namespace flashwright {

namespace {

// The folder the by-id rules refer to; it is also the folder passed to ByIdLinkOf.
const QString ByIdFolder = QStringLiteral("/dev/serial/by-id");

// A COM number as the rules take it: decimal digits, 1 to MaxPortNumber.
int RulePortNumber(const QString &text)
{
    // The pattern is anchored and allows at most four digits, so toInt cannot overflow. For
    // example, "27" gives 27, while " 5", "5a" or "12345" give 0. "0" also gives 0, which callers
    // reject as no number.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    return digits.match(text).hasMatch() ? text.toInt() : 0;
}

} // namespace

// A linear, case-sensitive comparison against the three key names.
bool IsStationPortRuleKey(const QString &key)
{
    for (const char *k : StationPortRuleKeys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

QString ParseStationPortRule(const QString &key, const QString &value, TStationPortRules &rules)
{
    TStationPortRule rule;
    const QString v = value.trimmed();
    if (key == QLatin1String("usb")) {
        // The value must be exactly four hex digits, a colon and four hex digits. It is stored
        // lower-cased, so "10C4:EA60" and "10c4:ea60" give the same rule.
        static const QRegularExpression pair(QStringLiteral("^[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}$"));
        if (!pair.match(v).hasMatch())
            return QStringLiteral("\"%1\" is no USB ID pair: use vendor:product, four hex digits each "
                                  "(10c4:ea60)")
                .arg(v);
        rule.Kind = TStationPortRule::TKind::Usb;
        rule.Usb = v.toLower();
    } else if (key == QLatin1String("by-id")) {
        if (v.isEmpty())
            return QStringLiteral("a pattern of the adapter's name below %1 is needed (usb-Brekkel_*)")
                .arg(ByIdFolder);
        // The pattern is only tried as a regex here to reject it early; StationPortRulesTake
        // builds the regex again for every match.
        if (!QRegularExpression(QRegularExpression::wildcardToRegularExpression(v)).isValid())
            return QStringLiteral("\"%1\" is no wildcard pattern").arg(v);
        rule.Kind = TStationPortRule::TKind::ById;
        rule.Pattern = v;
    } else if (key == QLatin1String("com")) {
        // Traces: "20-27" gives 20 to 27, and "5" gives 5 to 5. "27-20" fails because last <
        // first, "1-2-3" fails because there are three ends, and "-5" or "5-" fail because the
        // empty end gives 0.
        const QStringList ends = v.split(QLatin1Char('-'));
        const int first = RulePortNumber(ends.value(0).trimmed());
        const int last = ends.size() == 2 ? RulePortNumber(ends[1].trimmed()) : first;
        if (ends.size() > 2 || first <= 0 || last < first)
            return QStringLiteral("\"%1\" is no COM number or range: use n or n-m, from 1 to %2 (20-27)")
                .arg(v)
                .arg(MaxPortNumber);
        rule.Kind = TStationPortRule::TKind::Com;
        rule.First = first;
        rule.Last = last;
    } else {
        return QStringLiteral("%1 is no kind of port rule (usb, by-id or com)").arg(key);
    }
    // The rule is appended only after every check has passed, so a failing rule leaves rules
    // unchanged.
    rules << rule;
    return QString();
}

QString ParseStationPortRule(const QString &rule, TStationPortRules &rules)
{
    // A missing '=' (-1) and an empty key ("=x", 0) are both refused. The value goes on untrimmed
    // because the kind parser trims it.
    const qsizetype eq = rule.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return QStringLiteral("\"%1\" is no port rule: use usb=VENDOR:PRODUCT, by-id=PATTERN or com=N-M")
            .arg(rule);
    return ParseStationPortRule(rule.left(eq).trimmed(), rule.mid(eq + 1), rules);
}

bool StationPortRulesTake(const TStationPortRules &rules, const TStationPortFacts &facts)
{
    // Rules are tried in order and the first match returns true. An empty list gives false, which
    // is why TStationPorts tests for no rules before calling this.
    for (const TStationPortRule &r : rules) {
        switch (r.Kind) {
        case TStationPortRule::TKind::Usb:
            // A port without known USB IDs never matches a usb rule.
            if (!facts.Usb.isEmpty() && facts.Usb == r.Usb)
                return true;
            break;
        case TStationPortRule::TKind::ById: {
            if (facts.ById.isEmpty())
                break;
            // A pattern with a '/' is compared with the whole link path; otherwise only the file
            // name is compared. For example, "usb-Brekkel_*" is tested against
            // "usb-Brekkel_X-if00" taken from "/dev/serial/by-id/usb-Brekkel_X-if00". The wildcard
            // regex is anchored to the whole string.
            const QString name =
                r.Pattern.contains(QLatin1Char('/')) ? facts.ById : QFileInfo(facts.ById).fileName();
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(r.Pattern))
                    .match(name)
                    .hasMatch())
                return true;
            break;
        }
        case TStationPortRule::TKind::Com:
            // The range is inclusive, and parsed ranges start at 1, so a Number of 0 never
            // matches.
            if (facts.Number >= r.First && facts.Number <= r.Last)
                return true;
            break;
        }
    }
    return false;
}

QString StationPortRulesText(const TStationPortRules &rules)
{
    QStringList parts;
    for (const TStationPortRule &r : rules) {
        switch (r.Kind) {
        case TStationPortRule::TKind::Usb:
            parts << QStringLiteral("usb ") + r.Usb;
            break;
        case TStationPortRule::TKind::ById:
            parts << QStringLiteral("by-id ") + r.Pattern;
            break;
        case TStationPortRule::TKind::Com:
            // A one-number range is printed without a dash, for example "com 5".
            parts << (r.First == r.Last ? QStringLiteral("com %1").arg(r.First)
                                        : QStringLiteral("com %1-%2").arg(r.First).arg(r.Last));
            break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

TStationPortFacts StationPortFacts(int number, const QString &device)
{
    TStationPortFacts facts;
    facts.Number = number;
    facts.Device = device;
    // A listed device matches either by its exact node text or when both paths agree after
    // CanonicalOrGiven.
    const QString node = CanonicalOrGiven(device);
    // When the enumeration fails or lists no matching device, the code falls through to the end:
    // no USB IDs, and a by-id link searched without any known links.
    if (const std::optional<TSerialDeviceList> devices = EnumerateSerialDevices())
        for (const TSerialDeviceInfo &d : *devices)
            if (d.DevNode == device || CanonicalOrGiven(d.DevNode) == node) {
                // The USB pair is set only when both IDs are known, joined with ':' as in the rule
                // format.
                if (!d.UsbVendorId.isEmpty() && !d.UsbProductId.isEmpty())
                    facts.Usb = d.UsbVendorId + u':' + d.UsbProductId;
                facts.ById = ByIdLinkOf(d.DevNode, d.Links, ByIdFolder);
                return facts;
            }
    facts.ById = ByIdLinkOf(device, {}, ByIdFolder);
    return facts;
}

TStationPorts::TStationPorts(const QStringList &rules)
{
    for (const QString &rule : rules)
        ParseStationPortRule(rule, FRules); // checked with the arguments
}

QString TStationPorts::StartLine() const
{
    if (FRules.isEmpty())
        return QStringLiteral("This station takes every serial port: name its adapters in station.conf "
                              "(usb, by-id, com) or with --allow");
    return QStringLiteral("This station takes only its sensor adapters: ") + StationPortRulesText(FRules);
}

bool TStationPorts::Takes(int number, const QString &device, QString &note)
{
    note.clear();
    // Facts are gathered only when there are rules, and on each call, so every check enumerates
    // the devices again.
    if (FRules.isEmpty() || StationPortRulesTake(FRules, StationPortFacts(number, device)))
        return true;
    // The key is the COM name together with the device, so the same number on another device is
    // named again.
    const QString port = PortNameOf(number) + QStringLiteral(" (") + device + u')';
    // FNamed grows by one entry for each distinct refused port and is not cleared here, so each
    // port's note appears once.
    if (!FNamed.contains(port)) {
        FNamed.insert(port);
        note = port + QStringLiteral(" is not a sensor adapter of this station: left alone");
    }
    return false;
}

} // namespace flashwright
