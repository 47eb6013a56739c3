#pragma once
// Calculator with named constants: a list of NAME=VALUE lines (VALUE written by FloatToStr),
// filled with PI, E, FALSE, NULL, OFF, ON and TRUE. A bare name in an expression finds a
// constant stored under it; the token $NAME finds one stored under "$NAME". Lookups that fail
// here go on to the parent calculator.
//
// Stream form (SaveToStream / LoadFromStream, also for the descendants' lists): one section
// per list, in class order (constants 1, variables 2, functions 3, user functions 4): the id
// (16 bit), the number L of UTF-16 characters of the list's trimmed text (32 bit), then the
// text (lines joined with CR LF) as UTF-16; all little-endian.

#include "script/name_list.h"
#include "script/simple_parser.h"

#include <QIODevice>

namespace kiv {

class TConstParser : public TSimpleParser {
public:
    explicit TConstParser(TSimpleParser *Parent = nullptr);
    ~TConstParser() override;

    // Name trimmed; an existing constant of that name is replaced. Empty name: code 42.
    void SetConst(const QString &Name, long double Value);
    void DelConst(const QString &Name);
    void ClearConsts();
    // The constant's value, 0 when there is none; a name that is not found as written is also
    // looked up with a '$' in front.
    long double GetConst(const QString &Name);

    TNameList &ConstList() { return FConstList; }
    const TNameList &ConstList() const { return FConstList; }
    const TParserEvent &OnConst() const { return FonConst; }
    void SetOnConst(TParserEvent Handler) { FonConst = std::move(Handler); }
    const QString &FileName() const { return FFileName; }

    // Replaces the stream's content by this calculator's lists.
    virtual void SaveToStream(QIODevice &Stream);
    // Loads each list of the class from its section; a list without a section ends up empty.
    virtual void LoadFromStream(QIODevice &Stream);
    void SaveToFile(const QString &FileName);
    // Remembers the file name and loads the file; code 41 when it does not exist.
    void LoadFrimFile(const QString &FileName);

protected:
    enum class TListFill { BuiltIns, Empty };
    // Calculators made for function arguments and user-function bodies start with empty lists,
    // so that every name they lack is found in their parent (then always a TFncParser).
    TConstParser(TSimpleParser *Parent, TListFill Fill);

    void SysError(int Code) override;
    bool GetWordToken() override;
    long double Primitive() override;
    // The constant stored under Token (with its '$'), here or in a parent.
    virtual bool GetConstItem(QStringView Token, long double &Value);
    // The value of constant i of the own list.
    long double ConstValue(int i) const;

    static void WriteSection(QIODevice &Stream, quint16 Id, const TNameList &List);
    static void ReadSection(QIODevice &Stream, quint16 Id, TNameList &List);

    TNameList FConstList;
    QString FFileName;
    TParserEvent FonConst;

private:
    TConstParser *FConstParent = nullptr;
};

// A stored value read as a number (StrToFloatDefEx without the calculator); false when it is
// not one.
bool ReadStoredNumber(const QString &Text, long double &Value);
// Entry i of List read as a number, 0 when unreadable; cached in the list.
long double StoredNumber(const TNameList &List, int i);

} // namespace kiv
