/*
 * Converts between formatted text, which holds CR, LF, TAB and the paragraph characters 3, 12, 15
 * and 18, and the one-line stored form with its "^X|" codes and "[$#$NAME$#$]" variables.
 * CompileStr and CompileStr_ForSCR scan the text character by character and stop at a NUL. The
 * decoders work by plain string replacement, and the two general decoders share
 * ReplaceStdVariables. The standard variable list is built once, on first use, and holds only the
 * bullet variable, so a text compiled with variables decodes back to the bullet character.
 * RestoreSpezialChars and IsFormattingChar stand apart from these conversions.
 */
#include "services/text_markup.h"

#include "services/text_variables.h"

namespace kiv {

namespace {

// The line break that "^N|", "^X|" and "[$#$BR$#$]" decode to: CR LF.
const QString MarkupLineBreak = QStringLiteral("\r\n");

QString Ch(char16_t c) { return QString(QChar(c)); }

QStringList BuildStdTextVariables()
{
    QStringList list;
    // The bullet variable written by CompileStr(..., true) decodes to the bullet character,
    // so that texts stored with variables come back unchanged.
    RegisterTextVariable(QStringLiteral("O"), Ch(fmtBullet), &list);
    return list;
}

} // namespace

QStringList &StdTextVariables()
{
    // Built on the first call only, so every caller gets the same list, and a variable registered
    // into it later also applies to every following decode.
    static QStringList list = BuildStdTextVariables();
    return list;
}

QString CompileStr(const QString &s, bool withVariables)
{
    QString r;
    r.reserve(s.size() + 16);
    // Example: "a" CR LF "b" CR "c" gives "a^N|b^M|c", and with withVariables false the character
    // 15 gives "^O|".
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        switch (c) {
        case 0:
            return r;
        case 13:
            // A CR followed by an LF counts as one line break and the LF is skipped; a CR at the
            // end of the text or before any other character becomes "^M|".
            if (i + 1 < s.size() && s.at(i + 1).unicode() == 10) {
                r += QLatin1String("^N|");
                ++i;
            } else {
                r += QLatin1String("^M|");
            }
            break;
        case 10:
            r += QLatin1String("^A|");
            break;
        case 9:
            r += QLatin1String("^T|");
            break;
        case fmtCentered:
            r += withVariables ? QLatin1String("[$#$C$#$]") : QLatin1String("^C|");
            break;
        case fmtLeft:
            r += withVariables ? QLatin1String("[$#$L$#$]") : QLatin1String("^L|");
            break;
        case fmtBullet:
            r += withVariables ? QLatin1String("[$#$O$#$]") : QLatin1String("^O|");
            break;
        case fmtRight:
            r += withVariables ? QLatin1String("[$#$R$#$]") : QLatin1String("^R|");
            break;
        default:
            r += QChar(c);
            break;
        }
    }
    return r;
}

void ReplaceStdVariables(QString &s)
{
    // The fixed codes go first, then the standard variable list. The paragraph codes "^C|", "^L|",
    // "^O|" and "^R|" are left to the two callers: one turns them into formatting characters and
    // the other drops them. Their variable forms are decoded here.
    s.replace(QLatin1String("^N|"), MarkupLineBreak);
    s.replace(QLatin1String("^T|"), QLatin1String("\t"));
    s.replace(QLatin1String("^A|"), QLatin1String("\n"));
    s.replace(QLatin1String("^M|"), QLatin1String("\r"));
    s.replace(QLatin1String("^X|"), MarkupLineBreak);
    s.replace(QLatin1String("^Y|"), QLatin1String("\n"));
    s.replace(QLatin1String("^Z|"), QLatin1String("\r"));
    s.replace(QLatin1String("[$#$TAB$#$]"), QLatin1String("\t"));
    s.replace(QLatin1String("[$#$LF$#$]"), QLatin1String("\n"));
    s.replace(QLatin1String("[$#$CR$#$]"), QLatin1String("\r"));
    s.replace(QLatin1String("[$#$BR$#$]"), MarkupLineBreak);
    s.replace(QLatin1String("[$#$L$#$]"), Ch(fmtLeft));
    s.replace(QLatin1String("[$#$R$#$]"), Ch(fmtRight));
    s.replace(QLatin1String("[$#$C$#$]"), Ch(fmtCentered));
    ReplaceTextVariables(s, &StdTextVariables());
}

