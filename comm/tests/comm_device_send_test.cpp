/*
 * Drives the send paths of a channel against a loopback peer. TLoopbackChannel records each write
 * on the wire and answers through a peer script or repeated peer sends. The cases check the return
 * values and exceptions of the _SendEx overloads, acknowledged sends and their ETX waits, line
 * counts and reconnects, and the splitting of WriteEx commands. They also check that state
 * switched for a call, such as csSending, csWrite and FailParser, is back afterwards, including
 * after failures and cancels. Several tests change shared settings such as EtxWaitTime, CommPauses
 * and ShowCommDebugComments.
 */
#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/tests/test_loopback_channel.h"
#include "comm/tests/test_loopback_fixture.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/text_catalogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

using namespace kiv;
using kiv::test::TLoopbackChannel;

namespace {

class ChannelSend : public test::TLoopbackTest {};

// One byte 0x03, appended to every answer that AckAllBut gives.
const QByteArray Etx(1, '\x03');

// Answers ETX to every write except those listed.
TLoopbackChannel::TPeerScript AckAllBut(std::vector<QByteArray> silent)
{
    // silent is copied into the closure. A write equal to one listed entry gets an empty answer,
    // so no acknowledge arrives for it.
    return [silent](int, const QByteArray &w) {
        for (const QByteArray &s : silent)
            if (w == s)
                return QByteArray();
        return QByteArray("ok") + Etx;
    };
}

// Raises means the call throws EAbort.
enum class Outcome { True, False, Raises };

// wire is the byte string expected on the wire. clearsBuffer tells whether the receive buffer must
// end empty.
struct SendExCase {
    const char *name;
    std::function<bool(TLoopbackChannel &)> send;
    Outcome outcome;
    QByteArray wire;
    bool clearsBuffer;
};

TEST_F(ChannelSend, SendExOverloads)
{
    static const std::uint8_t two[] = {1, 2};
    // A zero length or an empty span returns false and writes nothing. An empty QByteArray throws,
    // while an empty QString succeeds. Each character of the text becomes one byte of the code
    // page. Only the zero-length call leaves the old buffer text in place.
    const SendExCase cases[] = {
        {"bytes, length 0",
         [](TLoopbackChannel &c) { return c._SendEx("ab", 0); },
         Outcome::False,
         {},
         false},
        {"bytes", [](TLoopbackChannel &c) { return c._SendEx("abc", 2); }, Outcome::True, "ab", true},
        {"empty byte string",
         [](TLoopbackChannel &c) { return c._SendEx(QByteArray()); },
         Outcome::Raises,
         {},
         true},
        {"byte string", [](TLoopbackChannel &c) { return c._SendEx(QByteArray("xy")); }, Outcome::True, "xy",
         true},
        {"empty byte array",
         [](TLoopbackChannel &c) { return c._SendEx(std::span<const std::uint8_t>()); },
         Outcome::False,
         {},
         true},
        {"byte array", [](TLoopbackChannel &c) { return c._SendEx(std::span<const std::uint8_t>(two)); },
         Outcome::True, QByteArray("\x01\x02"), true},
        {"empty text", [](TLoopbackChannel &c) { return c._SendEx(QString()); }, Outcome::True, {}, true},
        {"text in the code page",
         [](TLoopbackChannel &c) { return c._SendEx(QStringLiteral("h\u00e9\u20ac")); }, Outcome::True,
         QByteArray("h\xe9\x80"), true},
        {"failed write",
         [](TLoopbackChannel &c) {
             // The failing write must come out as EAbort with ErrorStatus 4099.
             c.FailWrites = true;
             return c._SendEx(QStringLiteral("a"));
         },
         Outcome::Raises,
         {},
         true},
        {"channel that cannot open",
         [](TLoopbackChannel &c) {
             // The channel cannot open, so the send returns false without throwing.
             c.OpenOnWrite = false;
             return c._SendEx(QByteArray("a"));
         },
         Outcome::False,
         {},
         true},
    };
    for (const SendExCase &c : cases) {
        SCOPED_TRACE(c.name);
        TLoopbackChannel ch;
        // "old" is placed in the buffer to show whether the send clears it.
        ch.Parser->SetText(QStringLiteral("old"));
        switch (c.outcome) {
        case Outcome::Raises:
            EXPECT_THROW(c.send(ch), EAbort);
            EXPECT_EQ(ch.ErrorStatus(), 4099);
            break;
        case Outcome::True:
            EXPECT_TRUE(c.send(ch));
            break;
        case Outcome::False:
            EXPECT_FALSE(c.send(ch));
            break;
        }
        EXPECT_EQ(ch.Wire(), c.wire);
        EXPECT_EQ(ch.Parser->GetText().isEmpty(), c.clearsBuffer);
        // csWrite must be off after every outcome, also after a throw.
        EXPECT_FALSE(ch.State().testFlag(csWrite));
    }
}

TEST_F(ChannelSend, NothingReceivedWhileOpeningCountsAsAnswer)
{
    TLoopbackChannel ch;
    CommPauses.SettlePause = 40;
    // The peer sends x every millisecond until the first write. The send itself opens the channel,
    // and whatever arrived before its write must not remain in the buffer.
    ch.PeerRepeat("x", std::chrono::milliseconds(1), [&] { return ch.Writes().isEmpty(); });
    ASSERT_FALSE(ch.Active());
    EXPECT_TRUE(ch._SendEx(QByteArray("a")));
    EXPECT_EQ(ch.Parser->GetText(), QString());
    EXPECT_TRUE(ch.WaitPeerIdle());
}

TEST_F(ChannelSend, OutgoingCharactersAndPacing)
{
    TLoopbackChannel ch;
    ch.SetCommProtocollMode(tcKORVAN);
    // In tcKORVAN mode the degree and omega characters go out as the device bytes the next check
    // expects.
    EXPECT_TRUE(ch._SendEx(QStringLiteral("5\u00b0\u03a9")));
    EXPECT_EQ(ch.Wire(), QByteArray("5\xf8\xea"));

    TLoopbackChannel paced;
    // A pacing delay makes each character a separate write: "abc" gives 3 writes and "de" 2 more,
    // so 5. FullSpeed sends "fg" in one write, so 6.
    paced.SetDelayBySend(1);
    EXPECT_TRUE(paced._SendEx(QStringLiteral("abc")));
    EXPECT_EQ(paced.Writes().size(), 3);
    EXPECT_TRUE(paced._SendEx(QByteArray("de")));
    EXPECT_EQ(paced.Writes().size(), 5);
    paced.FullSpeed = true;
    EXPECT_TRUE(paced._SendEx(QByteArray("fg")));
    EXPECT_EQ(paced.Writes().size(), 6);
    EXPECT_EQ(paced.Wire(), QByteArray("abcdefg"));
}

TEST_F(ChannelSend, AcknowledgedSend)
{
    TLoopbackChannel ch;
    ch.SetPeerScript(AckAllBut({}));
    TCommState during;
    // The hook records the state while the answer is processed, to show that csSending is set only
    // during the send.
    ch.SetOnProcess([&](TCOMM_DEVICE *, const QByteArray &) { during = ch.State(); });
    EXPECT_TRUE(ch.Send_(QStringLiteral("cmd"), true, true));
    EXPECT_TRUE(during.testFlag(csSending));
    EXPECT_FALSE(ch.State().testFlag(csSending));
    EXPECT_EQ(ch.Parser->GetText(), QStringLiteral("ok") + QChar(3));
    EXPECT_EQ(ch.Wire(), QByteArray("cmd"));

    // Without waiting the send succeeds at once.
    TLoopbackChannel quiet;
    // No peer script is set here, yet the call returns true because it does not wait for an
    // answer.
    EXPECT_TRUE(quiet.Send_(QStringLiteral("x"), false, false));
}

TEST_F(ChannelSend, DebugCommentsOfSendsAndWaits)
{
    TLoopbackChannel ch;
    test::TRecordingTerminal term;
    ch.SetTerminal(&term);
    ShowCommDebugComments = true;
    ch.SetPeerScript(
        [](int, const QByteArray &w) { return w == "cmd" ? QByteArray("ok") + Etx : QByteArray(); });
    EXPECT_TRUE(ch._SendEx(QByteArray("AB")));
    EXPECT_TRUE(ch.Send_(QStringLiteral("cmd"), true, false));
    // EtxWaitTime is lowered only before the third send, so its "No ETX" line reports 0.040s.
    // Entry 4 is not checked.
    EtxWaitTime = 40;
    EXPECT_FALSE(ch.Send_(QStringLiteral("quiet"), true, false));
    ShowCommDebugComments = false;
    ASSERT_EQ(term.DebugComments.size(), 6);
    // _SendEx logs the bytes in hex and then as text. The acknowledged send logs its text, then an
    // "Ok ETX" line with the time taken and the MxETX value.
    EXPECT_EQ(term.DebugComments[0], QStringLiteral("s- 41 42"));
    EXPECT_EQ(term.DebugComments[1], QStringLiteral("b-\"AB\""));
    EXPECT_EQ(term.DebugComments[2], QStringLiteral("b-\"cmd\""));
    EXPECT_TRUE(term.DebugComments[3].startsWith(QStringLiteral("e-\"Ok ETX\" in ")));
    EXPECT_TRUE(term.DebugComments[3].endsWith(QStringLiteral("s. MxETX: 0.200s.")));
    EXPECT_EQ(term.DebugComments[5], QStringLiteral("e-\"No ETX\" in 0.040s."));
}

TEST_F(ChannelSend, MissingAcknowledgeReconnectsOnce)
{
    TLoopbackChannel ch;
    EtxWaitTime = 60;
    // No peer script, so nothing answers. Without reconnecting there is exactly one write.
    EXPECT_FALSE(ch.Send_(QStringLiteral("a"), true, true));
    EXPECT_EQ(ch.Writes().size(), 1);

    TLoopbackChannel re;
    re.SetReconnectOnNoAcknowlege(true);
    // With reconnecting, the channel closes and opens once more and writes again. The result stays
    // false, and the channel ends active.
    EXPECT_FALSE(re.Send_(QStringLiteral("a"), true, true));
    EXPECT_EQ(re.Writes().size(), 2);
    EXPECT_EQ(re.CloseCount(), 1);
    EXPECT_EQ(re.OpenCount(), 2);
    EXPECT_TRUE(re.Active());
}

TEST_F(ChannelSend, TheAcknowledgeWaitIsASilenceLimit)
{
    TLoopbackChannel ch;
    EtxWaitTime = 150;
    constexpr int chunks = 8;
    int sent = 0;
    // The script runs for the single write and starts eight chunks 40 ms apart, with no direct
    // answer. No chunk is ETX, so Send_ must end false.
    ch.SetPeerScript([&](int, const QByteArray &) {
        ch.PeerRepeat("*", std::chrono::milliseconds(40), [&] { return ++sent <= chunks; });
        return QByteArray();
    });
    EXPECT_FALSE(ch.Send_(QStringLiteral("go"), true, false));
    // Every chunk arrived within the wait (chunks * 40 ms is far beyond the 150 ms limit), which
    // ended only after the line fell silent.
    EXPECT_EQ(ch.Parser->GetText(), QString(chunks, QLatin1Char('*')));
    // sent is declared after ch and goes first, while the repeat closure refers to it, so the test
    // waits for the peer here.
    ch.WaitPeerIdle();
}

TEST_F(ChannelSend, ArraySend)
{
    TLoopbackChannel ch;
    ch.SetPeerScript(AckAllBut({}));
    std::vector<bool> kept;
    // kept records, for each answer, whether FailParser was off while it was processed.
    ch.SetOnProcess([&](TCOMM_DEVICE *, const QByteArray &) { kept.push_back(!ch.FailParser); });
    ch.FailParser = true;
    EXPECT_TRUE(
        ch.Send_(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true, false));
    // Answers to all but the last string are kept; the last follows the channel's setting.
    EXPECT_EQ(kept, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(ch.Writes().size(), 3);
    EXPECT_FALSE(ch.State().testFlag(csSending));
    EXPECT_TRUE(ch.FailParser);
    // An empty list sends nothing and returns false.
    EXPECT_FALSE(ch.Send_(QStringList{}, true, false));
}

TEST_F(ChannelSend, WriteExStopsAtTheFirstUnansweredCommand)
{
    TLoopbackChannel ch;
    EtxWaitTime = 60;
    ch.SetPeerScript(AckAllBut({"b"}));
    // The text is split at the blank and the semicolon into commands. The peer leaves "b"
    // unanswered, so the run stops there and "c" is never written.
    EXPECT_FALSE(ch.WriteEx(QStringLiteral("a b;c"), false));
    EXPECT_EQ(ch.Writes(), (QList<QByteArray>{"a", "b"}));
    EXPECT_EQ(ch.FailTerminalCount(), 0);

    TLoopbackChannel raising;
    raising.SetPeerScript(AckAllBut({"b"}));
    try {
        raising.WriteEx(QStringLiteral("a b c"), true);
        FAIL() << "no exception";
    } catch (const EAbort &) {
        FAIL() << "abort without a cancel";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), RdStr(QStringLiteral("NoReaction")));
    }

