#pragma once
// Everything a script command does that a user sees or that reaches the operating system:
// message and input boxes, file dialogs, the display window and its palette, the beep, the
// clipboard, the application window's state, starting programs, input forms. Commands reach it
// through their executer's host (TScriptHost::Ui), which by default answers ScriptUi(): the
// process-wide object, headless until the ui library installs the windows
// (kiv::InstallScriptUi, script/ui/script_ui_qt.h). The command-line front end and the tests
// give their executers their own.
//
// Headless behaviour (this class): boxes go to the process-wide message-box and input-box hooks
// (services/message_box.h, services/input_box.h), which answer their default button unless the
// ui library installed their windows; file dialogs are cancelled; the display keeps the last
// text and palette; the clipboard is a text held in memory; the beep, minimise and restore do
// nothing; pauses wait for real (kiv::Delay, messages pumped, ended early by the abort flag);
// programs are started for real (ShellExecute: an argument list, never a shell); input forms
// keep their fields and their Show answers Cancel.
//
// Thread: the thread that runs the script (the main thread). The object is not owned by the
// engine: whoever installs one keeps it alive until it is removed again.

#include "services/int_image_logic.h"
#include "services/message_box.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace kiv {

class TInputFormCore;

// Colours of the display window's text area, in the Windows BGR form (0x00BBGGRR); the system
// window colour is the system-colour value SystemWindowColor.
constexpr std::uint32_t SystemWindowColor = 0xFF000005u;
constexpr std::uint32_t DisplayDesignColor = 0xB5E0FDu;
struct TDisplayPalette {
    std::uint32_t TextColor;
    std::uint32_t Background;
};
// The palette of SET_DISPLAY_PALETTE: 0..5 as tabled, any other number black on the system
// window colour.
TDisplayPalette DisplayPaletteColors(int Palette);

// The window of an input form (TInput_Frm); its core (script/input_form.h) holds the items,
// the bindings and the values the fields show. The window never calls the executer from its
// handlers: a handler that needs the core's rules goes through TInputFormCore::RetryValues,
// which keeps a failure for after the modal loop.
class TInputFormView {
public:
    virtual ~TInputFormView();
    // Loads every field from the core's values, shows the form modally and, on OK, records the
    // fields' histories and stores the fields back into the core's values. True for OK.
    virtual bool ShowModal() = 0;
    // The core added item Index of TInputFormCore::Items (the window creates its control).
    virtual void ItemAdded(int Index) = 0;
    // Width of the area that takes the fields (the client width of the scroll box).
    virtual int FieldAreaWidth() const = 0;
};

class TScriptUi {
public:
    virtual ~TScriptUi();

    // Message box: Text with markup (the text is not a format pattern), flags of
    // services/message_box.h.
    virtual TMsgBoxResult MessageBox(const QString &Text, std::uint32_t Flags, int DefaultButton);
    // Text input box; Value in: the initial text, out: the text typed. True for OK.
    virtual bool InputBox(const QString &Prompt, QString &Value, std::uint32_t Flags, int HistoryID,
                          const QStringList &Items);
    // Number input box; Value in and out as above. True for OK.
    virtual bool InputBoxN(const QString &Prompt, long double &Value, std::uint32_t Flags, int HistoryID,
                           const QList<TIntChoice> &Items);
    // File dialogs; FileName in: the initial name, out: the chosen path. False when cancelled.
    virtual bool OpenFileDialog(QString &FileName);
    virtual bool SaveFileDialog(QString &FileName);
    // The display window: the whole text is replaced; the window appears on first use.
    virtual void Display(const QString &Text);
    virtual void SetDisplayPalette(int Palette);
    virtual void Beep();
    virtual void SetClipboardText(const QString &Text);
    virtual void Minimize();
    virtual void Restore();
    // A pause of Ms milliseconds that keeps the windows alive; it ends early when the abort
    // flag (services/op_abort.h) is set.
    virtual void Delay(std::uint32_t Ms);
    // Starts a program or opens a document (services/shell_exec.h): Params are split into an
    // argument list the way a command line is (quotes group, nothing else is special), never
    // given to a shell. Returns the shell result (above 32: started).
    virtual int ShellExecute(const QString &Command, const QString &Params, const QString &WorkDir);
    // Shows a folder with the desktop's file manager; returns the shell result.
    virtual int ShowFolder(const QString &Folder);
    // The window of an input form; the headless one holds no controls, its field area is the
    // form's width less 20 pixels (input_form.h) and its ShowModal answers Cancel.
    virtual std::unique_ptr<TInputFormView> CreateInputFormView(TInputFormCore &Form);

    // What the headless display and clipboard hold.
    const QString &DisplayedText() const { return FDisplayed; }
    int DisplayPalette() const { return FPalette; }
    const QString &ClipboardText() const { return FClipboard; }

private:
    QString FDisplayed;
    int FPalette = 0;
    QString FClipboard;
};

// The process-wide script UI; SetScriptUi(nullptr) puts the headless one back.
TScriptUi &ScriptUi();
void SetScriptUi(TScriptUi *Ui);

} // namespace kiv
