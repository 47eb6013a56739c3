/*
 * Tests the receive side and the housekeeping of TCOMM_DEVICE through the loopback channel.
 * Received bytes go through the hand-over into the receive buffer, the output stream, the terminal
 * echo and the OnProcess hook, and the tests check each of these. Other cases cover terminal
 * attach and detach from both ends, and debug comments. They also cover user names and settings
 * keys, status notes over a channel's life, and CallError with and without a given cause. The last
 * case checks that the connection list frees the channels still listed when it is done.
 */
#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/tests/test_loopback_channel.h"
#include "comm/tests/test_loopback_fixture.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/ini_file.h"
#include "services/op_abort.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <atomic>
#include <cerrno>
#include <functional>
#include <thread>
#include <vector>

using namespace kiv;
using kiv::test::TLoopbackChannel;
using kiv::test::TRecordingTerminal;

namespace {

class CommDevice : public test::TLoopbackTest {};

// Each int is cut to a char, so bytes above 127 and control codes can be written as numbers.
QByteArray Bytes(std::initializer_list<int> codes)
{
    QByteArray b;
    for (int c : codes)
        b += char(c);
    return b;
}

// setup runs on a fresh channel, then the peer sends the chunks in order.
struct ProcessCase {
    const char *name;
    std::function<void(TLoopbackChannel &)> setup;
    std::vector<QByteArray> chunks;
    QString parser;  // text in the receive buffer afterwards
    bool etx;        // an acknowledge was seen
    int acknowledge; // LastAcknowledge
};

TEST_F(CommDevice, ProcessThroughTheHandOver)
{
    const auto none = [](TLoopbackChannel &) {};
    // Code 8 is a presence character and is removed unless the filter is off. Device bytes are
    // mapped only in tcKORVAN mode, and not while FailChangeInpChrs is set. With FailParser set,
    // the buffer stays empty, but the ETX is still noticed.
    const ProcessCase cases[] = {
        {"plain text", none, {"OK\r\n"}, QStringLiteral("OK\r\n"), false, 0},
        {"ETX acknowledges", none, {"A", Bytes({'B', 3})}, QStringLiteral("AB") + QChar(3), true, 3},
        {"presence characters alone", none, {Bytes({8, 8})}, QString(), false, 0},
        {"presence characters removed", none, {Bytes({'A', 8, 'B'})}, QStringLiteral("AB"), false, 0},
        {"presence filter off",
         [](TLoopbackChannel &c) { c.SetFilterPresenceChar(false); },
         {Bytes({'A', 8})},
         QStringLiteral("A") + QChar(8),
         false,
         0},
        {"device bytes in common mode",
         none,
         {Bytes({0xEA, 0xF8})},
         QString(QChar(0xEA)) + QChar(0xF8),
         false,
         0},
        {"device bytes mapped",
         [](TLoopbackChannel &c) { c.SetCommProtocollMode(tcKORVAN); },
         {Bytes({'1', '0', 0xF8, 0xEA})},
         QStringLiteral("10") + QChar(0xB0) + QChar(0x3A9),
         false,
         0},
        {"mapping switched off",
         [](TLoopbackChannel &c) {
             c.SetCommProtocollMode(tcKORVAN);
             c.FailChangeInpChrs = true;
         },
         {Bytes({0xEA})},
         QString(QChar(0xEA)),
         false,
         0},
        {"distinct NAK",
         [](TLoopbackChannel &c) {
             // With ACK and NAK made distinct, the NAK character also counts as an acknowledge and
             // becomes LastAcknowledge.
             c.ACK_CHAR = QChar(6);
             c.NAK_CHAR = QChar(0x15);
         },
         {Bytes({'x', 0x15})},
         QStringLiteral("x") + QChar(0x15),
         true,
         0x15},
        {"first acknowledge stays",
         [](TLoopbackChannel &c) {
             // The NAK arrives first in its own chunk, and the later ACK must not replace it.
             c.ACK_CHAR = QChar(6);
             c.NAK_CHAR = QChar(0x15);
         },
         {Bytes({0x15}), Bytes({6})},
         QString(QChar(0x15)) + QChar(6),
         true,
         0x15},
        {"buffer switched off",
         [](TLoopbackChannel &c) { c.FailParser = true; },
         {Bytes({'a', 3})},
         QString(),
         true,
         3},
    };
    for (const ProcessCase &c : cases) {
        SCOPED_TRACE(c.name);
        TLoopbackChannel ch;
        c.setup(ch);
        for (const QByteArray &chunk : c.chunks)
            ch.PeerSend(chunk);
        // Every chunk is processed before the checks.
        ASSERT_TRUE(ch.WaitPeerIdle());
        EXPECT_EQ(ch.Parser->GetText(), c.parser);
        EXPECT_TRUE(ch.Received());
        EXPECT_FALSE(ch.Processed());
        EXPECT_EQ(ch.EtxReceived, c.etx);
        EXPECT_EQ(ch.LastAcknowledge().unicode(), c.acknowledge);
    }
}

TEST_F(CommDevice, ProcessFeedsEventStreamAndLineCount)
{
    TLoopbackChannel ch;
    ch.SetCommProtocollMode(tcKORVAN);
    QByteArray seen;
    ch.SetOnProcess([&](TCOMM_DEVICE *sender, const QByteArray &s) {
        EXPECT_EQ(sender, &ch);
        seen += s;
    });
    // The channel takes this stream. FreeOutStream deletes it, as the destroyed signal in a later
    // test shows.
    auto *stream = new QBuffer;
    stream->open(QIODevice::WriteOnly);
    ch.SetOutStream(stream);
    ch.PeerSend(Bytes({'t', 0xF8, 0xEA, 8}));
    ASSERT_TRUE(ch.WaitPeerIdle());
    // The hook gets the bytes exactly as received, presence character and device bytes included.
    EXPECT_EQ(seen, Bytes({'t', 0xF8, 0xEA, 8}));
    // The stream gets the raw bytes, with only the degree byte mapped.
    EXPECT_EQ(stream->data(), Bytes({'t', 0xB0, 0xEA, 8}));
    EXPECT_TRUE(ch.FileOutputActive());
    ch.FreeOutStream();
    EXPECT_FALSE(ch.FileOutputActive());
}

TEST_F(CommDevice, FreeingTheStreamInsideProcessIsSafe)
{
    TLoopbackChannel ch;
    auto *stream = new QBuffer;
    stream->open(QIODevice::WriteOnly);
    ch.SetOutStream(stream);
    // The stream is freed from inside the channel's own processing of the chunk, and the text must
    // still reach the buffer.
    ch.SetOnProcess([&](TCOMM_DEVICE *, const QByteArray &) { ch.FreeOutStream(); });
    ch.PeerSend("abc");
    ASSERT_TRUE(ch.WaitPeerIdle());
    EXPECT_EQ(ch.OutputStream(), nullptr);
    EXPECT_EQ(ch.Parser->GetText(), QStringLiteral("abc"));
}

TEST_F(CommDevice, FreeingTheStreamFromAnotherThreadIsHandedToTheMainThread)
{
    TLoopbackChannel ch;
    auto *stream = new QBuffer;
    stream->open(QIODevice::WriteOnly);
    std::thread::id freedOn;
    // Records the thread on which the stream is deleted.
    QObject::connect(stream, &QObject::destroyed, [&] { freedOn = std::this_thread::get_id(); });
    ch.SetOutStream(stream);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ch.FreeOutStream();
        done = true;
    });
    // The worker waits until the main thread frees the stream, while data keeps arriving.
    ch.PeerSend("abc");
    // The main thread serves hand-overs until the worker returns. FreeOutStream on the worker
    // returns only after the main thread has freed the stream.
    ServeHandOversUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(ch.WaitPeerIdle());
    EXPECT_EQ(freedOn, std::this_thread::get_id());
    EXPECT_EQ(ch.OutputStream(), nullptr);
    EXPECT_EQ(ch.Parser->GetText(), QStringLiteral("abc"));
}