    TLoopbackChannel all;
    all.SetPeerScript(AckAllBut({}));
    // Each list entry is split too: "a b" and "c" give 3 writes.
    EXPECT_TRUE(all.WriteEx(QStringList{QStringLiteral("a b"), QStringLiteral("c")}, true));
    EXPECT_EQ(all.Writes().size(), 3);
    EXPECT_NO_THROW(all.SendEx(QStringLiteral("d")));
}

TEST_F(ChannelSend, LineCountEndsTheWait)
{
    TLoopbackChannel ch;
    EtxWaitTime = 10000; // only a wait that ignored the line count would come near it
    ch.SetPeerScript([&](int, const QByteArray &) {
        ch.PeerSend("l2\r\n");
        return QByteArray("l1\r\n");
    });
    const auto start = std::chrono::steady_clock::now();
    // One line comes as the direct answer and one is pushed by the script. Two lines must end the
    // wait well before the 10 s EtxWaitTime.
    EXPECT_TRUE(ch.Send_(QStringLiteral("q"), 2, true));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(EtxWaitTime));
    EXPECT_EQ(ch.RetrievedLines(), 2);
    ch.WaitPeerIdle();

    // Zero lines asked for and no acknowledge: no answer.
    TLoopbackChannel none;
    EtxWaitTime = 30;
    EXPECT_FALSE(none.Send_(QStringLiteral("q"), 0, true));

    TLoopbackChannel wrong;
    try {
        // A line count with false as the last argument is refused with the message checked below,
        // and csSending must still be off.
        wrong.Send_(QStringLiteral("q"), 2, false);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MaxLines geht nur in verbindung mit ETX"));
    }
    EXPECT_FALSE(wrong.State().testFlag(csSending));
}

