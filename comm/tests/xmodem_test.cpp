/*
 * Drives the XModem sender against a scripted loopback receiver and checks the exact frames it
 * writes, the result it returns, the failures it reports and the progress it shows. Each test
 * builds data with FileData and lets a Receiver script answer every written frame. The transfer
 * starts when the peer repeats "C", and the channel's writes are compared with frames rebuilt by
 * Frame. The fixture shortens the no-answer wait so silence cases end quickly. Each loop waits for
 * the peer to go idle before the next case builds its own channel.
 */
#include "comm/xmodem.h"

#include "comm/comm_device.h"
#include "comm/connections.h"
#include "comm/crc16.h"
#include "comm/tests/test_loopback_channel.h"
#include "comm/tests/test_loopback_fixture.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

using namespace kiv;
using namespace kiv::xmodem;
using kiv::test::TLoopbackChannel;

namespace {

// The frame of block number n (1-based, as counted on the line before wrapping) of data.
QByteArray Frame(const QByteArray &data, int n)
{
    // Block n covers the data bytes from (n-1)*DataSize on. A short last chunk is padded with zero
    // bytes to DataSize before the CRC is taken, so the CRC covers the padding too.
    QByteArray chunk = data.mid(qsizetype(n - 1) * DataSize, DataSize);
    chunk.append(QByteArray(DataSize - chunk.size(), '\0'));
    // The CRC is appended high byte first.
    const std::uint16_t crc =
        Crc16XModem(reinterpret_cast<const std::uint8_t *>(chunk.constData()), DataSize);
    QByteArray f;
    f += char(SOH);
    // Only the low byte of the block number goes on the line, followed by its complement: block
    // 257 gives 0x01 and then 0xFE.
    f += char(n & 0xFF);
    f += char(0xFF - (n & 0xFF));
    f += chunk;
    f += char(crc >> 8);
    f += char(crc & 0xFF);
    return f;
}

const QByteArray EotByte(1, char(EOT));
const QByteArray Cancel(2, char(CAN));

// A repeating byte pattern, (i*7+3) mod 256, so a shifted, dropped or misplaced byte changes the
// expected frame and its CRC.
QByteArray FileData(int size)
{
    QByteArray d(size, '\0');
    for (int i = 0; i < size; ++i)
        d[i] = char((i * 7 + 3) & 0xFF);
    return d;
}

class XModem : public test::TLoopbackTest {
protected:
    void SetUp() override
    {
        TLoopbackTest::SetUp();
        // The short no-answer limit keeps the silence cases fast; these Timings are passed into
        // every send that takes timings.
        Timings.NoAnswerLimit = std::chrono::milliseconds(60);
        Timings.DonePause = 1;
        ASSERT_TRUE(dir.isValid());
    }

    QString WriteFile(const QByteArray &data)
    {
        // Every call writes the same file name, truncating whatever an earlier case left there.
        const QString name = dir.filePath(QStringLiteral("image.gbl"));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        return name;
    }

    // The receiver asks with "C" until the first byte comes from the sender.
    static void AskForTransfer(TLoopbackChannel &ch)
    {
        // Sends "C" every 2 ms while the channel has no writes, so the asking stops once the
        // sender's first frame or cancel has been written.
        ch.PeerRepeat("C", std::chrono::milliseconds(2), [&ch] { return ch.Writes().isEmpty(); });
    }