TEST_F(CommDevice, TerminalEcho)
{
    struct EchoCase {
        const char *name;
        bool active;
        int failTerminal;
        bool debug;
        bool shown;
    };
    // Only the last two rows use FailT, calling SetFailT once or twice. The received text shows
    // only when active and without it, or with two calls and debug comments on. The buffer gets
    // all three characters in every row.
    const EchoCase cases[] = {
        {"active", true, 0, false, true},
        {"inactive", false, 0, false, false},
        {"fail-terminal", true, 1, false, false},
        {"fail-terminal with debug comments", true, 2, true, true},
    };
    for (const EchoCase &c : cases) {
        SCOPED_TRACE(c.name);
        TLoopbackChannel ch;
        TRecordingTerminal term;
        ch.SetTerminal(&term);
        ch.TerminalIsActive = c.active;
        ShowCommDebugComments = c.debug;
        for (int i = 0; i < c.failTerminal; ++i)
            ch.SetFailT(true);
        ch.PeerSend(Bytes({'A', 3, 0xEA}));
        ASSERT_TRUE(ch.WaitPeerIdle());
        EXPECT_EQ(term.Shown, c.shown ? QStringLiteral("A") + QChar(3) + QChar(0xEA) : QString());
        // The terminal gets both the converted text and the raw bytes, and outside tcKORVAN mode
        // 0xEA stays as it is.
        EXPECT_EQ(term.Raw, c.shown ? Bytes({'A', 3, 0xEA}) : QByteArray());
        EXPECT_EQ(ch.Parser->GetText().size(), 3);
    }
}