// Every flag that a send or wait switches for its duration is back afterwards, also when the
// write fails and the channel error passes through.
TEST_F(ChannelSend, FlagsAreRestoredWhenAWriteFails)
{
    // failParserAfter is the FailParser value each call must leave. Write ends false although it
    // started true. Send_ with a list and _SendNP_Ex give back the true they found.
    struct FlagCase {
        const char *name;
        bool failParserBefore;
        std::function<void(TLoopbackChannel &)> send;
        bool failParserAfter;
    };
    // The buffer for SendAndReadEx, captured by reference in that row.
    QChar buf[8];
    const FlagCase cases[] = {
        {"Write", true, [](TLoopbackChannel &c) { c.Write(QStringLiteral("a")); }, false},
        {"WriteEx2", false, [](TLoopbackChannel &c) { c.WriteEx2(QStringLiteral("a b"), false); }, false},
        {"SendAndReadEx", false,
         [&](TLoopbackChannel &c) { c.SendAndReadEx({QStringLiteral("a")}, buf, 8, false); }, false},
        {"Send_ array", true,
         [](TLoopbackChannel &c) {
             c.Send_(QStringList{QStringLiteral("a"), QStringLiteral("b")}, true, false);
         },
         true},
        {"_SendNP", false, [](TLoopbackChannel &c) { c._SendNP(QStringLiteral("a")); }, false},
        {"_SendNP_Ex", true, [](TLoopbackChannel &c) { c._SendNP_Ex(QStringLiteral("a")); }, true},
    };
    for (const FlagCase &c : cases) {
        SCOPED_TRACE(c.name);
        TLoopbackChannel ch;
        // The channel is opened first, so the failure comes from the write itself.
        ch.SetActive(true);
        ch.FailWrites = true;
        ch.FailParser = c.failParserBefore;
        EXPECT_THROW(c.send(ch), EAbort);
        EXPECT_EQ(ch.FailParser, c.failParserAfter);
        EXPECT_EQ(ch.FailTerminalCount(), 0);
        EXPECT_FALSE(ch.State().testFlag(csSending));
        EXPECT_FALSE(ch.State().testFlag(csWrite));
    }
}