    TXModemTimings Timings; // this test's pauses, passed with each transfer
    QTemporaryDir dir;
};

// Answers by block: answer(block number counted from 1, how often this block was seen).
using Answer = std::function<QByteArray(int block, int seen)>;

// Builds a peer script that counts distinct blocks. A write equal to the previous one is a resend
// and raises the seen count; any other BlockSize frame starts the next block with seen = 1. The
// counters live behind shared_ptrs because the lambda copies its captures by value and cannot
// change the copies, and copies of the script then share one count.
TLoopbackChannel::TPeerScript Receiver(Answer answer)
{
    auto blocks = std::make_shared<int>(0);
    auto seen = std::make_shared<int>(0);
    auto last = std::make_shared<QByteArray>();
    return [=](int, const QByteArray &w) {
        if (w.size() != BlockSize)
            return QByteArray(); // EOT or CAN: not answered
        if (w == *last) {
            ++*seen;
        } else {
            ++*blocks;
            *seen = 1;
            *last = w;
        }
        return answer(*blocks, *seen);
    };
}

const QByteArray Ack(1, char(ACK));
const QByteArray Nak(1, char(NAK));

// One row of AnswerTable: failed is the expected return of XModemSend (true for a failed
// transfer), and raises expects an EAbort throw instead of a return.
struct AnswerCase {
    const char *name;
    Answer answer;
    bool failed;
    bool raises;
    // Expected writes as block numbers; 0 stands for EOT, -1 for the two CAN bytes.
    std::vector<int> writes;
    QString reported; // the text of the reported failure, empty when none is reported
};

TEST(XModemCrc, CheckValue)
{
    const char digits[] = "123456789";
    // 0x31C3 is the well-known CRC-16/XMODEM check value of "123456789".
    EXPECT_EQ(Crc16XModem(reinterpret_cast<const std::uint8_t *>(digits), 9), 0x31C3);
    // CalCRC gets a block with three header bytes before the data; filling them with 0xFF shows
    // that they stay out of the CRC.
    std::uint8_t block[3 + 9] = {0xFF, 0xFF, 0xFF};
    std::copy_n(digits, 9, block + 3);
    EXPECT_EQ(CalCRC(block, 9), 0x31C3);
}

TEST_F(XModem, AnswerTable)
{
    auto single = [](char c) { return QByteArray(1, c); };
    const QString unknown = RdStr(QStringLiteral("XModem_Unknown_Answer")) + QStringLiteral(" CHAR 0x");
    const QString noAnswer = RdStr(QStringLiteral("XModem_No_Answer"));
    // With five NAKs then an ACK, block 2 goes out six times; a sixth NAK ends in a cancel
    // instead. Answers of C, EOT, ETB or CAN end the transfer with no cancel and nothing reported.
    // An unknown byte is reported with its hex code and cancelled, even when an ACK follows it as
    // in "A\x06". NUL counts as an answer, not as silence.
    const AnswerCase cases[] = {
        {"ACK", [](int, int) { return Ack; }, false, false, {1, 2, 3, 0}, {}},
        {"NAK five times, then ACK",
         [](int b, int seen) { return b == 2 && seen <= 5 ? Nak : Ack; },
         false,
         false,
         {1, 2, 2, 2, 2, 2, 2, 3, 0},
         {}},
        {"six NAKs",
         [](int b, int) { return b == 2 ? Nak : Ack; },
         true,
         false,
         {1, 2, 2, 2, 2, 2, 2, -1},
         {}},
        {"C again", [&](int, int) { return single('C'); }, true, false, {1}, {}},
        {"EOT", [&](int, int) { return single(char(EOT)); }, true, false, {1}, {}},
        {"ETB", [&](int b, int) { return b == 3 ? single(char(ETB)) : Ack; }, true, false, {1, 2, 3}, {}},
        {"CAN", [&](int, int) { return single(char(CAN)); }, true, false, {1}, {}},
        {"unknown byte",
         [&](int b, int) { return b == 2 ? QByteArray("A\x06") : Ack; },
         true,
         false,
         {1, 2, -1},
         unknown + QStringLiteral("41")},
        {"unknown byte above 0x7F",
         [&](int, int) { return single(char(0x80)); },
         true,
         false,
         {1, -1},
         unknown + QStringLiteral("80")},
        {"NUL is an answer",
         [&](int, int) { return single(0); },
         true,
         false,
         {1, -1},
         unknown + QStringLiteral("00")},
        {"silence",
         [](int b, int) { return b == 2 ? QByteArray() : Ack; },
         true,
         false,
         {1, 2, -1},
         noAnswer},
        {"cancel in the middle",
         [](int b, int) {
             // Aborting from inside the peer script makes the sender write the cancel and then
             // throw EAbort.
             if (b == 2) {
                 opAbort_SetAborted();
                 return QByteArray();
             }
             return Ack;
         },
         true,
         true,
         {1, 2, -1},
         EAbort::DefaultText()},
    };
    // Three blocks is why the ETB case answers block 3, the last one.
    const QByteArray data = FileData(300); // three blocks
    const QString name = WriteFile(data);
    QStringList reports;
    // Collects only exception-class reports, the ones whose text the cases check.
    SetDisplayErrorProc([&](const TErrorInfo &info) {
        if (info.ERROR_Class == ercl_Exception)
            reports << *info.sMsg;
    });
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The abort flag is cleared for every case because the last case leaves it set.
        opAbort_Clear();
        reports.clear();
        TLoopbackChannel ch;
        ch.SetPeerScript(Receiver(c.answer));
        AskForTransfer(ch);
        if (c.raises) {
            EXPECT_THROW(XModemSend(name, &ch, Timings), EAbort);
        } else {
            EXPECT_EQ(XModemSend(name, &ch, Timings), c.failed);
        }
        QList<QByteArray> expected;
        // Decodes the case's write list: 2 becomes Frame(data, 2), 0 becomes the EOT byte and -1
        // becomes the two CAN bytes.
        for (int w : c.writes)
            expected << (w > 0 ? Frame(data, w) : w == 0 ? EotByte : Cancel);
        const QList<QByteArray> writes = ch.Writes();
        // The size is checked first so that a length mismatch shows plainly before the element
        // comparison.
        EXPECT_EQ(writes.size(), expected.size());
        EXPECT_EQ(writes, expected);
        // Every ending, failed or not, must close the progress box.
        EXPECT_FALSE(ProcessBoxExists());
        if (c.reported.isEmpty()) {
            EXPECT_TRUE(reports.isEmpty()) << reports.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_FALSE(reports.isEmpty());
            EXPECT_TRUE(reports.first().contains(c.reported)) << reports.first().toStdString();
            // The report names the operation as well as the reason.
            EXPECT_TRUE(reports.first().contains(QStringLiteral("XModemSend")));
        }
        // Waits for the peer script to finish before the channel goes out of scope.
        ch.WaitPeerIdle();
    }
    // Called without a handler at the end, replacing the test's collector.
    SetDisplayErrorProc();
}

