/*
 * Implements the terminal without its window. Received chunks pass through the display filter into
 * the derived view, and their raw bytes go to an optional record file. Comments and debug lines
 * are formatted and appended the same way. Typed keys and pasted text are sent to the attached
 * channel. The channel pointer and the record file are the shared state: BeginRecordEx opens the
 * file, WriteToLogStream appends to it, and EndRecord closes it with a "<<" comment. Teardown has
 * two steps: PrepareDestroy runs while the view still exists, then this destructor only closes and
 * detaches.
 */
#include "comm/comm_terminal_core.h"

#include "comm/comm_device.h"
#include "services/ansi_codepage.h"
#include "services/exceptions.h"
#include "services/report_errors.h"

#include <QDateTime>

namespace kiv {

TCommTerminalCore::~TCommTerminalCore()
{
    // Only what calls no virtual operation: see PrepareDestroy.
    CloseRecordFile();
    // The pointer is cleared before the channel is touched. The channel is detached only while it
    // still points at this terminal, so a channel already handed to another terminal keeps that
    // one.
    if (TCOMM_DEVICE *dev = FDev) {
        FDev = nullptr;
        if (dev->Terminal() == this)
            dev->SetTerminal(nullptr);
    }
}

void TCommTerminalCore::PrepareDestroy()
{
    // EndRecord adds a comment through the virtual view, which is why it runs here and not in the
    // destructor. A failure is reported and does not stop the detach below.
    try {
        EndRecord();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("TCommTerminal.Destroy"), QString());
    }
    if (TCOMM_DEVICE *dev = FDev) {
        FDev = nullptr;
        if (dev->Terminal() == this)
            dev->SetTerminal(nullptr);
    }
}

void TCommTerminalCore::AddChrs(const QString &T, const QByteArray &A)
{
    if (T.isEmpty())
        return;
    if (FilterActive) {
        // Without a channel the small control characters are hidden by default (soHideSmall20).
        const TTrmReplaceOption option = FDev ? FDev->TrmShowAllChars : soHideSmall20;
        const QString s = FilterReceivedText(T, option, SkipCharCount);
        if (!s.isEmpty())
            AddText(s);
        // The record holds every received byte, also of a chunk that shows nothing.
        WriteStrToLog(s, A);
    } else {
        AddText(T);
        WriteStrToLog(T, A);
    }
}

void TCommTerminalCore::AddComment(const QString &S) { AddText(CommentLineText(S, ViewIsLineBreak())); }

void TCommTerminalCore::AddDateTime() { AddText(DateTimeLineText(QDateTime::currentDateTime())); }

bool TCommTerminalCore::ShowDebugComment() const
{
    return FDev ? FDev->ShowDebugComment() : ShowCommDebugComments;
}

void TCommTerminalCore::AddDebugComment(const QString &S)
{
    if (!ShowDebugComment())
        return;
    // A set procedure receives the bare text, without time or line formatting, and nothing reaches
    // the view.
    if (FDebugCommentProc) {
        FDebugCommentProc(S);
        return;
    }
    AddText(DebugCommentLineText(S, QTime::currentTime(), ViewIsLineBreak()));
}

void TCommTerminalCore::SetPalette(int ID)
{
    FPaletteID = ID;
    // The view shows the new palette before the channel is told its ID.
    FPalette = TerminalPalette(ID);
    ViewApplyPalette(FPalette);
    if (FDev)
        FDev->SetPaletteID(ID);
}

// ---- Recording ----

void TCommTerminalCore::BeginRecord(const QString &Filename, const QString &WriteFirst)
{
    FLogStreamFN = Filename;
    // Only BeginRecord sets these, so a direct call to BeginRecordEx keeps the last remembered
    // name.
    FLogStreamFID = 0;
    BeginRecordEx(Filename, WriteFirst);
}

