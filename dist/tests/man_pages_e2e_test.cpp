// The manual pages in dist/man against the programs of the build: the options that --help
// lists are the options the page describes (each of one is in the other), the commands of
// flashwright-cli likewise, and --version names the version on the page's title line. The bash
// completion of flashwright-cli (dist/bash-completion) offers the commands and options of its
// --help, no more and no fewer.
// The window's --check finds the shipped files beside the programs of the build tree.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

const QString BinDir = QStringLiteral(FW_BINARY_DIR "/bin/");
const QString ManDir = QStringLiteral(FW_SOURCE_DIR "/dist/man/");
const QString Completion = QStringLiteral(FW_SOURCE_DIR "/dist/bash-completion/flashwright-cli");
const QString BashCompletion = QStringLiteral("/usr/share/bash-completion/bash_completion");

struct TRun {
    int Status = -1;
    QString Out;
    QString Err;
};

TRun RunProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(BinDir + program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QString ReadPage(const QString &program)
{
    QFile f(ManDir + program + QStringLiteral(".1"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// The ".TP" heads of the sections whose title matches sectionPattern, as the words the reader
// types: "\-\-port" is --port, font escapes are dropped.
QStringList PageHeads(const QString &page, const QString &sectionPattern)
{
    const QRegularExpression section(sectionPattern);
    QStringList heads;
    bool inSection = false;
    const QStringList lines = page.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String(".SH "))) {
            inSection = section.match(line.mid(4).remove(u'"')).hasMatch();
        } else if (inSection && line == QLatin1String(".TP") && i + 1 < lines.size()) {
            QString head = lines[i + 1];
            head.remove(QRegularExpression(QStringLiteral("^\\.[A-Z]+ ")));
            head.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")));
            head.replace(QLatin1String("\\-"), QLatin1String("-"));
            head.remove(u'"');
            heads << head;
        }
    }
    return heads;
}

QSet<QString> Options(const QStringList &texts)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    QSet<QString> found;
    for (const QString &t : texts)
        for (const auto &m : option.globalMatch(t))
            found.insert(m.captured());
    return found;
}

// The options a usage text lists: the first word of its indented option lines.
QSet<QString> HelpOptions(const QString &help)
{
    static const QRegularExpression line(QStringLiteral("^\\s+(--[a-z][a-z-]*)"),
                                         QRegularExpression::MultilineOption);
    QSet<QString> found;
    for (const auto &m : line.globalMatch(help))
        found.insert(m.captured(1));
    return found;
}

std::string Sorted(const QSet<QString> &set)
{
    QStringList l(set.begin(), set.end());
    l.sort();
    return l.join(u' ').toStdString();
}

