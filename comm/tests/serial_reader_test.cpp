// The reader thread on a pseudo-terminal: hand-overs, line errors, hang-up and termination.

#include "comm/serial_reader.h"

#include "services/exceptions.h"
#include "services/handover.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

// Stands in for the reader's owner. Each query answers from a public field the test sets, and each
// call the reader makes is recorded in a field the test checks afterwards.
class FakeOwner : public TSerialReaderOwner {
public:
    // Received holds the whole stream in order, while ChunkList keeps the boundaries of each
    // hand-over. The OnProcess hook lets a test act from inside a hand-over, for example by
    // freeing the reader.
    void ReaderProcess(const QByteArray &S) override
    {
        Received += S;
        ChunkList << S;
        ++Chunks;
        if (OnProcess)
            OnProcess();
    }
    bool ReaderShowDebugComment() const override { return ShowDebug; }
    void ReaderAddDebugComment(const QString &S) override { Debug << S; }
    bool ReaderInputTimeLog() const override { return TimeLog; }
    bool ReaderHasTerminal() const override { return HasTerminal; }
    void ReaderAddComment(const QString &S) override { Comments << S; }
    bool ReaderFailCommError() const override { return FailCommError; }
    // Atomic so a test can flip it while the reader thread may be asking.
    bool ReaderAwaitsAnswerByte() const override { return AnswerByte.load(); }
    // Records the error, then throws instead of returning, so the reader's handling of the failure
    // ends by exception; the tests expect exactly one such call per reader.
    void ReaderError(const TSysError &Err) override
    {
        ++Errors;
        Error = Err;
        throw EAbort(QStringLiteral("read failed //4098"));
    }

    bool ShowDebug = true;
    bool TimeLog = false;
    bool HasTerminal = true;
    bool FailCommError = false;
    std::atomic<bool> AnswerByte{false};
    QByteArray Received;
    QList<QByteArray> ChunkList;
    int Chunks = 0;
    int Errors = 0;
    TSysError Error;
    QStringList Debug;
    QStringList Comments;
    std::function<void()> OnProcess;
};

// Serves hand-overs in 5 ms waits until done() holds or the limit passes. It returns done() once
// more, so a condition met just at the deadline still counts. With the default 5000 ms and nothing
// arriving, that is about a thousand waits.
bool ServeUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        WaitAndServeHandOvers(5ms);
    return done();
}

