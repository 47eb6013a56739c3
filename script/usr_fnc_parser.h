#pragma once
// Calculator with user functions: the list holds @NAME=FORMALS|BODY, FORMALS being parameter
// names separated by ';'. "@NAME(formals) = body" as a whole source defines one (the value is 0
// and not valid); @NAME(arguments) calls it: each argument (separated by ';' outside
// brackets) is evaluated by a child calculator, a new calculator receives the formals as
// variables holding the values and evaluates the body; names the body lacks are found in
// this calculator and its parents. @NAME without brackets calls a function without formals.

#include "script/fnc_parser.h"

namespace kiv {

// A user function while it runs.
struct TUsrFncDef {
    QString FormPars;
    QString FncCode;
};

class TUsrFncParser : public TFncParser {
public:
    explicit TUsrFncParser(TSimpleParser *Parent = nullptr);
    ~TUsrFncParser() override;

    // A missing leading '@' is added to the name; an empty name raises code 30.
    void SetUsr(const QString &Name, const QString &FormalsAndBody);
    bool GetUsr(const QString &Name, QString &Text) const;
    void DelUsr(const QString &Name);
    void ClearUsrs();

    TNameList &UsrList() { return FOwnFncs; }
    const TNameList &UsrList() const { return FOwnFncs; }
    const TParserEvent &OnUsr() const { return FonUsr; }
    void SetOnUsr(TParserEvent Handler) { FonUsr = std::move(Handler); }

    void SaveToStream(QIODevice &Stream) override;
    void LoadFromStream(QIODevice &Stream) override;

protected:
    friend class TFncParser;
    TUsrFncParser(TSimpleParser *Parent, TListFill Fill);

    void SysError(int Code) override;
    bool GetWordToken() override;
    long double Primitive() override;
    long double Level1() override;
    // The stored text of a user function: the own list, then the parent's.
    virtual bool GetUsrItem(QStringView Name, QString &Text) const;

    TNameList FOwnFncs;
    TParserEvent FonUsr;

private:
    QString UsrName(const QString &Name);
    TUsrFncParser *FUsrParent = nullptr;
};

} // namespace kiv
