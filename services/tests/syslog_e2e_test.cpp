// Forwarding to a real syslog server: rsyslogd on a loopback UDP port, with a configuration of
// its own that writes facility, severity, host, tag and message of every datagram to a file.

#include "services/app_info.h"
#include "services/report_errors.h"
#include "services/syslog_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;

namespace {

// One line of the output file, as the template below writes it.
struct TLogged {
    // The seven fields in the order template "fw" writes them, separated by tabs. Raw is the
    // datagram as received, and Msg is the part rsyslogd takes as the message.
    QString Facility, Severity, Host, Program, Tag, Msg, Raw;
};

// Starts a private rsyslogd for each test on a free loopback port and waits until it writes
// output. It then records reports the way the unit-test fixture does. Setup problems outside the
// test's control skip the test instead of failing it.
class RSyslog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only these three folders are searched for the program.
        const QString exe = QStandardPaths::findExecutable(
            QStringLiteral("rsyslogd"),
            {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")});
        if (exe.isEmpty())
            GTEST_SKIP() << "rsyslogd is not installed (Debian package rsyslog)";
        ASSERT_TRUE(dir.isValid());
        // The port is found by binding a probe socket to port 0 and then releasing it for
        // rsyslogd.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        port = probe.localPort();
        probe.close();
        output = dir.filePath(QStringLiteral("out.log"));
        const QString conf = dir.filePath(QStringLiteral("rsyslog.conf"));
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Keeps rsyslogd's work files in the temporary folder, listens only on the chosen loopback
        // port, and writes every message through template "fw" to out.log. The placeholders %1 to
        // %3 are filled by the three arg calls in that order.
        f.write(QStringLiteral(
                    "global(workDirectory=\"%1\" maxMessageSize=\"64k\")\n"
                    "module(load=\"imudp\")\n"
                    "input(type=\"imudp\" address=\"127.0.0.1\" port=\"%2\")\n"
                    "template(name=\"fw\" type=\"string\" string=\"%syslogfacility%\\t%syslogseverity%\\t"
                    "%hostname%\\t%programname%\\t%syslogtag%\\t%msg%\\t%rawmsg%\\n\")\n"
                    "action(type=\"omfile\" file=\"%3\" template=\"fw\")\n")
                    .arg(dir.path())
                    .arg(port)
                    .arg(output)
                    .toUtf8());
        f.close();
        // Merged channels let one readAll collect all of rsyslogd's output for the skip message.
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        // -n keeps rsyslogd in the foreground so QProcess can track and stop it; -f selects this
        // configuration and -i puts the pid file in the temporary folder.
        daemon.start(exe, {"-n", "-f", conf, "-i", dir.filePath(QStringLiteral("rsyslogd.pid"))});
        if (!daemon.waitForStarted(5000))
            GTEST_SKIP() << "rsyslogd does not start: " << daemon.errorString().toStdString();
        // Ready once a probe datagram comes out in the file.
        QUdpSocket sender;
        // Sends a probe every 100 ms for up to 10 s and stops early if the daemon exits or any
        // line appears. Probes carry the host name probehost so WaitFor can drop them later.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            sender.writeDatagram("<13>Jan  1 00:00:00 probehost probe: ready", QHostAddress::LocalHost, port);
            if (daemon.state() != QProcess::Running)
                break;
            if (!Lines().isEmpty()) {
                // probeLines only signals that the daemon is ready. More probes can still arrive
                // afterwards, which is why WaitFor filters by host instead of counting lines.
                probeLines = int(Lines().size());
                break;
            }
            QThread::msleep(100);
        }
        // Zero means a timeout or a daemon that exited; its output goes into the skip message.
        if (probeLines == 0) {
            const QString out = QString::fromLocal8Bit(daemon.readAll());
            StopDaemon();
            GTEST_SKIP() << "rsyslogd does not receive on 127.0.0.1:" << port << ": " << out.toStdString();
        }
        SetDisplayErrorProc([this](const TErrorInfo &i) {
            shown.append(i.std_Msg);
            json.append(ErrorInfoAsJSON_Text(i, false));
        });
    }
    void TearDown() override
    {
        // Forwarding stops before the daemon does.
        DoneSysLog();
        SetDisplayErrorProc();
        SysLogStdFormat = false;
        StopDaemon();
    }
    void StopDaemon()
    {
        // Returns at once when the daemon never started or was already stopped, so TearDown can
        // call this after ServerGoneLeavesReportsAlone has done so.
        if (daemon.state() == QProcess::NotRunning)
            return;
        // Asks the daemon to end, and kills it if it has not finished after 5 s.
        daemon.terminate();
        if (!daemon.waitForFinished(5000)) {
            daemon.kill();
            daemon.waitForFinished(2000);
        }
    }
    // Rereads the whole file on every call. Lines that do not split into exactly seven fields,
    // such as a partly written last line, are dropped.
    QList<TLogged> Lines() const
    {
        QFile f(output);
        QList<TLogged> lines;
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QStringList p = QString::fromUtf8(raw).split(u'\t');
            if (p.size() == 7)
                lines.append({p[0], p[1], p[2], p[3], p[4], p[5], p[6]});
        }
        return lines;
    }
    // Waits until count lines beyond the probes arrived; returns those.
    QList<TLogged> WaitFor(int count) const
    {
        // Polls every 50 ms for up to 10 s and returns whatever has arrived, so the caller's size
        // check reports a shortfall instead of waiting forever.
        const QDeadlineTimer deadline(10000);
        QList<TLogged> lines;
        do {
            lines = Lines();
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const TLogged &l) { return l.Host == u"probehost"; }),
                        lines.end());
            if (lines.size() >= count)
                break;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        return lines;
    }
    QTemporaryDir dir;
    QProcess daemon;
    quint16 port = 0;
    QString output;
    int probeLines = 0;
    QStringList shown, json;
};

