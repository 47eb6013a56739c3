// The result hook of a line run: what the command gets, and how its failures are named.

#include "app/line/result_hook.h"
#include "app/tests/test_sensor.h"
#include "services/tests/test_application.h"
#include "services/tests/test_qstring_print.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace flashwright;
using flashwright::testing::ReadFileBytes;

namespace {

// A shell script of the given body, made executable.
QString Script(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    // The shebang line is put in front of the body, and the permissions are set to owner read,
    // write and execute only, so the file can be started directly as the hook's command.
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST(ResultHook, GetsTheDocumentOnItsInputAndOnlyItsOwnArguments)
{
    flashwright::testing::App();
    QTemporaryDir dir;
    // The hook writes each argument it gets on its own line to "<script>.args" and copies its
    // standard input to "<script>.in", so the test can read back exactly what the command was
    // given.
    const QString hook = Script(dir, "hook", "printf '%s\\n' \"$@\" > \"$0.args\"; cat > \"$0.in\"\n");
    QStringList warnings;
    // The message holds shell substitutions and quotes; since ".in" is compared byte for byte with
    // the dump, they must reach the hook unexpanded.
    const nlohmann::json first{{"ok", true}, {"port", "COM33"}, {"message", "$(reboot) `id` \"x\""}};
    const nlohmann::json second{{"ok", false}, {"port", "COM34"}};
    {
        // The quoted "two words" must come out as one argument, and $HOME must stay literal (see
        // the .args check after the block).
        TResultHooks hooks(hook + " one \"two words\" $HOME", ResultHookLimitMs,
                           [&](const QString &w) { warnings << w; });
        hooks.Run(first);
        hooks.Wait();
        // The document reaches the hook as its compact JSON dump followed by one newline.
        EXPECT_EQ(ReadFileBytes(hook + ".in"), QByteArray::fromStdString(first.dump()) + "\n");
        hooks.Run(second);
        hooks.Wait();
        EXPECT_EQ(hooks.Running(), 0);
    }
    // The second run overwrote the files of the first, so only the second document is left.
    EXPECT_EQ(ReadFileBytes(hook + ".in"), "{\"ok\":false,\"port\":\"COM34\"}\n");
    EXPECT_EQ(ReadFileBytes(hook + ".args"), "one\ntwo words\n$HOME\n");
    EXPECT_EQ(warnings, QStringList());
}

struct THookFailureCase {
    const char *Body; // the script's
    const char *Cause;
};

TEST(ResultHook, AFailureIsNamedWithItsCommandAndCause)
{
    flashwright::testing::App();
    QTemporaryDir dir;
    // The cases run with a limit of 300 ms, which the timeout message shows as "0.3 s".
    const THookFailureCase cases[] = {
        {"cat > /dev/null; exit 3\n", "ended with status 3"},
        {"exec sleep 30\n", "was killed after its time limit of 0.3 s"},
        {"kill -SEGV $$\n", "crashed: Process crashed"},
    };
    int n = 0;
    for (const THookFailureCase &c : cases) {
        SCOPED_TRACE(c.Body);
        const QString hook = Script(dir, QStringLiteral("hook%1").arg(++n), c.Body);
        QStringList warnings;
        TResultHooks hooks(hook + " --label", 300, [&](const QString &w) { warnings << w; });
        hooks.Run({{"ok", true}, {"port", "COM33"}});
        hooks.Wait();
        // Each failure gives exactly one warning, made of the full command line in quotes, the
        // document's port and the cause.
        EXPECT_EQ(warnings, QStringList{QStringLiteral("the result command \"%1 --label\" for COM33 %2")
                                            .arg(hook, QLatin1String(c.Cause))});
    }
    QStringList warnings;
    // A command that does not exist is reported as a start failure, carrying the execvp error
    // text.
    TResultHooks missing(dir.filePath("none"), 300, [&](const QString &w) { warnings << w; });
    missing.Run({{"ok", true}, {"port", "COM35"}});
    missing.Wait();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("the result command \"%1\" for COM35 could not be started: "
                                                   "execvp: No such file or directory")
                                        .arg(dir.filePath("none"))});
}

TEST(ResultHook, AnEmptyCommandIsRefused)
{
    // A blank command is refused with a message; any real command gives an empty problem string.
    EXPECT_EQ(ResultHookProblem(QStringLiteral("  ")), QStringLiteral("--on-result needs a command"));
    EXPECT_EQ(ResultHookProblem(QStringLiteral("lp -d labels")), QString());
}

} // namespace
