/*
 * A test double for the communication device: accepted writes are recorded and queued for a worker
 * thread that plays the peer, and the peer's bytes come back through SynchronizeWithMain, so
 * Process runs on the main thread. Push adds items to FQueue under FMutex and raises FPending. Run
 * takes them one at a time, asks the script to answer writes, sends peer bytes as they are or
 * repeats them each period, and lowers FPending once an item is done. WaitPeerIdle and the
 * destructor serve hand-overs while they wait, because the worker cannot deliver otherwise.
 * TShortCommPauses swaps the process-wide pause settings for short ones and restores them.
 */
#include "comm/tests/test_loopback_channel.h"

#include "services/handover.h"

#include <cerrno>

namespace kiv::test {

TLoopbackChannel::TLoopbackChannel()
{
    (void)IsMainThread(); // the creating thread is the main thread when none is named yet
    FWorker = std::thread([this] { Run(); });
    AfterConstruction();
}

TLoopbackChannel::~TLoopbackChannel()
{
    // Set by the joiner thread and polled by the serving loop on this thread, hence atomic.
    std::atomic<bool> finished{false};
    {
        std::lock_guard lock(FMutex);
        FStop = true;
        // Queued items that will now never run are taken off the pending count along with the
        // queue, so the count stays equal to the items still owed.
        FPending -= int(FQueue.size());
        FQueue.clear();
    }
    FWake.notify_all();
    // The worker may be waiting for its last hand-over: keep serving until it has ended.
    std::thread joiner([&] {
        FWorker.join();
        finished = true;
    });
    // A plain join here would wait on a worker that may itself be waiting for this thread to serve
    // its hand-over; serving until the joiner reports the end avoids that.
    ServeHandOversUntil([&] { return finished.load(); });
    joiner.join();
    PrepareDestroy();
}

bool TLoopbackChannel::InternalOpen(bool)
{
    // errno is set to EACCES just before CallError, so errno holds that value while the open error
    // is raised.
    if (FailOpen) {
        errno = EACCES;
        CallError(4097);
    }
    FOpen = true;
    // The counters are never reset; tests compare them with the number of opens and closes they
    // expect.
    ++FOpenCount;
    return true;
}

bool TLoopbackChannel::InternalClose()
{
    FOpen = false;
    ++FCloseCount;
    return true;
}

bool TLoopbackChannel::InternalWrite(const char *Buf, int Count)
{
    // A failed or empty write is neither recorded nor queued and takes no index, so indices count
    // only accepted writes.
    if (FailWrites || Count <= 0)
        return false;
    QByteArray bytes(Buf, Count);
    int index;
    {
        std::lock_guard lock(FMutex);
        // The index is read under the same lock as the append, so it equals the write's position
        // in Writes(): the third accepted write gets index 2.
        index = int(FWrites.size());
        FWrites.append(bytes);
    }
    // Push locks FMutex itself, so it must be called after the lock above is released; std::mutex
    // is not recursive.
    Push(Item{bytes, index, {}, {}});
    return true;
}

bool TLoopbackChannel::_CheckOpen()
{
    // With OpenOnWrite off, the check reports true and leaves the channel's state as it is.
    if (!OpenOnWrite)
        return true;
    SetActive(true);
    return !GetActive();
}

void TLoopbackChannel::SetPeerScript(TPeerScript script)
{
    std::lock_guard lock(FMutex);
    // Run copies FScript under this lock when it takes an item, so a new script applies from the
    // next item on.
    FScript = std::move(script);
}

// Index -1 makes Run send these bytes as they are, past the script.
void TLoopbackChannel::PeerSend(const QByteArray &bytes) { Push(Item{bytes, -1, {}, {}}); }

void TLoopbackChannel::PeerRepeat(const QByteArray &bytes, std::chrono::milliseconds period,
                                  std::function<bool()> stillWanted)
{
    // A nonzero period is what makes Run treat the item as a repeat rather than a single send.
    Push(Item{bytes, -1, period, std::move(stillWanted)});
}

bool TLoopbackChannel::WaitPeerIdle(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (FPending.load() > 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Serving hand-overs lets the worker's SynchronizeWithMain finish; without it FPending
        // could not fall. The deadline is checked only between these 1 ms rounds, so the wait can
        // overrun it slightly.
        WaitAndServeHandOvers(std::chrono::milliseconds(1));
    }
    return true;
}

void TLoopbackChannel::FailReceiving(const TSysError &err)
{
    // An ECommError raised by CallError is caught and kept through SetReceiveFailure instead of
    // leaving FailReceiving.
    constexpr std::uint16_t ReadFailed = 4098;
    try {
        CallError(ReadFailed, err);
    } catch (const ECommError &e) {
        SetReceiveFailure(e);
    }
}

QList<QByteArray> TLoopbackChannel::Writes() const
{
    std::lock_guard lock(FMutex);
    return FWrites;
}

QByteArray TLoopbackChannel::Wire() const
{
    std::lock_guard lock(FMutex);
    // The writes are joined in order: writes "AB" and "C" give "ABC".
    QByteArray all;
    for (const QByteArray &w : FWrites)
        all += w;
    return all;
}

void TLoopbackChannel::Push(Item item)
{
    {
        std::lock_guard lock(FMutex);
        // After the stop, pushes are dropped without counting, which keeps FPending in step with
        // the cleared queue.
        if (FStop)
            return;
        // Counted before the item is queued and under the lock, so WaitPeerIdle cannot see zero
        // while an item waits.
        ++FPending;
        FQueue.push_back(std::move(item));
    }
    FWake.notify_all();
}

void TLoopbackChannel::Run()
{
    // The result is true only when Process ran to its end; a false stillWanted() or a throwing
    // Process leaves it false, which ends a repeat.
    auto deliver = [this](const QByteArray &bytes, const std::function<bool()> &stillWanted) {
        bool delivered = false;
        try {
            SynchronizeWithMain([&] {
                if (stillWanted && !stillWanted())
                    return;
                Process(bytes);
                delivered = true;
            });
        } catch (...) {
            // A failure inside Process belongs to the main thread's test, not to the peer.
        }
        return delivered;
    };
    for (;;) {
        Item item;
        TPeerScript script;
        std::chrono::milliseconds delay;
        {
            std::unique_lock lock(FMutex);
            // A stop wins over items still queued: they are not delivered.
            FWake.wait(lock, [this] { return FStop || !FQueue.empty(); });
            if (FStop)
                return;
            item = std::move(FQueue.front());
            FQueue.pop_front();
            // Script and delay are copied under the lock so the test may change them while the
            // worker calls the script unlocked.
            script = FScript;
            delay = FAnswerDelay;
        }
        if (item.Period.count() > 0) {
            for (;;) {
                {
                    std::unique_lock lock(FMutex);
                    // An interruptible sleep: true means the stop was requested and the thread
                    // ends; otherwise the period has passed and the bytes go out.
                    if (FWake.wait_for(lock, item.Period, [this] { return FStop; }))
                        return;
                }
                if (!deliver(item.Bytes, item.StillWanted))
                    break;
            }
        } else {
            // A write is answered by the script, or by nothing when no script is set; an empty
            // answer means silence and nothing is delivered.
            QByteArray answer =
                item.Index >= 0 ? (script ? script(item.Index, item.Bytes) : QByteArray()) : item.Bytes;
            if (!answer.isEmpty()) {
                // The delay applies only to answers to writes, never to bytes the peer sends on
                // its own.
                if (item.Index >= 0 && delay.count() > 0)
                    std::this_thread::sleep_for(delay);
                deliver(answer, {});
            }
        }
        // Lowered only after delivery, so an idle count means no delivery is still in flight.
        --FPending;
    }
}

// The old values are saved before being overwritten; nested instances restore in reverse order, so
// the outermost one brings back the originals.
TShortCommPauses::TShortCommPauses() : FSaved(CommPauses), FSavedEtx(EtxWaitTime), FSavedEtxNP(EtxWaitTimeNP)
{
    CommPauses.ClosePause = 1;
    CommPauses.ReconnectPause = 5;
    CommPauses.SettlePause = 1;
    CommPauses.PauseExFirst = 30;
    CommPauses.PauseExStep = 20;
    CommPauses.ReceiveSilence = 30;
    CommPauses.XReadStep = 5;
    EtxWaitTime = 200;
    EtxWaitTimeNP = 100;
}

TShortCommPauses::~TShortCommPauses()
{
    CommPauses = FSaved;
    EtxWaitTime = FSavedEtx;
    EtxWaitTimeNP = FSavedEtxNP;
}

} // namespace kiv::test
