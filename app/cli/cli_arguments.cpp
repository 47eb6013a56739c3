/*
 * Turns the command-line arguments into TCliOptions and checks how their values combine.
 * ParseCliArguments walks the arguments once against the Options table and sets switches and texts
 * through member pointers. The first bare word becomes the command, and a later bare word becomes
 * the info file or the db or history action. The command is then checked against the Commands
 * table. For station, the station configuration is merged in before checking, so values from the
 * file face the same rules. CheckValues applies its rules in a fixed order and returns the first
 * problem it finds; on the way it fills the normalised serial number and identification.
 */
#include "app/cli/cli_arguments.h"

#include "app/cli/cli_records.h"
#include "app/line/line_database.h"
#include "app/sensor/device_texts.h"
#include "app/line/line_run.h"
#include "app/line/station_config.h"
#include "app/line/station_ports.h"
#include "app/line/result_hook.h"
#include "app/sensor/sensor_port.h"
#include "app/sensor/updater_operations.h"
#include "app/sensor/updater_timing.h"
#include "comm/port_map.h"

#include <QDate>
#include <QMap>
#include <QRegularExpression>

using namespace kiv;

namespace flashwright {

namespace {

// The commands and whether they need --port (what each runs: cli_commands.h).
struct TCommandDef {
    const char *Name;
    bool NeedsPort;
};
const TCommandDef Commands[] = {
    {"update", true},
    {"info", false},
    {"read-serial", true},
    {"write-serial", true},
    {"read-id", true},
    {"write-id", true},
    {"ports", false},
    {"station", false},
    {"db", false},
    {"history", false},
    {"report", false},
};

// A linear search by exact, case-sensitive name; it returns null for any name not in Commands.
const TCommandDef *FindCommand(const QString &name)
{
    for (const TCommandDef &c : Commands)
        if (name == QLatin1String(c.Name))
            return &c;
    return nullptr;
}

// The options: a switch sets a flag, a valued option a text.
struct TOptionDef {
    const char *Name;
    // Member pointers let one loop set any field of TCliOptions. A switch entry has Flag set and
    // Text null; a valued entry has the reverse.
    bool TCliOptions::*Flag;
    QString TCliOptions::*Text;
};
// The names are all distinct, and -h is the only single-dash one. A valued option given twice
// keeps its last value, because each use overwrites the field.
const TOptionDef Options[] = {
    {"--help", &TCliOptions::Help, nullptr},
    {"-h", &TCliOptions::Help, nullptr},
    {"--version", &TCliOptions::Version, nullptr},
    {"--json", &TCliOptions::Json, nullptr},
    {"--debug", &TCliOptions::Debug, nullptr},
    {"--write-serial", &TCliOptions::WriteSerial, nullptr},
    {"--any-image", &TCliOptions::AnyImage, nullptr},
    {"--include-present", &TCliOptions::IncludePresent, nullptr},
    {"--worker", &TCliOptions::Worker, nullptr},
    {"--log", nullptr, &TCliOptions::Log},
    {"--serial-counter", nullptr, &TCliOptions::SerialCounter},
    {"--db", nullptr, &TCliOptions::Db},
    {"--station", nullptr, &TCliOptions::Station},
    {"--port", nullptr, &TCliOptions::Port},
    {"--file", nullptr, &TCliOptions::File},
    {"--serial", nullptr, &TCliOptions::Serial},
    {"--id", nullptr, &TCliOptions::Id},
    {"--timing", nullptr, &TCliOptions::Timing},
    {"--lang", nullptr, &TCliOptions::Language},
    {"--config", nullptr, &TCliOptions::Config},
    {"--allow", nullptr, &TCliOptions::AllowRule},
    {"--on-result", nullptr, &TCliOptions::OnResult},
    {"--since", nullptr, &TCliOptions::Since},
    {"--by", nullptr, &TCliOptions::By},
};

// Checks the values of the command; fills SerialToWrite and IdToWrite.
QString CheckValues(TCliOptions &o)
{
    // Precondition: the command is in Commands. ParseCliArguments refuses any other command before
    // calling here, so FindCommand cannot return null at this point.
    if (FindCommand(o.Command)->NeedsPort && o.Port.isEmpty())
        return QStringLiteral("--port is needed");
    // Exactly a port: "COM3,COM4" or "COM2x00" is refused, not read as COM34 or COM200.
    for (const QString &port : o.Ports)
        if (!IsStrictPortText(port))
            return QStringLiteral("--port: \"%1\" names no port (use COMn, n or a device path)").arg(port);
    const bool update = o.Command == QLatin1String("update");
    const bool station = o.Command == QLatin1String("station");
    // station finds its ports by itself, so naming one is refused.
    if (station && !o.Ports.isEmpty())
        return QStringLiteral("station takes no --port: it updates every port that arrives");
    // Only update fans out over several ports; for example, read-serial --port COM3 --port COM4 is
    // refused.
    if (o.Ports.size() > 1 && !update)
        return QStringLiteral("--port is given more than once (only update takes several)");
    // Two workers on one port would fight over it: the same port twice is refused, also when
    // two names (a number and a device path) mean it.
    QMap<int, QString> seen;
    // seen maps each port number to the first text that named it. When the same number comes up
    // again, identical text is reported as given twice. Different texts, such as COM3 and 3, are
    // reported as naming the same port, with PortNameOf giving the common name.
    for (const QString &port : o.Ports) {
        const int number = PortNumberFromText(port);
        if (seen.contains(number))
            return seen[number] == port ? QStringLiteral("--port %1 is given twice").arg(port)
                                        : QStringLiteral("--port %1 and --port %2 name the same port (%3)")
                                              .arg(seen[number], port, PortNameOf(number));
        seen.insert(number, port);
    }
    // history and report have their own checks and return here, so none of the rules below apply
    // to them.
    if (o.Command == QLatin1String("history") || o.Command == QLatin1String("report"))
        return CheckRecordQuery(o);
    // Once history and report have returned, any --since or --by is misplaced.
    if (!o.Since.isEmpty() || !o.By.isEmpty())
        return QStringLiteral("--since and --by belong to report");
    // init is the only db action, and it takes --db alone. A missing action and an unknown action
    // get separate messages.
    if (o.Command == QLatin1String("db")) {
        if (o.Action != QLatin1String("init"))
            return o.Action.isEmpty() ? QStringLiteral("db needs an action: db init --db URL")
                                      : QStringLiteral("db knows no action %1 (only init)").arg(o.Action);
        if (o.Db.isEmpty())
            return QStringLiteral("db init needs --db URL");
        if (!o.Ports.isEmpty() || !o.File.isEmpty() || !o.Log.isEmpty() || !o.SerialCounter.isEmpty() ||
            o.WriteSerial)
            return QStringLiteral("db init takes only --db (and --json)");
    }
    // These three options are refused for every command other than update, station and db.
    if (!update && !station && o.Command != QLatin1String("db") &&
        (!o.Log.isEmpty() || !o.SerialCounter.isEmpty() || !o.Db.isEmpty()))
        return QStringLiteral("--log, --serial-counter and --db belong to update and station");
    // The URL is parsed here only to check it, and the parsed address is dropped. With --db, the
    // database hands out the numbers, so a counter file or a fixed --serial for the serial step
    // conflicts with it.
    if (!o.Db.isEmpty()) {
        TLineDbAddress address;
        if (const QString problem = ParseLineDbUrl(o.Db, address); !problem.isEmpty())
            return QStringLiteral("--db: ") + problem;
        if (!o.SerialCounter.isEmpty())
            return QStringLiteral(
                "--db and --serial-counter exclude each other (the database gives the numbers)");
        if (o.WriteSerial && !o.Serial.isEmpty())
            return QStringLiteral("--db and --serial exclude each other (the database gives the numbers)");
    }
    if (!o.Station.isEmpty() && !update && !station)
        return QStringLiteral("--station belongs to update and station");
    if (o.OnResultGiven && !update && !station)
        return QStringLiteral("--on-result belongs to update and station");
    // OnResultGiven is set even for an empty value, so an empty --on-result still reaches the hook
    // check.
    if (o.OnResultGiven)
        if (const QString problem = ResultHookProblem(o.OnResult); !problem.isEmpty())
            return problem;
    // Applies to every command; an empty name passes. The class covers U+0000 to U+001F and DEL.
    if (o.Station.size() > 64 || o.Station.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))))
        return QStringLiteral("--station: a name of at most 64 characters without control characters");
    if (o.IncludePresent && !station)
        return QStringLiteral("--include-present belongs to station");
    if ((!o.Config.isEmpty() || !o.Allow.isEmpty()) && !station)
        return QStringLiteral("--config and --allow belong to station");
    // Each rule is parsed into a throwaway TStationPortRules, only so that its first problem is
    // reported.
    for (const QString &rule : o.Allow) {
        TStationPortRules rules;
        if (const QString problem = ParseStationPortRule(rule, rules); !problem.isEmpty())
            return QStringLiteral("--allow: ") + problem;
    }
    // The sources of a serial number: a counter file needs --write-serial, and a --serial needs it
    // too unless the command is write-serial itself. The two sources exclude each other.
    if (!o.SerialCounter.isEmpty() && !o.WriteSerial)
        return QStringLiteral("--serial-counter needs --write-serial");
    if (!o.Serial.isEmpty() && !o.WriteSerial && o.Command != QLatin1String("write-serial"))
        return QStringLiteral("--serial needs --write-serial");
    if (!o.SerialCounter.isEmpty() && !o.Serial.isEmpty())
        return QStringLiteral("--serial and --serial-counter exclude each other");
    // info takes its file as a bare word, which ParseCliArguments also stores in File.
    if ((update || station) && o.File.isEmpty())
        return QStringLiteral("--file is needed");
    if (o.Command == QLatin1String("info") && o.File.isEmpty())
        return QStringLiteral("info needs the firmware file");
    // The number is checked here only when it comes from the command line; with a counter file or
    // a database, it is reserved at run time.
    if ((o.Command == QLatin1String("write-serial") || o.WriteSerial) && o.SerialCounter.isEmpty() &&
        o.Db.isEmpty()) {
        if (o.Serial.isEmpty())
            return QStringLiteral("--serial is needed");
        // The current month as yyMM goes along, because per the usage text a short number of up to
        // 4 digits is a counter behind YYMM.
        QString problem = CheckSerialArgument(o.Serial, QDate::currentDate().toString(QStringLiteral("yyMM")),
                                              o.SerialToWrite);
        if (!problem.isEmpty())
            return QStringLiteral("--serial: ") + problem;
        // Every port gets its number before the first one is touched.
        if (o.Ports.size() > 1 && ConsecutiveSerials(o.SerialToWrite, int(o.Ports.size()), problem).isEmpty())
            return QStringLiteral("--serial: ") + problem;
    }
    if (o.Command == QLatin1String("write-id")) {
        // Bytes that are no UTF-8 would reach the sensor as U+FFFD.
        if (!o.IdBytes.isEmpty() && QString::fromUtf8(o.IdBytes).toUtf8() != o.IdBytes)
            return QStringLiteral("--id: \"%1\" is no valid UTF-8").arg(o.Id);
        const QString problem = CheckIdentificationArgument(o.Id, o.IdToWrite);
        if (!problem.isEmpty())
            return QStringLiteral("--id: ") + problem;
    }
    // Parsed into a throwaway TUpdaterTiming only to validate it; RunOperation parses o.Timing
    // again into its own timing.
    if (!o.Timing.isEmpty() && !TUpdaterTiming().Parse(o.Timing))
        return QStringLiteral(
            "--timing: use step=MS,start=MS,retry=MS,attempts=N,openattempts=N,openpause=MS,cwait=MS,"
            "answer=MS");
    // An empty text means every check passed.
    return QString();
}

} // namespace

