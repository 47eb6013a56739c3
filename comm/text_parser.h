#pragma once
// TTextParser: a bounded text buffer with a read position (head) and a write position (tail)
// and a set of tokenizing reads.
//
// Positions are 1-based: the stored text occupies positions 1 .. FMaxDataLength; the unread
// text is FHead .. FTail - 1 and is empty when FHead >= FTail. Text is appended at the tail and
// read from the head; reads return copies and some of them consume (move the head). Token
// characters are the byte values in CharSet; every other character separates tokens, and a
// character above 255 is never a token character. The buffer is allocated once and never grows:
// what does not fit is dropped.
//
// Not thread-safe: a channel appends on the main thread and all readers run there.

#include <QChar>
#include <QString>
#include <bitset>
#include <cstdint>
#include <memory>

namespace kiv {

class TTextParser {
public:
    // Capacity in characters; raised to 1024 when smaller. Raises kiv::Exception
    // "ERROR x31987: No Memory for Text Parser" when the memory cannot be had.
    explicit TTextParser(std::uint32_t aDataLength);
    ~TTextParser();
    TTextParser(const TTextParser &) = delete;
    TTextParser &operator=(const TTextParser &) = delete;

    // Empties the buffer: head and tail 1, WordPos 0, no error. Returns false when the
    // character array exists (always, once constructed).
    bool Clear();
    // Appends; characters beyond the capacity are dropped without notice.
    void AddText(const QString &AText);
    // Clear, then stores the first min(length, capacity) characters.
    void SetText(const QString &Value);
    // Copy of the unread text; nothing is consumed.
    void GetText(QString &AText) const;
    QString GetText() const;
    // Number of unread characters (0 when none).
    int GetCurrLen() const;
    // Copies min(Count, GetCurrLen()) unread characters to Dest; nothing is consumed.
    void MoveBuf(QChar *Dest, int Count) const;
    // Dest := at most Count characters starting From characters after the head (a negative
    // From counts as 0), up to the end of the unread text; nothing is consumed.
    void CopyToStr(QString &Dest, int From, int Count) const;
    // The character at the absolute position when FHead <= Position < FTail, else #0.
    QChar CharAt(int Position) const;
    // The character Index (negative counts as 0) places after the head, or #0 beyond the text.
    QChar GetChar(int Index) const;
    // #0 when nothing is unread; else the character at the head, and the head moves by Cnt
    // (kept between position 1 and the tail).
    QChar Get1Char(int Cnt);
    // True when something is unread and the character at the head is C.
    bool FirstChar(QChar C) const;
    // Moves the head forward by min(Value - 1, GetCurrLen()) when that is positive.
    void Cut(int Value);
    // The next min(Len, GetCurrLen()) characters, consumed.
    QString SkipNext(int Len);
    // True when FTail < FHead or no token character is left.
    bool ParserDone() const;
    bool Done() const { return ParserDone(); }
    // True when no token character remains in the unread text.
    bool CheckLast() const;
    // CharSet := every byte value except the characters of Value (in the ANSI code page).
    void SetSeparators(const QString &Value);

    // Line reads: see the source for the exact scan.
    QString NextLine(bool SkipForChars);
    QString CpNextLine(bool SkipForChars) const;

    // Token reads (all set LastToken).
    QString NextToken(int MaxLen);
    QString NextToken(int MaxLen, bool ClearAfter);
    QString NextTokenSC(int MaxLen);
    QString TokenFromTail(int MaxLen);
    bool NextParam(QString &s, int MaxLen);
    bool NextString(QString &s, int MaxLen);

    // Random access from the start of the buffer, nothing consumed; GetTokenResult tells
    // whether the field or token exists.
    QString GetCsvToken(int Index);
    QString GetToken(int Index);

    // Number reads; HasError() tells whether the token was a number.
    int NextDecInt();
    std::uint8_t NextHexByte();

    // Trims.
    void TrimFromHead();
    void TrimFromTail();
    void TrimCrLfEtx();
    void TrimCrLfEtxFromTail();
    void Trim1CrLfFromTail();

    // Properties.
    int Head() const { return FHead; }
    void SetHead(int Value);
    int Tail() const { return FTail; }
    void SetTail(int Value);
    const QString &LastToken() const { return FLastToken; }
    bool HasError() const { return FError; }
    // True when no token character is left (CheckLast).
    bool IsEOF() const { return CheckLast(); }
    QString Token(int Index) { return GetToken(Index); }
    QString CsvToken(int Index) { return GetCsvToken(Index); }
    int MaxDataLength() const { return FMaxDataLength; }

    // True when C is a token character.
    bool IsTokenChar(QChar C) const { return C.unicode() < 256 && CharSet.test(C.unicode()); }

    // The default token characters: every byte value except NUL, ETX, LF, CR, SI, blank and ";".
    static std::bitset<256> DefaultCharSet();

    std::bitset<256> CharSet;
    int WordPos = 0;
    bool GetTokenResult = false;
    QChar CVS_Delimiter = QLatin1Char(';');

private:
    QChar At(int pos) const { return QChar(Buffer[pos]); }
    int SkipSeparators(int p) const;

    int FHead = 1;
    int FTail = 1;
    QString FLastToken;
    bool FError = false;
    int FMaxDataLength = 0;
    int FInitEnd = 0; // positions below it have been written
    // Positions 0 .. FMaxDataLength + 1: position 0, the text, one terminating zero.
    std::unique_ptr<char16_t[]> Buffer;
};

} // namespace kiv
