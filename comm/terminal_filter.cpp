/*
 * Turns characters into what the channel terminal shows, and builds the text of its comment, debug
 * and date lines. AppendChanged holds the standard rule for one character. ChangeChar wraps it for
 * the one-character string form that STDChance_Chars and STDChance_CommentChars expose.
 * ApplyFilter prefers an installed filter procedure over both. FilterReceivedText and
 * COMM_ChangeCommentStr walk their text one UTF-16 unit at a time through that choice, and the
 * former also uses up a skip count that the caller keeps between calls. The palette and paste
 * helpers are separate lookups.
 */
#include "comm/terminal_filter.h"

#include <array>

namespace kiv {

namespace {

constexpr char16_t Omega = 0x03A9;
// AppendChanged replaces this code unit with Omega before it looks at the option, so soHideSmall20
// and soShowAll show Omega for it too.
constexpr char16_t DeviceOmega = 0x00EA;
constexpr char16_t MiddleDot = 0x00B7;
constexpr char16_t LfSign = 0x02FE;
constexpr char16_t Pilcrow = 0x00B6;
constexpr char16_t Currency = 0x00A4;
constexpr char16_t Etx = 3;

// CharName indexes this by the code only for codes below 32. Code 127 takes the name DEL instead.
const std::array<const char *, 32> ControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK",     "BEL", "BS",       "Tab", "LF",
    "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1=XON", "DC2", "DC3=XOFF", "DC4", "NAK",
    "SYN", "ETB", "CAN", "EM ", "SUB", "ESC", "FS",      "GS",  "RS",       "US"};

// Codes soHideSmall20 drops: 0..9, 11, 12, 14..20.
bool HiddenSmall(char16_t c) { return c <= 20 && c != 10 && c != 13; }
// Codes soShowEtx and the two after it drop: the same without ETX.
bool HiddenEtx(char16_t c) { return HiddenSmall(c) && c != Etx; }

// Appends the display of character c under Option to out (the standard filter).
void AppendChanged(char16_t c, QString &out, TTrmReplaceOption Option)
{
    if (c == DeviceOmega) {
        out += QChar(Omega);
        return;
    }
    // Every case returns, so the final append is reached only for an Option outside the five
    // enumerators, which shows c unchanged.
    switch (Option) {
    case soHideSmall20:
        if (!HiddenSmall(c))
            out += QChar(c);
        return;
    case soShowAll: {
        QString name;
        CharName(QChar(c), name);
        out += name;
        return;
    }
    // The three options share the dropping rule and differ only for CR, ETX and blank. Under
    // soShowCREtx, 13 gives the pilcrow followed by 13, so the line still breaks. 3 gives the
    // currency sign, and 32 stays a blank. Under soShowEtx, 13 stays as it is.
    case soShowEtx:
    case soShowCREtx:
    case soShowSpCREtx:
        if (HiddenEtx(c))
            return;
        if (c == Etx) {
            out += QChar(Currency);
        } else if (c == 13 && Option != soShowEtx) {
            out += QChar(Pilcrow);
            out += QChar(13);
        } else if (c == 32 && Option == soShowSpCREtx) {
            out += QChar(MiddleDot);
        } else {
            out += QChar(c);
        }
        return;
    }
    out += QChar(c);
}

void ChangeChar(const QString &C, QString &S, TTrmReplaceOption Option)
{
    // S is cleared first, so a dropped character leaves it empty. A C that is not exactly one
    // UTF-16 unit, such as an empty string or a surrogate pair, is copied unchanged.
    S.clear();
    if (C.size() != 1) {
        S = C;
        return;
    }
    AppendChanged(C.at(0).unicode(), S, Option);
}

void ApplyFilter(const TTrmCharFilterProc &proc, const QString &C, QString &S, TTrmReplaceOption Option,
                 bool comment)
{
    // comment picks the standard filter only when no procedure is installed.
    if (proc)
        proc(C, S, Option);
    else if (comment)
        STDChance_CommentChars(C, S, Option);
    else
        STDChance_Chars(C, S, Option);
}

} // namespace

void CharName(QChar C, QString &S)
{
    const char16_t c = C.unicode();
    if (c == 32)
        S = QChar(MiddleDot);
    else if (c == 10)
        S = QChar(LfSign);
    else if (c == 13)
        S = QString(QChar(Pilcrow)) + QChar(13);
    else if (c < 32 || c == 127)
        S = QStringLiteral("<#%1[%2]>").arg(int(c)).arg(QLatin1String(c == 127 ? "DEL" : ControlNames[c]));
    else
        S = C;
}

QString CharName(QChar C)
{
    QString s;
    CharName(C, s);
    return s;
}