TEST_F(RSyslog, ReceivesBothForms)
{
    // The flag is read per report: the first two reports go out in standard form, and the third,
    // sent after the flag is cleared, goes out as JSON.
    SysLogStdFormat = true;
    ASSERT_TRUE(InitSysLog(QStringLiteral("127.0.0.1"), port));
    ERROR_Report_Proc(ercl_Error, ErrUnit_Main, ermask::U, QStringLiteral("Upload failed: Größe ü €"));
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, QStringLiteral("Update finished"));
    SysLogStdFormat = false;
    ERROR_Report_Proc(ercl_Warning, ErrUnit_Common, ermask::U, QStringLiteral("JSON form"),
                      QStringLiteral("Wert ö"));
    ASSERT_EQ(shown.size(), 3);

    // Lines are expected in the order the reports were sent.
    const QList<TLogged> lines = WaitFor(3);
    ASSERT_EQ(lines.size(), 3);
    const QString program = GetAppInfo().PureFileName();
    // The expected tag is program[pid]:, the same shape as the unit test's header pattern.
    const QString tag =
        program + u'[' + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("]:");
    struct Expected {
        const char *Severity;
        QString Msg;
    } standard[] = {{"3", shown[0]}, {"6", shown[1]}};
    for (int i = 0; i < 2; ++i) {
        const TLogged &l = lines[i];
        EXPECT_EQ(l.Facility, "13") << i;
        EXPECT_EQ(l.Severity, standard[i].Severity) << i;
        EXPECT_EQ(l.Host, GetAppInfo().Host()) << i;
        EXPECT_EQ(l.Program, program) << i;
        EXPECT_EQ(l.Tag, tag) << i;
        // Trimmed because the message field can keep the space that follows the tag.
        EXPECT_EQ(l.Msg.trimmed(), standard[i].Msg) << i;
    }
    // The non-ASCII characters of the standard form arrive intact.
    EXPECT_TRUE(lines[0].Msg.contains(QStringLiteral("Größe ü €")));
    // The JSON form arrives as it was sent, whole.
    EXPECT_EQ(lines[2].Raw, json[2]);
    EXPECT_EQ(lines[2].Msg.trimmed(), json[2]);
}

TEST_F(RSyslog, ServerGoneLeavesReportsAlone)
{
    ASSERT_TRUE(InitSysLog(QStringLiteral("127.0.0.1"), port));
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, QStringLiteral("before"));
    // One line proves the daemon receives before it is stopped.
    ASSERT_EQ(WaitFor(1).size(), 1);
    StopDaemon();
    for (int i = 0; i < 10; ++i)
        EXPECT_NO_THROW(ERROR_Report_Proc(ercl_Error, ErrUnit_Main, ermask::U, QStringLiteral("after")));
    // One report before and ten after: every report reached the display hook after the server was
    // gone.
    EXPECT_EQ(shown.size(), 11);
}

} // namespace
