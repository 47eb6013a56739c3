/*
 * Two line-edit number fields hand all parsing, formatting and range checks to the logic object L.
 * Most methods first call Sync to copy the widget's text and maximum length into L, let L act,
 * then write L's text back through Show or setText. Without Sync, L would act on stale text. Typed
 * characters pass through L's key filter, and leaving the field reformats and fixes the value.
 * Validation reformats the text and reports conversion, range and lookup failures in a message
 * box. The list variant reads values from its combo-box choices and keeps the selected choice
 * matching the value.
 */
#include "services/ui/number_edits.h"

#include "services/message_box.h"
#include "services/process_messages.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

namespace kiv {

namespace {
// This is the flag word passed to MessageBox for every validation complaint below.
constexpr std::uint32_t InvalidInputFlags = 0x100000B5;
}

// The field starts with the text "0", no plus sign, and a maximum comma position of 10.
Tkiv_IntImage::Tkiv_IntImage(QWidget *parent) : Tkiv_Edit(parent)
{
    L.ShowPlus = false;
    L.MaxCommaPos = 10;
    L.FormatText(QStringLiteral("0"));
    Show();
}

void Tkiv_IntImage::Sync()
{
    L.Text = text();
    L.MaxLength = MaxLength();
}

// The text is set only when it differs from L's, so an unchanged value causes no text update.
void Tkiv_IntImage::Show()
{
    if (text() != L.Text)
        SimplySetText(L.Text);
}

qint64 Tkiv_IntImage::GetIntValue()
{
    Sync();
    return L.TextToInt(L.Text);
}

// Error is reset first. L.Value takes the result only when conversion succeeded and the field is
// not null, so bad or null text keeps the last good value even though v is still returned.
qint64 Tkiv_IntImage::Value()
{
    L.Error = false;
    const qint64 v = GetIntValue();
    if (!L.Error && !L.NullValue)
        L.Value = v;
    return v;
}

// A directly set value clears the combo selection without firing events; the list subclass's
// CheckList reselects a matching choice.
void Tkiv_IntImage::SetIntValue(qint64 V)
{
    Sync();
    L.SetIntValue(V);
    _ComboBox().UpdateItemIndex_WithoutEvents(-1);
    SimplySetText(L.Text);
}

void Tkiv_IntImage::SetValue(qint64 V)
{
    SetIntValue(V);
    ProcessMessages();
}

long double Tkiv_IntImage::FloatValue()
{
    Value();
    return L.GetAsFloat();
}

void Tkiv_IntImage::SetFloatValue(long double X)
{
    Sync();
    const auto v = RoundHalfEven(X * Pow10(L.Decimals()));
    if (v)
        SetValue(*v);
    else
        L.Error = true;
}

// Switching null on clears the selection and shows L's text; switching it off changes only the
// logic.
void Tkiv_IntImage::SetNullValue(bool on)
{
    Sync();
    L.SetNullValue(on);
    if (on) {
        _ComboBox().UpdateItemIndex_WithoutEvents(-1);
        setText(L.Text);
    }
}

void Tkiv_IntImage::SetComma(int N)
{
    Sync();
    if (L.SetComma(N))
        Show();
}

void Tkiv_IntImage::SetExponent(int N)
{
    Sync();
    if (L.SetExponent(N))
        Show();
}

void Tkiv_IntImage::SetMaxCommaPos(int N)
{
    Sync();
    L.SetMaxCommaPos(N);
    Show();
}

void Tkiv_IntImage::SetShowPlus(bool on)
{
    Sync();
    L.SetShowPlus(on);
    Show();
}

void Tkiv_IntImage::SetLeadZero(int N)
{
    Sync();
    L.SetLeadZero(N);
    Show();
}

// The value is read before Comma changes and written back afterwards, so the same number is
// reformatted under the new comma setting with the exponent reset.
void Tkiv_IntImage::SetNc(int N)
{
    const qint64 v = Value();
    L.Comma = N;
    L.Exponent = 0;
    SetValue(v);
}

void Tkiv_IntImage::FixValue()
{
    // A text that does not convert stays as typed, so that validation can name it.
    if (L.NullValue)
        return;
    // The text is rewritten only when it converted; otherwise it stays as typed.
    const qint64 v = Value();
    if (!L.Error)
        SetValue(v);
}

void Tkiv_IntImage::FormatText(const QString &S)
{
    Sync();
    L.FormatText(S);
    Show();
}

void Tkiv_IntImage::SetTextEx(const QString &V)
{
    Sync();
    L.SetTextEx(V);
    setText(L.Text);
}

void Tkiv_IntImage::ReadValue(const TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key,
                              qint64 Default)
{
    Sync();
    L.ReadValue(Ini, Section, Key, Default);
    setText(L.Text);
}

void Tkiv_IntImage::WriteValue(TKIV_CustomIniFile &Ini, const QString &Section, const QString &Key)
{
    Value();
    L.WriteValue(Ini, Section, Key);
}

QList<TIntChoice> Tkiv_IntImage::Choices() const
{
    QList<TIntChoice> c;
    // The const_cast is there because _ComboBox is reached only through a non-const path. Each
    // choice pairs an item's text with its object value.
    const auto &items = const_cast<Tkiv_IntImage *>(this)->_ComboBox().Items();
    for (int i = 0; i < items.Count(); ++i)
        c.append({items[i], items.Objects(i)});
    return c;
}

void Tkiv_IntImage::FindCBVal()
{
    // The search runs only when nothing is selected and the list has items, and it matches against
    // the last good value.
    if (_ComboBox().ItemIndex() >= 0 || _ComboBox().Items().Count() == 0)
        return;
    const int i = FindChoiceOfValue(Choices(), L.Value);
    if (i >= 0)
        _ComboBox().SetItemIndex(i);
}

// Order of checks: reformat, base validation, conversion, null acceptance, failure, range, lookup.
// A null value passes only if base validation passed and nulls are allowed. A lookup field without
// a matching choice only beeps.
bool Tkiv_IntImage::ValidateInput()
{
    FormatText(text());
    bool R = Tkiv_Edit::ValidateInput();
    const qint64 v = GetIntValue();
    const bool failed = L.Error;
    if (!failed)
        L.Value = v;
    if (R && L.NullValue && L.ValidNullValue)
        return true;
    // During the modal message the background turns red, or green if it was already red, with
    // yellow text; the saved palette is restored afterwards.
    auto complain = [this](const QString &msg, const QStringList &args) {
        const QPalette saved = palette();
        QPalette pal = saved;
        const bool wasRed = saved.color(QPalette::Base) == QColor(Qt::red);
        pal.setColor(QPalette::Base, wasRed ? QColor(Qt::green) : QColor(Qt::red));
        pal.setColor(QPalette::Text, Qt::yellow);
        setPalette(pal);
        MessageBox(msg, args, InvalidInputFlags, 0);
        setPalette(saved);
    };
    if (failed || !R) {
        complain(RdStrDefEx(QStringLiteral("InvalidInputValue"),
                            QString::fromUtf8("^C|Eingegebene Wert: \"%s\" hier ist unzulässig!")),
                 {text()});
        return false;
    }
    if (!L.InRange()) {
        complain(RdStrDefEx(QStringLiteral("InputValueOutOfRange"),
                            QString::fromUtf8("^C|nur Werte %s .. %s sind möglich.")),
                 {L.IntToText(false, L.MinValue), L.IntToText(false, L.MaxValue)});
        return false;
    }
    if (_ComboBox().Lookup()) {
        FindCBVal();
        if (_ComboBox().ItemIndex() < 0) {
            QApplication::beep();
            return false;
        }
    }
    return true;
}

void Tkiv_IntImage::PasteFromClipboard()
{
    // Pasting into a non-empty field uses the base behaviour. Into an empty one, the optimized
    // clipboard text, cut to MaxLength, is formatted as the whole value.
    if (!TrimStr(text()).isEmpty()) {
        Tkiv_Edit::PasteFromClipboard();
        return;
    }
    QString clip = OptimizeStr(QApplication::clipboard()->text());
    if (MaxLength() > 0)
        clip = clip.left(MaxLength());
    SetTextValue(clip);
    setModified(true);
    TextModified();
}

std::optional<QChar> Tkiv_IntImage::KeyP(QChar Key)
{
    Sync();
    // whole is true when the entire non-empty text is selected, so L.KeyP can replace it. The
    // caret used is the selection start.
    const bool whole = hasSelectedText() && selectedText() == text() && !text().isEmpty();
    const int caret = hasSelectedText() ? selectionStart() : cursorPosition();
    const QString before = L.Text;
    const auto r = L.KeyP(Key, caret, whole);
    if (L.Text != before)
        SimplySetText(L.Text);
    return r;
}

bool Tkiv_IntImage::KeyPressChar(QKeyEvent *e)
{
    // keyPressEvent has already checked that the key text is not empty. The event counts as
    // handled even when nothing is inserted.
    const auto r = KeyP(e->text().at(0));
    if (r && EditCanModify())
        insert(QString(*r));
    return true;
}

void Tkiv_IntImage::keyPressEvent(QKeyEvent *e)
{
    // Only the typing filter: no lookup, no OnKeyExPress; Enter and Escape reach the form.
    const int key = e->key();
    // With the drop-down open, Enter closes it accepting and Escape closes it without. Otherwise
    // the key is ignored so the form receives it.
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        if (ListVisible()) {
            CloseUp(key != Qt::Key_Escape);
            e->accept();
            return;
        }
        e->ignore();
        return;
    }
    // Characters from code 21 up, typed without Ctrl and not a paste, go through the filter; every
    // other key goes to the base class.
    if (!ListVisible() && !e->matches(QKeySequence::Paste) && !e->text().isEmpty() &&
        e->text().at(0).unicode() >= 21 && !(e->modifiers() & Qt::ControlModifier)) {
        KeyPressChar(e);
        e->accept();
        return;
    }
    Tkiv_Edit::keyPressEvent(e);
}

