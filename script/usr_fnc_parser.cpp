/*
 * Adds user functions to the function calculator, kept in FOwnFncs as a name with a leading '@'
 * mapped to "formals|body". GetWordToken reads an '@' name and its bracketed arguments into one
 * token. Level1 turns a source of the form "@NAME(...) = body" into a stored definition. Primitive
 * handles a call: it finds the text in this calculator or one of its FUsrParent ancestors,
 * evaluates each argument, and runs the body in a new child calculator that has the formals set as
 * variables. SaveToStream and LoadFromStream add section 4 after the base sections, so both must
 * keep that same order.
 */
#include "script/usr_fnc_parser.h"

#include "services/string_utils.h"

#include <QVarLengthArray>

namespace kiv {

namespace {

// Tags the user-function list in the stream. The variable list in var_parser.cpp uses section 2.
constexpr quint16 UsrSectionId = 4;

} // namespace

TUsrFncParser::TUsrFncParser(TSimpleParser *Parent) : TUsrFncParser(Parent, TListFill::BuiltIns) {}

// FUsrParent is null when the parent is not a TUsrFncParser, so the lookup in GetUsrItem stops at
// this calculator. Any change to the own list calls FonUsr, if one is set.
TUsrFncParser::TUsrFncParser(TSimpleParser *Parent, TListFill Fill)
        : TFncParser(Parent, Fill), FUsrParent(dynamic_cast<TUsrFncParser *>(Parent))
{
    FOwnFncs.SetOnChange([this] {
        if (FonUsr)
            FonUsr(this);
    });
}

TUsrFncParser::~TUsrFncParser() = default;

void TUsrFncParser::SysError(int Code)
{
    switch (Code) {
    case 30:
        // The message is built from the current token and FFncParams, so callers set both before
        // raising code 30.
        RaiseErro(QStringLiteral("Benutzerfunction: \"") + Token() + QLatin1Char('(') + FFncParams +
                      QStringLiteral(")\" nicht implementiert"),
                  Code);
        break;
    case 31:
        RaiseErro(QStringLiteral("Anzahl der formalen und aktuellen Parameter unterschiedlich : ") + Token(),
                  Code);
        break;
    default:
        TFncParser::SysError(Code);
        break;
    }
}

// For example, "sq" becomes "@sq". " @ " trims to "@", which has size 1, so the token and the
// parameters are cleared first and the code 30 message shows an empty name.
QString TUsrFncParser::UsrName(const QString &Name)
{
    QString name = TrimStr(Name);
    if (!name.startsWith(QLatin1Char('@')))
        name.prepend(QLatin1Char('@'));
    if (name.size() < 2) {
        SetToken(FPos, 0, tTNone);
        FFncParams.clear();
        SysError(30);
    }
    return name;
}

void TUsrFncParser::SetUsr(const QString &Name, const QString &FormalsAndBody)
{
    FOwnFncs.SetValue(UsrName(Name), FormalsAndBody);
}

// Looks only in the own list, unlike GetUsrItem, and never raises on an empty name.
bool TUsrFncParser::GetUsr(const QString &Name, QString &Text) const
{
    QString name = TrimStr(Name);
    if (!name.startsWith(QLatin1Char('@')))
        name.prepend(QLatin1Char('@'));
    const int i = FOwnFncs.IndexOfName(name);
    if (i < 0)
        return false;
    Text = FOwnFncs.ValueFromIndex(i);
    return true;
}

void TUsrFncParser::DelUsr(const QString &Name) { FOwnFncs.Remove(UsrName(Name)); }

void TUsrFncParser::ClearUsrs() { FOwnFncs.Clear(); }

bool TUsrFncParser::GetUsrItem(QStringView Name, QString &Text) const
{
    // The own list is searched before the parents, so a child's definition hides a parent's
    // definition of the same name.
    for (const TUsrFncParser *p = this; p; p = p->FUsrParent) {
        const int i = p->FOwnFncs.IndexOfName(Name);
        if (i >= 0) {
            Text = p->FOwnFncs.ValueFromIndex(i);
            return true;
        }
    }
    return false;
}

bool TUsrFncParser::GetWordToken()
{
    const qsizetype n = FSource.size();
    // '@' must be followed by a letter. '@' alone, or '@' before a digit, goes to the base
    // tokenizer.
    if (FSource[FPos] == QLatin1Char('@') && FPos + 1 < n && IsLetter(FSource[FPos + 1])) {
        const qsizetype start = FPos;
        const qsizetype end = NameEnd(FPos + 1);
        // When there are no call brackets, the token is the bare name with empty parameters, so
        // Primitive calls it with zero arguments.
        if (!ReadCallArgs(start, end, tTUsrFnc)) {
            SetToken(start, end - start, tTUsrFnc);
            FFncParams.clear();
            FPos = end;
        }
        return true;
    }
    return TFncParser::GetWordToken();
}

long double TUsrFncParser::Level1()
{
    if (FTokTyp == tTUsrFnc) {
        // @NAME(formals) = body
        qsizetype p = FPos;
        while (p < FSource.size() && IsBlank(FSource[p]))
            ++p;
        // This is a definition only when '=' follows the name token. Everything after '=' is the
        // body, and FPos jumps to the end so nothing more is parsed. For example, "@SQ(x) = x*x"
        // stores "@SQ" as "x|x*x", returns 0 and marks the result invalid.
        if (p < FSource.size() && FSource[p] == QLatin1Char('=')) {
            SetUsr(Token(), FFncParams + QLatin1Char('|') + TrimStr(FSource.mid(p + 1)));
            FPos = FSource.size();
            SetToken(FPos, 0, tTNone);
            FResult = 0;
            FValidResult = false;
            return 0;
        }
    }
    return TFncParser::Level1();
}

long double TUsrFncParser::Primitive()
{
    if (FTokTyp != tTUsrFnc)
        return TFncParser::Primitive();

    QString text;
    if (!GetUsrItem(TokenView(), text))
        SysError(30);
    // Text without '|' is all body and has no formals.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    const QStringView formalText = bar < 0 ? QStringView() : QStringView(text).left(bar);
    const QString body = bar < 0 ? text : text.mid(bar + 1);
    const QList<QStringView> formals =
        formalText.isEmpty() ? QList<QStringView>() : formalText.split(QLatin1Char(';'));
    const QString params = FFncParams;
    const QList<QStringView> args = SplitArgs(params);
    // For example, "@SQ(3)" gives formals [x] and args [3], so the counts match. "@SQ(3;4)" raises
    // code 31.
    if (formals.size() != args.size())
        SysError(31);

    // Arguments are evaluated before the child exists, so an argument can use the caller's
    // variables.
    QVarLengthArray<long double, 4> values;
    for (QStringView a : args)
        values.append(EvalChild(params, a));

    CheckNesting();
    // The child is created with an empty list and this calculator as its parent, so names the body
    // does not set are looked up in this calculator and its parents.
    TUsrFncParser call(this, TListFill::Empty);
    for (qsizetype i = 0; i < formals.size(); ++i)
        call.SetVar(formals[i].toString(), values[i]);
    const long double r = call.Execute(body);
    // Moves past the call token, so the caller's expression goes on after the call.
    GetToken();
    return r;
}

void TUsrFncParser::SaveToStream(QIODevice &Stream)
{
    TFncParser::SaveToStream(Stream);
    WriteSection(Stream, UsrSectionId, FOwnFncs);
}

void TUsrFncParser::LoadFromStream(QIODevice &Stream)
{
    TFncParser::LoadFromStream(Stream);
    ReadSection(Stream, UsrSectionId, FOwnFncs);
}

} // namespace kiv