QString CliUsage()
{
    // Only text: the parser acts on the Commands and Options tables, not on this wording.
    return QStringLiteral(
        "Usage: flashwright-cli <command> [options]\n"
        "Commands:\n"
        "  update        upload the firmware file to the sensor (--port, --file); with several\n"
        "                --port, every port at once, each in a worker process of its own, with a\n"
        "                table (or one JSON document) at the end\n"
        "  station       update every serial port that arrives, once each, until Ctrl+C (--file;\n"
        "                ports present at the start are left alone unless --include-present);\n"
        "                what the command line leaves open comes from station.conf\n"
        "  info FILE     check a firmware file and show what it holds (type, application,\n"
        "                tags, checksum); exit status 0 for a sound GBL image, 2 otherwise\n"
        "  read-serial   read the sensor's serial number (--port)\n"
        "  write-serial  write a serial number and read it back (--port, --serial)\n"
        "  read-id       read the identification number (--port)\n"
        "  write-id      write an identification number and read it back (--port, --id)\n"
        "  ports         list the serial devices (COM number, device, by-id link, vendor, model,\n"
        "                serial, driver, group, USB IDs, whether this user may open it)\n"
        "  script FILE   run a script file ('script --help' lists its options)\n"
        "  db init       make or update the line database's schema (--db; as the role that owns\n"
        "                the tables: stations need no right to change the schema)\n"
        "  history SERIAL  every record of a serial number, oldest first (--db or --log): given\n"
        "                to a sensor, or held by one before its serial step\n"
        "  report        attempts, passes, failures, first-pass yield by unit and failures by\n"
        "                cause (--db or --log; --since, --by)\n"
        "Options:\n"
        "  --port COMn|DEVICE   the sensor's port (COM number or device path; a path without a\n"
        "                       number of its own gets one of COM9000-COM9999 for this run);\n"
        "                       update takes it more than once\n"
        "  --file FILE          the firmware image (*.gbl), read whole and checked as a GBL container\n"
        "                       (header, tags, end tag, CRC-32) before the sensor is touched\n"
        "  --any-image          update: send a file that is no GBL container as it is (a damaged\n"
        "                       container is refused all the same)\n"
        "  --serial NUMBER      serial number to write (1 to 8 digits; up to 4 digits are the\n"
        "                       counter behind the current YYMM); with update, written after the firmware\n"
        "  --write-serial       update: write --serial after the firmware and read it back (several\n"
        "                       ports or a station: consecutive numbers from --serial on)\n"
        "  --serial-counter FILE  update, station: take each number from the counter file that\n"
        "                       the line's stations share, instead of --serial\n"
        "  --log FILE           update, station: append one CSV line per sensor to the production log\n"
        "                       (history, report: read it)\n"
        "  --include-present    station: also update the ports present at its start\n"
        "  --config FILE        station: the configuration file (else the first of\n"
        "                       ~/.config/flashwright/station.conf and /etc/flashwright/station.conf\n"
        "                       that exists); the command line wins over it\n"
        "  --allow KIND=VALUE   station: a port it may touch, by usb=VENDOR:PRODUCT (10c4:ea60),\n"
        "                       by-id=PATTERN (usb-Brekkel_*) or com=N-M; repeatable, replaces the\n"
        "                       file's; other ports are left alone (without any: every port)\n"
        "  --station NAME       update, station: the station's name in the log and the line\n"
        "                       database's records (the host name unless given)\n"
        "  --db URL             update, station: the line database (postgresql://user@host:port/dbname;\n"
        "                       the password from ~/.pgpass, PGPASSFILE or PGPASSWORD): with\n"
        "                       --write-serial it gives the numbers, and it keeps a record per sensor\n"
        "                       (history, report: read the records from it)\n"
        "  --on-result CMD      update, station: run CMD once for every sensor that ended, with\n"
        "                       its JSON result (as --json prints it) on CMD's standard input; CMD\n"
        "                       is split into program and arguments without a shell; one that\n"
        "                       fails or runs longer than 10 s (then killed) is a warning only\n"
        "  --since DATE         report: only the records of that day (YYYY-MM-DD, UTC) and later\n"
        "  --by day|station|firmware|outcome  report: how the figures are grouped (day unless given)\n"
        "  --id TEXT            identification to write (1 to 16 characters, no control\n"
        "                       characters, no double quote)\n"
        "  --lang NAME          language file to use (for example English or Deutsch)\n"
        "  --timing LIST        shorter device pauses for benches: step=MS,start=MS,retry=MS,attempts=N,\n"
        "                       openattempts=N,openpause=MS,cwait=MS (the wait for the bootloader to\n"
        "                       ask for the image, 60000 unless given; 0 waits until cancelled),\n"
        "                       answer=MS (the longest silence after a block, 500 unless given);\n"
        "                       attempts=N: the tries to enter the bootloader (101; with several\n"
        "                       ports and for station 10, about 30 s on a sensor that never enters it)\n"
        "  --json               print the result as JSON (fields ok, error, message, ...)\n"
        "  --debug              print every report line (the message log) on the error stream\n"
        "  --help               this text\n"
        "  --version            print the version\n"
        "Exit status: 0 done (with several ports: every one), 1 failed (also when the sensor holds\n"
        "something other than what was asked), 2 wrong arguments or a firmware file that is no GBL\n"
        "container or a damaged one, 130 cancelled with Ctrl+C, 143 ended by SIGTERM (a station\n"
        "ends only so).\n");
}

