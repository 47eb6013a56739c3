#pragma once
// The windows of the script commands: TQtScriptUi implements the script UI of
// script/script_ui.h with Qt, and InstallScriptUi makes it the process-wide one (SetScriptUi).
//
//  - Message and input boxes stay with the base class, which shows them through the
//    process-wide box hooks (the windows that services/ui installs).
//  - File dialogs are QFileDialogs starting at the initial name; a test may replace them
//    (SetFileDialogProc).
//  - The display window (script/ui/display_window.h) is created by the first Display and kept
//    until the object goes; a palette set before it exists is applied when it appears.
//  - Beep, clipboard: the application's beep and clipboard.
//  - Minimize: every visible top-level window of the application (main windows and dialogs,
//    not pop-ups or tool windows) is minimised; Restore brings every minimised one back to the
//    state it had before (normal or maximised). The base class's accessors (DisplayedText,
//    DisplayPalette, ClipboardText) keep reporting what was last asked for.
//  - Programs stay with the base class; input forms are TInput_Frm windows.
//
// Ownership: InstallScriptUi creates the object, RemoveScriptUi frees it (with the display
// window) and puts the headless one back; both belong between InstallUiHooks and RemoveUiHooks
// (services/ui/ui_hooks.h) and may be called more than once. Main thread only; nothing raises.

#include "script/script_ui.h"

#include <QPointer>
#include <functional>

namespace kiv {

class TDisplayWin;

enum class TFileDialogKind { Open, Save };
// FileName in: the initial name, out: the chosen path. False when cancelled.
using TFileDialogProc = std::function<bool(TFileDialogKind Kind, QString &FileName)>;

class TQtScriptUi : public TScriptUi {
public:
    TQtScriptUi();
    ~TQtScriptUi() override;
    TQtScriptUi(const TQtScriptUi &) = delete;
    TQtScriptUi &operator=(const TQtScriptUi &) = delete;

    bool OpenFileDialog(QString &FileName) override;
    bool SaveFileDialog(QString &FileName) override;
    void Display(const QString &Text) override;
    void SetDisplayPalette(int Palette) override;
    void Beep() override;
    void SetClipboardText(const QString &Text) override;
    void Minimize() override;
    void Restore() override;
    // The input form window (script/ui/input_form_window.h).
    std::unique_ptr<TInputFormView> CreateInputFormView(TInputFormCore &Form) override;

    // Replaces the file dialogs; an empty function puts the QFileDialogs back.
    void SetFileDialogProc(TFileDialogProc Proc = {});
    // The display window once the first Display created it, else none.
    TDisplayWin *DisplayWindow() const;

private:
    bool FileDialog(TFileDialogKind Kind, QString &FileName);
    void ApplyPalette();

    QPointer<TDisplayWin> FDisplay;
    bool FPaletteSet = false;
    TFileDialogProc FFileDialog;
};

void InstallScriptUi();
void RemoveScriptUi();
// The installed object, or none.
TQtScriptUi *QtScriptUi();

} // namespace kiv
