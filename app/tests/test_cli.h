#pragma once
// The command-line front end for tests: its path, short device pauses, and RunCliScript, which
// runs build/bin/flashwright-cli "script" with arguments and collects what it printed and its
// exit status. RunCliProcess runs it with any arguments and its own port map, for its exit
// status, output and JSON answer. Needs a Qt application object (QProcess).

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace flashwright::testing {

inline const QString CliPath = QStringLiteral(FW_BINARY_DIR "/bin/flashwright-cli");
// Device pauses of the front end short enough for tests (--timing).
inline const QStringList Fast{"--timing", "step=150,start=200,retry=10,openattempts=1,openpause=50"};
// The same for runs of many processes at once (several ports, stations), where on a loaded
// machine a simulated sensor can be late with a block's answer.
inline const QStringList FastLine{"--timing",
                                  "step=150,start=200,retry=10,openattempts=1,openpause=50,answer=5000"};

struct TCliResult {
    int Status = -1; // -1: crashed or did not end within the time
    QString Out;
    QString Err;
};

// workDir: the program's working folder (empty: this one's).
inline TCliResult RunCliScript(const QStringList &args, const QString &workDir = QString(),
                               int timeoutMs = 30000)
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(CliPath, QStringList{QStringLiteral("script")} + args);
    TCliResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// One run of the command-line front end.
struct CliResult {
    int Exit = -1;
    QString Out, Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
    QString LastLine() const { return Out.trimmed().split('\n').last(); }
};

// ports: the port map the process gets in FLASHWRIGHT_PORTS (empty: this process's); keepPorts
// false: none at all. Exit -1: it did not end within two minutes; -2: it crashed.
inline CliResult RunCliProcess(const QStringList &args, const QByteArray &ports = QByteArray(),
                               bool keepPorts = true)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!keepPorts)
        env.remove("FLASHWRIGHT_PORTS");
    else if (!ports.isEmpty())
        env.insert("FLASHWRIGHT_PORTS", QString::fromUtf8(ports));
    cli.setProcessEnvironment(env);
    cli.start(CliPath, args);
    CliResult r;
    if (!cli.waitForFinished(120000))
        return r;
    r.Exit = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -2;
    r.Out = QString::fromUtf8(cli.readAllStandardOutput());
    r.Err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

} // namespace flashwright::testing
