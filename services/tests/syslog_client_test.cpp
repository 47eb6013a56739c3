/*
 * Checks the syslog forwarder against a loopback UDP socket that plays the server. Each report
 * made with ERROR_Report_Proc goes to the display hook and, while InitSysLog is in force, is also
 * sent as one datagram. That datagram is either the report's JSON text or, when SysLogStdFormat is
 * set, a standard syslog line. The fixture records the display text and the JSON text of every
 * report so each datagram can be compared with them. The forwarder settings are globals, so
 * TearDown stops forwarding and resets them to keep tests from affecting one another.
 */
#include "services/app_info.h"
#include "services/report_errors.h"
#include "services/syslog_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A local UDP receiver standing in for the server, and the records the display hook saw.
class SysLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Binding to port 0 lets the system choose a free port; tests hand server.localPort() to
        // InitSysLog.
        ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
        // The hook keeps both the display text and the JSON text of each report, and later
        // assertions match the datagram against them byte for byte.
        SetDisplayErrorProc([this](const TErrorInfo &i) {
            shown.append(i.std_Msg);
            json.append(ErrorInfoAsJSON_Text(i, false));
        });
        // Every test starts in JSON form; tests that want the standard line set the flag
        // themselves.
        SysLogStdFormat = false;
    }
    void TearDown() override
    {
        // Forwarding is stopped first, then the hook and the globals go back to their defaults:
        // port 514 and no host.
        DoneSysLog();
        SetDisplayErrorProc();
        SysLogStdFormat = false;
        SysLogHost.clear();
        SysLogPort = 514;
    }
    QByteArray Receive()
    {
        // Waits at most 3 s; returning an empty array on timeout makes the following comparisons
        // fail instead of hanging.
        if (!server.hasPendingDatagrams() && !server.waitForReadyRead(3000))
            return QByteArray();
        // The buffer is sized to the next pending datagram, so one call reads exactly one report.
        QByteArray d(int(server.pendingDatagramSize()), 0);
        server.readDatagram(d.data(), d.size());
        return d;
    }
    QString Ini(const QByteArray &text)
    {
        // Every call writes the same name and truncates earlier content;
        // GenerateStdSysLogIniFileName is checked to end in this same name.
        const QString name = dir.filePath("SysLog.ini");
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return name;
    }
    QTemporaryDir dir;
    QUdpSocket server;
    QStringList shown, json;
};

TEST_F(SysLog, JsonDatagramIsTheReportsJsonText)
{
    ASSERT_TRUE(InitSysLog("127.0.0.1", server.localPort()));
    EXPECT_TRUE(SysLogForwarderActive());
    // Non-ASCII characters in both title and message exercise the encoding of the datagram.
    ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::U, "Größe", "Wert € 5");
    ASSERT_EQ(json.size(), 1);
    const QByteArray d = Receive();
    EXPECT_EQ(d, json.first().toUtf8());
    EXPECT_TRUE(d.contains("\\u00f6")) << d.constData();
}

TEST_F(SysLog, StandardMessageCarriesFacilityAndSeverity)
{
    SysLogStdFormat = true;
    ASSERT_TRUE(InitSysLog("localhost", server.localPort()));
    ERROR_Report_Proc(ercl_Error, ErrUnit_Main, ermask::U, "Upload failed ü");
    ASSERT_EQ(shown.size(), 1);
    const QString d = QString::fromUtf8(Receive());
    // 107 is facility 13 times 8 plus severity 3, the pair the end-to-end test reads back for an
    // error. After it come a month-day-time stamp with a space-padded day, the host, program[pid]:
    // and the message.
    const QRegularExpression form(
        QStringLiteral(R"(^<107>[A-Z][a-z]{2} [ 123]\d \d\d:\d\d:\d\d (\S+) (\S+)\[(\d+)\]: (.*)$)"));
    const auto m = form.match(d);
    ASSERT_TRUE(m.hasMatch()) << d.toStdString();
    EXPECT_EQ(m.captured(4), shown.first());
    EXPECT_EQ(m.captured(3).toLongLong(), QCoreApplication::applicationPid());
    EXPECT_EQ(m.captured(2), GetAppInfo().PureFileName());
}

TEST_F(SysLog, MaskZeroIsForwarded)
{
    ASSERT_TRUE(InitSysLog("127.0.0.1", server.localPort()));
    // A zero mask keeps the report away from the display hook but still forwards it; the JSON
    // field "C" carries the text.
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, 0, "quiet");
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(Receive().contains("\"C\":\"quiet\""));
}

TEST_F(SysLog, SeverityTable)
{
    // The array is indexed by class value, so the loop needs ercl_Divider to be 0. A class outside
    // the table, such as 200, maps to 6.
    const int expected[] = {5, 6, 6, 5, 5, 4, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 2};
    for (int c = ercl_Divider; c <= ercl_Fatal; ++c)
        EXPECT_EQ(SysLogSeverity(TError_Class(c)), expected[c]) << c;
    EXPECT_EQ(SysLogSeverity(TError_Class(200)), 6);
}