TEST_F(ChannelSend, SendWithoutKeepingTheAnswer)
{
    TLoopbackChannel ch;
    ch.SetPeerScript(AckAllBut({}));
    // _SendNP notices the ETX but keeps none of the answer, and FailParser is back off afterwards.
    EXPECT_TRUE(ch._SendNP(QStringLiteral("np")));
    EXPECT_TRUE(ch.EtxReceived);
    EXPECT_EQ(ch.Parser->GetText(), QString());
    EXPECT_FALSE(ch.FailParser);

    // Filled with x beforehand to show that SendAndReadEx copies the three answer characters and
    // then writes a zero.
    QChar buf[4] = {QLatin1Char('x'), QLatin1Char('x'), QLatin1Char('x'), QLatin1Char('x')};
    EXPECT_TRUE(ch.SendAndReadEx({QStringLiteral("r")}, buf, 4, true));
    EXPECT_EQ(QString(buf, 3), QStringLiteral("ok") + QChar(3));
    EXPECT_EQ(buf[3], QChar(0));
}

TEST_F(ChannelSend, AbortStopsSendsUnlessIgnored)
{
    TLoopbackChannel ch;
    ch.SetPeerScript(AckAllBut({}));
    ch.SetActive(true);
    // While the cancel is set, Send_, Write and _SimpleWrite return false, SendEx does not throw,
    // and nothing reaches the wire.
    opAbort_SetAborted();
    EXPECT_FALSE(ch.Send_(QStringLiteral("a"), true, true));
    EXPECT_FALSE(ch.Write(QStringLiteral("a")));
    EXPECT_FALSE(ch._SimpleWrite(QStringLiteral("a")));
    EXPECT_NO_THROW(ch.SendEx(QStringLiteral("a")));
    EXPECT_TRUE(ch.Writes().isEmpty());
    EXPECT_THROW(RaiseNoAnswer(), EAbort);
    // FailAbortOp makes the channel ignore the cancel, so the send goes out and is answered.
    ch.FailAbortOp = true;
    EXPECT_TRUE(ch.Send_(QStringLiteral("a"), true, true));
    EXPECT_EQ(ch.Writes().size(), 1);
}