class SerialReader : public ::testing::Test {
protected:
    // Runs before each test: hand-overs are served on this thread, and both ends of a fresh
    // pseudo-terminal are made raw.
    void SetUp() override
    {
        SetMainThreadToCurrent();
        // A short read sleep keeps the tests fast; TearDown puts back 20.
        RS232_ReadSleepTime = 1;
        ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
        termios t{};
        tcgetattr(Slave, &t);
        // Raw mode on both ends, so random bytes pass unchanged, with no echo, line editing or
        // translation.
        cfmakeraw(&t);
        tcsetattr(Slave, TCSANOW, &t);
        tcgetattr(Master, &t);
        cfmakeraw(&t);
        tcsetattr(Master, TCSANOW, &t);
        // The reader's end is non-blocking.
        fcntl(Slave, F_SETFL, fcntl(Slave, F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override
    {
        // The reader is freed before the descriptors it reads are closed.
        Reader.reset();
        // Master is -1 when a test has already closed it through CloseMaster.
        if (Master >= 0)
            ::close(Master);
        ::close(Slave);
        RS232_ReadSleepTime = 20;
    }
    // Fails the test unless the whole buffer goes out in one write.
    void Send(const QByteArray &b) { ASSERT_EQ(::write(Master, b.constData(), b.size()), b.size()); }
    void CloseMaster()
    {
        ::close(Master);
        Master = -1;
    }

    int Master = -1;
    int Slave = -1;
    FakeOwner Owner;
    // Each test creates the reader and frees it with reset, or TearDown frees it.
    std::unique_ptr<T_RS232_Read> Reader;
};

} // namespace

// The expected texts show the format: error text starts with ":" and each flag adds "* ..." in a
// fixed order, so BREAK precedes FRAMING. Event text has one leading space per set flag, then
// "NAME;" items; zero flags give ":" and "0" respectively.
TEST(SerialReaderTexts, ErrorLineAndEventList)
{
    struct Case {
        std::uint32_t Flags;
        const char *Text;
    };
    const Case errors[] = {
        {CE_FRAME, ":* FRAMING ERROR"},
        {CE_FRAME | CE_BREAK, ":* BREAK CONDITION* FRAMING ERROR"},
        {CE_RXPARITY | CE_OVERRUN, ":* A character-buffer overrun has occurred. The next character is lost."
                                   "* The hardware detected a parity error."},
        {0, ":"},
    };
    for (const Case &c : errors)
        EXPECT_EQ(CommErrorText(c.Flags), QString::fromLatin1(c.Text)) << c.Flags;
    const Case events[] = {
        {EV_CTS | EV_DSR, "  EV_CTS;EV_DSR;"},
        {EV_RXCHAR, " EV_RXCHAR;"},
        {EV_TXEMPTY | EV_BREAK, "  EV_BREAK;EV_TXEMPTY;"},
        {0, "0"},
    };
    for (const Case &c : events)
        EXPECT_EQ(CommEventText(c.Flags), QString::fromLatin1(c.Text)) << c.Flags;
}

// 20000 pseudo-random bytes, written in 1000-byte blocks with 1 ms pauses, must arrive whole and
// in order in at least two chunks. With TimeLog on, each chunk adds one "!INP! " debug line.
TEST_F(SerialReader, ChunksArriveCompleteAndInOrder)
{
    // A line with its quiet gap, and one without line time (read as it stands).
    for (std::uint32_t rate : {115200u, 0u}) {
        FakeOwner owner;
        owner.TimeLog = true;
        // The reader holds a pointer to the loop's local owner, which is why it is reset at the
        // end of every pass.
        Reader = std::make_unique<T_RS232_Read>(&owner, Slave);
        Reader->SetLineRate(rate);
        QByteArray data(20000, '\0');
        // A fixed seed makes the data the same on every run.
        std::mt19937 rng(7);
        for (char &c : data)
            c = static_cast<char>(rng());
        std::thread writer([&] {
            for (int off = 0; off < data.size(); off += 1000) {
                ::write(Master, data.constData() + off, 1000);
                std::this_thread::sleep_for(1ms);
            }
        });
        // Waits until as many bytes as were sent have been handed over.
        EXPECT_TRUE(ServeUntil([&] { return owner.Received.size() >= data.size(); }));
        writer.join();
        EXPECT_EQ(owner.Received, data);
        EXPECT_GE(owner.Chunks, 2);
        // One time-stamp line per chunk.
        EXPECT_EQ(owner.Debug.filter(QStringLiteral("!INP! ")).size(), owner.Chunks);
        EXPECT_EQ(owner.Errors, 0);
        EXPECT_FALSE(Reader->Finished());
        Reader.reset();
    }
}

TEST_F(SerialReader, AnAnswerByteIsHandedOverAtOnceWhileTextCollects)
{
    // Lines so slow that their quiet gap (two character times) outlasts every wait below: a
    // text wait gets both bytes as one chunk after the gap; a wait for an answer byte gets
    // each byte on its own, as soon as it arrives, long before any gap could end.
    struct Case {
        bool AnswerByte;
        std::uint32_t Baud;
        QList<QByteArray> Chunks;
    };
    const Case cases[] = {
        {false, 5, {"AB"}},          // quiet gap 4 s
        {true, 1, {"\x06", "\x15"}}, // quiet gap 20 s
    };
    for (const Case &c : cases) {
        FakeOwner owner;
        owner.AnswerByte = c.AnswerByte;
        Reader = std::make_unique<T_RS232_Read>(&owner, Slave);
        Reader->SetLineRate(c.Baud);
        // A poll interval this long cannot be what ends a wait in either case.
        Reader->SetPollInterval(60000);
        QByteArray sent;
        for (const QByteArray &chunk : c.Chunks) {
            for (char byte : chunk) {
                Send(QByteArray(1, byte));
                sent += byte;
                if (c.AnswerByte) // each answer is taken before the next one is written
                    EXPECT_TRUE(ServeUntil([&] { return owner.Received == sent; })) << c.Baud;
                else
                    std::this_thread::sleep_for(20ms); // the second byte arrives while the first collects
            }
        }
        // The 10 s limit outlasts the 4 s quiet gap of the 5 baud case.
        EXPECT_TRUE(ServeUntil([&] { return owner.Received.size() >= sent.size(); }, 10s)) << c.Baud;
        // Compares chunk boundaries, not just the bytes.
        EXPECT_EQ(owner.ChunkList, c.Chunks) << c.Baud;
        EXPECT_EQ(owner.Errors, 0);
        Reader.reset();
    }
}

// A comment line is written only when the error flags change to a new non-zero set. A repeat of
// the same set writes nothing, and a return to zero writes " CLEAR" once. With FailCommError set,
// neither is expected.
TEST_F(SerialReader, LineErrorsAreWrittenOncePerChange)
{
    struct Step {
        std::uint32_t Flags;
        const char *Comment; // new comment line expected, or nullptr
        bool Clear;          // " CLEAR" expected
    };
    const Step steps[] = {
        {CE_FRAME, "COMM ERROR :* FRAMING ERROR", false},
        {CE_FRAME, nullptr, false},
        {CE_FRAME | CE_BREAK, "COMM ERROR :* BREAK CONDITION* FRAMING ERROR", false},
        {0, nullptr, true},
        {0, nullptr, false},
    };
    for (bool failCommError : {false, true}) {
        FakeOwner owner;
        owner.FailCommError = failCommError;
        std::atomic<std::uint32_t> flags{0};
        // The third argument supplies the line-error flags the reader reads; atomic because the
        // test changes it while the reader runs.
        Reader = std::make_unique<T_RS232_Read>(&owner, Slave, [&] { return flags.load(); });
        char ch = 'a';
        for (const Step &s : steps) {
            flags = s.Flags;
            const int comments = owner.Comments.size();
            const int clears = owner.Debug.count(QStringLiteral(" CLEAR"));
            // The flags are set before the byte is sent, so waiting for this byte's hand-over
            // means the reader has passed the point where it reads them.
            const QByteArray expected = owner.Received + QByteArray(1, ch);
            Send(QByteArray(1, ch++));
            ASSERT_TRUE(ServeUntil([&] { return owner.Received == expected; }));
            const bool shown = !failCommError;
            EXPECT_EQ(owner.Comments.size(), comments + (s.Comment && shown ? 1 : 0)) << s.Flags;
            if (s.Comment && shown) {
                EXPECT_EQ(owner.Comments.last(), QString::fromLatin1(s.Comment));
            }
            EXPECT_EQ(owner.Debug.count(QStringLiteral(" CLEAR")), clears + (s.Clear && shown ? 1 : 0))
                << s.Flags;
        }
        Reader.reset();
    }
}

// A pseudo-terminal offers no error counters, and polling it yields zero flags.
TEST_F(SerialReader, PseudoTerminalHasNoErrorCounters)
{
    TLineErrorCounter counter(Slave);
    EXPECT_FALSE(counter.Available());
    EXPECT_EQ(counter.Poll(), 0u);
}

TEST_F(SerialReader, HangUpEndsTheReaderWithAReadFailure)
{
    Reader = std::make_unique<T_RS232_Read>(&Owner, Slave);
    Send("before");
    ASSERT_TRUE(ServeUntil([&] { return Owner.Received == "before"; }));
    // Closing the far end makes later reads on the reader's end fail.
    CloseMaster();
    EXPECT_TRUE(ServeUntil([&] { return Reader->Finished(); }));
    EXPECT_EQ(Owner.Errors, 1);
    // The cause as a read names it, whether the kernel had already hung the terminal up
    // (FIONREAD refused) or only marked its far end closed (read refused).
    EXPECT_EQ(Owner.Error.Code, EIO);
    EXPECT_STREQ(Owner.Error.Call, "read");
    // No more hand-overs after the failure.
    std::this_thread::sleep_for(30ms);
    // Zero served hand-overs shows nothing was queued after the failure.
    EXPECT_EQ(ServeHandOvers(), 0);
    EXPECT_EQ(Owner.Errors, 1);
}

TEST_F(SerialReader, AReaderThatCannotStartSaysWhy)
{
    // No descriptor to duplicate: the duplicate's failure is the cause, not a made-up EIO.
    Reader = std::make_unique<T_RS232_Read>(&Owner, -1);
    EXPECT_TRUE(ServeUntil([&] { return Reader->Finished(); }));
    EXPECT_EQ(Owner.Errors, 1);
    EXPECT_EQ(Owner.Error.Code, EBADF);
    // The failing call is named as the reader recorded it.
    EXPECT_STREQ(Owner.Error.Call, "fcntl(F_DUPFD_CLOEXEC)");
}

// Clearing the mask while the reader waits, then terminating, leaves exactly these two debug lines
// in this order and no error.
TEST_F(SerialReader, ClearedMaskEndsTheWaitWithItsNotes)
{
    Reader = std::make_unique<T_RS232_Read>(&Owner, Slave);
    std::this_thread::sleep_for(10ms); // the reader is waiting
    Reader->ClearMask();
    Reader->Terminate();
    Reader->WaitFor();
    EXPECT_TRUE(Reader->Finished());
    EXPECT_EQ(Owner.Debug,
              QStringList({QStringLiteral("Event: RdMask = 0"), QStringLiteral("Reading Is Terminated")}));
    EXPECT_EQ(Owner.Errors, 0);
}

// A writer keeps sending 64-byte blocks every 1 ms. Freeing the reader mid-stream must return, and
// no hand-over may arrive afterwards.
TEST_F(SerialReader, FreeingWhileDataFlowsDoesNotHang)
{
    Reader = std::make_unique<T_RS232_Read>(&Owner, Slave);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const QByteArray chunk(64, 'x');
        while (!stop) {
            ::write(Master, chunk.constData(), chunk.size());
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(ServeUntil([&] { return Owner.Chunks >= 3; }));
    Reader.reset(); // terminates and waits while serving the hand-overs
    stop = true;
    writer.join();
    const int chunks = Owner.Chunks;
    std::this_thread::sleep_for(20ms);
    ServeHandOvers();
    // An unchanged count shows that nothing queued before the free was delivered later.
    EXPECT_EQ(Owner.Chunks, chunks);
}

// The first hand-over frees the reader from inside ReaderProcess. The freed flag keeps the hook
// from resetting twice, and a later "y" must never be delivered.
TEST_F(SerialReader, FreedFromInsideItsOwnHandOver)
{
    Reader = std::make_unique<T_RS232_Read>(&Owner, Slave);
    bool freed = false;
    Owner.OnProcess = [&] {
        if (!freed) {
            freed = true;
            Reader.reset(); // the reader waits for this very step
        }
    };
    Send("x");
    EXPECT_TRUE(ServeUntil([&] { return freed; }));
    Send("y");
    std::this_thread::sleep_for(30ms);
    ServeHandOvers();
    EXPECT_EQ(Owner.Received, "x");
}