QString DecompileStr_ToFmtText(const QString &s)
{
    // No code or variable is shorter than three characters, so a shorter text cannot hold one.
    if (s.size() < 3)
        return s;
    QString r = s;
    ReplaceStdVariables(r);
    r.replace(QLatin1String("^C|"), Ch(fmtCentered));
    r.replace(QLatin1String("^L|"), Ch(fmtLeft));
    r.replace(QLatin1String("^O|"), Ch(fmtBullet));
    r.replace(QLatin1String("^R|"), Ch(fmtRight));
    return r;
}

QString DecompileStr_ToPlainText(const QString &s)
{
    if (s.size() < 3)
        return s;
    QString r = s;
    ReplaceStdVariables(r);
    r.remove(QLatin1String("^C|"));
    r.remove(QLatin1String("^L|"));
    r.remove(QLatin1String("^O|"));
    r.remove(QLatin1String("^R|"));
    return r;
}

QString CompileStr_ForSCR(const QString &s, bool /*flag*/)
{
    QString r;
    r.reserve(s.size() + 8);
    // Only line breaks are coded here; tabs and the paragraph characters pass through unchanged,
    // and the second argument is not read.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c == 0)
            break;
        if (c == 13) {
            if (i + 1 < s.size() && s.at(i + 1).unicode() == 10) {
                r += QLatin1String("^X|");
                ++i;
            } else {
                r += QLatin1String("^Z|");
            }
        } else if (c == 10) {
            r += QLatin1String("^Y|");
        } else {
            r += QChar(c);
        }
    }
    return r;
}

QString DecompileStr_ForSCR(const QString &s, bool /*flag*/)
{
    if (s.size() < 3)
        return s;
    QString r = s;
    r.replace(QLatin1String("^X|"), MarkupLineBreak);
    r.replace(QLatin1String("^Y|"), QLatin1String("\n"));
    r.replace(QLatin1String("^Z|"), QLatin1String("\r"));
    return r;
}

bool RestoreSpezialChars(QString &s)
{
    struct Name {
        const char *text;
        char16_t ch;
    };
    static const Name names[] = {{"%NUL%", 0},  {"%SOH%", 1},  {"%STX%", 2},  {"%ETX%", 3},  {"%EOT%", 4},
                                 {"%ENQ%", 5},  {"%ACK%", 6},  {"%BEL%", 7},  {"%BS%", 8},   {"%HT%", 9},
                                 {"%TAB%", 9},  {"%LF%", 10},  {"%VT%", 11},  {"%FF%", 12},  {"%CR%", 13},
                                 {"%SO%", 14},  {"%SI%", 15},  {"%DLE%", 16}, {"%DC1%", 17}, {"%XON%", 17},
                                 {"%DC2%", 18}, {"%DC3%", 19}, {"%XOF%", 19}, {"%DC4%", 20}, {"%NAK%", 21},
                                 {"%SYN%", 22}, {"%ETB%", 23}, {"%CAN%", 24}, {"%EM%", 25},  {"%SUB%", 26},
                                 {"%ESC%", 27}, {"%FS%", 28},  {"%GS%", 29},  {"%RS%", 30},  {"%US%", 31},
                                 {"%SP%", 32},  {"%DEL%", 127}};
    if (s.isEmpty())
        return false;
    // Example: in "A%CR%%LF%" the name "%LF%" is replaced first because it comes earlier in the
    // table, giving "A%CR%\n". Then "%CR%" gives "A\r\n", and the next check finds no "%" and
    // returns true. When a "%" still remains after the last name, the result is false.
    for (const Name &n : names) {
        if (!s.contains(QLatin1Char('%')))
            return true;
        s.replace(QLatin1String(n.text), QString(QChar(n.ch)));
    }
    return false;
}

bool IsFormattingChar(QChar c)
{
    // Besides the paragraph characters 3, 12, 15 and 18, TAB and the characters 2, 14 and 16 also
    // count.
    switch (c.unicode()) {
    case 2:
    case 3:
    case 9:
    case 12:
    case 14:
    case 15:
    case 16:
    case 18:
        return true;
    default:
        return false;
    }
}

} // namespace kiv