TEST_F(ChannelSend, EveryWaitEndsWhenTheReceivingFails)
{
    const struct {
        const char *name;
        std::function<void(TLoopbackChannel &)> wait;
    } cases[] = {
        {"WaitforPause", [](TLoopbackChannel &ch) { ch.WaitforPause(10); }},
        {"WaitforPauseEx", [](TLoopbackChannel &ch) { ch.WaitforPauseEx(0); }},
        {"Receive", [](TLoopbackChannel &ch) { ch.Receive(); }},
        {"WaitEtc without a time limit",
         [](TLoopbackChannel &ch) {
             // With FailEtxTimeOut set and no time limit, only the failure or the cancel can end
             // WaitEtc.
             ch.FailEtxTimeOut = true;
             ch.WaitEtc(10, 0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the check after the wait concerns this case only.
        opAbort_Clear();
        TLoopbackChannel ch;
        ch.SetActive(true);
        // The line goes while the wait runs; should the wait not end with it, a cancel ends it
        // a good while later (and the checks below fail) instead of a hang.
        ch.PeerRepeat("", std::chrono::milliseconds(20), [&ch] {
            ch.FailReceiving(TSysError::Of(EIO, "read"));
            return false;
        });
        ch.PeerRepeat("", std::chrono::milliseconds(5000), [] {
            opAbort_SetAborted();
            return false;
        });
        try {
            c.wait(ch);
            ADD_FAILURE() << "the wait ended without the failure";
        } catch (const ECommError &e) {
            // Every wait must pass on the channel error with code 4098 and the EIO cause from
            // read.
            EXPECT_EQ(e.Code(), 4098);
            EXPECT_EQ(e.SysCode(), EIO);
            EXPECT_EQ(e.SysCall(), QStringLiteral("read"));
        }
        // The cancel must still be unset, so the wait ended through the failure and not through
        // the later cancel.
        EXPECT_FALSE(opAbort_IsAborted());
        EXPECT_FALSE(ch.FailParser); // restored on the way out
    }
}

TEST_F(ChannelSend, PauseWaits)
{
    TLoopbackChannel ch;
    ch.Parser->SetText(QStringLiteral("old"));
    ch.Receive(); // a silent line ends the wait after one silence step
    EXPECT_EQ(ch.Parser->GetText(), QString());
    EXPECT_FALSE(ch.FailParser);

    // On a silent line, nothing is received.
    ch.WaitforPauseEx(0);
    EXPECT_FALSE(ch.Received());

    // Something arrives, then the line falls silent.
    int left = 3;
    ch.PeerRepeat("x", std::chrono::milliseconds(5), [&] { return left-- > 0; });
    // The wait ends only after 25 ms with nothing arriving, and what came during it is not kept.
    ch.WaitforPause(25);
    EXPECT_EQ(ch.Parser->GetText(), QString()); // nothing kept during the wait
    EXPECT_FALSE(ch.FailParser);
    EXPECT_TRUE(ch.WaitPeerIdle());

    // A line where nothing ever arrives waits until the cancel.
    opAbort_SetAborted();
    ch.WaitforPause(10);
    EXPECT_FALSE(ch.FailParser);
}

} // namespace
