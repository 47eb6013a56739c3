/*
 * Implements the headless script UI and chooses between it and an installed UI. Message and input
 * boxes pass their text as an argument to the process-wide box functions under a "%s" pattern.
 * Display, palette and clipboard calls only store their values in fields. ScriptUi returns the
 * installed object if there is one, otherwise a function-local static headless instance.
 */
#include "script/script_ui.h"

#include "script/input_form.h"

#include "services/delays.h"
#include "services/input_box.h"
#include "services/shell_exec.h"

namespace kiv {

namespace {

// Not owned. Null selects the headless object.
TScriptUi *InstalledUi = nullptr;

// Only OK or Yes confirm; Cancel, No and any other result give false.
bool Confirmed(TMsgBoxResult r) { return r == mbrs_Ok || r == mbrs_Yes; }

// The window of a form without a screen: no controls; the field area is the form's width less
// the frame (TInputFormCore's headless rule); showing answers Cancel.
class THeadlessInputFormView : public TInputFormView {
public:
    explicit THeadlessInputFormView(TInputFormCore &Form) : FForm(Form) {}
    bool ShowModal() override { return false; }
    void ItemAdded(int) override {}
    // Computed from the form's current width on each call, so it follows later width changes.
    int FieldAreaWidth() const override { return FForm.Width() - InputFormHeadlessFrame; }

private:
    TInputFormCore &FForm;
};

} // namespace

// Palettes 0 and 2 to 5 have their own colours. Palette 1, like any other value, falls to the
// default of black on the system window colour.
TDisplayPalette DisplayPaletteColors(int Palette)
{
    constexpr std::uint32_t Black = 0x000000, Yellow = 0x00FFFF, Green = 0x008000, Maroon = 0x000080,
                            Lime = 0x00FF00;
    switch (Palette) {
    case 0:
        return {Black, DisplayDesignColor};
    case 2:
        return {Yellow, Green};
    case 3:
        return {Yellow, Maroon};
    case 4:
        return {Yellow, Black};
    case 5:
        return {Lime, Black};
    default:
        return {Black, SystemWindowColor};
    }
}

TInputFormView::~TInputFormView() = default;
TScriptUi::~TScriptUi() = default;

TMsgBoxResult TScriptUi::MessageBox(const QString &Text, std::uint32_t Flags, int DefaultButton)
{
    // The text is an argument, so that a "%" in it stays as it is.
    return kiv::MessageBox(QStringLiteral("%s"), {Text}, Flags, DefaultButton);
}

bool TScriptUi::InputBox(const QString &Prompt, QString &Value, std::uint32_t Flags, int HistoryID,
                         const QStringList &Items)
{
    // The hook changes Value in place; the box result is reduced to OK or Yes versus anything
    // else.
    return Confirmed(kiv::InputBox(QStringLiteral("%s"), {Prompt}, Flags, Value, HistoryID, 0, Items));
}

bool TScriptUi::InputBoxN(const QString &Prompt, long double &Value, std::uint32_t Flags, int HistoryID,
                          const QList<TIntChoice> &Items)
{
    return Confirmed(kiv::InputBoxN(QStringLiteral("%s"), {Prompt}, Flags, Value, HistoryID, Items));
}

bool TScriptUi::OpenFileDialog(QString &) { return false; }
bool TScriptUi::SaveFileDialog(QString &) { return false; }
void TScriptUi::Display(const QString &Text) { FDisplayed = Text; }
void TScriptUi::SetDisplayPalette(int Palette) { FPalette = Palette; }
void TScriptUi::Beep() {}
void TScriptUi::SetClipboardText(const QString &Text) { FClipboard = Text; }
void TScriptUi::Minimize() {}
void TScriptUi::Restore() {}
void TScriptUi::Delay(std::uint32_t Ms) { kiv::Delay(Ms, true, true); }

int TScriptUi::ShellExecute(const QString &Command, const QString &Params, const QString &WorkDir)
{
    // The "open" verb starts the command, while ShowFolder uses "explore" on a folder.
    return kiv::ShellExecute(QStringLiteral("open"), Command, Params, WorkDir);
}

int TScriptUi::ShowFolder(const QString &Folder)
{
    return kiv::ShellExecute(QStringLiteral("explore"), Folder, QString(), QString());
}

std::unique_ptr<TInputFormView> TScriptUi::CreateInputFormView(TInputFormCore &Form)
{
    return std::make_unique<THeadlessInputFormView>(Form);
}

TScriptUi &ScriptUi()
{
    // Created on first call and kept to the end of the process, so the displayed text and
    // clipboard persist across runs, and SetScriptUi(nullptr) returns to the same object.
    static TScriptUi headless;
    return InstalledUi ? *InstalledUi : headless;
}

void SetScriptUi(TScriptUi *Ui) { InstalledUi = Ui; }

} // namespace kiv