TEST_F(XModem, FailureNamesItsBlockAndAnswer)
{
    // Expected kind, block number (0 when none) and answer byte of the filled TXModemFailure. The
    // unknown "A" gives Answer 0x41 and CAN gives the CAN byte itself; silence and the NAK limit
    // leave the byte at 0.
    const struct {
        const char *name;
        Answer answer;
        TXModemFailure::TKind kind;
        int block;
        std::uint8_t byte;
    } cases[] = {
        {"completed", [](int, int) { return Ack; }, TXModemFailure::xfNone, 0, 0},
        {"silence at block 3", [](int b, int) { return b == 3 ? QByteArray() : Ack; },
         TXModemFailure::xfNoAnswer, 3, 0},
        {"six NAKs at block 2", [](int b, int) { return b == 2 ? Nak : Ack; }, TXModemFailure::xfRefused, 2,
         0},
        {"CAN at block 1", [](int, int) { return QByteArray(1, char(CAN)); },
         TXModemFailure::xfEndedByReceiver, 1, CAN},
        {"unknown at block 2", [](int b, int) { return b == 2 ? QByteArray("A") : Ack; },
         TXModemFailure::xfUnknownAnswer, 2, 0x41},
    };
    const QByteArray data = FileData(300);
    // An empty handler keeps failure reports from being displayed while the cases fail on purpose.
    SetDisplayErrorProc([](const TErrorInfo &) {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        opAbort_Clear();
        TLoopbackChannel ch;
        ch.SetPeerScript(Receiver(c.answer));
        AskForTransfer(ch);
        TXModemFailure why;
        why.Kind = TXModemFailure::xfError; // overwritten in every case
        // This overload takes the data itself plus a file name instead of reading a file.
        EXPECT_EQ(XModemSend(data, QStringLiteral("fw.gbl"), &ch, &why), c.kind != TXModemFailure::xfNone);
        EXPECT_EQ(why.Kind, c.kind);
        EXPECT_EQ(why.Block, c.block);
        EXPECT_EQ(why.Answer, c.byte);
        ch.WaitPeerIdle();
    }
    SetDisplayErrorProc();
}

TEST_F(XModem, FileSizes)
{
    struct SizeCase {
        int size;
        int blocks;
    };
    // 256*128+5 bytes need 257 blocks, so block 256 carries number byte 0 and block 257 carries 1.
    // An empty file sends only the EOT.
    const SizeCase cases[] = {{0, 0}, {1, 1}, {128, 1}, {129, 2}, {256 * 128 + 5, 257}};
    for (const SizeCase &c : cases) {
        SCOPED_TRACE(c.size);
        const QByteArray data = FileData(c.size);
        const QString name = WriteFile(data);
        TLoopbackChannel ch;
        ch.SetPeerScript(Receiver([](int, int) { return Ack; }));
        AskForTransfer(ch);
        EXPECT_FALSE(XModemSend(name, &ch, Timings));
        const QList<QByteArray> writes = ch.Writes();
        // One frame per block plus the closing EOT.
        ASSERT_EQ(writes.size(), c.blocks + 1);
        for (int b = 1; b <= c.blocks; ++b) {
            const QByteArray &w = writes[b - 1];
            ASSERT_EQ(w, Frame(data, b)) << "block " << b;
            EXPECT_EQ(static_cast<unsigned char>(w[1]), b % 256); // 255 is followed by 0
        }
        EXPECT_EQ(writes.last(), EotByte);
        // Progress ends at 100 for every size, the empty file included.
        EXPECT_EQ(ProcessBoxProgress(), 100);
        ch.WaitPeerIdle();
    }
}

// Calls XModemTransfer directly with a QBuffer source and a stage callback, then checks the stage
// sequence, the outcome and the last bytes written.
TEST_F(XModem, ProtocolCoreTellsItsStagesAndEndings)
{
    using Stage = std::pair<TXModemStage, int>;
    struct CoreCase {
        const char *Name;
        Answer Receive;
        TXModemOutcome Outcome;
        std::vector<Stage> Stages;
        QByteArray LastWrite;
    };
    // 20 blocks, the last one short: progress after blocks 10 and 20.
    const QByteArray data = FileData(19 * 128 + 100);
    // 2532 bytes are sent, and after block 10 that is 1280 of them, so 1280*100/2532 = 50 percent.
    // Block 3 NAKed every time stops before any progress report and ends with a cancel. A "C"
    // answering block 12 ends the transfer after the 50 percent report, with block 12 as the last
    // write and no cancel.
    const CoreCase cases[] = {
        {"completed",
         [](int, int) { return Ack; },
         TXModemOutcome::Completed,
         {{TXModemStage::WaitForClient, 0},
          {TXModemStage::Beginning, 0},
          {TXModemStage::Progress, 1280 * 100 / 2532},
          {TXModemStage::Progress, 100},
          {TXModemStage::Done, 100}},
         EotByte},
        {"sixth NAK",
         [](int block, int) { return block == 3 ? Nak : Ack; },
         TXModemOutcome::NakLimit,
         {{TXModemStage::WaitForClient, 0}, {TXModemStage::Beginning, 0}},
         Cancel},
        {"receiver asks again",
         [](int block, int) { return block == 12 ? QByteArray("C") : Ack; },
         TXModemOutcome::ReceiverEnded,
         {{TXModemStage::WaitForClient, 0},
          {TXModemStage::Beginning, 0},
          {TXModemStage::Progress, 1280 * 100 / 2532}},
         Frame(data, 12)},
    };
    for (const CoreCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QBuffer source;
        source.setData(data);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        TLoopbackChannel ch;
        ch.SetPeerScript(Receiver(c.Receive));
        AskForTransfer(ch);
        std::vector<Stage> stages;
        // Every wait of the transfer is for one answer byte; the channel's text waits after
        // it collect chunks again.
        int byteWaitStages = 0;
        const TXModemOutcome outcome =
            XModemTransfer(source, data.size(), ch, Timings, [&](TXModemStage stage, int percent) {
                stages.emplace_back(stage, percent);
                // Counts callbacks made while the channel awaits a single answer byte. The checks
                // below require every stage callback to come in that state and the state to be
                // over once the transfer returns.
                byteWaitStages += ch.AwaitsAnswerByte() ? 1 : 0;
            });
        EXPECT_EQ(outcome, c.Outcome);
        EXPECT_EQ(stages, c.Stages);
        EXPECT_EQ(byteWaitStages, int(c.Stages.size()));
        EXPECT_FALSE(ch.AwaitsAnswerByte());
        ASSERT_FALSE(ch.Writes().isEmpty());
        EXPECT_EQ(ch.Writes().last(), c.LastWrite);
        ch.WaitPeerIdle();
    }
}

TEST_F(XModem, ShortLastBlockIsPaddedWithZeros)
{
    const QByteArray data = FileData(129);
    TLoopbackChannel ch;
    ch.SetPeerScript(Receiver([](int, int) { return Ack; }));
    AskForTransfer(ch);
    EXPECT_FALSE(XModemSend(WriteFile(data), &ch, Timings));
    const QByteArray second = ch.Writes().value(1);
    ASSERT_EQ(second.size(), BlockSize);
    // Block 2 of 129 bytes holds SOH, number 2, complement 0xFD, the one remaining data byte, and
    // then 127 zero bytes of padding.
    EXPECT_EQ(second.mid(0, 4), QByteArray("\x01\x02\xfd", 3) + data.right(1));
    EXPECT_EQ(second.mid(4, 127), QByteArray(127, '\0'));
    ch.WaitPeerIdle();
}

TEST_F(XModem, RefusesWithoutChannelOrAfterCancel)
{
    const QString name = WriteFile(FileData(10));
    const int shown = ProcessBoxShowCount();
    // Without a channel the send fails at once.
    EXPECT_TRUE(XModemSend(name, nullptr, Timings));
    TLoopbackChannel ch;
    opAbort_SetAborted();
    // An abort set before the call fails the send without writing anything or showing the progress
    // box.
    EXPECT_TRUE(XModemSend(name, &ch, Timings));
    EXPECT_TRUE(ch.Writes().isEmpty());
    EXPECT_EQ(ProcessBoxShowCount(), shown);
}

TEST_F(XModem, MissingFileCancels)
{
    TLoopbackChannel ch;
    // A file that can't be read still sends a cancel and leaves no progress box behind.
    EXPECT_TRUE(XModemSend(dir.filePath(QStringLiteral("missing.gbl")), &ch, Timings));
    EXPECT_EQ(ch.Writes(), QList<QByteArray>{Cancel});
    EXPECT_FALSE(ProcessBoxExists());
}

TEST_F(XModem, WaitForTheReceiverEnds)
{
    const QByteArray data = FileData(300);
    SetDisplayErrorProc([](const TErrorInfo &) {});
    {
        SCOPED_TRACE("no C within ClientWait");
        TLoopbackChannel ch;
        TXModemTimings timings = Timings;
        // With no "C" within 50 ms, the failure is xfNoReceiver and records the limit it waited
        // for.
        timings.ClientWait = std::chrono::milliseconds(50);
        TXModemFailure why;
        EXPECT_TRUE(XModemSend(data, QStringLiteral("fw.gbl"), &ch, &why, timings));
        EXPECT_EQ(why.Kind, TXModemFailure::xfNoReceiver);
        EXPECT_EQ(why.Limit, std::chrono::milliseconds(50));
        EXPECT_EQ(ch.Writes(), QList<QByteArray>{Cancel});
    }
    {
        SCOPED_TRACE("the receiving fails while waiting for C");
        TLoopbackChannel ch;
        // An active channel whose receiving fails 20 ms into the wait for "C".
        ch.SetActive(true);
        ch.PeerRepeat("", std::chrono::milliseconds(20), [&ch] {
            ch.FailReceiving(TSysError::Of(EIO, "read"));
            return false;
        });
        // Should the wait not end with the failure, this cancel ends it (and the checks fail).
        ch.PeerRepeat("", std::chrono::milliseconds(5000), [] {
            opAbort_SetAborted();
            return false;
        });
        TXModemFailure why;
        EXPECT_TRUE(XModemSend(data, QStringLiteral("fw.gbl"), &ch, &why, Timings));
        // The abort flag stays clear, which shows that the receive failure, not the 5000 ms
        // backstop, ended the wait.
        EXPECT_FALSE(opAbort_IsAborted());
        EXPECT_EQ(why.Kind, TXModemFailure::xfError);
        // Block 0 means the failure came before any block was sent; the text carries the system
        // message for EIO.
        EXPECT_EQ(why.Block, 0);
        EXPECT_TRUE(why.Text.contains(qt_error_string(EIO))) << why.Text.toStdString();
        EXPECT_EQ(ch.Writes(), QList<QByteArray>{Cancel}); // tried; the line may still take it
    }
    SetDisplayErrorProc();
}

// Cancels when the progress shows 100 %: the EOT has gone out.
class CancelAtTheEnd : public TProcessBoxView {
public:
    void ShowBox(bool, bool) override {}
    void HideBox() override {}
    void SetTitle(const QString &) override {}
    void SetStatus(const QString &) override {}
    // Cancels through the process box exactly when progress reaches 100, after the EOT has been
    // written.
    void SetProgress(int value) override
    {
        if (value == 100)
            ProcessBoxCancel();
    }
    void HideProgressBar() override {}
    void SetTimeBar(int) override {}
};

TEST_F(XModem, CancelAfterTheLastBlockLeavesTheImageComplete)
{
    const QByteArray data = FileData(300);
    TLoopbackChannel ch;
    ch.SetPeerScript(Receiver([](int, int) { return Ack; }));
    AskForTransfer(ch);
    CancelAtTheEnd cancel;
    SetProcessBoxView(&cancel);
    TXModemFailure why;
    const bool failed = XModemSend(data, QStringLiteral("fw.gbl"), &ch, &why, Timings);
    SetProcessBoxView(nullptr);
    // A cancel after the whole image has gone out leaves the transfer a success, with three blocks
    // and the EOT written.
    EXPECT_FALSE(failed);
    EXPECT_EQ(why.Kind, TXModemFailure::xfNone);
    EXPECT_TRUE(opAbort_IsAborted()); // left to the caller
    const QList<QByteArray> writes = ch.Writes();
    ASSERT_EQ(writes.size(), 4);
    EXPECT_EQ(writes.last(), EotByte); // no CAN after the EOT
    ch.WaitPeerIdle();
}

// Writes fail, so the cancel for the missing file can't go out, and the send throws EAbort instead
// of returning.
TEST_F(XModem, FailedCancelRaisesTheChannelError)
{
    TLoopbackChannel ch;
    ch.FailWrites = true;
    EXPECT_THROW(XModemSend(dir.filePath(QStringLiteral("missing.gbl")), &ch, Timings), EAbort);
    // The channel keeps the error status of its failed write.
    EXPECT_EQ(ch.ErrorStatus(), 4099);
    EXPECT_FALSE(ProcessBoxExists());
}

} // namespace