TEST(ManPages, OptionsOfHelpAndPageAgree)
{
    struct Case {
        QString Program;
        QList<QStringList> HelpCalls;
    };
    const Case cases[] = {
        {QStringLiteral("flashwright"), {{QStringLiteral("--help")}}},
        {QStringLiteral("flashwright-cli"),
         {{QStringLiteral("--help")}, {QStringLiteral("script"), QStringLiteral("--help")}}},
        {QStringLiteral("sensor-sim"), {{QStringLiteral("--help")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Program.toStdString());
        QSet<QString> help;
        for (const QStringList &args : c.HelpCalls) {
            const TRun r = RunProgram(c.Program, args);
            ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
            help.unite(HelpOptions(r.Out));
        }
        const QString page = ReadPage(c.Program);
        ASSERT_FALSE(page.isEmpty());
        const QSet<QString> documented = Options(PageHeads(page, QStringLiteral("OPTIONS")));
        EXPECT_FALSE(help.isEmpty());
        EXPECT_EQ(Sorted(QSet<QString>(help).subtract(documented)), "") << "in --help, not on the page";
        EXPECT_EQ(Sorted(QSet<QString>(documented).subtract(help)), "") << "on the page, not in --help";
    }
}

// The commands that flashwright-cli --help printed (r: its run).
QSet<QString> HelpCommands(const TRun &r)
{
    const QString commands =
        r.Out.section(QStringLiteral("Commands:\n"), 1).section(QStringLiteral("Options:"), 0, 0);
    QSet<QString> help;
    static const QRegularExpression line(QStringLiteral("^  ([a-z][a-z-]*)"),
                                         QRegularExpression::MultilineOption);
    for (const auto &m : line.globalMatch(commands))
        help.insert(m.captured(1));
    return help;
}

TEST(ManPages, CommandsOfTheCommandLineFrontEndAgree)
{
    const TRun r = RunProgram(QStringLiteral("flashwright-cli"), {QStringLiteral("--help")});
    ASSERT_EQ(r.Status, 0);
    const QSet<QString> help = HelpCommands(r);
    QSet<QString> documented;
    for (const QString &head :
         PageHeads(ReadPage(QStringLiteral("flashwright-cli")), QStringLiteral("^COMMANDS$")))
        documented.insert(head.section(u' ', 0, 0));
    EXPECT_EQ(help.size(), 12);
    EXPECT_EQ(Sorted(help), Sorted(documented));
}

// What bash offers for the last word of the command line words (the completion function as
// bash calls it, with the bash-completion library loaded).
QSet<QString> Offered(const QStringList &words)
{
    QProcess bash;
    bash.start(QStringLiteral("bash"),
               QStringList{QStringLiteral("-c"),
                           QStringLiteral("source \"$0\" && source \"$1\" && shift && "
                                          "COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && COMP_LINE=\"$*\" && "
                                          "COMP_POINT=${#COMP_LINE} && "
                                          "_flashwright_cli flashwright-cli \"${COMP_WORDS[COMP_CWORD]}\" "
                                          "\"${COMP_WORDS[COMP_CWORD-1]}\"; printf '%s\\n' \"${COMPREPLY[@]}\""),
                           BashCompletion, Completion, QStringLiteral("flashwright-cli")} +
                   words);
    if (!bash.waitForFinished(30000))
        return {};
    QSet<QString> offered;
    for (const QString &w : QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
        offered.insert(w);
    return offered;
}

TEST(Completion, OffersTheCommandsAndOptionsOfHelp)
{
    if (!QFile::exists(BashCompletion))
        GTEST_SKIP() << "bash-completion is not installed";
    const QSet<QString> commands =
        HelpCommands(RunProgram(QStringLiteral("flashwright-cli"), {QStringLiteral("--help")}));
    ASSERT_FALSE(commands.isEmpty());
    EXPECT_EQ(Sorted(Offered({QString()})), Sorted(commands)) << "the commands";

    // The options of each --help against those offered after its commands ("--" completes every
    // option); a word that is no command offers the options of the program itself.
    struct Case {
        QStringList HelpCall;
        QStringList Commands;
    };
    QStringList others = QStringList(commands.begin(), commands.end());
    others.removeAll(QStringLiteral("script"));
    others << QStringLiteral("--debug");
    const Case cases[] = {
        {{QStringLiteral("--help")}, others},
        {{QStringLiteral("script"), QStringLiteral("--help")}, {QStringLiteral("script")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.HelpCall.join(u' ').toStdString());
        const TRun r = RunProgram(QStringLiteral("flashwright-cli"), c.HelpCall);
        ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
        const QSet<QString> help = HelpOptions(r.Out);
        QSet<QString> offered;
        for (const QString &command : c.Commands)
            offered.unite(Offered({command, QStringLiteral("--")}));
        EXPECT_FALSE(help.isEmpty());
        EXPECT_EQ(Sorted(QSet<QString>(help).subtract(offered)), "") << "in --help, never offered";
        EXPECT_EQ(Sorted(QSet<QString>(offered).subtract(help)), "") << "offered, not in --help";
    }
}

TEST(ManPages, VersionIsTheOneOnThePage)
{
    for (const QString &program :
         {QStringLiteral("flashwright"), QStringLiteral("flashwright-cli"), QStringLiteral("sensor-sim")}) {
        SCOPED_TRACE(program.toStdString());
        const QRegularExpressionMatch title =
            QRegularExpression(QStringLiteral("^\\.TH \\S+ 1 \"[^\"]*\" \"Flashwright ([0-9.]+)\""),
                               QRegularExpression::MultilineOption)
                .match(ReadPage(program));
        ASSERT_TRUE(title.hasMatch());
        const TRun r = RunProgram(program, {QStringLiteral("--version")});
        EXPECT_EQ(r.Status, 0);
        EXPECT_TRUE(r.Out.startsWith(program + u' ' + title.captured(1) + u' ') ||
                    r.Out == program + u' ' + title.captured(1) + u'\n')
            << r.Out.toStdString();
    }
}

// The window finds its language file and its help page beside it in the build tree.
TEST(ManPages, WindowCheckFindsTheShippedFiles)
{
    const TRun r = RunProgram(QStringLiteral("flashwright"), {QStringLiteral("--check")});
    EXPECT_EQ(r.Status, 0) << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Shipped files: ") + BinDir + u'\n')) << r.Out.toStdString();
    EXPECT_TRUE(r.Out.contains(QStringLiteral("Language file: ") + BinDir +
                               QStringLiteral("flashwright_English.lng (found)")))
        << r.Out.toStdString();
    // The start page of the loaded language: Help/ReadFirst.html or Help/<language>/ReadFirst.html.
    const QRegularExpression help(QStringLiteral("^Help page: ") + QRegularExpression::escape(BinDir) +
                                      QStringLiteral("Help/([^/]+/)?ReadFirst\\.html \\(found\\)$"),
                                  QRegularExpression::MultilineOption);
    EXPECT_TRUE(help.match(r.Out).hasMatch()) << r.Out.toStdString();
}

} // namespace
