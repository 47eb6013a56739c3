#pragma once
// Calculator with variables: a list of NAME=VALUE lines where a number is stored as FloatToStr
// text (NAME=3,5 with a decimal comma) and a text as NAME='...' (the text in stored markup
// form between single quotes). '=' is an operator here: "NAME = expression" assigns.
//
// A plain name in an expression is looked up in the variables, then in the constants, then
// in the parent calculator by the same rule; a text variable gives its text read as a number
// (an empty or unreadable text gives 0).

#include "script/const_parser.h"

namespace kiv {

class TVarParser : public TConstParser {
public:
    explicit TVarParser(TSimpleParser *Parent = nullptr);
    ~TVarParser() override;

    using TSimpleParser::Execute;
    // The script engine's evaluation of a parameter: a quoted text or the name of a text
    // variable gives the text in RsltS and true; otherwise the value is evaluated as a number
    // (in Result) and the answer is false. A value holding a quote that is neither of these is
    // not evaluated: Result is then 0 and not valid.
    bool Execute(const QString &Value, QString &RsltS);

    // Name trimmed; replaces any variable of that name. Empty name: code 42.
    void SetVar(const QString &Name, long double Value);
    void SetStringVar(const QString &Name, const QString &Text);
    // The variable's value; raises kiv::Exception "Undeclared Variable ..." when there is none
    // and "Invalid Number in Variable ..." when its text is not a number.
    long double GetVar(const QString &Name);
    // The variable's text (a number variable's stored number text), markup decoded to plain
    // text; empty when there is no such variable.
    void GetStringVar(const QString &Name, QString &Text);
    QString GetStringVar(const QString &Name);
    // 0 no such variable, 1 text, 2 number.
    int GetVariableType(const QString &Name) const;
    void DelVar(const QString &Name);
    void ClearVars();
    // ClrResults and an empty variable list.
    void Clear() override;

    TNameList &VarList() { return FVarList; }
    const TNameList &VarList() const { return FVarList; }
    const TParserEvent &OnVar() const { return FonVar; }
    void SetOnVar(TParserEvent Handler) { FonVar = std::move(Handler); }

    void SaveToStream(QIODevice &Stream) override;
    void LoadFromStream(QIODevice &Stream) override;

protected:
    TVarParser(TSimpleParser *Parent, TListFill Fill);

    void SysError(int Code) override;
    bool IsOper(QChar Ch) const override;
    bool GetWordToken() override;
    long double Primitive() override;
    long double Level1() override;
    // The value of a plain name: variables, constants, then the parent.
    virtual bool GetAlphaItem(QStringView Name, long double &Value);
    // Sets the name token that starts at FPos (descendants turn calls into function tokens).
    virtual void ReadName();
    // The value of variable i of the own list, as expressions read it.
    long double VarValue(int i) const;

    TNameList FVarList;
    TParserEvent FonVar;

private:
    TVarParser *FVarParent = nullptr;
};

} // namespace kiv