QString ParseCliArguments(const QStringList &args, TCliOptions &o, const QList<QByteArray> &rawArgs)
{
    // The raw bytes are used only when they pair one to one with args; a list of another length,
    // including the default empty one, is ignored.
    const bool haveRaw = rawArgs.size() == args.size();
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        const TOptionDef *def = nullptr;
        for (const TOptionDef &d : Options)
            if (a == QLatin1String(d.Name))
                def = &d;
        if (def && def->Flag) {
            o.*(def->Flag) = true;
        } else if (def) {
            // A valued option given as the last argument has no value, for example update --port.
            if (i + 1 >= args.size())
                return QStringLiteral("%1 needs a value").arg(a);
            // The next argument is taken as the value whatever it looks like, so --file --json
            // sets File to --json. The ++i then skips it as an argument.
            o.*(def->Text) = args[++i];
            // Port and AllowRule keep only the last use, while Ports and Allow collect every use;
            // for example, --port COM3 --port COM4 gives Port COM4 and Ports [COM3, COM4].
            if (def->Text == &TCliOptions::Port)
                o.Ports << o.Port;
            if (def->Text == &TCliOptions::AllowRule)
                o.Allow << o.AllowRule;
            // i now points at the value, so rawArgs[i] holds its bytes as the system gave them.
            // This keeps a file name or identification that is no valid UTF-8.
            if (def->Text == &TCliOptions::File && haveRaw)
                o.FileBytes = rawArgs[i];
            if (def->Text == &TCliOptions::Id && haveRaw)
                o.IdBytes = rawArgs[i];
            if (def->Text == &TCliOptions::OnResult)
                o.OnResultGiven = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            // Any other word starting with -- is unknown. Single-dash words other than -h fall
            // through and are treated as bare words.
            return QStringLiteral("unknown option %1").arg(a);
        } else if (o.Command.isEmpty()) {
            // The first bare word is the command, even when options come before it.
            o.Command = a;
        } else if (o.Command == QLatin1String("info") && o.File.isEmpty()) {
            o.File = a;
            if (haveRaw)
                o.FileBytes = rawArgs[i];
        } else if ((o.Command == QLatin1String("db") || o.Command == QLatin1String("history")) &&
                   o.Action.isEmpty()) {
            o.Action = a;
        } else {
            return QStringLiteral("unexpected argument %1").arg(a);
        }
    }
    // --help and --version return before any command or value checks, so they work with no command
    // and with wrong values.
    if (o.Help || o.Version)
        return QString();
    if (!FindCommand(o.Command))
        return o.Command.isEmpty() ? QStringLiteral("no command given")
                                   : QStringLiteral("unknown command %1").arg(o.Command);
    // The configuration is merged before CheckValues, so values from the file are checked like
    // those given on the command line. The last argument tells whether a --serial came from the
    // command line.
    if (o.Command == QLatin1String("station")) {
        TStationConfig config;
        if (const QString problem = LoadStationConfig(o.Config, config); !problem.isEmpty())
            return problem;
        MergeStationConfig(config, o, !o.Serial.isEmpty());
    }
    return CheckValues(o);
}

} // namespace flashwright
