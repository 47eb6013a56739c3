#pragma once
// Calculator with built-in functions: NAME(arguments), the list holding NAME=PARCNT;CODE.
// Arguments are separated by ';' (',' may be the decimal separator); blanks inside the
// brackets are dropped. Each argument is evaluated by a child calculator that sees this
// calculator's names; missing arguments count as 0, extra ones are evaluated and ignored.
//
//   ABS 1;4  CINT 1;10  EXP 1;6  INT 1;11  LN 1;5  LOG10 1;7  LOG2 1;8  LOGN 2;9 (LOGN(b; x))
//   ROUND 1;10  SQR 1;1  SQRN 2;3 (SQRN(x; n), n-th root)  SQRT 1;2  TRUNC 1;11
// CINT and ROUND round halves to even; INT and TRUNC cut the fraction off. A definition with
// another code gives 0. Invalid operations (root or logarithm of a negative number), logarithms
// of 0 and overflow raise TParserError (codes 5, 7 and 6).

#include "script/var_parser.h"

namespace kiv {

// An entry of the built-in function table.
struct TRecPsrFnc {
    const char *Fnc;
    qint8 ParCnt;
    quint16 FncCode;
};

class TFncParser : public TVarParser {
public:
    explicit TFncParser(TSimpleParser *Parent = nullptr);
    ~TFncParser() override;

    // Definition: "PARCNT;CODE". Name trimmed; empty name: code 42.
    void SetFnc(const QString &Name, const QString &Definition);
    bool GetFnc(const QString &Name, QString &Definition) const;
    void DelFnc(const QString &Name);
    void ClearFncs();
    // Clears the list and fills the built-in table.
    void CreateFunctions();

    TNameList &FncList() { return FFncList; }
    const TNameList &FncList() const { return FFncList; }
    const TParserEvent &OnFnc() const { return FonFnc; }
    void SetOnFnc(TParserEvent Handler) { FonFnc = std::move(Handler); }

    void SaveToStream(QIODevice &Stream) override;
    void LoadFromStream(QIODevice &Stream) override;

    static const TRecPsrFnc *BuiltInFunctions(int &Count);

protected:
    // With Fill Empty (a calculator for arguments or a body) Parent must be a TFncParser.
    TFncParser(TSimpleParser *Parent, TListFill Fill);

    void SysError(int Code) override;
    void ReadName() override;
    long double Primitive() override;
    // The definition of a function: the own list, then the parent's.
    virtual bool GetFncItem(QStringView Name, QString &Definition) const;

    // When '(' follows the name (after blanks), makes the token a call of type Typ: the text up
    // to the matching ')' with blanks dropped becomes FFncParams. False when no '(' follows.
    bool ReadCallArgs(qsizetype Start, qsizetype NameEnd, TTokType Typ);
    // Argument text split at ';' outside brackets; an empty text has no arguments.
    static QList<QStringView> SplitArgs(QStringView Text);
    // Evaluates Text in a child calculator whose parent is this one.
    long double EvalChild(const QString &Text);
    long double EvalChild(const QString &Whole, QStringView Part);

    // Name of the function of the current token.
    QString FncName() const { return Token(); }

    TNameList FFncList;
    QString FFncParams; // argument text of the function of the current token
    TParserEvent FonFnc;

private:
    TFncParser *FFncParent = nullptr;
};

} // namespace kiv
