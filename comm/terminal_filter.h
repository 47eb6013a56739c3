#pragma once
// How the channel terminal shows characters and writes its comment lines: the display filter
// of received text, the names of control characters, the comment, debug-comment and date
// lines, and the colour palettes. Pure functions, no widgets; main thread or any thread.

#include "comm/terminal_interface.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kiv {

// The name of a character as the "show all" option displays it: a blank as U+00B7, LF as
// U+02FE, CR as U+00B6 followed by CR, the other control characters (0..31 and 127) as
// "<#" + code + "[" + name + "]>", every other character itself.
void CharName(QChar C, QString &S);
QString CharName(QChar C);

// The display of one character C under Option (S receives it; empty: the character is
// dropped). U+00EA is shown as U+03A9 under every option.
void STDChance_Chars(const QString &C, QString &S, TTrmReplaceOption Option);
// The same for debug comments.
void STDChance_CommentChars(const QString &C, QString &S, TTrmReplaceOption Option);
// Every character of S through the comment filter in force (TrmCommentCharFilter).
void COMM_ChangeCommentStr(const QString &S, QString &D, TTrmReplaceOption Option);

// Received text through the filter in force (TrmCharFilter, or STDChance_Chars when none is
// installed). While SkipCharCount is above 0 a character is suppressed and the count
// decremented, across calls.
QString FilterReceivedText(const QString &T, TTrmReplaceOption Option, int &SkipCharCount);

// The text AddComment appends: CR LF first unless the view stands at a line start, then
// "// " + S + CR LF.
QString CommentLineText(const QString &S, bool AtLineStart);
// The text AddDateTime appends: CR + "// " + date and time + CR (bare carriage returns).
QString DateTimeLineText(const QDateTime &Now);
// The text AddDebugComment appends: CR LF unless at a line start, "// Debugger: ", the time
// "hh:mm:ss.zzz", " -> '", S through the comment filter with soShowAll and every CR replaced
// by " <U+2518>", "'", CR LF.
QString DebugCommentLineText(const QString &S, const QTime &Now, bool AtLineStart);
// Lines whose first two visible characters are "//" are drawn grey.
bool IsCommentLine(QStringView VisibleLine);

// A colour of a palette: an RGB value or one of the system's colours.
enum class TSysColorRole : std::uint8_t { None, WindowText, ButtonFace, Window };
struct TTermColor {
    TSysColorRole Role = TSysColorRole::None; // None: Rgb holds the colour
    std::uint32_t Rgb = 0;                    // 0xRRGGBB
    bool operator==(const TTermColor &) const = default;
};
struct TTerminalPalette {
    TTermColor Text;
    TTermColor Scrolled;  // background while scrolled away (Color_S)
    TTermColor Following; // background while following the end (Color_E)
};
// Palettes 0..6; any other ID gives the system colours.
TTerminalPalette TerminalPalette(int ID);

// The colour of comment lines.
constexpr std::uint32_t CommentLineRgb = 0x808080;
// At most this many characters of the clipboard go to the device per paste.
constexpr int MaxPasteChars = 255;
// The first MaxPasteChars characters of S, never splitting a surrogate pair.
QString PasteLimited(const QString &S);

} // namespace kiv
