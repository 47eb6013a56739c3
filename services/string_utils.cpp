/*
 * Implements the string helpers declared in the header. Most functions rebuild the text in one
 * forward pass over its UTF-16 code units. The anonymous namespace holds the shared pieces:
 * IsBlank decides what trimming drops, PrefixMatches serves both Pos1u and Pos1s, and the Filter
 * template serves every number filter with a predicate and an optional stop at the first CR.
 * TrimStr is the base of TrimCopy, OptimizeStrX, OptimizeStr and OptimizeStrV. No function keeps
 * state between calls.
 */
#include "services/string_utils.h"

#include <algorithm>
#include <vector>

namespace kiv {

namespace {

// Every code unit from NUL up to the space counts as blank, so TAB, CR, LF and the other controls
// are trimmed too. Characters above 32, such as a no-break space, are kept.
bool IsBlank(QChar c) { return c.unicode() <= 32; }

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97); accented and other letters stay as they
// are.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

bool PrefixMatches(const QString &prefix, const QString &s, bool wholeWord, bool ignoreAsciiCase)
{
    if (prefix.isEmpty() || prefix.size() > s.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t a = prefix.at(i).unicode();
        char16_t b = s.at(i).unicode();
        if (ignoreAsciiCase) {
            a = AsciiLower(a);
            b = AsciiLower(b);
        }
        if (a != b)
            return false;
    }
    if (!wholeWord)
        return true;
    // With wholeWord at least one more character must follow the prefix. Prefix "ab" against s
    // "ab" fails; against "ab,c" it succeeds, because ',' is a break character.
    return prefix.size() < s.size() && IsNextBreakChar(s.at(prefix.size()));
}

// Keeps the characters the predicate accepts, in order. With stopAtCR everything from the first CR
// onward is dropped, including accepted characters after it.
template <typename Pred> QString Filter(const QString &s, Pred keep, bool stopAtCR)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        if (stopAtCR && c == QLatin1Char('\r'))
            break;
        if (keep(c.unicode()))
            r.append(c);
    }
    return r;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

QString Upper_Case(const QString &s) { return s.toUpper(); }

