#pragma once
// TCommTerminalCore: the rules of the channel terminal without its window.
//
// It is the terminal a channel talks to (TCommTerminalInterface): it filters received text for
// display, writes comment and debug lines, records the raw received bytes to a file, and sends
// typed keys and pasted text to the attached channel. Where the text goes is left to a derived
// class: the terminal window (comm/ui/comm_terminal.h) appends it to its text view; tests
// append it to a TTextViewModel.
//
// Derived classes supply:
//   ViewAddText(T)     append T to the view and make the view follow the end.
//   ViewIsLineBreak()  the view's text ends with a line break (or is empty and at a start).
//   ViewApplyPalette(P) show the palette's colours.
//
// Ownership: DEV is not owned. The record file is owned. Destruction: a derived class calls
// PrepareDestroy() first in its own destructor (it ends the record with its "<<" comment and
// detaches from the channel while the view still exists); this base destructor repeats the
// steps that call no virtual operation (closing the file, detaching), so a channel never keeps
// a pointer to a destroyed terminal whichever is destroyed first.
//
// Failures: BeginRecordEx reports and raises (kiv::Exception naming the file and the system's
// message). KeyPress and DoPaste never raise: a failed send is reported, shown as a comment
// line in the terminal, and Sent is false. Everything runs on the main thread.

#include "comm/terminal_filter.h"
#include "comm/terminal_interface.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

namespace kiv {

class TCommTerminalCore : public TCommTerminalInterface {
public:
    // Called after a typed key was sent (Sent: the send succeeded).
    using TTerminalKeySendEvent = std::function<void(TCommTerminalCore *Sender, QChar &Key, bool Sent)>;
    // Called before a typed key is sent; may change the key (#0: nothing is sent).
    using TKeyPressEvent = std::function<void(TCommTerminalCore *Sender, QChar &Key)>;

    TCommTerminalCore() = default;
    ~TCommTerminalCore() override;
    TCommTerminalCore(const TCommTerminalCore &) = delete;
    TCommTerminalCore &operator=(const TCommTerminalCore &) = delete;

    // ---- TCommTerminalInterface ----
    TCOMM_DEVICE *DEV() const override { return FDev; }
    void SetDEV(TCOMM_DEVICE *dev) override { FDev = dev; }
    // One received chunk: the filtered text is shown; the raw bytes A go to the record file,
    // also when the filter leaves nothing to show.
    void AddChrs(const QString &T, const QByteArray &A) override;
    void AddComment(const QString &S) override;
    void AddDebugComment(const QString &S) override;
    void SetPalette(int ID) override;
    bool IsRecording() const override { return FLogStream != nullptr; }

    // ---- Text ----
    // Appends T and makes the view follow the end.
    void AddText(const QString &T) { ViewAddText(T); }
    // CR + "// " + date and time + CR.
    void AddDateTime();
    // The channel's ShowDebugComment when attached, else ShowCommDebugComments.
    bool ShowDebugComment() const;
    // Where debug comments go instead of the view (none: into the view, between the received
    // text): a terminal that shows only what the device sends hands them to a log.
    void SetDebugCommentProc(std::function<void(const QString &)> proc)
    {
        FDebugCommentProc = std::move(proc);
    }
    int PaletteID() const { return FPaletteID; }
    const TTerminalPalette &Palette() const { return FPalette; }

    // ---- Recording ----
    // Remembers the name, then BeginRecordEx.
    void BeginRecord(const QString &Filename, const QString &WriteFirst);
    // Ends a running record, creates (overwrites) Filename, writes WriteFirst in the ANSI code
    // page, and adds the comment ">> "<Filename>"". Reports and raises on failure, leaving no
    // record running.
    void BeginRecordEx(const QString &Filename, const QString &WriteFirst);
    // Closes the record file and adds the comment "<<"; nothing when none is open.
    void EndRecord();
    // Size of the open record file in bytes, or 0.
    qint64 RecordSize() const;
    const QString &LogFileName() const { return FLogFileName; }
    QFile *FileStream() const { return FLogStream.get(); }
    void WriteStrToLog(const QString &S, const QByteArray &A);
    void WriteToLogStream(const QByteArray &A);

    // ---- Input ----
    // A typed key: only with a channel attached; sends the key with _SendEx, then
    // OnTerminalKeySend, or consumes the key (Key := #0). Nothing is shown locally: what the
    // device echoes arrives through the receive path. False when no channel is attached.
    bool KeyPress(QChar &Key);
    // Pasted text: the first MaxPasteChars characters go to DoPaste; nothing without a channel.
    void PasteText(const QString &ClipboardText);
    // A debug comment "Paste: " + s, then sends s with _SendEx.
    void DoPaste(const QString &s);

    TTerminalKeySendEvent OnTerminalKeySend;
    TKeyPressEvent OnKeyPress;

    // Show received text through the display filter.
    bool FilterActive = true;
    // Received characters still to suppress.
    int SkipCharCount = 0;

protected:
    virtual void ViewAddText(const QString &T) = 0;
    virtual bool ViewIsLineBreak() const = 0;
    virtual void ViewApplyPalette(const TTerminalPalette &P) = 0;
    // Ends the record and detaches from the channel; see the head of this file.
    void PrepareDestroy();

private:
    // Sends text; false and a comment line when the send fails.
    bool SendText(const QString &S, const char *Place);
    void CloseRecordFile();

    TCOMM_DEVICE *FDev = nullptr;
    QString FLogStreamFN;
    int FLogStreamFID = 0;
    std::unique_ptr<QFile> FLogStream;
    QString FLogFileName;
    int FPaletteID = 0;
    TTerminalPalette FPalette = TerminalPalette(0);
    std::function<void(const QString &)> FDebugCommentProc;
};

} // namespace kiv
