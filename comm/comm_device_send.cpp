// Sending and waiting of TCOMM_DEVICE: byte writers, plain sends, acknowledged sends and the
// waits for an acknowledge or for a pause.

#include "comm/comm_device.h"

#include "services/ansi_codepage.h"
#include "services/delays.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/hex_buffers.h"
#include "services/num_and_strings.h"
#include "services/op_abort.h"
#include "services/process_box.h"
#include "services/process_messages.h"
#include "services/text_catalogue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kiv {

namespace {

// Runs its function when the scope ends, on every path.
template <typename F> class ScopeExit {
public:
    explicit ScopeExit(F f) : FFn(std::move(f)) {}
    ~ScopeExit() { FFn(); }
    // Copying is deleted so that only one object holds the function, and it runs exactly once,
    // when that object's scope ends.
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    F FFn;
};

// Every send and receive stamp and every silence limit in this file uses this 64-bit tick count,
// so differences between stamps are taken on one clock.
std::int64_t Now() { return TickCount64(); }

} // namespace

// ---- Byte writers ----

bool TCOMM_DEVICE::InternalWriteExA(const char *S, int Len)
{
    // The LED is lit before any check so that the guard's SetWrLed(false) pairs with it on every
    // return, including the early false.
    SetWrLed(true);
    // The previous csWrite state is restored rather than cleared, so a write made while csWrite is
    // already set leaves it set afterwards.
    const bool wasWriting = FCommState.testFlag(csWrite);
    ScopeExit done([&] {
        FCommState.setFlag(csWrite, wasWriting);
        SetWrLed(false);
    });
    // A removed device, a non-positive length or a null pointer return false without writing; the
    // guard still restores the flag and the LED.
    if (Removed || Len <= 0 || !S)
        return false;
    if (ShowDebugComment()) {
        const QByteArray bytes(S, Len);
        AddDebugComment(QStringLiteral("s-") + BuffToStrDisp(bytes));
        AddDebugComment(QStringLiteral("b-\"") + StrAnsiToUnicode(bytes) + QLatin1Char('"'));
    }
    FCommState |= csWrite;
    // With a send delay the bytes go out one at a time, each after a pause of FDelayBySend: Len 3
    // with delay 5 gives three pauses and three one-byte writes. The first failed byte stops the
    // loop, and the result is that of the last byte tried.
    if (FullSpeed || FDelayBySend == 0)
        return InternalWrite(S, Len);
    bool result = false;
    for (int i = 0; i < Len; ++i) {
        XDelay(FDelayBySend, true);
        result = InternalWrite(S + i, 1);
        if (!result)
            break;
    }
    return result;
}

bool TCOMM_DEVICE::InternalWriteExA(const QByteArray &S)
{
    // An empty array is refused here, just as the pointer overload refuses a length of 0.
    if (S.isEmpty())
        return false;
    return InternalWriteExA(S.constData(), int(S.size()));
}

// Unlike the byte writer, FullSpeed is not consulted here: any FDelayBySend above 0 sends byte by
// byte.
bool TCOMM_DEVICE::InternalWriteEx(const QString &S)
{
    SetWrLed(true);
    const bool wasWriting = FCommState.testFlag(csWrite);
    ScopeExit done([&] {
        FCommState.setFlag(csWrite, wasWriting);
        SetWrLed(false);
    });
    if (Removed)
        return false;
    if (ShowDebugComment())
        AddDebugComment(QStringLiteral("b-\"") + S + QLatin1Char('"'));
    QString w = S;
    int len = 0;
    // An empty string counts as sent: this returns true without any write, whereas the byte
    // writers return false for empty input.
    if (ChangeOutChars(w, len))
        return true;
    // The text is encoded to the ANSI code page only after ChangeOutChars, so the substituted
    // characters are the ones encoded.
    const QByteArray a = StrUnicodeToAnsi(w);
    FCommState |= csWrite;
    if (FDelayBySend > 0) {
        bool result = false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            XDelay(FDelayBySend, true);
            result = InternalWrite(a.constData() + i, 1);
            if (!result)
                break;
        }
        return result;
    }
    return InternalWrite(a.constData(), int(a.size()));
}

