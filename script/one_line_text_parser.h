#pragma once
// Splits one script line into command words and parameters, moving a head position forward.
// Three reading styles: a token (NextToken), a string up to the next divider or a quoted text
// (NextString), and a number expression (NextNumber). The dividers are ',' and ';'.
//
// Token characters: " # $ % & ' ( ) * + - . / 0-9 < = > @ A-Z [ ] _ a-z. A comma is a token
// character only as a decimal comma: at the start of the text or after a blank, tab, '(', '*',
// '+', '-', '/', digit or '^', and followed by a digit. Every other character separates tokens
// (blank, tab, ! : ; ? \ ^ { | } ~, everything above 'z', and ',' outside numbers).
// Positions are 1-based.

#include <QString>
#include <functional>

namespace kiv {

class T1LineTextParser {
public:
    // Fired after every item read; the handler may change the item's text.
    using TTokenEvent = std::function<void(T1LineTextParser *Sender, QString &Token)>;

    T1LineTextParser();

    const QString &Text() const { return FText; }
    // Stores the text, puts the head on 1 and skips separators.
    void SetText(const QString &Value);
    // Empty text, head 1, tail 0, word position 0.
    void Clear();
    // The raw rest of the text from the head.
    QString GetText() const;
    // Skips separators; true when the head is past the end.
    bool Eof();

    // The next run of token characters (at most MaxLen + 1 of them are kept, further ones are
    // dropped; MaxLen < 0: no limit). The character that ends it is consumed, a divider too
    // (so "A,5" leaves LastDivider empty, "A,,5" records the second ',').
    void NextToken(int MaxLen, QString &S);
    QString NextToken(int MaxLen = -1);
    // A quoted text ('...' or "...", no escapes, the end of the text also ends it): returns true.
    // Otherwise everything up to ',', ';' or the end; the divider is consumed and recorded in
    // LastDivider; returns false. At most MaxLen characters are kept (MaxLen < 0: no limit).
    bool NextString(QString &S, int MaxLen = -1);
    // Token characters, with each run of blanks and tabs inside kept as one blank, up to the
    // end, a divider or another separator (which is consumed); trailing blanks removed. True
    // when something was read. At most MaxLen characters are kept (MaxLen < 0: no limit).
    bool NextNumber(QString &S, int MaxLen = -1);
    // Clears LastDivider, skips separators, and steps over a ',' or ';' (recording it) and
    // the separators after it.
    void SkipDivider();

    // The character at head + Offset; 0 outside the text or for a negative Offset.
    QChar GetCurrentChar(int Offset = 0) const;
    // The same character; with ChangeHead the head moves past it.
    QChar GetNextChar(int Offset, bool ChangeHead);
    // One character forward while not past the end.
    void NextChar();
    // Values below 1 become 1, values past the end the position after it.
    void SetHead(int Value);

    int Head() const { return FHead; }
    int Tail() const { return FTail; }
    // Position just before the word being read (0-based column of its start).
    int WordPos() const { return FWordPos; }
    // The divider (',' or ';') that ended the last item, or QChar() for none.
    QChar LastDivider() const { return FLastDivider; }
    // The rest of the text after the last item.
    QString sNext() const { return FNextText.mid(FNextPos - 1); }

    const TTokenEvent &OnToken() const { return FOnToken; }
    void SetOnToken(TTokenEvent Handler) { FOnToken = std::move(Handler); }

    // Whether the character at Pos (1-based) is a token character.
    bool IsTokenChar(int Pos) const;

private:
    QChar At(int Pos) const { return FText[Pos - 1]; }
    bool IsDividerAt(int Pos) const;
    void SkipSeparators();
    void TokenStep(QString &S);

    QString FText;
    int FHead = 1;
    int FTail = 0;
    int FWordPos = 0;
    QChar FLastDivider;
    QString FNextText; // the text and position of sNext (kept, not copied, per item)
    int FNextPos = 1;
    TTokenEvent FOnToken;
};

} // namespace kiv
