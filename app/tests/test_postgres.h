#pragma once
// A throwaway PostgreSQL server for the tests of the line database: a cluster made with initdb in
// a temporary folder, listening on a free port of 127.0.0.1 (password logins, SCRAM) and on a
// socket in its folder (the test's own administration, without password). It runs as the
// "postgres" system user when the test runs as root (the server refuses root). The role "line"
// owns the database "line" and logs in with Password; PassFile is a password file for it.
// Stop() and Start() take the server away and bring it back; the destructor stops it and removes
// the folder (scripts/test also ends any server left behind by a test that crashed).
// Needs a Qt application object (QProcess).

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace flashwright::testing {

class TestPostgres {
public:
    static constexpr const char *Password = "line-pw-7f3c9a";

    TestPostgres() : FDir(QDir::tempPath() + QStringLiteral("/fw-pg-XXXXXX"))
    {
        FBin = PgBin();
        if (FBin.isEmpty() || !FDir.isValid())
            return;
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        FPort = probe.serverPort();
        probe.close();
        FData = FDir.filePath(QStringLiteral("data"));
        PassFile = FDir.filePath(QStringLiteral("pgpass"));
        const QString pwFile = FDir.filePath(QStringLiteral("pw"));
        WriteText(pwFile, "postgres-admin\n");
        if (::geteuid() == 0)
            Run("chown", {"-R", "postgres:postgres", FDir.path()});
        if (!AsServerUser(FBin + "/initdb",
                          {"-D", FData, "-U", "postgres", "--auth-local=trust", "--auth-host=scram-sha-256",
                           "--pwfile=" + pwFile, "-E", "UTF8", "--no-sync"}))
            return;
        if (!Start())
            return;
        FReady = Sql(QStringLiteral("CREATE ROLE line LOGIN PASSWORD '%1'").arg(QLatin1String(Password)),
                     nullptr, QStringLiteral("postgres")) &&
                 Sql(QStringLiteral("CREATE DATABASE line OWNER line"), nullptr, QStringLiteral("postgres"));
        WriteText(PassFile,
                  QStringLiteral("127.0.0.1:%1:line:line:%2\n").arg(FPort).arg(QLatin1String(Password)));
        QFile::setPermissions(PassFile, QFile::ReadOwner | QFile::WriteOwner);
    }
    ~TestPostgres()
    {
        Freeze(false);
        Stop();
    }
    TestPostgres(const TestPostgres &) = delete;
    TestPostgres &operator=(const TestPostgres &) = delete;

    bool Ready() const { return FReady; }
    int Port() const { return FPort; }
    QString Url() const { return QStringLiteral("postgresql://line@127.0.0.1:%1/line").arg(FPort); }

    bool Start()
    {
        return AsServerUser(FBin + "/pg_ctl",
                            {"-D", FData, "-l", FDir.filePath("server.log"), "-w", "-o",
                             QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                 .arg(FPort)
                                 .arg(FDir.path()),
                             "start"});
    }
    bool Stop()
    {
        if (FData.isEmpty() || !QFile::exists(FData + "/postmaster.pid"))
            return true;
        return AsServerUser(FBin + "/pg_ctl", {"-D", FData, "-w", "-m", "fast", "stop"});
    }

    // Stops (SIGSTOP) or continues (SIGCONT) the server and all its processes: a server that holds
    // every connection without answering, as a frozen machine or a cut network does.
    bool Freeze(bool frozen)
    {
        QFile pidFile(FData + "/postmaster.pid");
        if (!pidFile.open(QIODevice::ReadOnly))
            return false;
        const qint64 postmaster = pidFile.readLine().trimmed().toLongLong();
        QList<qint64> pids{postmaster};
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...: the fields after the last ')'.
            const QByteArray text = stat.readAll();
            const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (rest.size() > 1 && rest[1].toLongLong() == postmaster)
                pids << entry.toLongLong();
        }
        bool ok = postmaster > 0;
        for (qint64 pid : pids)
            ok = ::kill(pid_t(pid), frozen ? SIGSTOP : SIGCONT) == 0 && ok;
        return ok;
    }
    // Runs one statement as the administrator (in the database "line" unless another is named);
    // with rows, the rows of its answer (columns by '|').
    bool Sql(const QString &statement, QStringList *rows = nullptr,
             const QString &database = QStringLiteral("line"))
    {
        // The statement goes in on standard input: on the command line, the role's password
        // would be in the process list that tests of other stations look through.
        QProcess p;
        p.start(FBin + "/psql", {"-h", FDir.path(), "-p", QString::number(FPort), "-U", "postgres", "-d",
                                 database, "-v", "ON_ERROR_STOP=1", "-At", "-f", "-"});
        p.write(statement.toUtf8() + ";\n");
        p.closeWriteChannel();
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            FLastError = QString::fromUtf8(p.readAllStandardError());
            return false;
        }
        if (rows)
            *rows = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return true;
    }
    QStringList Rows(const QString &query)
    {
        QStringList rows;
        Sql(query, &rows);
        return rows;
    }
    QString LastError() const { return FLastError; }

    QString PassFile;

private:
    static QString PgBin()
    {
        const QStringList versions =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &v : versions)
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                return QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        return QString();
    }
    static void WriteText(const QString &path, const QString &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
        if (::geteuid() == 0)
            Run("chown", {"postgres:postgres", path});
    }
    static bool Run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool AsServerUser(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setWorkingDirectory(FDir.path());
        if (::geteuid() == 0)
            p.start("runuser", QStringList{"-u", "postgres", "--", program} + args);
        else
            p.start(program, args);
        const bool ok =
            p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            FLastError = QString::fromUtf8(p.readAll());
        return ok;
    }

    QTemporaryDir FDir;
    QString FBin, FData, FLastError;
    int FPort = 0;
    bool FReady = false;
};

} // namespace flashwright::testing