bool TCOMM_DEVICE::InternalWrite(const QByteArray &S)
{
    if (S.isEmpty())
        return false;
    return InternalWrite(S.constData(), int(S.size()));
}

// In tcKORVAN mode, U+00B0 becomes U+00F8 and U+03A9 becomes U+00EA. Each substitution is one
// character for one, so Len is the string's length before and after. The result is true only for
// an empty string.
bool TCOMM_DEVICE::ChangeOutChars(QString &s, int &Len) const
{
    Len = int(s.size());
    if (FCommProtocollMode == tcKORVAN && !s.isEmpty()) {
        for (QChar &c : s) {
            if (c.unicode() == 0x00B0)
                c = QChar(0x00F8);
            else if (c.unicode() == 0x03A9)
                c = QChar(0x00EA);
        }
    }
    return s.isEmpty();
}

// ---- Plain sends ----

// Makes the channel usable for a write; true when it is not. Opening may pump messages (the
// process box, the settle pause), which serves hand-overs: what arrives then is no answer to
// the coming write, so the receive buffer is cleared again once the channel is usable.
bool TCOMM_DEVICE::CheckOpenForWrite()
{
    // An active channel needs nothing. Otherwise CheckOpen returning true means it could not be
    // made usable.
    if (GetActive())
        return false;
    if (CheckOpen())
        return true;
    Parser->Clear();
    return false;
}

bool TCOMM_DEVICE::_SendEx(const char *S, int Len)
{
    // Returns false only when nothing was sent (no bytes, or no usable channel). A failed write is
    // handed to WriteFailed and still returns true. The parser is cleared first so that older
    // input is not taken as the answer.
    if (Len <= 0)
        return false;
    Parser->Clear();
    if (CheckOpenForWrite())
        return false;
    if (!InternalWriteExA(S, Len))
        WriteFailed();
    return true;
}

bool TCOMM_DEVICE::_SendEx(const QByteArray &S)
{
    Parser->Clear();
    if (CheckOpenForWrite())
        return false;
    if (!InternalWriteExA(S))
        WriteFailed();
    return true;
}

bool TCOMM_DEVICE::_SendEx(std::span<const std::uint8_t> S)
{
    Parser->Clear();
    if (CheckOpenForWrite())
        return false;
    // Emptiness is checked only after the channel has been made usable, so an empty span can still
    // open the channel.
    if (S.empty())
        return false;
    if (!InternalWriteExA(reinterpret_cast<const char *>(S.data()), int(S.size())))
        WriteFailed();
    return true;
}

bool TCOMM_DEVICE::_SendEx(const QString &S)
{
    Parser->Clear();
    if (CheckOpenForWrite())
        return false;
    if (!InternalWriteEx(S))
        WriteFailed();
    return true;
}

bool TCOMM_DEVICE::_SimpleWrite(const QString &S)
{
    // This is the same as _SendEx(QString), except that an aborted operation returns false before
    // the channel is touched.
    Parser->Clear();
    if (GetAborted())
        return false;
    if (CheckOpenForWrite())
        return false;
    if (!InternalWriteEx(S))
        WriteFailed();
    return true;
}

bool TCOMM_DEVICE::_SendNP(const QString &S)
{
    // The send time is stamped even when the call then returns on abort. The parser is not
    // cleared, and the result is true whether or not an acknowledge arrived within EtxWaitTime.
    FLastTime.Snd = Now();
    if (GetAborted())
        return false;
    if (CheckOpen())
        return false;
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] { FailParser = savedFailParser; });
    FailParser = true;
    EtxReceived = false;
    if (!InternalWriteEx(S))
        WriteFailed();
    WaitEtc(EtxWaitTime, 0);
    return true;
}

bool TCOMM_DEVICE::_SendNP_Ex(const QString &S)
{
    // Unlike _SendNP, there is no abort check before the write, and the wait uses EtxWaitTimeNP.
    FLastTime.Snd = Now();
    if (CheckOpen())
        return false;
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] { FailParser = savedFailParser; });
    FailParser = true;
    EtxReceived = false;
    if (!InternalWriteEx(S))
        WriteFailed();
    WaitEtc(EtxWaitTimeNP, 0);
    return true;
}

// ---- Acknowledged sends ----