TEST_F(CommDevice, TerminalAttachAndDetach)
{
    auto a = std::make_unique<TLoopbackChannel>();
    TLoopbackChannel b;
    auto term = std::make_unique<TRecordingTerminal>();
    a->SetTerminal(term.get());
    EXPECT_EQ(term->DEV(), a.get());
    // A second channel takes the terminal over.
    b.SetTerminal(term.get());
    EXPECT_EQ(a->Terminal(), nullptr);
    EXPECT_EQ(b.Terminal(), term.get());
    EXPECT_EQ(term->DEV(), &b);
    b.SetTerminal(nullptr);
    EXPECT_EQ(term->DEV(), nullptr);
    // Detaching a terminal that is already detached must do nothing.
    b.SetTerminal(nullptr);

    // The terminal's palette goes to the channel and back without looping.
    a->SetTerminal(term.get());
    // The terminal may store the id back through SetPaletteID, and that nested call must not reach
    // the terminal again.
    a->SetPaletteID(4);
    EXPECT_EQ(term->Palette, 4);
    EXPECT_EQ(a->PaletteID(), 4);

    // Freeing the channel detaches; freeing the terminal detaches.
    a.reset();
    EXPECT_EQ(term->DEV(), nullptr);
    b.SetTerminal(term.get());
    // Destroying the terminal must clear b's reference before b itself goes.
    term.reset();
    EXPECT_EQ(b.Terminal(), nullptr);
}

TEST_F(CommDevice, DebugCommentsNeedTerminalAndSwitch)
{
    TLoopbackChannel ch;
    TRecordingTerminal term;
    // Only "on" gets through: "dropped" had no terminal, "off" came before the switch, and
    // "suppressed" was cut by FailDebugComents.
    ch.AddDebugComment(QStringLiteral("dropped"));
    ch.SetTerminal(&term);
    ch.AddDebugComment(QStringLiteral("off"));
    ShowCommDebugComments = true;
    ch.AddDebugComment(QStringLiteral("on"));
    ch.FailDebugComents = true;
    ch.AddDebugComment(QStringLiteral("suppressed"));
    EXPECT_EQ(term.DebugComments, QStringList{QStringLiteral("on")});
}