TEST_F(SysLog, NoServerNeverDisturbsTheCaller)
{
    struct Case {
        const char *Host;
        bool Standard;
    } cases[] = {{"127.0.0.1", false}, {"127.0.0.1", true}, {"::1", false}, {"192.0.2.1", true}};
    // Binding and then closing leaves a port that nothing listens on.
    QUdpSocket closed;
    ASSERT_TRUE(closed.bind(QHostAddress::LocalHost, 0));
    const quint16 port = closed.localPort();
    closed.close(); // nothing listens there any more
    for (const auto &c : cases) {
        SysLogStdFormat = c.Standard;
        // A host that cannot be set up, such as ::1 on a machine without IPv6, skips its case.
        if (!InitSysLog(c.Host, port))
            continue; // no IPv6 on this machine
        // Several sends per case, so an error that only surfaces on a later send is covered as
        // well.
        for (int i = 0; i < 5; ++i)
            EXPECT_NO_THROW(ERROR_Report_Proc(ercl_Error, ErrUnit_Main, ermask::U, "lost")) << c.Host;
    }
    // The reports still reached the display hook while their datagrams were lost.
    EXPECT_FALSE(shown.isEmpty());
}

TEST_F(SysLog, SwitchingOff)
{
    EXPECT_FALSE(InitSysLog("   ", 514));
    EXPECT_FALSE(SysLogEnabled);
    EXPECT_FALSE(SysLogForwarderActive());
    EXPECT_FALSE(InitSysLog("no-such-host.invalid", 514));
    EXPECT_EQ(SysLogClient(), nullptr);
    // Of the two refused calls, exactly one leaves a report naming InitSysLog.
    EXPECT_EQ(shown.filter("InitSysLog").size(), 1) << shown.join('\n').toStdString();
    ASSERT_TRUE(InitSysLog("127.0.0.1", server.localPort()));
    // DoneSysLog after a successful start clears both the enabled flag and the client.
    DoneSysLog();
    EXPECT_FALSE(SysLogEnabled);
    EXPECT_FALSE(SysLogForwarderActive());
    EXPECT_EQ(SysLogClient(), nullptr);
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, "after");
    // No datagram may arrive within 200 ms once forwarding is off.
    EXPECT_FALSE(server.waitForReadyRead(200));
}

TEST_F(SysLog, SettingsFile)
{
    const QString port = QString::number(server.localPort());
    struct Case {
        const char *Name;
        QByteArray Text;
        bool On;
        std::uint16_t Port;
        bool Standard;
    } cases[] = {
        {"no section", "[Other]\nHost=127.0.0.1\n", false, 514, false},
        {"empty host", "[SysLogServer]\nHost=\n", false, 514, false},
        {"port missing", "[SysLogServer]\nHost=203.0.113.9\n", true, 514, false},
        {"hex port", "[SysLogServer]\nHost=203.0.113.9\nPort=0x1F90\nStdSysLog=1\n", true, 8080, true},
        {"dollar port", "[SysLogServer]\nHost=203.0.113.9\nPort=$1F90\nStdSysLog=0\n", true, 8080, false},
    };
    // Each case starts from stopped forwarding with the default port and format, so it sees only
    // what its own file sets. With no Port key the port stays 514. Both 0x1F90 and $1F90 are read
    // as hexadecimal: 1*4096 + 15*256 + 9*16 = 8080. StdSysLog selects the standard form.
    for (const auto &c : cases) {
        DoneSysLog();
        SysLogStdFormat = false;
        SysLogPort = 514;
        InitDefaultSysLog(Ini(c.Text));
        EXPECT_EQ(bool(SysLogEnabled), c.On) << c.Name;
        EXPECT_EQ(SysLogForwarderActive(), c.On) << c.Name;
        // Port and format are checked only when the file switched forwarding on.
        if (c.On) {
            EXPECT_EQ(SysLogPort, c.Port) << c.Name;
            EXPECT_EQ(bool(SysLogStdFormat), c.Standard) << c.Name;
        }
    }
    // No file: nothing happens.
    DoneSysLog();
    // A missing file leaves forwarding off.
    InitDefaultSysLog(dir.filePath("missing.ini"));
    EXPECT_FALSE(SysLogEnabled);

    // The start-up note goes to the server too.
    shown.clear();
    InitDefaultSysLog(Ini("[SysLogServer]\nHost=127.0.0.1\nPort=" + port.toUtf8() + "\n"));
    ASSERT_TRUE(SysLogEnabled);
    EXPECT_EQ(SysLogHost, "127.0.0.1");
    // Enabling from a file sends a start-up note; it is the first datagram and also the only
    // report shown.
    const QByteArray note = Receive();
    EXPECT_TRUE(note.contains("SysLog Client is running  at ")) << note.constData();
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(GenerateStdSysLogIniFileName().endsWith("/SysLog.ini"));
}

} // namespace