bool TCOMM_DEVICE::Send_(const QString &S, bool WaitForEtx, bool ReconnectOnFailedEtx)
{
    FLastTime.Snd = Now();
    Parser->Clear();
    if (GetAborted())
        return false;
    if (CheckOpen())
        return false;
    const bool wasSending = FCommState.testFlag(csSending);
    ScopeExit restore([&] { FCommState.setFlag(csSending, wasSending); });
    FCommState |= csSending;
    // There are at most two attempts. Only when the first goes unacknowledged, reconnecting was
    // requested and FReconnectOnNoAcknowlege is set, the channel is closed, paused for
    // ReconnectPause, reopened and the text is sent again. The second attempt's EtxReceived is
    // then the result.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        Parser->Clear();
        EtxReceived = false;
        // An aborted or unusable channel ends at once, with no second attempt.
        if (!_SimpleWrite(S))
            return false;
        if (WaitForEtx)
            WaitEtc(EtxWaitTime, 0);
        else
            EtxReceived = true;
        if (ReconnectOnFailedEtx && !EtxReceived && attempt == 1 && FReconnectOnNoAcknowlege) {
            SetActive(false);
            XDelay(CommPauses.ReconnectPause, true);
            SetActive(true);
            continue;
        }
        break;
    }
    return EtxReceived;
}

bool TCOMM_DEVICE::Send_(const QStringList &S, bool WaitForEtx, bool ReconnectOnFailedEtx)
{
    FLastTime.Snd = Now();
    const bool wasSending = FCommState.testFlag(csSending);
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] {
        FCommState.setFlag(csSending, wasSending);
        FailParser = savedFailParser;
    });
    FCommState |= csSending;
    bool result = false;
    for (qsizetype i = 0; i < S.size(); ++i) {
        // Only the last line gets the caller's FailParser; the earlier ones get false. For
        // example, with a saved true and three lines: false, false, true. An empty list returns
        // false.
        FailParser = savedFailParser && (i == S.size() - 1);
        EtxReceived = false;
        result = Send_(S[i], WaitForEtx, ReconnectOnFailedEtx);
        if (!result)
            break;
        result = EtxReceived;
    }
    return result;
}

bool TCOMM_DEVICE::Send_(const QString &S, int MaxRetrievedLines, bool WaitForEtx)
{
    FLastTime.Snd = Now();
    Parser->Clear();
    if (GetAborted())
        return false;
    if (CheckOpen())
        return false;
    const bool wasSending = FCommState.testFlag(csSending);
    ScopeExit restore([&] {
        FCommState.setFlag(csSending, wasSending);
        FCalcLines = false;
    });
    FCommState |= csSending;
    // FCalcLines makes the wait count received lines into FRetrievedLines; the guard switches it
    // off again on every path.
    FCalcLines = true;
    FRetrievedLines = 0;
    Parser->Clear();
    EtxReceived = false;
    if (!_SimpleWrite(S))
        return false;
    // The text has already been written when this throws.
    if (!WaitForEtx) {
        EtxReceived = true;
        throw Exception(QStringLiteral("MaxLines geht nur in verbindung mit ETX"));
    }
    WaitEtc(EtxWaitTime, MaxRetrievedLines);
    // Counted lines are an answer only when lines were asked for.
    return EtxReceived || (MaxRetrievedLines > 0 && FRetrievedLines >= MaxRetrievedLines);
}

// WaitFlagForEtx decides whether to wait for the acknowledge; a reconnect is always allowed.
bool TCOMM_DEVICE::SendUseWaitFlag(const QString &S) { return Send_(S, WaitFlagForEtx, true); }

bool TCOMM_DEVICE::SendUseWaitFlag(const QStringList &S) { return Send_(S, WaitFlagForEtx, true); }

bool TCOMM_DEVICE::SendUseWaitFlag(const QString &S, int MaxRetrievedLines)
{
    return Send_(S, MaxRetrievedLines, WaitFlagForEtx);
}

bool TCOMM_DEVICE::Write(const QStringList &S)
{
    if (GetAborted())
        return false;
    FailParser = false;
    SetFailT(true);
    // FailT is set back to false, not to its earlier value.
    ScopeExit restore([&] { SetFailT(false); });
    return Send_(S, true, true);
}

