/*
 * Adds named variables to the constant calculator. FVarList keeps every value as text: numbers as
 * FloatToStr output, and texts wrapped in single quotes after CompileStr, with the leading quote
 * telling the two apart. Reading a variable as a number uses the list's cached number for that
 * index, or parses the stored text and caches the result. Name lookup walks this calculator and
 * then its FVarParent chain, checking variables before constants at each level. Level1 turns "NAME
 * = expression" into an assignment, and Primitive returns a variable's value. The list is written
 * as stream section 2 after the base sections.
 */
#include "script/var_parser.h"

#include "services/num_and_strings.h"
#include "services/number_format.h"
#include "services/string_utils.h"
#include "services/text_markup.h"

namespace kiv {

namespace {

constexpr quint16 VarSectionId = 2;

bool IsTextValue(const QString &Stored) { return Stored.startsWith(QLatin1Char('\'')); }

// A stored text without its quotes.
QStringView Unquoted(const QString &Stored)
{
    QStringView v(Stored);
    if (v.startsWith(QLatin1Char('\'')))
        v = v.mid(1);
    if (v.endsWith(QLatin1Char('\'')))
        v.chop(1);
    return v;
}

// A text variable's text as a number; false when it is not one ("" counts as 0).
bool TextAsNumber(QStringView Text, long double &Value)
{
    // Blank text counts as 0 and succeeds. "E" or "e" alone is rejected before ReadStoredNumber is
    // tried.
    const QString t = TrimStr(Text.toString());
    if (t.isEmpty()) {
        Value = 0;
        return true;
    }
    if (t.compare(QLatin1String("E"), Qt::CaseInsensitive) == 0)
        return false;
    return ReadStoredNumber(t, Value);
}

} // namespace

TVarParser::TVarParser(TSimpleParser *Parent) : TVarParser(Parent, TListFill::BuiltIns) {}

// With an empty fill, the parent is cast without a check, so the caller must pass a TVarParser, as
// TUsrFncParser::Primitive does by passing itself. Otherwise dynamic_cast gives null for any other
// parent, and lookups stay in this calculator.
TVarParser::TVarParser(TSimpleParser *Parent, TListFill Fill)
        : TConstParser(Parent, Fill),
          FVarParent(Fill == TListFill::Empty ? static_cast<TVarParser *>(Parent)
                                              : dynamic_cast<TVarParser *>(Parent))
{
    FVarList.SetOnChange([this] {
        if (FonVar)
            FonVar(this);
    });
}

TVarParser::~TVarParser() = default;

void TVarParser::SysError(int Code)
{
    if (Code == 10) {
        RaiseErro(QStringLiteral("Variable: \"") + Token() + QStringLiteral("\" nicht vorhanden"), Code);
        return;
    }
    TConstParser::SysError(Code);
}

// Treating '=' as an operator lets "NAME = expr" split into separate tokens.
bool TVarParser::IsOper(QChar Ch) const { return Ch == QLatin1Char('=') || TConstParser::IsOper(Ch); }

bool TVarParser::GetWordToken()
{
    // Any token starting with a letter is read as a name. Whether that name is a variable or a
    // constant is decided later, in GetAlphaItem.
    if (IsLetter(FSource[FPos])) {
        ReadName();
        return true;
    }
    return TConstParser::GetWordToken();
}

void TVarParser::ReadName()
{
    const qsizetype end = NameEnd(FPos);
    SetToken(FPos, end - FPos, tTVariable);
    FPos = end;
}

// For example, stored "'12'" gives 12, and "'abc'" gives 0. Both results are cached, so each index
// is parsed only once until the list changes it.
long double TVarParser::VarValue(int i) const
{
    long double v = 0;
    if (FVarList.CachedNumber(i, v))
        return v;
    const QString &stored = FVarList.ValueFromIndex(i);
    if (IsTextValue(stored)) {
        if (!TextAsNumber(Unquoted(stored), v))
            v = 0;
    } else if (!ReadStoredNumber(stored, v)) {
        v = 0;
    }
    FVarList.SetCachedNumber(i, v);
    return v;
}

bool TVarParser::GetAlphaItem(QStringView Name, long double &Value)
{
    // At each level a variable is found before a constant, so a variable hides a constant of the
    // same name.
    for (TVarParser *p = this; p; p = p->FVarParent) {
        int i = p->FVarList.IndexOfName(Name);
        if (i >= 0) {
            Value = p->VarValue(i);
            return true;
        }
        i = p->FConstList.IndexOfName(Name);
        if (i >= 0) {
            Value = p->ConstValue(i);
            return true;
        }
    }
    return false;
}

long double TVarParser::Primitive()
{
    if (FTokTyp == tTVariable) {
        long double v = 0;
        if (!GetAlphaItem(TokenView(), v))
            SysError(10);
        GetToken();
        return v;
    }
    return TConstParser::Primitive();
}

long double TVarParser::Level1()
{
    if (FTokTyp == tTVariable) {
        // NAME = expression: the next token is '='.
        qsizetype p = FPos;
        while (p < FSource.size() && IsBlank(FSource[p]))
            ++p;
        // Two GetToken calls skip the name and the '='. Level2 then evaluates the right-hand side.
        // For example, "N = 2+3" stores N as 5 and, unlike a user-function definition, gives a
        // valid result of 5.
        if (p < FSource.size() && FSource[p] == QLatin1Char('=')) {
            const QString name = Token();
            GetToken();
            GetToken();
            const long double v = Level2();
            SetVar(name, v);
            FResult = v;
            FValidResult = true;
            return v;
        }
    }
    return TConstParser::Level1();
}

bool TVarParser::Execute(const QString &Value, QString &RsltS)
{
    // A value starting with a quote is a literal. The opening quote is dropped, along with a
    // matching closing quote, and nothing is evaluated. For example, "'abc'" gives "abc", and
    // "\"abc" also gives "abc".
    if (!Value.isEmpty() && (Value[0] == QLatin1Char('"') || Value[0] == QLatin1Char('\''))) {
        const QChar q = Value[0];
        RsltS = Value.mid(1);
        if (!RsltS.isEmpty() && RsltS.back() == q)
            RsltS.chop(1);
        return true;
    }
    bool isText = false;
    const int i = FVarList.IndexOfName(TrimStr(Value));
    // Only the own list is checked here. A text variable's plain text goes to RsltS, and the call
    // returns true.
    if (i >= 0 && IsTextValue(FVarList.ValueFromIndex(i))) {
        RsltS = DecompileStr_ToPlainText(Unquoted(FVarList.ValueFromIndex(i)).toString());
        isText = true;
    }
    // A numeric evaluation runs only when Value contains no single quote and no "\"\"". Otherwise
    // the source is only set.
    if (!Value.contains(QLatin1Char('\'')) && !Value.contains(QLatin1String("\"\"")))
        Execute(Value);
    else
        SetSrc(Value);
    return isText;
}

void TVarParser::SetVar(const QString &Name, long double Value)
{
    const QString name = TrimStr(Name);
    // An empty or blank name raises code 42, and nothing is stored.
    if (name.isEmpty()) {
        SysError(42);
        return;
    }
    FVarList.SetValue(name, FloatToStr(Value));
}

void TVarParser::SetStringVar(const QString &Name, const QString &Text)
{
    const QString name = TrimStr(Name);
    if (name.isEmpty()) {
        SysError(42);
        return;
    }
    FVarList.SetValue(name, QLatin1Char('\'') + CompileStr(Text, true) + QLatin1Char('\''));
}

// Looks only in the own list, not the parents, and throws instead of returning 0. For example,
// "'7'" gives 7, while "'x'" throws.
long double TVarParser::GetVar(const QString &Name)
{
    const int i = FVarList.IndexOfName(TrimStr(Name));
    if (i < 0)
        throw Exception(QStringLiteral("Undeclared Variable \"%1\".").arg(Name));
    const QString &stored = FVarList.ValueFromIndex(i);
    long double v = 0;
    if (IsTextValue(stored)) {
        const QString text = TrimStr(Unquoted(stored).toString());
        if (!TextAsNumber(text, v))
            throw Exception(QStringLiteral("Invalid Number in Variable \"%1\" = \"%2\".").arg(Name, text));
    } else if (!ReadStoredNumber(stored, v)) {
        throw Exception(QStringLiteral("Invalid Number in Variable \"%1\" = \"%2\".").arg(Name, stored));
    }
    return v;
}

// A missing name gives empty text. A number comes back as its stored text form.
void TVarParser::GetStringVar(const QString &Name, QString &Text)
{
    const int i = FVarList.IndexOfName(TrimStr(Name));
    if (i < 0) {
        Text.clear();
        return;
    }
    const QString &stored = FVarList.ValueFromIndex(i);
    Text = DecompileStr_ToPlainText(IsTextValue(stored) ? Unquoted(stored).toString() : stored);
}

QString TVarParser::GetStringVar(const QString &Name)
{
    QString text;
    GetStringVar(Name, text);
    return text;
}

// Returns 0 when the name is missing, 1 for a text variable and 2 for a number.
int TVarParser::GetVariableType(const QString &Name) const
{
    const int i = FVarList.IndexOfName(TrimStr(Name));
    if (i < 0)
        return 0;
    return IsTextValue(FVarList.ValueFromIndex(i)) ? 1 : 2;
}

void TVarParser::DelVar(const QString &Name) { FVarList.Remove(TrimStr(Name)); }

void TVarParser::ClearVars() { FVarList.Clear(); }

void TVarParser::Clear()
{
    TConstParser::Clear();
    FVarList.Clear();
}

void TVarParser::SaveToStream(QIODevice &Stream)
{
    TConstParser::SaveToStream(Stream);
    WriteSection(Stream, VarSectionId, FVarList);
}

void TVarParser::LoadFromStream(QIODevice &Stream)
{
    TConstParser::LoadFromStream(Stream);
    ReadSection(Stream, VarSectionId, FVarList);
}

} // namespace kiv
