// The systemd unit of a station (dist/flashwright-station@.service), checked by
// systemd-analyze verify as an instance, with the program of the build tree in the place of the
// installed one: keys and values systemd does not understand, a wrong section or a program that
// cannot be started fail it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Unit = QStringLiteral(FW_SOURCE_DIR "/dist/flashwright-station@.service");
const QString Cli = QStringLiteral(FW_BINARY_DIR "/bin/flashwright-cli");
const QString InstalledCli = QStringLiteral("/usr/bin/flashwright-cli");

TEST(StationUnit, SystemdAcceptsTheUnit)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    QFile f(Unit);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    const QString execStart = QStringLiteral("\nExecStart=") + InstalledCli + QStringLiteral(" station --config ");
    ASSERT_EQ(text.count(execStart), 1) << "the unit starts the installed station with its configuration";
    text.replace(execStart, QStringLiteral("\nExecStart=") + Cli + QStringLiteral(" station --config "));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString instance = dir.filePath(QStringLiteral("flashwright-station@line4.service"));
    QFile out(instance);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text.toUtf8());
    out.close();

    QProcess p;
    p.start(analyze, {QStringLiteral("verify"), QStringLiteral("--man=no"), instance});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(err.toStdString(), "");
}

} // namespace