bool TCOMM_DEVICE::Write(const QString &S)
{
    FailParser = false;
    if (GetAborted())
        return false;
    // A single string goes through the list path as a one-element list.
    return Write(QStringList{S});
}

bool TCOMM_DEVICE::WriteEx(const QString &S, bool Ra)
{
    if (GetAborted())
        return false;
    FailParser = false;
    InPars->SetText(S);
    bool result = true;
    // The text is cut into tokens with NextToken(255), and each is written in turn until the first
    // unacknowledged one. Text that yields no token gives true.
    while (result && !InPars->CheckLast())
        result = Write(InPars->NextToken(255));
    if (Ra && !result)
        RaiseNoAnswer();
    return result;
}

bool TCOMM_DEVICE::WriteEx(const QStringList &S, bool Ra)
{
    if (GetAborted())
        return false;
    FailParser = false;
    // An empty list returns false, whereas an empty string passed to WriteEx(QString) returns
    // true.
    bool result = false;
    for (const QString &s : S) {
        result = WriteEx(s, Ra);
        if (!result)
            break;
    }
    return result;
}

bool TCOMM_DEVICE::WriteEx2(const QString &S, bool Ra)
{
    if (GetAborted())
        return false;
    // The answers are not kept while the commands go out; afterwards the buffer receives again.
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] { FailParser = savedFailParser; });
    FailParser = true;
    InPars->SetText(S);
    bool result = true;
    while (result && !InPars->CheckLast())
        result = Send_(InPars->NextToken(255), true, true);
    if (Ra && !result)
        RaiseNoAnswer();
    return result;
}

bool TCOMM_DEVICE::WriteExTRM(const QString &S, bool Ra)
{
    if (S.isEmpty())
        return false;
    // Here Ra chooses whether to wait for the acknowledge; it never raises.
    return Send_(S, Ra, true);
}

void TCOMM_DEVICE::SendEx(const QStringList &S)
{
    if (GetAborted())
        return;
    FailParser = false;
    // An abort returns quietly; any other missing acknowledge becomes an exception.
    if (!Write(S))
        RaiseNoAnswer();
}

void TCOMM_DEVICE::SendEx(const QString &S)
{
    if (GetAborted())
        return;
    FailParser = false;
    if (!Write(S))
        RaiseNoAnswer();
}

bool TCOMM_DEVICE::SendAndReadEx(const QStringList &S, QChar *BufPtr, int BufLen, bool Ra)
{
    FailParser = false;
    bool result = false;
    if (GetAborted())
        return false;
    SetFailT(true);
    ScopeExit restore([&] { SetFailT(false); });
    if (BufPtr && BufLen > 0)
        std::fill_n(BufPtr, BufLen, QChar(0));
    result = Send_(S, true, true);
    if (result) {
        if (BufPtr && BufLen > 0)
            Parser->MoveBuf(BufPtr, BufLen);
    } else if (Ra) {
        RaiseNoAnswer();
    }
    return result;
}

// ---- Waits ----

void RaiseNoAnswer()
{
    // An aborted operation raises the silent abort class; a plain timeout raises an Exception with
    // the catalogue's text.
    if (opAbort_IsAborted())
        throw EAbort(RdStr(QStringLiteral("Aborted")));
    throw Exception(RdStr(QStringLiteral("NoReaction")));
}

void CheckForXRead()
{
    // Wakes as soon as a hand-over arrives (it is served at once), else after one step.
    WaitAndServeHandOvers(std::chrono::milliseconds(CommPauses.XReadStep));
    ProcessMessages();
}

void TCOMM_DEVICE::WaitEtc(std::uint32_t WTime, int MaxRetrievedLines)
{
    // With acknowledge waiting switched off, every send counts as acknowledged.
    if (!WaitFlagForEtx) {
        EtxReceived = true;
        return;
    }
    if (EtxReceived || GetAborted())
        return;
    FLastTime.Rcv = Now();
    // Loc is reset for this wait; Meas_ETX_Time folds it into Glob afterwards.
    MaxRcvPause.Loc = 0;
    ScopeExit measure([&] {
        try {
            Meas_ETX_Time();
        } catch (...) {
            // Only a diagnostic line; it never replaces the wait's own outcome.
        }
    });
    // The silence limit is measured on the 64-bit clock from the last received chunk.
    auto breakTest = [&] {
        // The timeout applies only while FailEtxTimeOut is false. With a WTime of 3000 and no
        // chunk arriving, the wait ends at the first check past 3000 ms, checked once per
        // XReadStep.
        if (!FailEtxTimeOut && Now() - FLastTime.Rcv > std::int64_t(WTime))
            return true;
        return !GetActive() || EtxReceived || GetAborted();
    };
    // A channel that has already failed raises here, before any waiting.
    CheckReceiveFailure();
    while (!breakTest()) {
        CheckForXRead();
        CheckReceiveFailure(); // no acknowledge can come any more
        if (MaxRetrievedLines > 0 && FRetrievedLines >= MaxRetrievedLines)
            break;
    }
}

