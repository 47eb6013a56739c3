/*
 * Reads one line item by item through a 1-based head that only moves forward, with FTail as the
 * last position. Each reading method first skips separators, then consumes its item and, where its
 * rule says so, the divider after it. Each one ends in TokenStep, which skips a following divider
 * when none was recorded, lets the OnToken handler rewrite the item, and snapshots the text and
 * head for sNext. Whether a ',' is a divider or part of a number depends on its neighbours, so
 * IsTokenChar and IsDividerAt look at the characters around a position.
 */
#include "script/one_line_text_parser.h"

namespace kiv {

namespace {

inline bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

inline bool IsBlankOrTab(char16_t c) { return c == u' ' || c == u'\t'; }

// Letters and digits count only in their ASCII ranges; '^' is not a token character, although a
// decimal comma may follow it.
bool IsPlainTokenChar(char16_t c)
{
    if (IsDigitChar(c) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    switch (c) {
    case u'"':
    case u'#':
    case u'$':
    case u'%':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u'-':
    case u'.':
    case u'/':
    case u'<':
    case u'=':
    case u'>':
    case u'@':
    case u'[':
    case u']':
    case u'_':
        return true;
    default:
        return false;
    }
}

bool AllowsDecimalCommaAfter(char16_t c)
{
    switch (c) {
    case u' ':
    case u'\t':
    case u'(':
    case u'*':
    case u'+':
    case u'-':
    case u'/':
    case u'^':
        return true;
    default:
        return IsDigitChar(c);
    }
}

} // namespace

T1LineTextParser::T1LineTextParser() = default;

bool T1LineTextParser::IsTokenChar(int Pos) const
{
    if (Pos < 1 || Pos > FTail)
        return false;
    const char16_t c = At(Pos).unicode();
    if (c != u',')
        return IsPlainTokenChar(c);
    // Decimal comma.
    const bool before = Pos == 1 || AllowsDecimalCommaAfter(At(Pos - 1).unicode());
    // Example: in "1,5" the comma follows a digit and precedes one, so it belongs to the token; in
    // "A,5" it follows a letter and is a divider.
    return before && Pos < FTail && IsDigitChar(At(Pos + 1).unicode());
}

bool T1LineTextParser::IsDividerAt(int Pos) const
{
    if (Pos < 1 || Pos > FTail)
        return false;
    const QChar c = At(Pos);
    // A comma that reads as a decimal comma is never a divider.
    return (c == QLatin1Char(',') || c == QLatin1Char(';')) && !IsTokenChar(Pos);
}

void T1LineTextParser::SetText(const QString &Value)
{
    FText = Value;
    FTail = int(FText.size());
    FHead = 1;
    FWordPos = 0;
    FLastDivider = QChar();
    // SkipSeparators also sets FWordPos when the text begins with a token.
    SkipSeparators();
}

void T1LineTextParser::Clear()
{
    FText.clear();
    FHead = 1;
    FTail = 0;
    FWordPos = 0;
    FLastDivider = QChar();
    FNextText.clear();
    FNextPos = 1;
}

QString T1LineTextParser::GetText() const { return FHead <= FTail ? FText.mid(FHead - 1) : QString(); }

void T1LineTextParser::SkipSeparators()
{
    // Stops at a token character or a divider, so dividers are never skipped here; FWordPos
    // becomes the 0-based column of the token found.
    while (FHead <= FTail && !IsTokenChar(FHead) && !IsDividerAt(FHead))
        ++FHead;
    if (FHead <= FTail && IsTokenChar(FHead))
        FWordPos = FHead - 1;
}

bool T1LineTextParser::Eof()
{
    SkipSeparators();
    return FHead > FTail;
}

void T1LineTextParser::SkipDivider()
{
    FLastDivider = QChar();
    SkipSeparators();
    if (IsDividerAt(FHead)) {
        FLastDivider = At(FHead);
        ++FHead;
        SkipSeparators();
    }
}

void T1LineTextParser::TokenStep(QString &S)
{
    // A recorded divider means the item already consumed its divider; otherwise a divider right
    // after the item is stepped over here, so that the next read starts after it.
    if (FLastDivider.isNull())
        SkipDivider();
    if (FOnToken)
        FOnToken(this, S);
    FNextText = FText;
    FNextPos = FHead;
}

void T1LineTextParser::NextToken(int MaxLen, QString &S)
{
    FLastDivider = QChar();
    SkipSeparators();
    S.clear();
    while (FHead <= FTail && IsTokenChar(FHead)) {
        // The <= test keeps one character more than MaxLen, and S.size() counts UTF-16 units.
        if (MaxLen < 0 || S.size() <= MaxLen)
            S += At(FHead);
        ++FHead;
    }
    // The character that ends the token is consumed, a divider too.
    if (FHead <= FTail)
        ++FHead;
    TokenStep(S);
}

QString T1LineTextParser::NextToken(int MaxLen)
{
    QString s;
    NextToken(MaxLen, s);
    return s;
}

bool T1LineTextParser::NextString(QString &S, int MaxLen)
{
    FLastDivider = QChar();
    SkipSeparators();
    S.clear();
    auto keep = [&](QChar c) {
        if (MaxLen < 0 || S.size() < MaxLen)
            S += c;
    };
    if (FHead <= FTail && (At(FHead) == QLatin1Char('"') || At(FHead) == QLatin1Char('\''))) {
        const QChar quote = At(FHead);
        ++FHead;
        // A missing closing quote lets the quoted text run to the end of the line.
        while (FHead <= FTail && At(FHead) != quote) {
            keep(At(FHead));
            ++FHead;
        }
        if (FHead <= FTail)
            ++FHead;
        SkipDivider();
        TokenStep(S);
        return true;
    }
    // Without quotes, blanks and other separators are kept as they stand; only a divider ends the
    // string.
    while (FHead <= FTail && !IsDividerAt(FHead)) {
        keep(At(FHead));
        ++FHead;
    }
    if (FHead <= FTail) {
        FLastDivider = At(FHead);
        ++FHead;
    }
    TokenStep(S);
    return false;
}

bool T1LineTextParser::NextNumber(QString &S, int MaxLen)
{
    FLastDivider = QChar();
    SkipSeparators();
    S.clear();
    auto keep = [&](QChar c) {
        if (MaxLen < 0 || S.size() < MaxLen)
            S += c;
    };
    while (FHead <= FTail) {
        if (IsTokenChar(FHead)) {
            keep(At(FHead));
            ++FHead;
            continue;
        }
        const char16_t c = At(FHead).unicode();
        if (IsBlankOrTab(c)) {
            // Each run of blanks is kept as one blank, and only after a kept character; blanks at
            // the start were already skipped by SkipSeparators.
            if (!S.isEmpty() && !S.endsWith(QLatin1Char(' ')))
                keep(QLatin1Char(' '));
            ++FHead;
            continue;
        }
        // Any other separator ends the number and is consumed here; a divider is left for
        // SkipDivider to record.
        if (!IsDividerAt(FHead))
            ++FHead;
        break;
    }
    while (S.endsWith(QLatin1Char(' ')))
        S.chop(1);
    SkipDivider();
    TokenStep(S);
    return !S.isEmpty();
}

QChar T1LineTextParser::GetCurrentChar(int Offset) const
{
    if (Offset < 0)
        Offset = 0;
    const qint64 pos = qint64(FHead) + Offset;
    if (pos < 1 || pos > FTail)
        return QChar();
    return At(int(pos));
}

QChar T1LineTextParser::GetNextChar(int Offset, bool ChangeHead)
{
    const QChar c = GetCurrentChar(Offset);
    if (ChangeHead)
        SetHead(int(qMin<qint64>(qint64(FHead) + qMax(Offset, 0) + 1, qint64(FTail) + 1)));
    return c;
}

void T1LineTextParser::NextChar()
{
    if (FHead <= FTail)
        ++FHead;
}

// FTail + 1 is the past-the-end position that Eof tests for.
void T1LineTextParser::SetHead(int Value) { FHead = qBound(1, Value, FTail + 1); }

} // namespace kiv