TEST_F(CommDevice, UserNames)
{
    TLoopbackChannel a;
    TLoopbackChannel b;
    // Blanks at the ends are cut, inner whitespace including CR LF becomes one blank, and letters
    // become upper case.
    a.SetUserName(QStringLiteral("  probe\r\n  one "));
    EXPECT_EQ(a.UserName(), QStringLiteral("PROBE ONE"));
    b.SetUserName(QStringLiteral("other"));
    // The name is compared without regard to case against the other live channels. The clash
    // throws, and b keeps OTHER.
    EXPECT_THROW(b.SetUserName(QStringLiteral("Probe One")), Exception);
    EXPECT_EQ(b.UserName(), QStringLiteral("OTHER"));
    try {
        b.SetUserName(QStringLiteral("   "));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Name muss eingegeben sein"));
    }
    try {
        b.SetUserName(QStringLiteral("probe one"));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Verbindungsname PROBE ONE exsistiert schon."));
    }
    // A channel may keep its own name.
    EXPECT_NO_THROW(a.SetUserName(QStringLiteral("probe one")));

    QString v;
    // Blanks become one underscore and letters upper case. A blank value falls back to the
    // default, which is treated the same way.
    PrepareStrForVar(v, QStringLiteral(" my  port "), QStringLiteral("x"));
    EXPECT_EQ(v, QStringLiteral("MY_PORT"));
    PrepareStrForVar(v, QStringLiteral("  "), QStringLiteral("def ault"));
    EXPECT_EQ(v, QStringLiteral("DEF_AULT"));
}

TEST_F(CommDevice, SettingsKeys)
{
    // An in-memory settings file, so nothing is written to disk.
    TKIV_CustomIniFile ini(QString(), iMemory);
    TLoopbackChannel a;
    a.SetUserName(QStringLiteral("first"));
    a.SetUserComment(QStringLiteral("bench"));
    a.SetPaletteID(3);
    a.EnableInputTimeLog = true;
    a.CommVariable = QStringLiteral("VAR_1");
    a.TrmShowAllChars = soShowCREtx;
    a.StoreInIniFile(ini, QStringLiteral("C1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C1"), QStringLiteral("UNM"), {}), QStringLiteral("FIRST"));
    // soShowCREtx is stored as its number, 3.
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("C1"), QStringLiteral("ShowAllChars"), -1), 3);

    TLoopbackChannel b;
    b.SetActive(true);
    // Reading the settings closes the active channel.
    b.ReadFromIniFile(ini, QStringLiteral("C1"));
    EXPECT_FALSE(b.Active());
    // The name is taken by a live channel: b keeps its own.
    EXPECT_EQ(b.UserName(), QString());
    EXPECT_EQ(b.UserComment(), QStringLiteral("bench"));
    EXPECT_EQ(b.PaletteID(), 3);
    EXPECT_TRUE(b.EnableInputTimeLog);
    EXPECT_EQ(b.CommVariable, QStringLiteral("VAR_1"));
    EXPECT_EQ(b.TrmShowAllChars, soShowCREtx);

    // A stored name goes through the same rules as SetUserName; a display option outside the
    // known ones falls back to the default.
    ini.WriteString(QStringLiteral("C2"), QStringLiteral("UNM"), QStringLiteral(" second  port"));
    ini.WriteInteger(QStringLiteral("C2"), QStringLiteral("ShowAllChars"), 9);
    b.ReadFromIniFile(ini, QStringLiteral("C2"));
    EXPECT_EQ(b.UserName(), QStringLiteral("SECOND PORT"));
    // No CommVariable was stored under C2, so it is derived from the name.
    EXPECT_EQ(b.CommVariable, QStringLiteral("SECOND_PORT"));
    EXPECT_EQ(b.TrmShowAllChars, soHideSmall20);
    ini.WriteInteger(QStringLiteral("C2"), QStringLiteral("ShowAllChars"), -1);
    b.ReadFromIniFile(ini, QStringLiteral("C2"));
    // Both 9 and -1 lie outside the enumerators and fall back to soHideSmall20.
    EXPECT_EQ(b.TrmShowAllChars, soHideSmall20);
}

