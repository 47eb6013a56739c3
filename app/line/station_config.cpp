/*
 * Reads station.conf into a TStationConfig and folds it into the command-line options.
 * LoadStationConfig takes the named file or the first candidate that exists, ReadStationConfig
 * checks the file's type and size and reads it, and ParseStationConfig checks each line against
 * ConfigKeys and the port-rule keys. Parsing fills a fresh value that replaces the caller's only
 * when the whole file passes. MergeStationConfig then fills only what the options left open, and
 * StationConfigLine reports which file was used.
 */
#include "app/line/station_config.h"

#include "app/line/line_database.h"
#include "app/line/station_ports.h"
#include "app/sensor/updater_timing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace flashwright {

namespace {

// The longest station name the records take.
constexpr int StationNameMaxLength = 64;

// A key that stands once, and where its value goes.
struct TConfigKey {
    const char *Name;
    QString TStationConfig::*Text; // nullptr: write-serial
    bool Path;                     // a path, taken from the file's folder when relative
};
// Text is a pointer to a member, so one assignment in the parser stores any string key;
// write-serial has none because it becomes an optional bool.
const TConfigKey ConfigKeys[] = {
    {"station", &TStationConfig::Station, false},
    {"file", &TStationConfig::Image, true},
    {"write-serial", nullptr, false},
    {"serial-counter", &TStationConfig::SerialCounter, true},
    {"db", &TStationConfig::Db, false},
    {"log", &TStationConfig::Log, true},
    {"timing", &TStationConfig::Timing, false},
    {"on-result", &TStationConfig::OnResult, false},
};

// Table keys first, then the port-rule keys, for the message about an unknown key.
QString KnownKeys()
{
    QStringList keys;
    for (const TConfigKey &k : ConfigKeys)
        keys << QLatin1String(k.Name);
    for (const char *k : StationPortRuleKeys)
        keys << QLatin1String(k);
    return keys.join(QStringLiteral(", "));
}

// Case is ignored, so "Yes" and "ON" pass; any other word gives nullopt, which ValueProblem
// refuses.
std::optional<bool> YesNo(const QString &value)
{
    const QString v = value.toLower();
    for (const char *yes : {"yes", "true", "on", "1"})
        if (v == QLatin1String(yes))
            return true;
    for (const char *no : {"no", "false", "off", "0"})
        if (v == QLatin1String(no))
            return false;
    return std::nullopt;
}

// What is wrong with the value of a key that stands once; empty when it is good.
QString ValueProblem(const char *key, const QString &value)
{
    const QString k = QLatin1String(key);
    // Every key needs some value; keys without a rule below take any text.
    if (value.isEmpty())
        return QStringLiteral("a value is needed");
    if (k == QLatin1String("station") &&
        (value.size() > StationNameMaxLength ||
         value.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")))))
        return QStringLiteral("a name of at most %1 characters without control characters")
            .arg(StationNameMaxLength);
    if (k == QLatin1String("write-serial") && !YesNo(value))
        return QStringLiteral("\"%1\" is neither yes nor no").arg(value);
    // A fresh TUpdaterTiming only tests that the list parses; the text itself is what gets stored.
    if (k == QLatin1String("timing") && !TUpdaterTiming().Parse(value))
        return QStringLiteral("\"%1\" is no timing list: use step=MS,start=MS,retry=MS,attempts=N,"
                              "openattempts=N,openpause=MS,cwait=MS,answer=MS")
            .arg(value);
    if (k == QLatin1String("db")) {
        // A file that others may read keeps no password either.
        if (!QUrl(value).password().isEmpty())
            return QStringLiteral("the password does not belong in this file: put it into ~/.pgpass (or the "
                                  "file PGPASSFILE names) or PGPASSWORD");
        TLineDbAddress address;
        // The parsed address is dropped; only the problem text counts.
        return ParseLineDbUrl(value, address);
    }
    return QString();
}

} // namespace

QStringList StationConfigCandidates()
{
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString system = qEnvironmentVariableIsSet(StationSystemConfigVariable)
                               ? qEnvironmentVariable(StationSystemConfigVariable)
                               : QString::fromLatin1(StationSystemConfigDir);
    QStringList files;
    if (!user.isEmpty())
        files << user + QStringLiteral("/flashwright/") + QLatin1String(StationConfigName);
    files << QDir(system).filePath(QLatin1String(StationConfigName));
    return files;
}

QString ParseStationConfig(const QByteArray &text, const QString &file, TStationConfig &config)
{
    TStationConfig c;
    c.File = file;
    const QString folder = QFileInfo(file).absolutePath();
    const QString decoded = QString::fromUtf8(text);
    // fromUtf8 replaces bytes that are not UTF-8, so the re-encoded text differs and the file is
    // refused.
    if (decoded.toUtf8() != text)
        return QStringLiteral("%1: the file is no UTF-8 text").arg(file);
    QMap<QString, int> seenOn; // key -> line
    const QStringList lines = decoded.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNo = int(i + 1);
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const auto refuse = [&](const QString &key, const QString &what) {
            return QStringLiteral("%1:%2: %3: %4").arg(file).arg(lineNo).arg(key, what);
        };
        // Only the first '=' splits the line, so a timing list or database URL keeps its own '='.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return QStringLiteral("%1:%2: \"%3\" is no \"key = value\" line").arg(file).arg(lineNo).arg(line);
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key.isEmpty())
            return QStringLiteral("%1:%2: the line names no key before \"=\"").arg(file).arg(lineNo);
        // Port-rule keys may repeat because seenOn is never touched for them; each is checked on a
        // throwaway rules object and kept as "key=value" without the blanks.
        if (IsStationPortRuleKey(key)) {
            TStationPortRules rules;
            if (const QString problem = ParseStationPortRule(key, value, rules); !problem.isEmpty())
                return refuse(key, problem);
            c.Ports << key + u'=' + value;
            continue;
        }
        const TConfigKey *def = nullptr;
        for (const TConfigKey &k : ConfigKeys)
            if (key == QLatin1String(k.Name))
                def = &k;
        if (!def)
            return refuse(key, QStringLiteral("no such key (the keys are %1)").arg(KnownKeys()));
        if (seenOn.contains(key))
            return refuse(key, QStringLiteral("given twice (first on line %1)").arg(seenOn[key]));
        seenOn.insert(key, lineNo);
        if (const QString problem = ValueProblem(def->Name, value); !problem.isEmpty())
            return refuse(key, problem);
        // A relative path is made absolute against the file's folder: "fw.gbl" in
        // /srv/line/station.conf gives /srv/line/fw.gbl.
        if (!def->Text)
            c.WriteSerial = YesNo(value);
        else
            c.*(def->Text) = def->Path ? QDir(folder).absoluteFilePath(value) : value;
    }
    // config changes only here, after every line passed.
    config = c;
    return QString();
}