QString StringReplaceExt(const QString &s, const QStringList &oldPatterns, const QStringList &newPatterns,
                         int flags)
{
    QString r = s;
    const Qt::CaseSensitivity cs = (flags & rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Pairs are applied one after another to the running result, so a later pattern also sees text
    // inserted by an earlier one. "abc" with a->b and then b->x under rfReplaceAll gives "bbc" and
    // then "xxc".
    for (qsizetype i = 0; i < oldPatterns.size(); ++i) {
        const QString &oldP = oldPatterns.at(i);
        if (oldP.isEmpty())
            continue;
        const QString newP = i < newPatterns.size() ? newPatterns.at(i) : QString();
        if (flags & rfReplaceAll) {
            r.replace(oldP, newP, cs);
        } else {
            // Without rfReplaceAll only the first occurrence of each old pattern is replaced.
            const qsizetype p = r.indexOf(oldP, 0, cs);
            if (p >= 0)
                r.replace(p, oldP.size(), newP);
        }
    }
    return r;
}

QString TrimStr(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && IsBlank(s.at(b)))
        ++b;
    while (e > b && IsBlank(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

QString TrimCopy(const QString &s, int index, int count)
{
    if (count <= 0)
        return QString();
    const QString t = TrimStr(s);
    // index is 1-based: index 2 and count 3 on "  hello " take "ell" from the trimmed "hello". A
    // count running past the end simply stops at the end.
    const qsizetype start = std::max(index, 1) - 1;
    if (start >= t.size())
        return QString();
    return t.mid(start, count);
}

void TrimCopy(const QString &s, int index, int count, QString &result) { result = TrimCopy(s, index, count); }

void AddLineBreakWennNead(QString &s)
{
    // Texts of up to two characters, the empty text included, are left unchanged.
    if (s.size() > 2 && !s.endsWith(QLatin1String("\r\n")))
        s.append(QLatin1String("\r\n"));
}

// An empty text counts as empty, because all_of is true over no characters.
bool StringIsEmpty(const QString &s) { return std::all_of(s.cbegin(), s.cend(), IsBlank); }

bool StringIsEmpty(const QByteArray &s)
{
    return std::all_of(s.cbegin(), s.cend(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

bool StringIsNotEmpty(const QString &s) { return !StringIsEmpty(s); }
bool StringIsNotEmpty(const QByteArray &s) { return !StringIsEmpty(s); }

QChar GetCharFromString(const QString &s, int index, QChar def)
{
    // Index 1 is the first character, so index 0 already gives def and s.size() is the last valid
    // index.
    if (index < 1 || index > s.size())
        return def;
    return s.at(index - 1);
}

void RemoveChars(QString &s, const QString &part)
{
    if (!part.isEmpty())
        s.remove(part);
}

bool ReplaceChars(QString &s, const QString &oldPart, const QString &newPart)
{
    if (oldPart.isEmpty() || oldPart == newPart)
        return false;
    qsizetype at = s.indexOf(oldPart);
    if (at < 0)
        return false;
    if (newPart.contains(oldPart)) {
        // Searching again from the start would find the new text's own copy of the old one
        // for ever: one pass over the text instead.
        s.replace(oldPart, newPart);
        return true;
    }
    // Every replacement searches again from the start. Nothing before the replaced place
    // matched, so a new match starts at most old's length - 1 characters before it.
    while (at >= 0) {
        s.replace(at, oldPart.size(), newPart);
        at = s.indexOf(oldPart, std::max<qsizetype>(0, at - oldPart.size() + 1));
    }
    return true;
}

bool IsNextBreakChar(QChar c)
{
    switch (c.unicode()) {
    case 9:
    case 10:
    case 13:
    case u' ':
    case u',':
        return true;
    default:
        return false;
    }
}

bool Pos1u(const QString &prefix, const QString &s, bool wholeWord)
{
    return PrefixMatches(prefix, s, wholeWord, true);
}

bool Pos1s(const QString &prefix, const QString &s, bool wholeWord)
{
    return PrefixMatches(prefix, s, wholeWord, false);
}

QString OptimizeStrX(const QString &s)
{
    QString r = TrimStr(s);
    r.remove(QChar(0));
    return r;
}

QString OptimizeStr(const QString &s)
{
    const QString x = OptimizeStrX(s);
    QString r;
    r.reserve(x.size());
    bool inRun = false;
    // A run of separators only sets inRun. The single space is written when the next kept
    // character arrives and r already holds something, so " a \r\n b " becomes "a b".
    for (QChar c : x) {
        const char16_t u = c.unicode();
        if (u == 0 || u == 10 || u == 13 || u == u' ') {
            inRun = true;
            continue;
        }
        if (inRun && !r.isEmpty())
            r.append(QLatin1Char(' '));
        inRun = false;
        r.append(c);
    }
    return r; // a trailing run is never written
}

bool IsEmptyChar(QChar c)
{
    switch (c.unicode()) {
    case 0:
    case 8:
    case 10:
    case 13:
    case u' ':
        return true;
    default:
        return false;
    }
}

void OptimizeStrV(QString &s)
{
    QString r = TrimStr(s);
    qsizetype b = 0;
    qsizetype e = r.size();
    while (b < e && IsEmptyChar(r.at(b)))
        ++b;
    while (e > b && IsEmptyChar(r.at(e - 1)))
        --e;
    r = r.mid(b, e - b);
    r.remove(QChar(0));
    r.replace(QLatin1Char('\r'), QLatin1Char(' '));
    r.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // One replace pass shortens each run of spaces without collapsing it (four spaces become two),
    // so the pass repeats until no double space remains.
    while (r.contains(QLatin1String("  ")))
        r.replace(QLatin1String("  "), QLatin1String(" "));
    s = r;
}

bool IsWildCardStr(const QString &s, const QString &mask, int &position)
{
    // Greedy matching with one back-tracking point: the last "*" seen.
    qsizetype si = 0;
    qsizetype mi = 0;
    qsizetype starMask = -1;
    qsizetype starS = 0;
    qsizetype reached = 0;
    while (si < s.size()) {
        // For s "abcd" and mask "a*d": 'a' matches and '*' records the back-tracking point. 'd'
        // then fails against 'b' and 'c', so the star absorbs them. Finally 'd' matches and si and
        // mi both reach the end.
        if (mi < mask.size() && (mask.at(mi) == QLatin1Char('?') || mask.at(mi) == s.at(si))) {
            ++si;
            ++mi;
        } else if (mi < mask.size() && mask.at(mi) == QLatin1Char('*')) {
            starMask = mi++;
            starS = si;
        } else if (starMask >= 0) {
            mi = starMask + 1;
            si = ++starS;
        } else {
            break;
        }
        reached = std::max(reached, si);
    }
    // Stars left at the end of the mask match the empty rest of s, so "ab" matches "ab*".
    if (si == s.size()) {
        while (mi < mask.size() && mask.at(mi) == QLatin1Char('*'))
            ++mi;
    }
    const bool ok = si == s.size() && mi == mask.size();
    // On failure, position is the furthest point of s that was reached. "abx" against "ab?y"
    // matches all three characters but leaves 'y' unmatched, so it gives false with position 3.
    position = static_cast<int>(ok ? s.size() : reached);
    return ok;
}

QString ConvertStrWS(const QString &s)
{
    static const char *const names[32] = {
        "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>", "<BS>",   "<TAB>", "<LF>",
        "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",  "<DLE>", "<XON>", "<DC2>", "<XOFF>", "<DC4>", "<NAK>",
        "<SYN>", "<ETB>", "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",   "<US>"};
    QString r;
    r.reserve(s.size() + 8);
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Codes 0 to 31 index the name table directly.
        if (u < 32)
            r.append(QLatin1String(names[u]));
        else if (u == 127)
            r.append(QLatin1String("<DEL>"));
        else if (u == 255)
            r.append(QLatin1String("<FF>"));
        else
            r.append(c);
    }
    return r;
}

QString InertText(const QString &s)
{
    constexpr char16_t firstPrintable = 0x20, del = 0x7f, lastC1 = 0x9f;
    QString r;
    r.reserve(s.size());
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < firstPrintable || u == del)
            r += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u > del && u <= lastC1)
            r += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            r += c;
    }
    return r;
}

QString NumFilter09(const QString &s) { return Filter(s, IsDigit, false); }

QString NumFilter(const QString &s)
{
    QString r = Filter(
        s, [](char16_t c) { return c == u'-' || IsDigit(c); }, false);
    // A text with no digit or minus, "abc" for example, gives "0" rather than an empty text.
    return r.isEmpty() ? QStringLiteral("0") : r;
}

QString NumFilterHF(const QString &s)
{
    return Filter(
        s,
        [](char16_t c) {
            return c == u'$' || c == u',' || c == u'-' || c == u'.' || IsDigit(c) ||
                   (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') || c == u'H' || c == u'h';
        },
        false);
}

QString NumFilterPM(const QString &s)
{
    // Stops at the first CR: "+12\r34" gives "+12".
    return Filter(
        s, [](char16_t c) { return c == u'+' || c == u'-' || IsDigit(c); }, true);
}

QString NumFilterPMF(const QString &s)
{
    return Filter(
        s,
        [](char16_t c) {
            return c == u'+' || c == u',' || c == u'-' || c == u'.' || IsDigit(c) || c == u'E' || c == u'e';
        },
        true);
}

QString FirstNumCharsFromStr(const QString &s)
{
    qsizetype n = 0;
    while (n < s.size()) {
        const char16_t c = s.at(n).unicode();
        // Stops at the first character outside the set, so "3,5 kg" gives "3,5" and "kg 3" gives
        // an empty text.
        if (!(c == u',' || c == u'.' || IsDigit(c)))
            break;
        ++n;
    }
    return s.left(n);
}

int Max(int a, int b) { return a > b ? a : b; }
int Min(int a, int b) { return a < b ? a : b; }
qint64 Min(qint64 a, qint64 b) { return a < b ? a : b; }

bool InRange(double bound1, double bound2, double value)
{
    // The bounds may come in either order: InRange(5, 1, 3) is true.
    const double lo = std::min(bound1, bound2);
    const double hi = std::max(bound1, bound2);
    return value >= lo && value <= hi;
}

} // namespace kiv