TEST_F(CommDevice, StatusHookAndLifecycle)
{
    struct Note {
        TCOMM_DEVICE *dev;
        bool active, flag;
    };
    std::vector<Note> notes;
    SetOnCommStatusUpdated([&](TCOMM_DEVICE *d, bool a, bool f) {
        // The hook may look at the channel: it is complete whenever it is told.
        EXPECT_EQ(d->GetChannelName(), QStringLiteral("LOOP"));
        notes.push_back({d, a, f});
    });
    auto ch = std::make_unique<TLoopbackChannel>();
    TCOMM_DEVICE *raw = ch.get();
    // The constructor already sends one note, inactive and without the flag.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_FALSE(notes[0].active);
    EXPECT_FALSE(notes[0].flag);
    EXPECT_EQ(ch->GetTitle(), QStringLiteral("LOOP"));

    ch->SetActive(true);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[1].active);
    // The title gains " L1" while the channel is active.
    EXPECT_EQ(ch->GetTitle(), QStringLiteral("LOOP L1"));
    ch->SetActive(true); // no change, no note
    EXPECT_EQ(notes.size(), 2u);
    // The first channel created gets ID 0.
    EXPECT_EQ(ch->CommID(), 0);
    CurrentCommDevice = raw;

    // Destroying an open channel closes it, and the hook hears of it.
    const int before = int(notes.size());
    ch.reset();
    ASSERT_EQ(int(notes.size()), before + 1);
    EXPECT_EQ(notes.back().dev, raw);
    EXPECT_FALSE(notes.back().active);
    // Destroying the channel clears CurrentCommDevice and takes it off the connection list.
    EXPECT_EQ(CurrentCommDevice, nullptr);
    EXPECT_EQ(ConnectionList->Count(), 0);
}

TEST_F(CommDevice, SilentOpenSwallowsTheFailure)
{
    std::vector<std::pair<bool, bool>> notes;
    TLoopbackChannel ch;
    SetOnCommStatusUpdated([&](TCOMM_DEVICE *, bool a, bool f) { notes.emplace_back(a, f); });
    ch.FailOpen = true;
    EXPECT_FALSE(ch.SilentOpen());
    ASSERT_EQ(notes.size(), 1u);
    // A failed silent open returns false and notes the failure with the flag set.
    EXPECT_EQ(notes[0], std::make_pair(false, true));
    // The same failure through SetActive throws EAbort.
    EXPECT_THROW(ch.SetActive(true), EAbort);
    ch.FailOpen = false;
    EXPECT_TRUE(ch.SilentOpen());
    EXPECT_EQ(notes.back(), std::make_pair(true, false));
    // A second silent open on the open channel still returns true.
    EXPECT_TRUE(ch.SilentOpen());
}