void STDChance_Chars(const QString &C, QString &S, TTrmReplaceOption Option) { ChangeChar(C, S, Option); }

void STDChance_CommentChars(const QString &C, QString &S, TTrmReplaceOption Option)
{
    ChangeChar(C, S, Option);
}

// Each half of a surrogate pair reaches the filter alone. The standard filters append a lone half
// unchanged, so the pair is whole again in D. An installed filter must write all of S, since one
// still holds the previous character's text.
void COMM_ChangeCommentStr(const QString &S, QString &D, TTrmReplaceOption Option)
{
    D.clear();
    QString one;
    for (QChar c : S) {
        ApplyFilter(TrmCommentCharFilter(), QString(c), one, Option, true);
        D += one;
    }
}

// With SkipCharCount 2 and T "abc", only "c" is filtered and the count ends at 0. With 5, nothing
// is returned and the count ends at 2. Without an installed filter, AppendChanged appends straight
// to out, which gives the same text as STDChance_Chars.
QString FilterReceivedText(const QString &T, TTrmReplaceOption Option, int &SkipCharCount)
{
    QString out;
    out.reserve(T.size());
    QString one;
    const TTrmCharFilterProc &proc = TrmCharFilter();
    for (QChar c : T) {
        if (SkipCharCount > 0) {
            --SkipCharCount;
            continue;
        }
        if (proc) {
            proc(QString(c), one, Option);
            out += one;
        } else {
            AppendChanged(c.unicode(), out, Option);
        }
    }
    return out;
}

QString CommentLineText(const QString &S, bool AtLineStart)
{
    return (AtLineStart ? QString() : QStringLiteral("\r\n")) + QStringLiteral("// ") + S +
           QStringLiteral("\r\n");
}

QString DateTimeLineText(const QDateTime &Now)
{
    const QString text = Now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    return QStringLiteral("\r// ") + text + QStringLiteral("\r");
}

QString DebugCommentLineText(const QString &S, const QTime &Now, bool AtLineStart)
{
    QString d;
    COMM_ChangeCommentStr(S, d, soShowAll);
    // soShowAll has already turned each CR into the pilcrow followed by CR, and each LF into
    // U+02FE. This replacement therefore leaves no line break from S: "a\r" ends as "a", the
    // pilcrow, " <" and U+2518.
    d.replace(QChar(13), QStringLiteral(" <\u2518"));
    return (AtLineStart ? QString() : QStringLiteral("\r\n")) + QStringLiteral("// Debugger: ") +
           Now.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral(" -> '") + d +
           QStringLiteral("'\r\n");
}

bool IsCommentLine(QStringView VisibleLine) { return VisibleLine.startsWith(QLatin1String("//")); }

TTerminalPalette TerminalPalette(int ID)
{
    auto rgb = [](std::uint32_t v) { return TTermColor{TSysColorRole::None, v}; };
    auto sys = [](TSysColorRole r) { return TTermColor{r, 0}; };
    constexpr std::uint32_t black = 0x000000, white = 0xFFFFFF, aqua = 0x00FFFF, lime = 0x00FF00,
                            navy = 0x000080, yellow = 0xFFFF00, maroon = 0x800000, sky = 0xA6CAF0,
                            silver = 0xC0C0C0, grey = 0x808080;
    // The fields are Text, Scrolled and Following, in that order. ID 2 gives lime text, a navy
    // background while scrolled and a black one while following.
    switch (ID) {
    case 0:
        return {rgb(black), rgb(white), rgb(aqua)};
    case 1:
        return {sys(TSysColorRole::WindowText), sys(TSysColorRole::ButtonFace), sys(TSysColorRole::Window)};
    case 2:
        return {rgb(lime), rgb(navy), rgb(black)};
    case 3:
        return {rgb(yellow), rgb(navy), rgb(black)};
    case 4:
        return {rgb(yellow), rgb(navy), rgb(maroon)};
    case 5:
        return {rgb(black), rgb(sky), rgb(silver)};
    case 6:
        return {rgb(yellow), rgb(grey), rgb(maroon)};
    default:
        return {sys(TSysColorRole::WindowText), sys(TSysColorRole::Window), sys(TSysColorRole::Window)};
    }
}

QString PasteLimited(const QString &S)
{
    if (S.size() <= MaxPasteChars)
        return S;
    int n = MaxPasteChars;
    // A high surrogate in the last kept place has its low half beyond the limit, so the whole pair
    // is dropped. 300 units with a high surrogate at index 254 give 254 units.
    if (S.at(n - 1).isHighSurrogate())
        --n;
    return S.left(n);
}

} // namespace kiv