void Tkiv_IntImage::DoEnter()
{
    // QLineEdit selects all on keyboard focus; otherwise the caret goes to the start.
    if (!hasSelectedText())
        setCursorPosition(0);
    Tkiv_Edit::DoEnter();
}

void Tkiv_IntImage::DoExit()
{
    // Leaving the field reformats the text and fixes the value before the base exit handling runs.
    FormatText(text());
    FixValue();
    Tkiv_Edit::DoExit();
}

// ---------------------------------------------------------------- list

Tkiv_IntListImage::Tkiv_IntListImage(QWidget *parent) : Tkiv_IntImage(parent)
{
    _ComboBox().SetVisible(true);
}

// The text may be a number or a choice name, so the choices are passed along to resolve it.
qint64 Tkiv_IntListImage::GetIntValue()
{
    Sync();
    return IntListGetValue(L, text(), Choices());
}

void Tkiv_IntListImage::SetValue(qint64 V)
{
    // Combo events are suppressed while the value and the selection change; the earlier state is
    // restored, which keeps nested calls intact.
    const bool saved = FailCBEvent;
    FailCBEvent = true;
    SetIntValue(V);
    CheckList();
    FailCBEvent = saved;
}

bool Tkiv_IntListImage::CheckList()
{
    auto &cb = _ComboBox();
    // With no items or no parent, the method only reports whether something is selected.
    if (cb.Items().Count() == 0 || !parentWidget())
        return cb.ItemIndex() >= 0;
    const qint64 v = GetIntValue();
    // A conversion error clears the selection without events but keeps the typed text.
    if (L.Error) {
        const QString keep = text();
        cb.UpdateItemIndex_WithoutEvents(-1);
        setText(keep);
        return false;
    }
    // Values and choice objects are compared as qint32. Value 5 selects the first item whose
    // object is 5 and clears the null and error states. OnSetDropDownValue runs whether or not a
    // match is found.
    const qint32 v32 = static_cast<qint32>(v);
    const int sel = cb.ItemIndex();
    if (sel >= 0 && static_cast<qint32>(cb.Items().Objects(sel)) == v32)
        return true;
    for (int i = 0; i < cb.Items().Count(); ++i) {
        if (static_cast<qint32>(cb.Items().Objects(i)) == v32) {
            cb.SetItemIndexEx(i, cb.Items()[i]);
            L.NullValue = false;
            L.Error = false;
            break;
        }
    }
    if (OnSetDropDownValue)
        OnSetDropDownValue(this);
    return cb.ItemIndex() >= 0;
}

void Tkiv_IntListImage::ValueByString(const QString &S, qint64 Default)
{
    // Looks the string up among the item texts; when no item matches, Default is set instead.
    const int i = _ComboBox().Items().IndexOfStr(S, MaxLength());
    SetValue(i >= 0 ? _ComboBox().Items().Objects(i) : Default);
}

} // namespace kiv
