/*
 * Decides everything about a message box that needs no window: the button table, titles, colours,
 * the mapping to modal results, two pattern formatters, text preparation and pixel geometry.
 * MessageBox formats the text with FormatMsgBoxText, then runs the function installed by
 * SetMessageBoxProc through SynchronizeWithMain. When none is installed, it logs the text and
 * answers the focused button instead. The button table, the installed function and the settings
 * each live in a function-local static that is built on first use.
 */
#include "services/message_box.h"

#include "services/app_info.h"
#include "services/handover.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"
#include "services/text_markup.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <optional>

namespace kiv {

namespace {

const std::array<TMsgBoxButtonDef, 30> &ButtonTable()
{
    // Built once; entries 0 to 15 come from first, and every index from 16 to 29 is a Cancel
    // button.
    static const std::array<TMsgBoxButtonDef, 30> table = [] {
        std::array<TMsgBoxButtonDef, 30> t{};
        const TMsgBoxButtonDef first[] = {
            {QStringLiteral("OK"), mbrs_Ok, QStringLiteral("BBOK")},
            {QStringLiteral("Yes"), mbrs_Yes, QStringLiteral("BBYES")},
            {QStringLiteral("Yes For All"), mbrs_YesForAll, QStringLiteral("BBALL")},
            {QStringLiteral("Retry"), mbrs_Retry, QStringLiteral("BBRETRY")},
            {QStringLiteral("Abort"), mbrs_Abort, QStringLiteral("BBABORT")},
            {QStringLiteral("No"), mbrs_No, QStringLiteral("BBNO")},
            {QStringLiteral("Ignore"), mbrs_Ignore, QString()},
            {QStringLiteral("Ok"), mbrs_Ok, QString()},
            {QStringLiteral("Login"), mbrs_Ok, QStringLiteral("BBLOGIN")},
            {QStringLiteral("Close"), mbrs_Close, QStringLiteral("BBDOOROPEN")},
            {QStringLiteral("Continue"), mbrs_Ok, QStringLiteral("BBOK")},
            {QStringLiteral("Open file"), mbrs_Execute, QString()},
            {QStringLiteral("Continue"), mbrs_DoNothing, QString()},
            {QStringLiteral("No"), mbrs_No, QStringLiteral("BBNO")},
            {QStringLiteral("Ignore"), mbrs_Ignore, QStringLiteral("BBIGNORE")},
            {QStringLiteral("Help"), mbrs_Help, QStringLiteral("BBHELP")},
        };
        // Bit 23 (HelpButton) maps to index 15, Help, and bit 30 (FixedFont) maps to index 22, one
        // of the Cancel entries.
        for (int i = 0; i < 30; ++i)
            t[i] = i < 16
                       ? first[i]
                       : TMsgBoxButtonDef{QStringLiteral("Cancel"), mbrs_Cancel, QStringLiteral("BBCANCEL")};
        return t;
    }();
    return table;
}

TMessageBoxProc &MessageBoxProc()
{
    // Empty until SetMessageBoxProc installs a window, which makes MessageBox answer headless.
    static TMessageBoxProc proc;
    return proc;
}

// Headless: the box answers the button that has the focus and leaves its text in the report log.
TMsgBoxResult DefaultAnswer(const QString &text, std::uint32_t flags, int defaultButton)
{
    ERROR_Report_Proc(ercl_Message, ErrUnit_Common, ermask::U, QStringLiteral("MessageBox: ") + text);
    const QList<int> buttons = MsgBoxButtons(flags);
    if (buttons.isEmpty())
        return mbrs_Cancel; // only Escape can close a box without buttons
    // defaultButton indexes the shown buttons, not the table: with flags 0x300 (OK, Yes) and
    // defaultButton 1 the answer is mbrs_Yes; 2 or -1 falls back to mbrs_Ok.
    const int index = defaultButton >= 0 && defaultButton < buttons.size() ? defaultButton : 0;
    return MsgBoxButton(buttons[index]).Command;
}

} // namespace

// Out-of-range indices are clamped rather than rejected: -4 gives OK and 40 gives the last Cancel.
const TMsgBoxButtonDef &MsgBoxButton(int index) { return ButtonTable().at(std::clamp(index, 0, 29)); }

QList<int> MsgBoxButtons(std::uint32_t flags)
{
    QList<int> list;
    // Bit b gives table index b - 8, so 0x00000500 (bits 8 and 10) yields indices 0 and 2.
    for (int bit = 8; bit <= 30; ++bit)
        if (flags & (1u << bit))
            list.append(bit - 8);
    return list;
}

// Lenient filling: index, flag, width and precision characters are skipped over and ignored, and
// each recognised type takes the next argument in order.
QString FormatPattern(const QString &pattern, const QStringList &args)
{
    if (args.isEmpty())
        return pattern;
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A lone '%' at the very end is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[index:][-][width][.prec]type
        qsizetype j = i + 1;
        while (j < pattern.size() && (pattern[j].isDigit() || pattern[j] == QLatin1Char('-') ||
                                      pattern[j] == QLatin1Char('.') || pattern[j] == QLatin1Char(':')))
            ++j;
        // Without a known type letter the '%' is copied and the scan goes on after it, so "%q"
        // stays "%q" and uses no argument.
        if (j < pattern.size() && QStringLiteral("sdxufegnmp").contains(pattern[j].toLower())) {
            out += next < args.size() ? args[next] : QString();
            ++next;
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

TMsgBoxResult MessageBox(const QString &text, const QStringList &args, std::uint32_t flags, int defaultButton)
{
    const QString shown = FormatMsgBoxText(text, args);
    // A copy, so a SetMessageBoxProc during the call does not replace the function being run.
    const TMessageBoxProc proc = MessageBoxProc();
    if (!proc)
        return DefaultAnswer(shown, flags, defaultButton);
    // Stays mbrs_ERROR unless the installed function's call assigns it.
    TMsgBoxResult result = mbrs_ERROR;
    // A window is shown by the main thread only.
    SynchronizeWithMain([&] { result = proc(shown, flags, defaultButton); });
    return result;
}

void SetMessageBoxProc(TMessageBoxProc proc) { MessageBoxProc() = std::move(proc); }

// ---------------------------------------------------------------- strict formatting

namespace {

std::optional<qint64> IntArg(const QString &a)
{
    bool ok = false;
    // Base 10 only, with surrounding blanks allowed: " 42 " is 42 while "0x2A" fails.
    const qint64 v = a.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<double> FloatArg(const QString &a)
{
    bool ok = false;
    const double v = a.trimmed().toDouble(&ok); // "." as decimal point whatever the locale
    // Infinities and NaN are refused, so number types fail for "inf" as they do for text.
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

QString GroupThousands(const QString &fixed)
{
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString intPart = point >= 0 ? fixed.left(point) : fixed;
    const QString rest = point >= 0 ? fixed.mid(point) : QString();
    const bool negative = intPart.startsWith(QLatin1Char('-'));
    if (negative)
        intPart.remove(0, 1);
    // Commas go in from the right every three digits after the sign is removed: "-1234567.50"
    // gives "-1,234,567.50".
    for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
        intPart.insert(i, QLatin1Char(','));
    return (negative ? QStringLiteral("-") : QString()) + intPart + rest;
}

// Scientific form "-d.dddE+ddd" with prec significant digits.
QString Scientific(double v, int prec)
{
    // QString::number writes the exponent with at least two digits, such as 12345 with precision 3
    // giving "1.23E+04", which becomes "1.23E+004" below.
    QString s = QString::number(v, 'E', std::max(prec, 1) - 1);
    const qsizetype e = s.indexOf(QLatin1Char('E'));
    if (e < 0)
        return s;
    QString exp = s.mid(e + 2);
    const QChar sign = s.at(e + 1);
    while (exp.size() < 3)
        exp.prepend(QLatin1Char('0'));
    return s.left(e + 1) + sign + exp;
}

} // namespace

bool TryFormatPattern(const QString &pattern, const QStringList &args, QString &out)
{
    QString r;
    int next = 0;
    const qsizetype n = pattern.size();
    // Consumes the next argument as an int for "*"; failure when none is left or it is outside the
    // int range.
    auto takeInt = [&](int &value) {
        if (next >= args.size())
            return false;
        const std::optional<qint64> v = IntArg(args[next++]);
        if (!v || *v < INT_MIN || *v > INT_MAX)
            return false;
        value = int(*v);
        return true;
    };
    // Literal digits stop with failure beyond 100000, which guards the arithmetic; no digits give
    // 0.
    auto readNumber = [&](qsizetype &i, int &value) -> bool {
        if (i < n && pattern[i] == QLatin1Char('*')) {
            ++i;
            return takeInt(value);
        }
        value = 0;
        while (i < n && pattern[i].isDigit()) {
            value = value * 10 + pattern[i].digitValue();
            if (value > 100000)
                return false;
            ++i;
        }
        return true;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%')) {
            r += c;
            continue;
        }
        ++i;
        // Strict form: a '%' at the end of the pattern fails.
        if (i >= n)
            return false;
        if (pattern[i] == QLatin1Char('%')) {
            r += QLatin1Char('%');
            continue;
        }
        // [index ":"]
        {
            qsizetype j = i;
            int index = 0;
            while (j < n && pattern[j].isDigit() && index <= 100000)
                index = index * 10 + pattern[j++].digitValue();
            // An index takes effect only when a ':' follows its digits; otherwise i is unchanged
            // and the same digits are read again as the width. Later types continue from index +
            // 1, so "%1:s %s" with [a, b, c] gives "b c".
            if (j > i && j < n && pattern[j] == QLatin1Char(':')) {
                if (index >= args.size())
                    return false;
                next = index;
                i = j + 1;
            }
        }
        bool left = false;
        if (i < n && pattern[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        if (!readNumber(i, width))
            return false;
        int prec = -1;
        if (i < n && pattern[i] == QLatin1Char('.')) {
            ++i;
            if (!readNumber(i, prec))
                return false;
        }
        // The argument check comes after "*" values are taken, so "%*d" with ["5", "42"] gives "
        // 42" and with ["5"] fails.
        if (i >= n || next >= args.size())
            return false;
        const QChar type = pattern[i].toLower();
        const QString &arg = args[next];
        QString piece;
        switch (type.unicode()) {
        case u's':
            piece = prec >= 0 ? arg.left(prec) : arg;
            break;
        case u'd':
        case u'u':
        case u'x':
        case u'p': {
            std::optional<qint64> v = IntArg(arg);
            if (!v)
                return false;
            if (type == u'd') {
                // The precision pads the digits before the sign is added: -7 with "%.3d" gives
                // "-007".
                piece = QString::number(std::llabs(*v));
                if (prec > 0)
                    piece = piece.rightJustified(prec, QLatin1Char('0'));
                if (*v < 0)
                    piece.prepend(QLatin1Char('-'));
            } else if (type == u'u') {
                // Negative values are shown as their low 32 bits unsigned: -1 gives 4294967295,
                // and in hex FFFFFFFF.
                piece = QString::number(quint64(*v < 0 ? quint32(qint32(*v)) : quint64(*v)));
                if (prec > 0)
                    piece = piece.rightJustified(prec, QLatin1Char('0'));
            } else {
                const quint64 u = *v < 0 ? quint64(quint32(qint32(*v))) : quint64(*v);
                piece = QString::number(u, 16).toUpper();
                // %p always pads to 8 hex digits and ignores the precision: 255 gives "000000FF".
                const int digits = type == u'p' ? 8 : prec;
                if (digits > 0)
                    piece = piece.rightJustified(digits, QLatin1Char('0'));
            }
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            std::optional<double> v = FloatArg(arg);
            if (!v)
                return false;
            if (type == u'e')
                piece = Scientific(*v, prec < 0 ? 15 : prec);
            else if (type == u'g')
                piece = QString::number(*v, 'g', prec < 0 ? 15 : std::max(prec, 1));
            else {
                // Fixed point with 2 places unless a precision is given, capped at 18; n and m
                // both add thousands grouping.
                piece = QString::number(*v, 'f', prec < 0 ? 2 : std::min(prec, 18));
                if (type != u'f')
                    piece = GroupThousands(piece);
            }
            break;
        }
        default:
            return false;
        }
        ++next;
        // The width only pads and never truncates: "%-6.2f|" with "3.14159" gives "3.14  |".
        if (piece.size() < width)
            piece = left ? piece.leftJustified(width, QLatin1Char(' '))
                         : piece.rightJustified(width, QLatin1Char(' '));
        r += piece;
    }
    // Written only after the whole pattern succeeds, so out stays untouched on any failure.
    out = r;
    return true;
}

QString FormatMsgBoxText(const QString &text, const QStringList &args)
{
    // Without arguments the text is not treated as a pattern, so "100%" is shown as it stands.
    if (args.isEmpty())
        return text;
    QString out;
    if (TryFormatPattern(text, args, out))
        return out;
    return QStringLiteral("! Format error\r\r") + text;
}

// ---------------------------------------------------------------- titles, buttons, results

TMsgBoxButtonDef GetMsgBoxButtonDef(int index)
{
    TMsgBoxButtonDef def;
    // Indices outside 0 to 29 get a "Res. <index>" caption and mbrs_Cancel; negative ones also
    // skip the catalogue.
    if (index >= 30 || index < 0)
        def = {QStringLiteral("Res. ") + QString::number(index), mbrs_Cancel, QString()};
    else
        def = MsgBoxButton(index);
    // The key uses at least two digits: index 5 reads MSG_BTN05 and index 123 reads MSG_BTN123,
    // with the table caption passed as the default.
    if (index >= 0)
        def.Caption =
            RdStrEx(QStringLiteral("MessageBox"),
                    QStringLiteral("MSG_BTN") + QString::number(index).rightJustified(2, QLatin1Char('0')),
                    def.Caption);
    return def;
}

QString GetMsgBoxTitle(std::uint32_t flags)
{
    static const char *const Titles[8] = {"",        "Error",   "Information",   "Confirmfation",
                                          "Warnung", "Network", "Invalid Input", "Invalid action"};
    const std::uint32_t kind = flags & msgflag::TitleMask;
    // Kinds 8 to 15 and kind 0 have empty built-in titles, so they give "[ <title>]" unless the
    // catalogue supplies one.
    const QString def = kind < 8 ? QString::fromLatin1(Titles[kind]) : QString();
    const QString title =
        RdStrEx(QStringLiteral("MessageBox"), QStringLiteral("MSG_CAP") + QString::number(kind), def);
    if (!StringIsEmpty(title))
        return ApplicationTitle() + QStringLiteral(": ") + title;
    return QStringLiteral("[ ") + ApplicationTitle() + QStringLiteral("]");
}

namespace {
struct ModalPair {
    TMsgBoxResult Command;
    int Modal;
};
constexpr ModalPair ModalTable[] = {
    {mbrs_Ok, 1},           {mbrs_Cancel, 2},          {mbrs_Abort, 3},
    {mbrs_Retry, 4},        {mbrs_Ignore, 5},          {mbrs_Yes, 6},
    {mbrs_No, 7},           {mbrs_Close, 8},           {mbrs_TryAgain, 1001},
    {mbrs_Continue, 1002},  {mbrs_YesForAll, 1003},    {mbrs_Execute, 1004},
    {mbrs_DoNothing, 1005}, {mbrs_CancelForAll, 1006}, {mbrs_Help, 9},
    {mbrs_ERROR, 9000},
};
} // namespace

// Linear search; an unlisted result gives 9000, the same as mbrs_ERROR.
int MsgResultToCmd(TMsgBoxResult command)
{
    for (const ModalPair &p : ModalTable)
        if (p.Command == command)
            return p.Modal;
    return 9000;
}

// The first pair matching the modal result wins; 0 and any unlisted value give mbrs_ERROR.
TMsgBoxResult CmdToMsgResult(int modalResult)
{
    for (const ModalPair &p : ModalTable)
        if (p.Modal == modalResult)
            return p.Command;
    return mbrs_ERROR;
}

TMsgBoxColours MsgBoxColours(std::uint32_t flags)
{
    // 0x60, 0x70 and no colour bits all fall to the cream default.
    switch (flags & msgflag::ColourMask) {
    case msgflag::Lime:
        return {0x00FF00, 0x000000};
    case msgflag::Blue:
        return {0x0000FF, 0xFFFF00};
    case msgflag::Aqua:
        return {0x00FFFF, 0x000000};
    case msgflag::Red:
        return {0xFF0000, 0x000000};
    case msgflag::Yellow:
        return {0xFFFF00, 0x000000};
    default:
        return {0xFFFBF0, 0x000000};
    }
}

// ---------------------------------------------------------------- text and sizes

bool IsMsgBoxFormattingChar(QChar c) { return c != QLatin1Char('\t') && IsFormattingChar(c); }

TMsgBoxText MsgBoxPrepareText(const QString &shown)
{
    QString s = DecompileStr_ToFmtText(shown);
    // Trailing line ends go first, so the text cannot end with the CR LF made below.
    while (!s.isEmpty() && (s.back() == QLatin1Char('\r') || s.back() == QLatin1Char('\n')))
        s.chop(1);
    // Line feeds are dropped before carriage returns are expanded, so the new LFs survive:
    // "a\r\nb\r\n" becomes "a\r\nb".
    s.remove(QLatin1Char('\n'));
    s.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    QString plain;
    plain.reserve(s.size());
    for (QChar c : s)
        if (!IsMsgBoxFormattingChar(c))
            plain += c;
    return {s, plain};
}

QList<TMsgBoxParagraphFormat> MsgBoxParagraphFormats(const QString &formatted)
{
    QList<TMsgBoxParagraphFormat> list;
    int paragraph = 0;
    // From the first to the last but one character, as the box walks it.
    for (qsizetype i = 0; i + 1 < formatted.size(); ++i) {
        const QChar c = formatted[i];
        if (c == QLatin1Char('\n'))
            ++paragraph;
        else if (IsMsgBoxFormattingChar(c)) {
            const char16_t code = c.unicode();
            if (code == fmtCentered || code == fmtLeft || code == fmtRight || code == fmtBullet)
                list.append({paragraph, code});
        }
    }
    return list;
}

TMsgBoxGeometry CalcMsgBoxGeometry(const TMsgBoxSizeInput &in)
{
    TMsgBoxGeometry g;
    auto [rw, rh] = in.Measure(0);
    // Integer arithmetic: a screen 1920 wide allows 1536 pixels.
    const int allowed = in.ScreenWidth / 5 * 4;
    rw += 40;
    if (rw > allowed) {
        // Leaves ten characters of room, but never less than one character of width.
        const int wrapWidth = std::max(allowed - 10 * in.CharWidth, in.CharWidth);
        // The wrapped width replaces the padded one and gets no extra 40.
        std::tie(rw, rh) = in.Measure(wrapWidth);
        g.Wrap = true;
    }
    g.TextHeight = std::min({rh, in.ScreenHeight - 80, in.ScreenHeight / 3 * 2});
    // A LineHeight of 0 means no scroll bars and avoids dividing by zero; otherwise they appear
    // when fewer lines fit than the text has.
    g.Scroll = in.LineHeight > 0 && g.TextHeight / in.LineHeight < in.TextLines;
    // The text area holds the text, one more character and its inner border of 10 pixels a side,
    // within the screen width.
    g.ClientWidth = std::max(in.DesignClientWidth, std::min(rw + in.CharWidth, in.ScreenWidth - 10) + 20);
    g.ClientHeight = g.TextHeight + in.InputExtra + 60;
    g.TextWidth = g.ClientWidth - 20;
    g.ButtonTop = g.TextTop + g.TextHeight + in.InputExtra + 10;
    // Always 35 pixels, because ClientHeight and ButtonTop differ by exactly 40.
    g.ButtonHeight = g.ClientHeight - g.ButtonTop - 5;
    int x = 10;
    for (int w : in.ButtonWidths) {
        g.ButtonLefts.append(x);
        x += w + 10;
    }
    // x ends at the right edge of the last button plus a 10-pixel gap; a row wider than the client
    // widens the box, otherwise the row is centred. Example: client width 400 with two buttons of
    // 80 gives x = 190, a shift of 95 and lefts 105 and 195.
    if (x > g.ClientWidth) {
        g.ClientWidth = x;
        g.TextWidth = g.ClientWidth - 20;
    } else {
        const int shift = (g.ClientWidth - x) / 2;
        for (int &left : g.ButtonLefts)
            left += shift;
    }
    return g;
}

TMsgBoxSettings &MsgBoxSettings()
{
    // One shared instance that later boxes read and the script engine changes.
    static TMsgBoxSettings settings;
    return settings;
}

} // namespace kiv
