/*
 * Lexes single script lines by their characters alone. A comment starts at '#', "//" or "--"
 * outside quotes, and a label starts with ':' or '@'. BlockKeyword matches a token against the
 * block keywords in the order of TScrBlockKw. FixForVarName turns a text into letters, digits and
 * single underscores.
 */
#include "script/script_lexing.h"

#include "services/string_utils.h"

namespace kiv {

bool IsExecutableLine(const QString &S)
{
    if (S.isEmpty())
        return false;
    qsizetype i = 0;
    // Every character up to the space counts as a blank, control characters included.
    while (i < S.size() && S[i].unicode() <= u' ')
        ++i;
    if (i >= S.size())
        return true; // blanks only: executable, does nothing
    const QChar c = S[i];
    if (c == QLatin1Char('#'))
        return false;
    if (i + 1 < S.size()) {
        const QChar d = S[i + 1];
        if ((c == QLatin1Char('-') && d == QLatin1Char('-')) ||
            (c == QLatin1Char('/') && d == QLatin1Char('/')))
            return false;
    }
    return true;
}

void RemoveLineComments(QString &S, bool KeepKeywordQuote)
{
    QChar quote;
    for (qsizetype i = 0; i < S.size(); ++i) {
        const QChar c = S[i];
        if (!quote.isNull()) {
            // A quote ends only at the same character; there is no escape, so an unclosed quote
            // keeps the rest of the line.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // "'$" is skipped and the '$' is then read as an ordinary character, so a keyword mark
            // opens no quote.
            if (KeepKeywordQuote && c == QLatin1Char('\'') && i + 1 < S.size() &&
                S[i + 1] == QLatin1Char('$'))
                continue;
            quote = c;
            continue;
        }
        const QChar d = i + 1 < S.size() ? S[i + 1] : QChar();
        if (c == QLatin1Char('#') || (c == QLatin1Char('/') && d == QLatin1Char('/')) ||
            (c == QLatin1Char('-') && d == QLatin1Char('-'))) {
            S.truncate(i);
            return;
        }
    }
}

bool IsLabel(const QString &S, QString &Name)
{
    QString t = S;
    qsizetype i = 0;
    while (i < t.size() && t[i].unicode() <= u' ')
        ++i;
    t = t.mid(i);
    // A ':' is dropped but an '@' stays part of the name.
    if (t.startsWith(QLatin1Char(':')))
        t.remove(0, 1);
    else if (!t.startsWith(QLatin1Char('@')))
        return false;
    RemoveLineComments(t, false);
    Name = TrimStr(t);
    return !Name.isEmpty();
}

void FixForVarName(QString &S)
{
    for (QChar &c : S) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            c = QLatin1Char('_');
    }
    // Example: "a--b" becomes "a__b" and then "a_b".
    while (S.contains(QLatin1String("__")))
        S.replace(QLatin1String("__"), QLatin1String("_"));
}

int BlockKeyword(const QString &Token, bool ShortForm)
{
    // The array order matches TScrBlockKw, so the loop index is the enum value.
    static const char *const quoted[] = {"'$REPEAT", "'$UNTIL", "'$FOR", "'$NEXT",
                                         "'$CALC",   "'$END",   "'$CODE"};
    // Tokens shorter than three characters return -1 before any comparison.
    if (Token.size() < 3)
        return -1;
    for (int k = 0; k <= bkCode; ++k) {
        const QLatin1String q(quoted[k]);
        if (Token.compare(q, Qt::CaseInsensitive) == 0)
            return k;
        // mid(2) drops the "'$" mark, giving the bare word that short-form mode accepts.
        if (ShortForm && Token.compare(q.mid(2), Qt::CaseInsensitive) == 0)
            return k;
    }
    return -1;
}

const QString PauseWord = QStringLiteral("?");

int PauseMarkColumn(const QString &Line)
{
    qsizetype i = 0;
    while (i < Line.size() && (Line[i] == QLatin1Char(' ') || Line[i] == QLatin1Char('\t')))
        ++i;
    // Only spaces and tabs are skipped here, unlike the check against blank characters above.
    return i < Line.size() && Line[i] == QLatin1Char('?') ? int(i) : -1;
}

bool IsLabelLine(const QString &Line)
{
    const QString t = TrimStr(Line);
    return t.size() > 1 && (t.startsWith(QLatin1Char(':')) || t.startsWith(QLatin1Char('@')));
}

} // namespace kiv