QString ReadStationConfig(const QString &file, TStationConfig &config)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    const QFileInfo info(path);
    // A path that does not exist falls through to open, whose error names it.
    if (info.exists() && !info.isFile())
        return QStringLiteral("The station configuration %1 is no regular file").arg(path);
    if (info.exists() && info.size() > StationConfigMaxBytes)
        return QStringLiteral("The station configuration %1 has %2 bytes: no configuration is larger than %3")
            .arg(path)
            .arg(info.size())
            .arg(StationConfigMaxBytes);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the station configuration %1: open failed: %2")
            .arg(path, f.errorString());
    // At most one byte more than the limit is read, even if the file grew after the size check.
    const QByteArray text = f.read(StationConfigMaxBytes + 1);
    if (f.error() != QFileDevice::NoError)
        return QStringLiteral("Cannot read the station configuration %1: read failed: %2")
            .arg(path, f.errorString());
    return ParseStationConfig(text, path, config);
}

QString LoadStationConfig(const QString &named, TStationConfig &config)
{
    if (!named.isEmpty())
        return ReadStationConfig(named, config);
    for (const QString &candidate : StationConfigCandidates())
        // A file that is there but cannot be read is refused, never passed over.
        if (QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink())
            return ReadStationConfig(candidate, config);
    // No candidate exists: success with an empty File, and the command line alone counts.
    config = TStationConfig();
    return QString();
}

void MergeStationConfig(const TStationConfig &c, TLineOptions &o, bool serialGiven)
{
    o.Config = c.File;
    if (o.Station.isEmpty())
        o.Station = c.Station;
    // The image comes from the file only when neither a file name nor image bytes were given.
    if (o.File.isEmpty() && o.FileBytes.isEmpty())
        o.File = c.Image;
    if (o.Log.isEmpty())
        o.Log = c.Log;
    if (o.OnResult.isEmpty())
        o.OnResult = c.OnResult;
    // One numbering source: the command line's, else the file's.
    if (!serialGiven && o.SerialCounter.isEmpty() && o.Db.isEmpty()) {
        o.SerialCounter = c.SerialCounter;
        o.Db = c.Db;
    }
    // The file can only switch write-serial on; its "no" leaves what the command line set.
    if (c.WriteSerial.value_or(false))
        o.WriteSerial = true;
    if (!c.Timing.isEmpty())
        o.Timing = o.Timing.isEmpty() ? c.Timing : c.Timing + u',' + o.Timing;
    if (o.Allow.isEmpty())
        o.Allow = c.Ports;
}

QString StationConfigLine(const QString &fileRead)
{
    if (!fileRead.isEmpty())
        return QStringLiteral("Configuration: ") + fileRead;
    // With no file read, the line lists every candidate, for example "Configuration: none (no A
    // nor B)".
    return QStringLiteral("Configuration: none (no %1)")
        .arg(StationConfigCandidates().join(QStringLiteral(" nor ")));
}

} // namespace flashwright
