/*
 * Keeps one process-wide syslog client and forwards reports to it. InitSysLog tears down any
 * earlier client, resolves the host into a new TSysLogClient and stores it under ClientMutex, and
 * only then sets SendToSysLog as the forwarder; DoneSysLog undoes these steps in reverse order.
 * Each report passes SendToSysLog, which checks SysLogEnabled and hands the report to SendLocked.
 * SendLocked formats it with StdSysLogMessage or as JSON text and sends one UDP datagram.
 * RestoreSysLogFromIni and InitDefaultSysLog read host, port and format from the settings file and
 * then start the client.
 */
#include "services/syslog_client.h"

#include "services/app_info.h"
#include "services/dir_and_file_utils.h"
#include "services/exceptions.h"
#include "services/ini_file.h"
#include "services/string_utils.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QTime>
#include <QUdpSocket>

#include <netdb.h>
#include <sys/socket.h>

namespace kiv {

std::atomic<bool> SysLogEnabled{false};
QString SysLogHost;
std::uint16_t SysLogPort = 514;
std::atomic<bool> SysLogStdFormat{false};

namespace {

constexpr int SysLogFacility = 13; // log audit
const QString secServer = QStringLiteral("SysLogServer");

// The client, guarded: reports (and so sends) may come from any thread.
std::mutex ClientMutex;
std::unique_ptr<TSysLogClient> Client;

QHostAddress Resolve(const QString &host)
{
    QHostAddress address;
    // A literal IPv4 or IPv6 address is used as it is, without asking the resolver.
    if (address.setAddress(host))
        return address;
    // The system resolver directly: works the same with or without an application object.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *list = nullptr;
    const int rc = getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &list);
    if (rc != 0)
        throw Exception(QStringLiteral("Can't resolve the syslog host \"%1\": %2")
                            .arg(host, QString::fromLocal8Bit(gai_strerror(rc))));
    QHostAddress first;
    // An IPv4 result wins over any earlier IPv6 one. The first entry of the list serves only when
    // none of the entries is IPv4.
    for (const addrinfo *a = list; a; a = a->ai_next) {
        const QHostAddress candidate(a->ai_addr);
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate;
            break;
        }
        if (first.isNull())
            first = candidate;
    }
    freeaddrinfo(list);
    if (address.isNull())
        address = first;
    if (address.isNull())
        throw Exception(QStringLiteral("Can't resolve the syslog host \"%1\"").arg(host));
    return address;
}

// Host names and tags of syslog headers hold no spaces.
QString HeaderWord(const QString &s, int maxLength)
{
    QString r;
    for (const QChar c : s) {
        if (r.size() >= maxLength)
            break;
        // Letters, digits, '-', '.' and '_' are kept, a space becomes '-', and anything else is
        // dropped: "my host!" gives "my-host". An empty result becomes "-", so the header field is
        // never empty.
        if (c.isLetterOrNumber() || c == u'-' || c == u'.' || c == u'_')
            r += c;
        else if (c == u' ')
            r += u'-';
    }
    return r.isEmpty() ? QStringLiteral("-") : r;
}

QString ProcessTag()
{
    QString name = GetAppInfo().PureFileName();
    if (name.isEmpty())
        name = GetAppInfo().AppFileName();
    // Gives "name[pid]", with the name cut to 32 characters.
    return HeaderWord(name, 32) + u'[' + QString::number(QCoreApplication::applicationPid()) + u']';
}

void SendWith(TSysLogClient &client, const TErrorInfo &info, bool standard)
{
    if (standard) {
        client.Send(StdSysLogMessage(info, GetAppInfo().Host(), ProcessTag()));
    } else {
        // An empty JSON text sends nothing.
        const QByteArray json = ErrorInfoAsJSON_Text(info, false).toUtf8();
        if (!json.isEmpty())
            client.Send(json);
    }
}

void SendLocked(const TErrorInfo &info, bool standard) noexcept
{
    try {
        // The lock is held for the whole send, so DoneSysLog cannot free the client while it is in
        // use.
        std::lock_guard lock(ClientMutex);
        if (Client)
            SendWith(*Client, info, standard);
    } catch (...) {
        // Logging never stops the caller's work.
    }
}

} // namespace

// ---------------------------------------------------------------- TSysLogClient

TSysLogClient::TSysLogClient(const QString &host, std::uint16_t port)
        : FAddress(Resolve(host)), FPort(port), FSocket(std::make_unique<QUdpSocket>())
{
    // Unconnected: the system does not hand back "port unreachable" errors of earlier sends.
    const bool v6 = FAddress.protocol() == QAbstractSocket::IPv6Protocol;
    // Port 0 lets the system choose the local port. The socket is bound to the any-address of the
    // server's own address family, so that writeDatagram can reach it.
    if (!FSocket->bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0))
        throw Exception(QStringLiteral("Can't open a UDP socket: ") + FSocket->errorString());
    FSocket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 81920);
}

TSysLogClient::~TSysLogClient() = default;