void TCOMM_DEVICE::Meas_ETX_Time()
{
    const std::int64_t now = Now();
    // Glob keeps the largest of its own value, this wait's Loc and the silence since the last
    // chunk.
    MaxRcvPause.Glob = std::max({MaxRcvPause.Glob, MaxRcvPause.Loc, now - FLastTime.Rcv});
    std::int64_t t = now - FLastTime.Snd;
    if (t < 0)
        t = -t;
    QString text;
    if (EtxReceived) {
        text = QStringLiteral("Ok ETX");
    } else if (GetAborted()) {
        text = QStringLiteral("Canceled");
    } else {
        text = QStringLiteral("No ETX");
        // Without an acknowledge the report shows the full EtxWaitTime, not the measured time.
        t = EtxWaitTime;
    }
    QString comment =
        QStringLiteral("e-\"") + text + QStringLiteral("\" in ") + IntToText(t, 3) + QStringLiteral("s.");
    if (EtxReceived)
        comment += QStringLiteral(" Max Pause: ") + IntToText(MaxRcvPause.Loc, 3) +
                   QStringLiteral("s. MxETX: ") + IntToText(EtxWaitTime, 3) + QStringLiteral("s.");
    if (ShowDebugComment())
        AddDebugComment(comment);
}

// The wait has two phases. First it waits, step by step, until something has been received. Then
// it waits until a whole step passes with nothing received. For example, with a PauseTime of 50,
// the wait ends at the first 50 ms delay in which FReceived stays false.
void TCOMM_DEVICE::WaitforPause(std::uint32_t PauseTime)
{
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] { FailParser = savedFailParser; });
    FailParser = true;
    Parser->Clear();
    // A pause of 0 would never serve the hand-overs that end the wait.
    const std::uint32_t step = std::max<std::uint32_t>(PauseTime, 1);
    FReceived = false;
    do {
        if (GetAborted())
            return;
        CheckReceiveFailure(); // nothing can arrive any more: the wait would never end
        XDelay(step, true);
    } while (!FReceived);
    do {
        if (GetAborted())
            return;
        CheckReceiveFailure();
        FReceived = false;
        XDelay(step, true);
    } while (FReceived);
}

// The argument is ignored. If nothing arrives during PauseExFirst, the wait returns at once;
// otherwise it waits for a PauseExStep with nothing received.
void TCOMM_DEVICE::WaitforPauseEx(std::uint32_t)
{
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] { FailParser = savedFailParser; });
    FailParser = true;
    Parser->Clear();
    FReceived = false;
    if (GetAborted())
        return;
    CheckReceiveFailure();
    XDelay(CommPauses.PauseExFirst, true);
    CheckReceiveFailure();
    if (!FReceived)
        return;
    do {
        if (GetAborted())
            return;
        CheckReceiveFailure();
        FReceived = false;
        XDelay(CommPauses.PauseExStep, true);
    } while (FReceived);
}

void TCOMM_DEVICE::Receive()
{
    const bool savedFailParser = FailParser;
    ScopeExit restore([&] { FailParser = savedFailParser; });
    FailParser = true;
    Parser->Clear();
    // FReceived starts as true so that at least one ReceiveSilence step runs. The wait ends after
    // the first step in which nothing arrived.
    FReceived = true;
    do {
        if (GetAborted())
            return;
        CheckReceiveFailure();
        FReceived = false;
        XDelay(CommPauses.ReceiveSilence, true);
    } while (FReceived);
    CheckReceiveFailure();
}

} // namespace kiv
