#pragma once
// The number fields of the edit family: Tkiv_IntImage (a fixed-point 64-bit value) and
// Tkiv_IntListImage (a number or the name of one of its choices). The rules live in
// TIntImageLogic (services/int_image_logic.h); the widget mirrors its text into the logic
// before each step and shows the logic's text after it.
//
// Main thread only. Validation failures show the message box (flags 0x100000B5).

#include "services/int_image_logic.h"
#include "services/ui/kiv_edit.h"

namespace kiv {

class Tkiv_IntImage : public Tkiv_Edit {
    Q_OBJECT
public:
    explicit Tkiv_IntImage(QWidget *parent = nullptr);

    // The logic with its settings (AutoComma, LeadZero, MinValue, MaxValue, ValidNullValue ...);
    // after changing settings directly call UpdateValue().
    TIntImageLogic &Logic()
    {
        Sync();
        return L;
    }

    qint64 Value();
    virtual void SetValue(qint64 V);
    void SetIntValue(qint64 V);
    long double FloatValue();
    void SetFloatValue(long double X);
    qint64 Relative() { return Value() - L.MinValue; }
    void SetRelative(qint64 V) { SetValue(V + L.MinValue); }
    bool ErrorInput() const { return L.Error; }
    bool NullValue() const { return L.NullValue; }
    void SetNullValue(bool on);
    int Comma() const { return L.Comma; }
    void SetComma(int N);
    void SetExponent(int N);
    void SetMaxCommaPos(int N);
    void SetShowPlus(bool on);
    void SetLeadZero(int N);
    void SetNc(int N);
    void SetMinValue(qint64 v) { L.MinValue = v; }
    void SetMaxValue(qint64 v) { L.MaxValue = v; }
    void SetAutoComma(bool on) { L.AutoComma = on; }
    void SetValidNullValue(bool on) { L.ValidNullValue = on; }

    void SetTextValue(const QString &S) { FormatText(S); }
    QString GetTextValue() const { return L.GetTextValue(); }
    void UpdateValue() { FormatText(text()); }
    void FixValue();
    void FormatText(const QString &S);
    void SetTextEx(const QString &V) override;

    void ReadValue(const TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key, qint64 Default);
    void WriteValue(TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key);

    bool ValidateInput() override;
    void PasteFromClipboard() override;

protected:
    virtual qint64 GetIntValue();
    // The typing filter; the character to insert or nothing.
    virtual std::optional<QChar> KeyP(QChar Key);
    void Sync();
    void Show();
    void FindCBVal();
    QList<TIntChoice> Choices() const;
    bool KeyPressChar(QKeyEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void DoEnter() override;
    void DoExit() override;

    TIntImageLogic L;
};

class Tkiv_IntListImage : public Tkiv_IntImage {
    Q_OBJECT
public:
    explicit Tkiv_IntListImage(QWidget *parent = nullptr);
    TPicEditStringList &Items() { return _ComboBox().Items(); }
    void SetValue(qint64 V) override;
    // Selects the choice that carries the present value; true when one is selected.
    bool CheckList();
    void ValueByString(const QString &S, qint64 Default);

protected:
    qint64 GetIntValue() override;
    std::optional<QChar> KeyP(QChar Key) override { return Key; }
};

} // namespace kiv
