/*
 * Parses text held in a fixed-capacity UTF-16 buffer between a head index and a tail index; the
 * text always starts at position 1 and position 0 is reserved. FInitEnd marks how far the buffer
 * has been written, so moving the tail beyond it can zero-fill. SetText or AddText load text and
 * Clear empties it. The Next readers consume tokens, lines, parameters, strings and numbers from
 * the head, while TokenFromTail and the trims cut from the tail. IsTokenChar splits token
 * characters from separators, and GetToken and GetCsvToken pick fields by index from position 1
 * without moving head or tail.
 */
#include "comm/text_parser.h"

#include "services/ansi_codepage.h"
#include "services/exceptions.h"
#include "services/string_utils.h"

#include <algorithm>
#include <new>

namespace kiv {

namespace {

constexpr char16_t NUL = 0;
constexpr char16_t ETX = 3;
constexpr char16_t LF = 10;
constexpr char16_t CR = 13;
// Smallest capacity the constructor accepts.
constexpr int MinDataLength = 1024;
// Longest token GetToken returns; longer tokens are cut to this length.
constexpr int MaxGetTokenLength = 526;

bool IsLineEnd(QChar c) { return c.unicode() == LF || c.unicode() == CR; }
bool IsTrimChar(QChar c)
{
    const char16_t u = c.unicode();
    return u == NUL || u == ETX || u == LF || u == CR;
}

} // namespace

// The cleared bits are the default separators: NUL, ETX, LF, CR, code 15, space and ';'.
std::bitset<256> TTextParser::DefaultCharSet()
{
    std::bitset<256> set;
    set.set();
    for (int c : {0, 3, 10, 13, 15, 32, 59})
        set.reset(std::size_t(c));
    return set;
}

// The capacity is clamped to 1024..0x3FFFFFF0, so a request for 100 still gives 1024 characters.
TTextParser::TTextParser(std::uint32_t aDataLength)
        : CharSet(DefaultCharSet()),
          FMaxDataLength(
              int(std::min<std::uint32_t>(std::max<std::uint32_t>(aDataLength, MinDataLength), 0x3FFFFFF0u)))
{
    // Position 0, the text and one terminating zero. Left uninitialised on purpose: only the
    // positions that were written are ever read.
    Buffer.reset(new (std::nothrow) char16_t[std::size_t(FMaxDataLength) + 2]);
    // The nothrow new returns null instead of throwing bad_alloc, so the failure is raised here as
    // an Exception.
    if (!Buffer)
        throw Exception(QStringLiteral("ERROR x31987: No Memory for Text Parser"));
    Clear();
}

TTextParser::~TTextParser() = default;

// Returns true only when there is no buffer. Head and tail both at 1 mean empty text, and FInitEnd
// only grows because positions 0 and 1 are now written.
bool TTextParser::Clear()
{
    FError = false;
    FHead = 1;
    FTail = 1;
    WordPos = 0;
    if (!Buffer)
        return true;
    Buffer[0] = 0;
    Buffer[1] = 0;
    FInitEnd = std::max(FInitEnd, 2);
    return false;
}

// Appends at the tail, truncating to capacity: with capacity 1024 and tail 1020, only 4 of 10
// characters are copied. Nothing is added once the tail reaches capacity.
void TTextParser::AddText(const QString &AText)
{
    if (AText.isEmpty() || FTail >= FMaxDataLength)
        return;
    const int n = int(std::min<qsizetype>(AText.size(), FMaxDataLength - FTail));
    std::copy_n(reinterpret_cast<const char16_t *>(AText.constData()), n, &Buffer[FTail]);
    FTail += n;
    // The buffer has two spare slots, so a terminator at FTail == FMaxDataLength stays inside it.
    Buffer[FTail] = 0;
    FInitEnd = std::max(FInitEnd, FTail + 1);
}

// Replaces the text, keeping at most FMaxDataLength characters from position 1.
void TTextParser::SetText(const QString &Value)
{
    Clear();
    const int n = int(std::min<qsizetype>(Value.size(), FMaxDataLength));
    std::copy_n(reinterpret_cast<const char16_t *>(Value.constData()), n, &Buffer[1]);
    FTail = n + 1;
    Buffer[FTail] = 0;
    FInitEnd = std::max(FInitEnd, FTail + 1);
}

void TTextParser::GetText(QString &AText) const
{
    const int n = GetCurrLen();
    AText = n > 0 ? QString(reinterpret_cast<const QChar *>(&Buffer[FHead]), n) : QString();
}

QString TTextParser::GetText() const
{
    QString s;
    GetText(s);
    return s;
}

// Number of unread characters; 0 when the head has met or passed the tail.
int TTextParser::GetCurrLen() const { return FTail > FHead ? FTail - FHead : 0; }

// Copies at most Count unread characters from the head into Dest and adds no terminator. A null
// Dest or no text copies nothing.
void TTextParser::MoveBuf(QChar *Dest, int Count) const
{
    const int n = std::min(Count, GetCurrLen());
    if (n > 0 && Dest)
        std::copy_n(&Buffer[FHead], n, reinterpret_cast<char16_t *>(Dest));
}

// From is relative to the head: with head 5, tail 10, From 2 and Count 10, the copy starts at 7
// and holds 3 characters.
void TTextParser::CopyToStr(QString &Dest, int From, int Count) const
{
    // The whole requested range up to the last unread character.
    const int start = FHead + std::max(0, From);
    const int n = std::min(Count, FTail - start);
    Dest = n > 0 ? QString(reinterpret_cast<const QChar *>(&Buffer[start]), n) : QString();
}

// Position is absolute in the buffer, unlike the head-relative Index of GetChar.
QChar TTextParser::CharAt(int Position) const
{
    // The tail position holds no text (only a terminator or a character already given up).
    if (Position >= FHead && Position < FTail && Position >= 0)
        return At(Position);
    return QChar(0);
}

QChar TTextParser::GetChar(int Index) const
{
    const int p = FHead + std::max(0, Index);
    return p < FTail && p >= 0 ? At(p) : QChar(0);
}

// Returns the head character, then moves the head by Cnt, clamped between 1 and the tail, so a
// negative Cnt steps back. With no text it returns NUL and leaves the head.
QChar TTextParser::Get1Char(int Cnt)
{
    if (GetCurrLen() <= 0)
        return QChar(0);
    const QChar c = At(FHead);
    FHead = std::clamp(FHead + Cnt, 1, FTail);
    return c;
}

bool TTextParser::FirstChar(QChar C) const { return FHead < FTail && FHead >= 0 && At(FHead) == C; }

// Value is 1-based: Cut(1) drops nothing and Cut(4) drops three characters, never more than
// remain.
void TTextParser::Cut(int Value)
{
    const int n = std::min(Value - 1, GetCurrLen());
    if (n > 0)
        FHead += n;
}

// Returns and consumes up to Len characters from the head, separators included.
QString TTextParser::SkipNext(int Len)
{
    const int n = std::min(Len, GetCurrLen());
    if (n <= 0)
        return QString();
    QString s(reinterpret_cast<const QChar *>(&Buffer[FHead]), n);
    FHead += n;
    return s;
}

// Done when the head has passed the tail or only separators remain.
bool TTextParser::ParserDone() const { return FTail < FHead || CheckLast(); }

bool TTextParser::CheckLast() const
{
    for (int p = std::max(FHead, 0); p < FTail; ++p)
        if (IsTokenChar(At(p)))
            return false;
    return true;
}

// Rebuilds the set with every bit set, then clears the bit of each byte that Value converts to in
// the ANSI code page. The defaults are therefore replaced, not added to.
void TTextParser::SetSeparators(const QString &Value)
{
    CharSet.set();
    const QByteArray ansi = StrUnicodeToAnsi(Value);
    for (char c : ansi)
        CharSet.reset(static_cast<unsigned char>(c));
}

// Clamped to 0..capacity; a head beyond the tail leaves no text.
void TTextParser::SetHead(int Value) { FHead = std::clamp(Value, 0, FMaxDataLength); }

void TTextParser::SetTail(int Value)
{
    FTail = std::clamp(Value, 0, FMaxDataLength);
    // A tail moved beyond everything written so far uncovers zero characters.
    if (FTail >= FInitEnd) {
        // Fills up to and including the new tail slot, so the terminator position is zero too.
        std::fill(&Buffer[FInitEnd], &Buffer[FTail + 1], char16_t(0));
        FInitEnd = FTail + 1;
    }
}

// Returns the first token position at or after p, or the tail when none is left.
int TTextParser::SkipSeparators(int p) const
{
    p = std::max(p, 0);
    while (p < FTail && !IsTokenChar(At(p)))
        ++p;
    return p;
}

// ---- Lines ----

QString TTextParser::NextLine(bool SkipForChars)
{
    // With SkipForChars, leading separators are skipped except CR, so a CR still ends an empty
    // line. After a non-empty line, every following CR and LF is consumed: "ab\r\n\r\ncd" yields
    // "ab" and leaves the head on "c". When the head sits on a line end, the result is empty and
    // the head stays there.
    int p = std::max(FHead, 0);
    if (SkipForChars)
        while (p < FTail && !IsTokenChar(At(p)) && At(p).unicode() != CR)
            ++p;
    FHead = p;
    int n = 0;
    while (p + n < FTail && !IsLineEnd(At(p + n)))
        ++n;
    if (n <= 0)
        return QString();
    int q = p + n;
    while (q < FTail && IsLineEnd(At(q)))
        ++q;
    QString s(reinterpret_cast<const QChar *>(&Buffer[p]), n);
    FHead = q;
    return s;
}

QString TTextParser::CpNextLine(bool SkipForChars) const
{
    // The same scan as NextLine without moving the head, so it peeks at the next line.
    int p = std::max(FHead, 0);
    if (SkipForChars)
        while (p < FTail && !IsTokenChar(At(p)) && At(p).unicode() != CR)
            ++p;
    int n = 0;
    while (p + n < FTail && !IsLineEnd(At(p + n)))
        ++n;
    return n > 0 ? QString(reinterpret_cast<const QChar *>(&Buffer[p]), n) : QString();
}

// ---- Tokens ----

QString TTextParser::NextToken(int MaxLen)
{
    // Skips separators, takes up to MaxLen token characters and then skips the separators after
    // them; WordPos ends one before the token's start. A token longer than MaxLen leaves its rest
    // at the head. With no token, the head stays after the skipped separators and FLastToken
    // becomes empty.
    const int p = SkipSeparators(FHead);
    FHead = p;
    WordPos = p - 1;
    int n = 0;
    while (n < MaxLen && p + n < FTail && IsTokenChar(At(p + n)))
        ++n;
    QString s;
    if (n > 0) {
        s = QString(reinterpret_cast<const QChar *>(&Buffer[p]), n);
        FHead = SkipSeparators(p + n);
    }
    FLastToken = s;
    return s;
}

QString TTextParser::NextToken(int MaxLen, bool ClearAfter)
{
    // Unlike the one-argument form, this leaves WordPos unchanged, and ClearAfter chooses whether
    // the separators after the token are consumed.
    const int p = SkipSeparators(FHead);
    FHead = p;
    int n = 0;
    while (n < MaxLen && p + n < FTail && IsTokenChar(At(p + n)))
        ++n;
    QString s = n > 0 ? QString(reinterpret_cast<const QChar *>(&Buffer[p]), n) : QString();
    FHead = ClearAfter ? SkipSeparators(p + n) : p + n;
    FLastToken = s;
    return s;
}

QString TTextParser::NextTokenSC(int MaxLen)
{
    // Reads a field up to the next CVS_Delimiter with no separator skipping, so two delimiters in
    // a row give an empty field.
    const int start = std::max(FHead, 0);
    WordPos = FHead - 1;
    int n = 0;
    while (n < MaxLen && start + n < FTail && At(start + n) != CVS_Delimiter)
        ++n;
    QString s = n > 0 ? QString(reinterpret_cast<const QChar *>(&Buffer[start]), n) : QString();
    // Step over the delimiter only when it is there: the head never passes the tail, and a
    // field cut by MaxLen keeps its next character.
    int next = start + n;
    if (next < FTail && At(next) == CVS_Delimiter)
        ++next;
    FHead = next;
    FLastToken = s;
    return s;
}

QString TTextParser::TokenFromTail(int MaxLen)
{
    // Takes the last token by stepping back over trailing separators, collecting up to MaxLen
    // token characters ending there and moving the tail to the token's start. For "ab  " at 1..4
    // the result is "ab" and the tail becomes 1; MaxLen 1 gives "b" and tail 2. WordPos here is
    // the token's own position.
    QString s;
    if (GetCurrLen() <= 0) {
        FLastToken = s;
        return s;
    }
    int p = FTail - 1;
    while (p > FHead && !IsTokenChar(At(p)))
        --p;
    int n = 0;
    while (n < MaxLen && p - n >= FHead && IsTokenChar(At(p - n)))
        ++n;
    const int a = std::max(0, p - n + 1);
    WordPos = a;
    if (n > 0) {
        s = QString(reinterpret_cast<const QChar *>(&Buffer[a]), n);
        FTail = a;
    } else {
        // Only separators: nothing is left.
        FTail = p;
    }
    FLastToken = s;
    return s;
}

bool TTextParser::NextParam(QString &s, int MaxLen)
{
    // A value in square brackets is returned without them, and the closing bracket is consumed
    // when present; an unbracketed value also stops at '['. The result tells whether the value was
    // bracketed, and separators after it are skipped.
    s.clear();
    const int p = SkipSeparators(FHead);
    FHead = p;
    WordPos = p - 1;
    bool bracket = false;
    int start = p;
    int n = 0;
    int q;
    if (p < FTail && At(p) == QLatin1Char('[')) {
        bracket = true;
        start = p + 1;
        while (n < MaxLen && start + n < FTail && At(start + n) != QLatin1Char(']'))
            ++n;
        q = start + n;
        if (q < FTail && At(q) == QLatin1Char(']'))
            ++q;
    } else {
        while (n < MaxLen && start + n < FTail && IsTokenChar(At(start + n)) &&
               At(start + n) != QLatin1Char('['))
            ++n;
        q = start + n;
    }
    if (n > 0)
        s = QString(reinterpret_cast<const QChar *>(&Buffer[start]), n);
    FHead = SkipSeparators(q);
    FLastToken = s;
    return bracket;
}

bool TTextParser::NextString(QString &s, int MaxLen)
{
    // A value quoted with " or ' is returned without its quotes. Afterwards separators are
    // skipped, but the head stops on ',' or ';' so the caller sees the list punctuation. Returns
    // whether the value was quoted.
    s.clear();
    const int p = SkipSeparators(FHead);
    FHead = p;
    WordPos = p - 1;
    bool quoted = false;
    int start = p;
    int n = 0;
    int q;
    if (p < FTail && (At(p) == QLatin1Char('"') || At(p) == QLatin1Char('\''))) {
        quoted = true;
        const QChar quote = At(p);
        start = p + 1;
        while (n < MaxLen && start + n < FTail && At(start + n) != quote)
            ++n;
        q = start + n;
        // An unterminated string is exactly what was scanned.
        if (q < FTail && At(q) == quote)
            ++q;
    } else {
        while (n < MaxLen && start + n < FTail && IsTokenChar(At(start + n)))
            ++n;
        q = start + n;
    }
    while (q < FTail && !IsTokenChar(At(q)) && At(q) != QLatin1Char(',') && At(q) != QLatin1Char(';'))
        ++q;
    if (n > 0)
        s = QString(reinterpret_cast<const QChar *>(&Buffer[start]), n);
    FHead = q;
    FLastToken = s;
    return quoted;
}

QString TTextParser::GetCsvToken(int Index)
{
    // Scans from position 1, ignoring the head and any consumed text. Each field starts after
    // control codes 0..12 and 14..20 and ends at CVS_Delimiter, ';' or CR, with Index counting
    // from 0: for "a;b", index 1 gives "b". GetTokenResult tells a found empty field from a
    // missing one.
    GetTokenResult = false;
    QString result;
    int k = 0;
    int p = 1;
    for (;;) {
        while (p < FTail) {
            const char16_t u = At(p).unicode();
            if (u <= 12 || (u >= 14 && u <= 20))
                ++p;
            else
                break;
        }
        // A field that would start at the tail does not exist: neither the one after a trailing
        // delimiter nor the first of an empty buffer.
        if (p >= FTail)
            break;
        const int start = p;
        while (p < FTail) {
            const QChar c = At(p);
            if (c == CVS_Delimiter || c == QLatin1Char(';') || c.unicode() == CR)
                break;
            ++p;
        }
        if (k == Index) {
            if (p > start)
                result = QString(reinterpret_cast<const QChar *>(&Buffer[start]), p - start);
            GetTokenResult = true;
            break;
        }
        ++k;
        if (p >= FTail)
            break;
        ++p;
    }
    FLastToken = result;
    return result;
}

QString TTextParser::GetToken(int Index)
{
    // Index-based like GetCsvToken, but fields are split by the token test, and each result is cut
    // to 526 characters; head and tail stay untouched.
    GetTokenResult = false;
    QString result;
    int k = 0;
    int p = 1;
    for (;;) {
        p = SkipSeparators(p);
        if (p >= FTail)
            break;
        const int start = p;
        while (p < FTail && IsTokenChar(At(p)))
            ++p;
        if (k == Index) {
            result = QString(reinterpret_cast<const QChar *>(&Buffer[start]),
                             std::min(p - start, MaxGetTokenLength));
            GetTokenResult = true;
            break;
        }
        ++k;
    }
    FLastToken = result;
    return result;
}

// ---- Numbers ----

int TTextParser::NextDecInt()
{
    // Reads a token of up to 12 characters and passes it through NumFilter. A failed conversion
    // sets FError and returns 0, since toInt gives 0 on failure.
    FError = false;
    const QString digits = NumFilter(NextToken(12));
    bool ok = false;
    const int v = digits.toInt(&ok, 10);
    if (!ok)
        FError = true;
    return v;
}

std::uint8_t TTextParser::NextHexByte()
{
    // Reads up to two token characters as hex. An empty token or a non-hex digit sets FError, and
    // the value is what was read before the bad digit, so "7G" gives 7.
    FError = false;
    const QString t = NextToken(2);
    bool ok = !t.isEmpty();
    int v = 0;
    for (QChar c : t) {
        const char16_t u = c.unicode();
        int d;
        if (u >= u'0' && u <= u'9')
            d = u - u'0';
        else if (u >= u'a' && u <= u'f')
            d = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            d = u - u'A' + 10;
        else {
            ok = false;
            break;
        }
        v = v * 16 + d;
    }
    if (!ok)
        FError = true;
    return std::uint8_t(v & 0xFF);
}

// ---- Trims ----

void TTextParser::TrimFromHead() { FHead = SkipSeparators(FHead); }

void TTextParser::TrimFromTail()
{
    // The tail moves back over trailing separators and stays after the last token character.
    int p = FTail;
    while (p > FHead && !IsTokenChar(At(p - 1)))
        --p;
    if (p < FTail)
        FTail = p;
}

void TTextParser::TrimCrLfEtxFromTail()
{
    // At least one character is kept, so "\r\n" alone becomes "\r".
    while (GetCurrLen() > 1 && IsTrimChar(At(FTail - 1)))
        --FTail;
}

void TTextParser::TrimCrLfEtx()
{
    // Trims the tail first, then the head; unlike the tail trim, the head trim may consume
    // everything.
    TrimCrLfEtxFromTail();
    while (GetCurrLen() > 0 && IsTrimChar(At(FHead)))
        ++FHead;
}

void TTextParser::Trim1CrLfFromTail()
{
    // Removes a single CR LF pair, and only when more than two characters remain: "a\r\n" becomes
    // "a", while "\r\n" alone stays.
    if (GetCurrLen() > 2 && At(FTail - 2).unicode() == CR && At(FTail - 1).unicode() == LF)
        FTail -= 2;
}

} // namespace kiv
