// flashwright-cli script with file variables: text files beside the script are read, written
// and saved by the script's _OPEN, _NEW, _RDSTR, _RD, _JMP, _WR and _SAVE.

#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Path of the built program, made from the FW_BINARY_DIR build macro.
const QString CliPath = QStringLiteral(FW_BINARY_DIR "/bin/flashwright-cli");

QCoreApplication &App()
{
    static int argc = 1;
    static char name[] = "script_cli_files_e2e_test";
    static char *argv[] = {name, nullptr};
    // Created on the first call and never deleted; argc and argv are static because
    // QCoreApplication needs them for its whole life.
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    return *app;
}

class ScriptCliFiles : public testing::Test {
protected:
    void SetUp() override
    {
        App();
        ASSERT_TRUE(QFile::exists(CliPath)) << "build flashwright-cli first";
        ASSERT_TRUE(Dir.isValid());
    }
    // Creates any parent folders of the relative name and writes the bytes as given; a failed open
    // is recorded, and the path is still returned.
    QString Write(const QString &Name, const char *Text)
    {
        const QString path = Dir.filePath(Name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Text);
        return path;
    }
    QByteArray Read(const QString &Name)
    {
        QFile f(Dir.filePath(Name));
        // "<missing>" stands in for a file that cannot be opened, so a comparison fails and shows
        // why.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Runs the script; exit status, standard output and error stream.
    int Cli(const QString &Script, QString &Out, QString &Err)
    {
        QProcess p;
        p.setWorkingDirectory(QDir::tempPath()); // relative names must not depend on it
        p.start(CliPath, {QStringLiteral("script"), Script});
        // After 30 s the process is killed and waited for, so none outlives the test; -1 marks the
        // timeout.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        Out = QString::fromUtf8(p.readAllStandardOutput());
        Err = QString::fromUtf8(p.readAllStandardError());
        // A crash also gives -1, so it cannot pass as exit status 0 or 1.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QTemporaryDir Dir;
};

TEST_F(ScriptCliFiles, FilesBesideTheScriptAreReadWrittenAndSaved)
{
    Write(QStringLiteral("jobs/data/values.txt"), "name = probe # first line\n:LIMITS\n12.5\n");
    const QString script = Write(QStringLiteral("jobs/run.scr"), "'$SCR_ON\n"
                                                                 "LETSTR S, ''\n"
                                                                 "LET N\n"
                                                                 "_OPEN F, 'data\\values.txt'\n"
                                                                 "_RDSTR F, S\n"
                                                                 "_JMP F, LIMITS\n"
                                                                 "_RD F, N\n"
                                                                 "_CLOSE F\n"
                                                                 "_NEW G, 'data/result.txt'\n"
                                                                 "_WR G, S, '|', N\n"
                                                                 "_SAVE G\n"
                                                                 "DISPLAY 'saved ', N\n");
    QString out, err;
    EXPECT_EQ(Cli(script, out, err), 0) << err.toStdString();
    EXPECT_EQ(out, QStringLiteral("saved 12.5\n"));
    // The result lies in jobs/data: relative names are taken from the script's folder, not the
    // working folder.
    EXPECT_EQ(Read(QStringLiteral("jobs/data/result.txt")), QByteArray("name = probe |12.5\n"));
}

TEST_F(ScriptCliFiles, AFileThatCannotBeSavedIsNamed)
{
    const QString script = Write(QStringLiteral("save.scr"), "'$_NEW G, 'missing/dir/out.txt'\n"
                                                             "'$_WR G, 'x'\n"
                                                             "'$_SAVE G\n");
    QString out, err;
    EXPECT_EQ(Cli(script, out, err), 1);
    EXPECT_TRUE(err.contains(QStringLiteral("Cannot write the file ") +
                             QDir::toNativeSeparators(Dir.filePath(QStringLiteral("missing/dir/out.txt")))))
        << err.toStdString();
}

} // namespace