void TCommTerminalCore::BeginRecordEx(const QString &Filename, const QString &WriteFirst)
{
    // A running record is ended first, so its "<<" comment comes before the new ">>" comment.
    EndRecord();
    auto file = std::make_unique<QFile>(Filename);
    try {
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Exception(QStringLiteral("open \"%1\": %2").arg(Filename, file->errorString()));
        if (!WriteFirst.isEmpty()) {
            const QByteArray first = StrUnicodeToAnsi(WriteFirst);
            // WriteFirst is flushed at once, so a write failure raises here with the file's error.
            if (file->write(first) != first.size() || !file->flush())
                throw Exception(QStringLiteral("write \"%1\": %2").arg(Filename, file->errorString()));
        }
        FLogFileName = Filename;
        // The file becomes the record only after every step succeeded; until then IsRecording
        // stays false.
        FLogStream = std::move(file);
        AddComment(QStringLiteral(">> \"") + Filename + QStringLiteral("\""));
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("BeginRecordEx"), QString());
        // file is still owned here when the failure came before the move into FLogStream.
        if (file)
            file->close();
        EndRecord();
        // The exception is raised again after being reported, so the caller also sees it.
        throw;
    }
}

void TCommTerminalCore::CloseRecordFile()
{
    if (!FLogStream)
        return;
    FLogFileName.clear();
    // Ownership moves to a local first, so FLogStream is already null while close runs, and the
    // QFile is deleted when f goes out of scope.
    std::unique_ptr<QFile> f = std::move(FLogStream);
    f->close();
}

void TCommTerminalCore::EndRecord()
{
    if (!FLogStream)
        return;
    CloseRecordFile();
    // The comment goes only to the view; the record file holds received bytes alone.
    AddComment(QStringLiteral("<<"));
}

qint64 TCommTerminalCore::RecordSize() const { return FLogStream ? FLogStream->size() : 0; }

// The shown text is ignored, so the record holds exactly what arrived, not what the filter
// displayed.
void TCommTerminalCore::WriteStrToLog(const QString &, const QByteArray &A) { WriteToLogStream(A); }

void TCommTerminalCore::WriteToLogStream(const QByteArray &A)
{
    if (!FLogStream || A.isEmpty())
        return;
    if (FLogStream->write(A) != A.size()) {
        // A record that cannot be written is ended, with the reason in the terminal.
        const QString reason =
            QStringLiteral("write \"%1\": %2").arg(FLogFileName, FLogStream->errorString());
        ReportException(Exception(reason), ErrUnit_Common, QStringLiteral("WriteToLogStream"), QString());
        // EndRecord adds "<<" before the reason is shown, so the reason appears after the close
        // marker.
        EndRecord();
        AddComment(reason);
        return;
    }
    // Flushed after each chunk, so the file on disk keeps up with the received data.
    FLogStream->flush();
}

// ---- Input ----

bool TCommTerminalCore::SendText(const QString &S, const char *Place)
{
    try {
        // With no channel this returns false without trying to send.
        return FDev && FDev->_SendEx(S);
    } catch (const std::exception &e) {
        // The channel has reported it (CallError); the user sees it here.
        if (!dynamic_cast<const EAbort *>(&e))
            ReportException(e, ErrUnit_Common, QString::fromLatin1(Place), QString());
        AddComment(ExceptionMessage(e));
        return false;
    }
}

bool TCommTerminalCore::KeyPress(QChar &Key)
{
    if (!FDev)
        return false;
    // OnKeyPress may set Key to #0, which suppresses the send; true is still returned because a
    // channel is attached.
    if (OnKeyPress)
        OnKeyPress(this, Key);
    if (Key.unicode() == 0)
        return true;
    const bool sent = SendText(QString(Key), "KeyPress");
    // With a handler, Key stays as the handler leaves it; without one, the key is consumed by
    // setting it to #0, whether or not the send succeeded.
    if (OnTerminalKeySend)
        OnTerminalKeySend(this, Key, sent);
    else
        Key = QChar(0);
    return true;
}

void TCommTerminalCore::PasteText(const QString &ClipboardText)
{
    if (!FDev)
        return;
    // An empty result sends nothing and adds no debug comment.
    const QString t = PasteLimited(ClipboardText);
    if (!t.isEmpty())
        DoPaste(t);
}

void TCommTerminalCore::DoPaste(const QString &s)
{
    // The debug line comes before the send, so it precedes any failure comment that SendText adds.
    AddDebugComment(QStringLiteral("Paste: ") + s);
    SendText(s, "DoPaste");
}

} // namespace kiv
