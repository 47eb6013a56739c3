#pragma once
// The system's message box. The core decides buttons, titles, colours, the text and the sizes;
// the ui library installs the window (services/ui/message_box_window.h). Headless, the box
// answers its default button and writes its text to the report log. A box asked for on a worker
// thread is handed over to the main thread, which shows it while the worker waits.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace kiv {

enum TMsgBoxResult : std::uint8_t {
    mbrs_ERROR = 0,
    mbrs_Ok,
    mbrs_Abort,
    mbrs_Retry,
    mbrs_Ignore,
    mbrs_Yes,
    mbrs_No,
    mbrs_Close,
    mbrs_TryAgain,
    mbrs_Continue,
    mbrs_YesForAll,
    mbrs_Execute,
    mbrs_Cancel,
    mbrs_CancelForAll,
    mbrs_Help,
    mbrs_DoNothing,
};

struct TMsgBoxButtonDef {
    QString Caption;
    TMsgBoxResult Command;
    QString Kind;
};

// Bits of the flag word.
namespace msgflag {
constexpr std::uint32_t TitleMask = 0x0000000F;  // title kind 0..15
constexpr std::uint32_t ColourMask = 0x00000070; // colour of the text area
constexpr std::uint32_t Lime = 0x10;
constexpr std::uint32_t Blue = 0x20; // blue with yellow text
constexpr std::uint32_t Aqua = 0x30;
constexpr std::uint32_t Red = 0x40;
constexpr std::uint32_t Yellow = 0x50; // a cancelled operation, as the cancelled process box
constexpr std::uint32_t OnTop = 0x00000080;
constexpr int FirstButtonBit = 8;
constexpr int LastButtonBit = 30;
constexpr std::uint32_t HelpButton = 0x00800000;
constexpr std::uint32_t FixedFont = 0x40000000; // besides its Cancel button
constexpr std::uint32_t Password = 0x80000000;  // input boxes
} // namespace msgflag

// Entry i belongs to flag bit i + 8 (the table's own captions).
const TMsgBoxButtonDef &MsgBoxButton(int index);
// The buttons a flag word selects (bits 8 to 30), in bit order; empty when none is set.
QList<int> MsgBoxButtons(std::uint32_t flags);
// The table entry with its caption from [MessageBox] MSG_BTN<two digits>; index 30 or more
// gives "Res. <index>", no glyph, mbrs_Cancel.
TMsgBoxButtonDef GetMsgBoxButtonDef(int index);
// The caption: application title + ": " + the kind's title from [MessageBox] MSG_CAP<kind>
// ("Error", "Information", "Confirmfation", "Warnung", "Network", "Invalid Input",
// "Invalid action"; none for 0 and 8..15), or "[ " + application title + "]" when that is blank.
QString GetMsgBoxTitle(std::uint32_t flags);

// Modal results of the buttons and back (mbrs_ERROR: 9000; unknown modal results, 0 among
// them, give mbrs_ERROR).
int MsgResultToCmd(TMsgBoxResult command);
TMsgBoxResult CmdToMsgResult(int modalResult);
constexpr int MsgModalCancel = 2; // Escape, the close icon, Ctrl+F2 and the close timer

// Colours as 0xRRGGBB: lime, blue with yellow text, aqua, red, yellow, otherwise cream
// (255, 251, 240).
struct TMsgBoxColours {
    std::uint32_t Background;
    std::uint32_t Text;
};
TMsgBoxColours MsgBoxColours(std::uint32_t flags);

// The text pipeline. shown is the formatted text (after FormatMsgBoxText): markup decoded,
// trailing line ends removed, lone line feeds dropped, every carriage return made CR LF.
// Plain is that text without its formatting characters (2, 3, 12, 14, 15, 16, 18). Tabs
// ("^T|") are kept as tabs in the plain text and expanded on display, so that columns stay
// apart.
struct TMsgBoxText {
    QString Formatted;
    QString Plain;
};
TMsgBoxText MsgBoxPrepareText(const QString &shown);
bool IsMsgBoxFormattingChar(QChar c);
// The paragraph formats of a formatted text: paragraph index (0-based, paragraphs divided by
// CR LF) and the code (3 centred, 12 left, 18 right, 15 bullet), in text order.
struct TMsgBoxParagraphFormat {
    int Paragraph;
    char16_t Code;
    bool operator==(const TMsgBoxParagraphFormat &) const = default;
};
QList<TMsgBoxParagraphFormat> MsgBoxParagraphFormats(const QString &formatted);

// Sizing of the box in pixels.
struct TMsgBoxSizeInput {
    int CharWidth = 0;  // width of "W" in the text font
    int LineHeight = 0; // height of "Xg"
    int ScreenWidth = 0;
    int ScreenHeight = 0;
    int DesignClientWidth = 0;
    int TextLines = 0;  // lines of the plain text
    int InputExtra = 0; // the input line's height + 10, or 0
    QList<int> ButtonWidths;
    // The bounding size of the plain text (with its final line end): unwrapped for wrapWidth 0,
    // else broken at words to that width.
    std::function<std::pair<int, int>(int wrapWidth)> Measure;
};
struct TMsgBoxGeometry {
    bool Wrap = false;   // the text area wraps words
    bool Scroll = false; // the text area shows scroll bars
    int ClientWidth = 0;
    int ClientHeight = 0;
    int TextLeft = 10, TextTop = 10, TextWidth = 0, TextHeight = 0;
    int ButtonTop = 0, ButtonHeight = 0;
    QList<int> ButtonLefts;
};
TMsgBoxGeometry CalcMsgBoxGeometry(const TMsgBoxSizeInput &in);

// Settings of the next boxes; only the script engine changes them.
struct TMsgBoxSettings {
    int FontSize = 14;    // points
    QString HelpDocument; // adds the Help button; cleared when a box goes
    int AutoCloseMs = 0;  // used by the next box, then reset to 0
    bool RememberMousePos = false;
};
TMsgBoxSettings &MsgBoxSettings();

// Shows the box: text is a format pattern for args (see FormatMsgBoxText) with markup.
// defaultButton is the index among the shown buttons that has the focus; one beyond the last
// (or negative) selects the first.
TMsgBoxResult MessageBox(const QString &text, const QStringList &args = {}, std::uint32_t flags = 0x100,
                         int defaultButton = 0);

// Fills "%s"/"%d"/"%x"... in order with args; "%%" stays a single "%". Lenient: a missing
// argument gives an empty text.
QString FormatPattern(const QString &pattern, const QStringList &args);
// Strict formatting of the pattern language "%" [index ":"] ["-"] [width] ["." precision] type
// with the types d u x (integers), e f g n m (numbers), s (text), p (pointer as 8 hex digits);
// "*" takes a width or precision from the arguments. False, with out untouched, when the
// pattern does not fit its arguments (unknown type, missing argument, an argument that is not
// a number for a number type). Never uses the printf family.
bool TryFormatPattern(const QString &pattern, const QStringList &args, QString &out);
// The text of a box: text itself without args; the formatted text; or "! Format error",
// two carriage returns and the raw text when the pattern does not fit.
QString FormatMsgBoxText(const QString &text, const QStringList &args);

using TMessageBoxProc =
    std::function<TMsgBoxResult(const QString &text, std::uint32_t flags, int defaultButton)>;
// Installs the window side; an empty function restores the headless default.
void SetMessageBoxProc(TMessageBoxProc proc = {});

} // namespace kiv
