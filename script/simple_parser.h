#pragma once
// The expression calculator's base: numbers, the operators + - * / % & | ^, signs and brackets.
// Descendants add constants, variables, functions and user functions (TConstParser, TVarParser,
// TFncParser, TUsrFncParser, TParser). Numbers are 80-bit extended (long double).
//
// Grammar, by level (each level reads the next one's operands):
//   1  expression (descendants add NAME = expression and @NAME(formals) = body)
//   2  a + b, a - b                   left to right
//   3  a * b, a / b, a % b, a & b, a | b   left to right; a % b = a / 100 * b;
//                                     & and | work on the nearest 64-bit integers
//   4  a ^ b                          right to left (2 ^ 3 ^ 2 = 512)
//   5  + x, - x                       one sign, binding tighter than ^ (-2 ^ 2 = 4)
//   6  ( expression ) or a primary
// Text after a complete expression is not examined: "2 3" gives 2.
// Brackets, function arguments and user-function calls nest at most MaxNesting deep.

#include "script/parser_error.h"

#include <QString>
#include <QStringView>
#include <functional>

namespace kiv {

enum TTokType {
    tTNone = 0,
    tTOper = 1,
    tTDelim = 2, // a one-character operator or bracket
    tTVariable = 3,
    tTNumber = 4,
    tTFunc = 5,
    tTConst = 6,
    tTUsrFnc = 7,
};

// Error codes of the calculator's base (TSimpleParser::SysError); descendants add their own.
enum TCalcError : int {
    ceSyntax = 0,              // "Syntaxfehler"
    ceBracket = 1,             // "Klammerfehler"
    ceNoExpression = 2,        // "Kein Ausdruck vorhanden"
    ceDivisionByZero = 3,      // "Division durch 0"
    ceComplex = 4,             // "Funktion ist Complex"
    ceInvalidFloatOp = 5,      // "Invalid floating point operation"
    ceFloatOverflow = 6,       // "Floating point overflow"
    ceFloatDivisionByZero = 7, // "Floating point division by zero"
};

class TSimpleParser;
// Events of the calculator; Sender is the calculator.
using TParserEvent = std::function<void(TSimpleParser *Sender)>;

class TSimpleParser {
public:
    static constexpr int MaxNesting = 256;

    // Parent: a calculator consulted for names this one lacks (may be null).
    explicit TSimpleParser(TSimpleParser *Parent = nullptr);
    virtual ~TSimpleParser();
    TSimpleParser(const TSimpleParser &) = delete;
    TSimpleParser &operator=(const TSimpleParser &) = delete;

    const QString &Source() const { return FSource; }
    // Stores the text without trailing blanks; clears result, valid flag and error position.
    void SetSrc(const QString &Value);
    // Evaluates the source; raises TParserError on every error.
    long double Execute();
    long double Execute(const QString &Value);

    long double Result() const { return FResult; }
    bool ValidResult() const { return FValidResult; }
    // 1-based start of the token where the last evaluation failed (0 when none).
    int ErrorPosition() const { return FErrorPos; }
    // FloatToStr(Result) when the result is valid, else empty.
    QString ResultStr() const;
    // Clears the source and fires AfterCalc.
    void ClrResults();
    virtual void Clear();

    TSimpleParser *Parent() const { return FParent; }
    const TParserEvent &AfterCalc() const { return FAfterCalc; }
    void SetAfterCalc(TParserEvent Handler) { FAfterCalc = std::move(Handler); }

    // The current token (after an error: the failing one) and the 1-based read position.
    QString Token() const { return FSource.mid(FTokStart, FTokLen); }
    TTokType TokTyp() const { return FTokTyp; }
    int ReadPos() const { return int(FPos) + 1; }

protected:
    // Raises the text of the error code through RaiseErro; each class handles its own codes
    // and passes the others on. Codes of this class: 0 "Syntaxfehler", 1 "Klammerfehler",
    // 2 "Kein Ausdruck vorhanden", 3 "Division durch 0", 4 "Funktion ist Complex",
    // 5 "Invalid floating point operation", 6 "Floating point overflow",
    // 7 "Floating point division by zero", others "Unbekannter Fehler".
    virtual void SysError(int Code);
    virtual bool IsOper(QChar Ch) const;
    virtual void GetToken();
    virtual long double Primitive();
    virtual long double Level1();

    // Raises TParserError with Text and the position line; an empty (trimmed) text raises nothing.
    void RaiseErro(const QString &Text, int Code);

    long double Level2();
    long double Level3();
    long double Level4();
    long double Level5();
    long double Level6();

    // Hook of GetToken for a character that starts neither an operator nor a number; the read
    // position stands on it. Returns false when no token starts here.
    virtual bool GetWordToken();
    // Reads the name starting at FPos (a letter, then letters, digits and '.'); returns its end.
    qsizetype NameEnd(qsizetype From) const;

    // Current token tests.
    bool IsDelim(char16_t Ch) const { return FTokTyp == tTDelim && FSource[FTokStart].unicode() == Ch; }
    QStringView TokenView() const { return QStringView(FSource).mid(FTokStart, FTokLen); }
    void SetToken(qsizetype Start, qsizetype Len, TTokType Typ)
    {
        FTokStart = Start;
        FTokLen = Len;
        FTokTyp = Typ;
    }
    // Raises an error when one more level of nesting (bracket, argument, user function) would
    // pass MaxNesting; the depth of a child calculator continues its parent's.
    void CheckNesting();
    int ChildDepth() const { return FDepth + FNesting + 1; }
    // A floating-point result: raises codes 5 or 6 when it is not finite.
    long double Checked(long double Value);

    // Token state that a look-ahead saves and restores.
    struct TTokenState {
        qsizetype Pos, TokStart, TokLen;
        TTokType TokTyp;
        int ErrorPos;
    };
    TTokenState SaveToken() const { return {FPos, FTokStart, FTokLen, FTokTyp, FErrorPos}; }
    void RestoreToken(const TTokenState &S)
    {
        FPos = S.Pos;
        FTokStart = S.TokStart;
        FTokLen = S.TokLen;
        FTokTyp = S.TokTyp;
        FErrorPos = S.ErrorPos;
    }

    static bool IsBlank(QChar Ch)
    {
        const char16_t c = Ch.unicode();
        return c == 0 || c == 9 || c == 10 || c == 13 || c == 32 || c == 127;
    }
    static bool IsLetter(QChar Ch)
    {
        const char16_t c = Ch.unicode();
        return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    }
    static bool IsDigit(QChar Ch) { return Ch.unicode() >= u'0' && Ch.unicode() <= u'9'; }
    static bool IsWordChar(QChar Ch) { return IsLetter(Ch) || IsDigit(Ch) || Ch == QLatin1Char('.'); }

    QString FSource;
    qsizetype FFirst = 0;    // index of the first non-blank character
    qsizetype FPos = 0;      // 0-based index of the next character (FReadPos - 1)
    qsizetype FTokStart = 0; // current token: FSource[FTokStart, FTokStart + FTokLen)
    qsizetype FTokLen = 0;
    TTokType FTokTyp = tTNone;
    long double FResult = 0;
    TSimpleParser *FParent = nullptr;
    bool FValidResult = false;
    int FErrorPos = 0; // 1-based start of the current token
    int FDepth = 0;    // nesting depth at which this calculator was created
    int FNesting = 0;  // brackets open in the running evaluation
    TParserEvent FAfterCalc;

private:
    void ReadNumber();
    bool IsNumberEnd(qsizetype At) const;
    void NumberError(qsizetype End, int Code);
    long double FNumber = 0; // value of the current number token
};

} // namespace kiv