TEST_F(CommDevice, CallError)
{
    TLoopbackChannel ch;
    TRecordingTerminal term;
    ch.SetTerminal(&term);
    ShowCommDebugComments = true;

    errno = EIO;
    // Code 4096 does not throw. It records the status, logs errno in a debug comment and clears
    // errno.
    EXPECT_NO_THROW(ch.CallError(4096));
    EXPECT_EQ(ch.ErrorStatus(), 4096);
    EXPECT_EQ(errno, 0);
    ASSERT_EQ(term.DebugComments.size(), 1);
    EXPECT_TRUE(term.DebugComments[0].startsWith(QStringLiteral("GetLastError = %1 ").arg(EIO)));

    errno = 0;
    try {
        ch.CallError(4099);
        FAIL() << "no exception";
    } catch (const EAbort &e) {
        // The message joins the channel name, the system text for the cleared errno, "//" and the
        // code.
        EXPECT_EQ(e.Message(), QStringLiteral("LOOPOk//4099"));
    }
    EXPECT_EQ(ch.ErrorStatus(), 4099);

    // The error function returns true for EIO. The call still throws, but ErrorStatus stays 0.
    ch.SetErrorFunc([](TCOMM_DEVICE *, std::uint32_t err) { return err == EIO; });
    errno = EIO;
    EXPECT_THROW(ch.CallError(4097), EAbort);
    EXPECT_EQ(ch.ErrorStatus(), 0);
}

TEST_F(CommDevice, CallErrorWithTheCauseGiven)
{
    TLoopbackChannel ch;
    TRecordingTerminal term;
    ch.SetTerminal(&term);
    ShowCommDebugComments = true;

    // The cause comes with the call; errno is neither read nor changed.
    errno = EPERM;
    // The cause comes with the call, so errno keeps EPERM and the text comes from ENODEV.
    const TSysError gone{ENODEV, "open"};
    try {
        ch.CallError(4097, gone);
        FAIL() << "no exception";
    } catch (const ECommError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("LOOPNo such device//4097"));
        EXPECT_EQ(e.ClassName(), QStringLiteral("EAbort"));
        EXPECT_EQ(e.Channel(), QStringLiteral("LOOP"));
        EXPECT_EQ(e.Code(), 4097);
        EXPECT_EQ(e.SysCall(), QStringLiteral("open"));
        EXPECT_EQ(e.SysCode(), ENODEV);
        EXPECT_EQ(e.SysMessage(), QStringLiteral("No such device"));
    }
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(ch.LastSysError().Code, ENODEV);
    ASSERT_FALSE(term.DebugComments.isEmpty());
    EXPECT_EQ(term.DebugComments.last(), QStringLiteral("GetLastError = %1 No such device").arg(ENODEV));

    // The soft code only records.
    EXPECT_NO_THROW(ch.RecordError(4096, TSysError{EIO, "read"}));
    EXPECT_EQ(ch.ErrorStatus(), 4096);
    EXPECT_EQ(ch.LastSysError().Code, EIO);
    EXPECT_EQ(term.DebugComments.last(), QStringLiteral("GetLastError = %1 Input/output error").arg(EIO));
}

TEST_F(CommDevice, ConnectionListOwnsWhatIsLeft)
{
    bool freed = false;
    struct Tracked : TLoopbackChannel {
        bool *flag;
        explicit Tracked(bool *f) : flag(f) {}
        ~Tracked() override { *flag = true; }
    };
    // left is never deleted by the test, so only the list can free it.
    auto *left = new Tracked(&freed);
    TLoopbackChannel kept;
    EXPECT_EQ(ConnectionList->Count(), 2);
    EXPECT_TRUE(ConnectionList->ValidateCom(left));
    // IDs follow creation order, so kept, made second, has 1.
    EXPECT_EQ(kept.CommID(), 1);
    ConnectionList->RemoveCom(&kept);
    EXPECT_FALSE(ConnectionList->ValidateCom(&kept));
    EXPECT_FALSE(ConnectionList->ValidateCom(nullptr));
    // Done frees the channels still listed and clears ConnectionList. kept was removed beforehand,
    // so it is not freed and reports CommID -1.
    _DoneConnections();
    EXPECT_TRUE(freed);
    EXPECT_EQ(ConnectionList, nullptr);
    EXPECT_EQ(kept.CommID(), -1);
    // Without a list every name is valid.
    EXPECT_TRUE(ValidateCommDeviceName(QString(), &kept));
}

} // namespace
