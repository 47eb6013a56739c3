#pragma once
// A channel for tests: its writes reach a scripted peer on a worker thread, and the peer's
// answers come back the way a reader thread delivers data: SynchronizeWithMain on the worker,
// which runs the channel's Process on the main thread while that thread serves hand-overs.
//
// Tests without a QCoreApplication call kiv::SetMainThreadToCurrent() first.

#include "comm/comm_device.h"
#include "comm/terminal_interface.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kiv::test {

class TLoopbackChannel : public TCOMM_DEVICE {
public:
    // Called on the worker thread with each written chunk and its index (0 for the first write
    // since the channel was created); returns what the peer answers (empty: silence).
    using TPeerScript = std::function<QByteArray(int index, const QByteArray &written)>;

    TLoopbackChannel();
    ~TLoopbackChannel() override;

    bool GetActive() const override { return FOpen; }
    bool InternalOpen(bool Silent) override;
    bool InternalClose() override;
    bool InternalWrite(const char *Buf, int Count) override;
    using TCOMM_DEVICE::InternalWrite;
    bool _CheckOpen() override;
    QString GetChannelName() const override { return QStringLiteral("LOOP"); }
    QString GetProperties() const override { return QStringLiteral("L1"); }
    int GetCommClassID() const override { return 99; }

    // ---- Test controls (main thread) ----
    void SetPeerScript(TPeerScript script);
    // Pause of the peer before each answer.
    void SetAnswerDelay(std::chrono::milliseconds delay) { FAnswerDelay = delay; }
    // The peer sends bytes on its own (in order with the answers).
    void PeerSend(const QByteArray &bytes);
    // The peer sends bytes every period for as long as stillWanted() (evaluated on the main
    // thread, just before the bytes are processed) is true; the first false ends the repeat.
    void PeerRepeat(const QByteArray &bytes, std::chrono::milliseconds period,
                    std::function<bool()> stillWanted);
    // The receiving side fails with err (a hang-up, as the serial reader reports it: code 4098,
    // reported, kept as ReceiveFailure). Main thread.
    void FailReceiving(const TSysError &err);
    // Serves hand-overs until the peer has nothing left to deliver; false after the time-out.
    bool WaitPeerIdle(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    QList<QByteArray> Writes() const;
    QByteArray Wire() const;
    int OpenCount() const { return FOpenCount; }
    int CloseCount() const { return FCloseCount; }

    void SetReconnectOnNoAcknowlege(bool Value) { FReconnectOnNoAcknowlege = Value; }

    bool FailWrites = false; // InternalWrite reports a failed write
    bool FailOpen = false;   // InternalOpen raises through CallError(4097)
    bool OpenOnWrite = true; // _CheckOpen opens a closed channel

private:
    struct Item {
        QByteArray Bytes;
        int Index = -1; // >= 0: a write for the script; -1: bytes to send as they are
        std::chrono::milliseconds Period{0};
        std::function<bool()> StillWanted;
    };
    void Run();
    void Push(Item item);

    bool FOpen = false;
    int FOpenCount = 0;
    int FCloseCount = 0;
    std::chrono::milliseconds FAnswerDelay{0};

    mutable std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<Item> FQueue;
    TPeerScript FScript;
    QList<QByteArray> FWrites;
    std::atomic<int> FPending{0};
    bool FStop = false;
    std::thread FWorker;
};

// Shortens the channel's pauses while it lives and restores them afterwards.
class TShortCommPauses {
public:
    TShortCommPauses();
    ~TShortCommPauses();

private:
    TCommPauses FSaved;
    std::uint32_t FSavedEtx;
    std::uint32_t FSavedEtxNP;
};

// A terminal that records what the channel gives it.
class TRecordingTerminal : public TCommTerminalInterface {
public:
    ~TRecordingTerminal() override
    {
        if (FDev)
            FDev->SetTerminal(nullptr);
    }
    TCOMM_DEVICE *DEV() const override { return FDev; }
    void SetDEV(TCOMM_DEVICE *dev) override { FDev = dev; }
    void AddChrs(const QString &T, const QByteArray &A) override
    {
        Shown += T;
        Raw += A;
    }
    void AddComment(const QString &S) override { Comments << S; }
    void AddDebugComment(const QString &S) override { DebugComments << S; }
    void SetPalette(int ID) override
    {
        Palette = ID;
        if (FDev)
            FDev->SetPaletteID(ID);
    }
    bool IsRecording() const override { return Recording; }

    QString Shown;
    QByteArray Raw;
    QStringList Comments;
    QStringList DebugComments;
    int Palette = -1;
    bool Recording = false;

private:
    TCOMM_DEVICE *FDev = nullptr;
};

} // namespace kiv::test
