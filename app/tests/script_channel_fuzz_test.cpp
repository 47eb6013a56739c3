// Random scripts with the channel words as well (script/tests/script_fuzz.h): COM_OPEN finds no
// port behind the number it is given, so every channel word meets its failure paths; each run
// ends and leaves the executer usable.

#include "app/sensor/app_startup.h"
#include "app/sensor/script_channel_commands.h"
#include "script/tests/script_fuzz.h"

#include <QCoreApplication>

namespace {

TEST(ScriptFuzz, RandomScriptsWithChannelWordsEnd)
{
    static int argc = 1;
    static char name[] = "script_channel_fuzz_test";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    flashwright::StartUnits();
    // A port number that no device and no mapping has; no retries.
    flashwright::ScriptChannelSettings() = {};
    flashwright::ScriptChannelSettings().DefaultPort = QStringLiteral("COM8999");
    flashwright::ScriptChannelSettings().Timing.OpenAttempts = 0;
    flashwright::ScriptChannelSettings().Timing.OpenRetryPauseMs = 0;
    const QStringList words = kiv::test::FuzzWords();
    for (const char *w : {"COM_OPEN", "COM_SEND", "COM_WAIT", "COM_READLN", "COM_CLOSE"})
        EXPECT_TRUE(words.contains(QString::fromLatin1(w))) << w;
    kiv::test::CheckRandomScriptsEnd(300, 20261214);
    flashwright::ScriptChannelSettings() = {};
    flashwright::StopUnits();
}

} // namespace
