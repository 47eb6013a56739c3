#pragma once
// The rules of the number fields, without a widget: a fixed-point 64-bit Value shown with
// Comma decimal places (scaled besides by Exponent), its text form and back, the typing filter,
// the range test and the stored form. The field widgets (services/ui/number_edits.h) keep one
// TIntImageLogic, mirror their text into Text and show what it holds after each step.
//
// Let d = Comma - Exponent (the effective decimal places): the number shown is Value / 10^d.
// Conversions never raise; a failed one sets Error and leaves the typed text in place.
// Rounding to an integer is to the nearest value, ties to even (0.125 with d = 2 gives 12).

#include <QChar>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace kiv {

class TKIV_CustomIniFile;

class TIntImageLogic {
public:
    // Settings.
    bool AutoComma = false;
    int Comma = 0;
    int Exponent = 0;
    int LeadZero = 0;
    int MaxCommaPos = 10;
    qint64 MaxValue = 0; // both 0: no range
    qint64 MinValue = 0;
    bool ShowPlus = false;
    bool ValidNullValue = false;
    int MaxLength = 0; // of the field; 0 or less: no limit

    // State.
    qint64 Value = 0;
    bool Error = false;
    bool NullValue = false;
    QString Text; // what the field shows

    TIntImageLogic() { FormatText(QStringLiteral("0")); }

    int Decimals() const { return Comma - Exponent; }

    // Text to fixed-point value: Error cleared; NullValue := the text is blank; otherwise
    // the text is read with StrToFloatDefEx ("$1F", "1FH", "0X1F" are hexadecimal, "1E3" has an
    // exponent); a failure (or a result beyond 64 bits) sets Error and gives 0.
    qint64 TextToInt(const QString &S);
    // Value to text; with ForDisplay and NullValue set: empty.
    QString IntToText(bool ForDisplay, qint64 V) const;
    // Reads S (with AutoComma the decimal places follow the point typed) into Value; Text
    // becomes the formatted value unless the conversion failed.
    void FormatText(const QString &S);
    // Error and null cleared, Text := the value formatted.
    void SetIntValue(qint64 V);
    // The field's own text as a value (Error cleared first).
    qint64 GetValue()
    {
        Error = false;
        return TextToInt(Text);
    }

    // The text the field receives from outside: commas become points; blank: null only; with
    // d > 0 and no point, a point is appended; without a point an integer (0 when it fails),
    // with one FormatText.
    void SetTextEx(QString S);
    // Empty when null, else Value in plain decimal digits.
    QString GetTextValue() const;
    long double GetAsFloat() const;
    void SetAsFloat(long double X);

    // Setting the decimal places keeps the shown number (Value is rescaled); refused (false)
    // when the new d exceeds MaxCommaPos.
    bool SetComma(int N);
    bool SetExponent(int N);
    void SetMaxCommaPos(int N);
    void SetShowPlus(bool on);
    void SetLeadZero(int N);
    // The digits stay and the point moves: Comma := N, Exponent := 0, same Value.
    void SetNc(int N);
    void SetNullValue(bool on);

    // The typing filter: the character to insert, or nothing when it is dropped. caretPos is
    // the 0-based caret position; wholeSelected: the whole (non-empty) text is selected. "+"
    // and "-" may change Value (and Text) instead of inserting.
    std::optional<QChar> KeyP(QChar Key, int caretPos, bool wholeSelected);

    // The range test: true when no range is set or Value lies inside.
    bool InRange() const;
    bool HasRange() const { return MinValue != 0 || MaxValue != 0; }

    // Stored form: empty for null, else the full 64-bit value in decimal. Earlier files held
    // 32-bit values, which read the same way.
    void ReadValue(const TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key, qint64 Default);
    void WriteValue(TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key) const;
};

// X rounded to the nearest integer, ties to even; nothing when it lies beyond 64 bits.
std::optional<qint64> RoundHalfEven(long double X);
// 10^n as long double (n may be negative).
long double Pow10(int n);

} // namespace kiv

namespace kiv {

// A choice of a number list field: its text and the number in its object slot.
struct TIntChoice {
    QString Text;
    qint64 Object = 0;
};

// The value of a number list field's text: the number typed, else the choice of that name
// (its number, 32-bit, sign-extended; Error cleared), else the number in the filtered text.
qint64 IntListGetValue(TIntImageLogic &L, const QString &text, const QList<TIntChoice> &choices);
// FindCBVal: the first choice whose number (its text as an integer, else its object) equals
// value; -1 when none.
int FindChoiceOfValue(const QList<TIntChoice> &choices, qint64 value);

} // namespace kiv
