#pragma once
// What a channel needs of the terminal view that can be attached to it.
//
// The terminal widget (ui library) implements this interface; the channel core knows the
// terminal only through it, so the core stays free of widgets. A channel and its terminal
// point at each other: TCOMM_DEVICE::SetTerminal stores the terminal and calls SetDEV on it;
// detaching calls SetDEV(nullptr). SetDEV only stores the back reference and never calls back
// into a channel. A terminal that is destroyed detaches itself first with
// DEV()->SetTerminal(nullptr).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace kiv {

class TCOMM_DEVICE;

// How the terminal shows control characters (the channel's TrmShowAllChars).
enum TTrmReplaceOption : std::uint8_t {
    soHideSmall20 = 0,
    soShowAll = 1,
    soShowEtx = 2,
    soShowCREtx = 3,
    soShowSpCREtx = 4,
};

class TCommTerminalInterface {
public:
    virtual ~TCommTerminalInterface() = default;

    // The attached channel (not owned), or nullptr.
    virtual TCOMM_DEVICE *DEV() const = 0;
    // Stores the back reference only.
    virtual void SetDEV(TCOMM_DEVICE *dev) = 0;

    // One received chunk: T is the converted text, A the raw bytes as they came from the device.
    virtual void AddChrs(const QString &T, const QByteArray &A) = 0;
    // A comment line ("// " + S).
    virtual void AddComment(const QString &S) = 0;
    // A debug line; the terminal decides whether it is shown (see ShowDebugComment).
    virtual void AddDebugComment(const QString &S) = 0;
    // Applies a colour palette. It may store the id in the channel with DEV()->SetPaletteID(ID);
    // the channel does not pass that nested call back to the terminal.
    virtual void SetPalette(int ID) = 0;
    // True while the terminal records received bytes to a file.
    virtual bool IsRecording() const = 0;
};

// Character display procedures of the terminal: C is one character, S receives what is shown
// for it. An empty function (the start value) means the terminal's standard filter
// (STDChance_Chars for received text, STDChance_CommentChars for debug comments).
using TTrmCharFilterProc = std::function<void(const QString &C, QString &S, TTrmReplaceOption Option)>;

void SetTrmCharFilter(TTrmCharFilterProc proc = {});
const TTrmCharFilterProc &TrmCharFilter();
void SetTrmCommentCharFilter(TTrmCharFilterProc proc = {});
const TTrmCharFilterProc &TrmCommentCharFilter();

} // namespace kiv