bool TSysLogClient::Send(const QByteArray &datagram) noexcept
{
    try {
        std::lock_guard lock(FMutex);
        // A datagram counts as sent only when every byte was written; a short or failed write
        // gives false.
        return FSocket->writeDatagram(datagram, FAddress, FPort) == datagram.size();
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- module operations

TSysLogClient *SysLogClient()
{
    std::lock_guard lock(ClientMutex);
    return Client.get();
}

void DoneSysLog()
{
    // The forwarder is removed first, so no new report reaches the client that is about to go.
    SetSysLogForwarder({});
    SysLogEnabled = false;
    std::unique_ptr<TSysLogClient> old;
    {
        std::lock_guard lock(ClientMutex);
        // The client is only moved out under the lock. It is destroyed when old leaves scope,
        // after the lock has been released.
        old = std::move(Client);
    }
}

bool InitSysLog(const QString &host, std::uint16_t port)
{
    // Host and port are stored even when starting fails, so InitSysLogDef can try them again
    // later.
    SysLogEnabled = false;
    SysLogHost = host;
    SysLogPort = port;
    DoneSysLog();
    if (StringIsEmpty(host))
        return false;
    std::unique_ptr<TSysLogClient> client;
    try {
        client = std::make_unique<TSysLogClient>(TrimStr(host), port);
    } catch (const std::exception &e) {
        ReportCommonNoThrow(e, QStringLiteral("InitSysLog"));
        return false;
    }
    {
        std::lock_guard lock(ClientMutex);
        Client = std::move(client);
    }
    // Forwarding is switched on only after the client is stored, so the first forwarded report
    // already finds it.
    SysLogEnabled = true;
    SetSysLogForwarder(SendToSysLog);
    return true;
}

bool InitSysLogDef() { return InitSysLog(SysLogHost, SysLogPort); }

void RestoreSysLogFromIni(const TKIV_CustomIniFile &ini)
{
    SysLogHost = TrimStr(ini.ReadString(secServer, QStringLiteral("Host"), QString()));
    // The port keeps only the low 16 bits of the value read: 65537 becomes 1.
    SysLogPort = std::uint16_t(ini.ReadInteger(secServer, QStringLiteral("Port"), 514) & 0xFFFF);
    // A missing StdSysLog key keeps the current format.
    SysLogStdFormat = ini.ReadInteger(secServer, QStringLiteral("StdSysLog"), SysLogStdFormat ? 1 : 0) != 0;
    InitSysLogDef();
}

QString GenerateStdSysLogIniFileName() { return StdSysLogIniFileName(GetAppInfo().ExeDirectory()); }

QString StdSysLogIniFileName(const QString &programFolder)
{
    const QString name = QStringLiteral("SysLog.ini");
    // The system settings folder is listed first; the program folder's file comes second.
    return FileToRead({{SystemConfigFolder() + name}, {AddBackSlashWhenNead(programFolder) + name, true}});
}

void InitDefaultSysLog() { InitDefaultSysLog(GenerateStdSysLogIniFileName()); }

void InitDefaultSysLog(const QString &iniFileName)
{
    if (!QFileInfo(iniFileName).isFile())
        return;
    // ini is destroyed when its block ends, before the start report is written.
    bool running = false;
    {
        TKIV_CustomIniFile ini(iniFileName, iForRead, oi_Local_Filename_FullPath);
        if (!ini.SectionExists(secServer))
            return;
        RestoreSysLogFromIni(ini);
        running = SysLogEnabled;
    }
    if (running)
        ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::Dn,
                          QStringLiteral("SysLog Client is running ") + AppInfoWithCurrTimeStr());
}

void SendToSysLog(const TErrorInfo &info)
{
    if (!SysLogEnabled)
        return;
    SendLocked(info, SysLogStdFormat);
}

void SendTo_SysLog(const TErrorInfo &info) { SendLocked(info, true); }

void SendTo_UDP(const TErrorInfo &info) { SendLocked(info, false); }

int SysLogSeverity(TError_Class errorClass)
{
    switch (errorClass) {
    case ercl_Divider:
    case ercl_Canceled:
    case ercl_SilentError:
        return 5;
    case ercl_Message:
    case ercl_StatusMessage:
        return 6;
    case ercl_Warning:
        return 4;
    case ercl_Error:
        return 3;
    case ercl_System:
    case ercl_Operating:
    case ercl_Critical:
    case ercl_ExceptionRaise:
    case ercl_ExceptionRaiseReported:
    case ercl_Exception:
    case ercl_NullPtr:
    case ercl_BadPtr:
    case ercl_InternalError:
    case ercl_Fatal:
        return 2;
    }
    // Error classes not listed in the switch get severity 6.
    return 6;
}

QByteArray StdSysLogMessage(const TErrorInfo &info, const QString &host, const QString &tag)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // info.DateTime counts days, with the time of day as the fraction, from the base date below. A
    // fraction of 0.5 gives 43200000 ms, which becomes 12:00:00.
    const qint64 ms = qRound64(info.DateTime * 86400000.0);
    const QDate date = QDate(1899, 12, 30).addDays(ms / 86400000);
    const QTime time = QTime(0, 0).addMSecs(int(ms % 86400000));
    // Facility 13 gives 13 * 8 = 104; adding severity 3 for an error makes PRI 107.
    const int pri = SysLogFacility * 8 + SysLogSeverity(info.ERROR_Class);
    // An invalid date falls back to January, so months is never indexed outside its range. The day
    // is padded with a space to two places, as in " 5".
    const QString stamp = QString::fromLatin1(months[(date.isValid() ? date.month() : 1) - 1]) + u' ' +
                          QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char(' ')) + u' ' +
                          time.toString(QStringLiteral("hh:mm:ss"));
    const QString head = u'<' + QString::number(pri) + u'>' + stamp + u' ' + HeaderWord(host, 255) + u' ' +
                         tag + QStringLiteral(": ");
    return (head + info.std_Msg).toUtf8();
}

} // namespace kiv
