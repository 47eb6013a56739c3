#pragma once
// TCommTerminal: the channel terminal window, a text view (comm/ui/text_view.h) that shows one
// channel's traffic. The rules (display filter, comment lines, recording, keys and paste) are
// TCommTerminalCore's (comm/comm_terminal_core.h); this class gives them the view:
//   - every append makes the view follow the end;
//   - lines whose first two visible characters are "//" are drawn grey, the others in the
//     palette's text colour;
//   - typed characters go to the channel (nothing is inserted locally), Ctrl+V and
//     Shift+Insert paste at most 255 characters of the clipboard to it;
//   - palettes set the text colour and the two backgrounds.
//
// Attach it with channel.SetTerminal(&terminal) and set channel.TerminalIsActive. Destroying
// the terminal ends a running record and detaches it from the channel; destroying the channel
// first detaches it too. Main thread only; no exception leaves an event handler.

#include "comm/comm_terminal_core.h"
#include "comm/ui/text_view.h"

namespace kiv {

class TCommTerminal : public TWA_TextView, public TCommTerminalCore {
    Q_OBJECT
public:
    // Characters the terminal keeps; older lines are cut from the front.
    static constexpr int TerminalMaxLength = 65536;

    explicit TCommTerminal(QWidget *parent = nullptr);
    ~TCommTerminal() override;

    // Makes the view follow the end, then appends T.
    void AddText(const QString &T) override;

protected:
    void PaintLine(QPainter &Canvas, const QString &Text, const RLineParam &LineParam, int Index, int Count,
                   const QRect &R) override;
    void KeyPress(QChar &Key) override;
    void WMPaste() override;

    void ViewAddText(const QString &T) override { AddText(T); }
    bool ViewIsLineBreak() const override { return IsLineBreak(); }
    void ViewApplyPalette(const TTerminalPalette &P) override;
};

} // namespace kiv
