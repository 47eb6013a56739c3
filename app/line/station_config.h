#pragma once
// The station's own configuration file, station.conf: what a station of the line runs with when
// it is started without arguments (by a service, by a technician's menu entry).
//
// Without --config the station reads the first file that exists of
//   $XDG_CONFIG_HOME/flashwright/station.conf   (~/.config/flashwright/station.conf)
//   <system folder>/station.conf                 (/etc/flashwright; the environment variable
//                                                 FLASHWRIGHT_SYSTEM_CONFIG_DIR names another
//                                                 folder, for tests and unusual installations)
// and runs on its command line alone when neither exists. A file named with --config must exist.
//
// The file is UTF-8 text of "key = value" lines; blank lines and lines whose first character
// (after blanks) is "#" are skipped. The value is everything after the first "=", trimmed (a
// timing list or a database URL holds "=" of its own). Keys are the station's long options:
//   station = Line 4 / Bench 2                  --station
//   file = /srv/line/fw.gbl                     --file (the firmware image)
//   write-serial = yes                          --write-serial (yes/no, true/false, on/off, 1/0)
//   serial-counter = /srv/line/counter          --serial-counter
//   db = postgresql://station@10.0.4.2/line     --db
//   log = /srv/line/line.csv                    --log
//   timing = attempts=10                        --timing
//   usb = 10c4:ea60                             the ports it may touch (app/line/station_ports.h);
//   by-id = usb-Brekkel_*                       these three may repeat, every other key stands
//   com = 20-27                                 once
// A relative path is taken from the file's folder. An unknown key, a key given twice, a line
// without "=" or a bad value refuses the whole file, naming the file, the line and the key.
//
// The command line wins: an option given there replaces the file's value; the numbering source
// (--serial, --serial-counter, --db) counts as one, so a number on the command line is never
// taken from the file's counter; the file's timing comes first and the command line's values
// replace its values one by one; any --allow replaces the file's port rules.
//
// Any thread; nothing is kept between calls. Nothing raises: every problem comes back as text.

#include "app/line/line_run_options.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace flashwright {

// The environment variable that names the system's folder of station.conf instead of
// StationSystemConfigDir.
inline constexpr char StationSystemConfigVariable[] = "FLASHWRIGHT_SYSTEM_CONFIG_DIR";
inline constexpr char StationSystemConfigDir[] = "/etc/flashwright";
inline constexpr char StationConfigName[] = "station.conf";
// A configuration file is a page of text; anything larger is no such file.
constexpr qint64 StationConfigMaxBytes = 64 * 1024;

struct TStationConfig {
    QString File; // the file the values came from (absolute); empty: none was read
    QString Station;
    QString Image; // absolute
    std::optional<bool> WriteSerial;
    QString SerialCounter; // absolute
    QString Db;
    QString Log; // absolute
    QString Timing;
    QString OnResult; // the result command, as --on-result takes it
    QStringList Ports; // the port rules in the file's order, "usb=10c4:ea60"
};

// The files searched when no --config is given, in their order.
QStringList StationConfigCandidates();

// Parses the text of file; empty on success, else "FILE:LINE: KEY: what is wrong".
QString ParseStationConfig(const QByteArray &text, const QString &file, TStationConfig &config);
// Reads and parses a file; empty on success, else what is wrong, naming the file.
QString ReadStationConfig(const QString &file, TStationConfig &config);

// The configuration of a station: the file named (--config), else the first candidate that
// exists; config.File stays empty when there is none. Empty on success, else what is wrong.
QString LoadStationConfig(const QString &named, TStationConfig &config);

// Fills what the command line left open from the file (the rules of precedence above).
// serialGiven: the command line named a serial number (--serial).
void MergeStationConfig(const TStationConfig &config, TLineOptions &o, bool serialGiven);

// The station's line about its configuration: the file it read, or the files it looked for.
QString StationConfigLine(const QString &fileRead);

} // namespace flashwright
