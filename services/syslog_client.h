#pragma once
// Forwards every report to a syslog server over UDP, as a standard syslog message (RFC 3164,
// facility 13) or as the report's JSON text. Switched on at start when "SysLog.ini" of the
// system's settings folder (/etc/flashwright/, SystemConfigFolder) names a server; a file left
// beside the program by an earlier version is read while that folder has none (with a warning
// that names its place now):
//   [SysLogServer]
//   Host=<name or address>      empty: no forwarding
//   Port=514                    decimal, 0x.. or $..
//   StdSysLog=1                 1: standard syslog messages, 0: JSON datagrams
// A server that is down or unreachable never disturbs the reporting caller: datagrams go out
// through an unconnected socket and failed sends are dropped.

#include "services/report_errors.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class QUdpSocket;

namespace kiv {

class TKIV_CustomIniFile;

extern std::atomic<bool> SysLogEnabled;   // the forwarding switch
extern QString SysLogHost;                // server host name or address
extern std::uint16_t SysLogPort;          // 514
extern std::atomic<bool> SysLogStdFormat; // true: syslog messages; false: JSON datagrams

// The UDP client of one server. Sends may come from any thread.
class TSysLogClient {
public:
    // Resolves the host; raises when it cannot be resolved.
    TSysLogClient(const QString &host, std::uint16_t port);
    ~TSysLogClient();
    TSysLogClient(const TSysLogClient &) = delete;
    TSysLogClient &operator=(const TSysLogClient &) = delete;

    const QHostAddress &Address() const { return FAddress; }
    std::uint16_t Port() const { return FPort; }
    // Sends one datagram; false when it could not be sent (never raises).
    bool Send(const QByteArray &datagram) noexcept;

private:
    QHostAddress FAddress;
    std::uint16_t FPort;
    std::mutex FMutex;
    std::unique_ptr<QUdpSocket> FSocket;
};

// The client, or none.
TSysLogClient *SysLogClient();

// Switches forwarding off, stores host and port and makes a client for them; false (and
// forwarding off) for a blank host or one that cannot be resolved.
bool InitSysLog(const QString &host, std::uint16_t port);
bool InitSysLogDef(); // InitSysLog with the stored host and port
void DoneSysLog();    // forwarding off, client freed
// Reads Host, Port and StdSysLog of [SysLogServer], then InitSysLogDef.
void RestoreSysLogFromIni(const TKIV_CustomIniFile &ini);
// The full name of the "SysLog.ini" to read: the system's settings folder's, else the one in
// the program's folder when only that exists (reported once as moved).
QString GenerateStdSysLogIniFileName();
// The same for a program in programFolder.
QString StdSysLogIniFileName(const QString &programFolder);
// At start: switches forwarding on when "SysLog.ini" names a server, and notes it in a report.
void InitDefaultSysLog();
// The same with another settings file.
void InitDefaultSysLog(const QString &iniFileName);

// The forwarder: SendTo_SysLog or SendTo_UDP as SysLogStdFormat says; nothing while off.
void SendToSysLog(const TErrorInfo &info);
void SendTo_SysLog(const TErrorInfo &info);
void SendTo_UDP(const TErrorInfo &info);

// Severity of an error class in standard syslog messages.
int SysLogSeverity(TError_Class errorClass);
// A standard syslog message: "<PRI>Mmm dd hh:mm:ss host tag: message", UTF-8. The time is
// the report's, written with English month names whatever the locale; tag is used as given
// (program name and process id: "flashwright[4711]").
QByteArray StdSysLogMessage(const TErrorInfo &info, const QString &host, const QString &tag);

} // namespace kiv
