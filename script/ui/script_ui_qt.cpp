/*
 * Implements the script UI with Qt: file dialogs, the display window, beep, clipboard, minimising
 * and restoring the application's windows, and input forms. It also keeps the single instance that
 * InstallScriptUi registers through SetScriptUi. Display, SetDisplayPalette and SetClipboardText
 * call the base class first, so its accessors report the request, and then act on the screen. The
 * display window is created lazily by the first Display, and the object deletes it when it goes.
 */
#include "script/ui/script_ui_qt.h"

#include "script/ui/display_window.h"
#include "script/ui/input_form_window.h"
#include "services/ui/std_form.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QWidget>

#include <memory>

namespace kiv {

namespace {

// The function-local static owns the instance; SetScriptUi only receives a raw pointer to it.
std::unique_ptr<TQtScriptUi> &Installed()
{
    static std::unique_ptr<TQtScriptUi> ui;
    return ui;
}

// The windows that make up the application for minimising: main windows and dialogs.
bool IsApplicationWindow(const QWidget *w)
{
    // Pop-ups, tool windows and other window types are left alone by Minimize and Restore.
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog;
}

bool QtFileDialog(TFileDialogKind Kind, QString &FileName)
{
    QWidget *parent = QApplication::activeWindow();
    const QString chosen = Kind == TFileDialogKind::Open
                               ? QFileDialog::getOpenFileName(parent, QString(), FileName)
                               : QFileDialog::getSaveFileName(parent, QString(), FileName);
    // An empty result means the dialog was cancelled, and FileName stays as it came in.
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    return true;
}

} // namespace

TQtScriptUi::TQtScriptUi() = default;

// The QPointer is null if the window was destroyed elsewhere, and deleting null does nothing.
TQtScriptUi::~TQtScriptUi() { delete FDisplay.data(); }

bool TQtScriptUi::FileDialog(TFileDialogKind Kind, QString &FileName)
{
    // Works on a copy, so a cancelled dialog or a replacement procedure returning false leaves the
    // caller's name untouched.
    QString name = FileName;
    const bool ok = FFileDialog ? FFileDialog(Kind, name) : QtFileDialog(Kind, name);
    if (ok)
        FileName = name;
    return ok;
}

bool TQtScriptUi::OpenFileDialog(QString &FileName) { return FileDialog(TFileDialogKind::Open, FileName); }
bool TQtScriptUi::SaveFileDialog(QString &FileName) { return FileDialog(TFileDialogKind::Save, FileName); }

TDisplayWin *TQtScriptUi::DisplayWindow() const { return FDisplay; }

void TQtScriptUi::SetFileDialogProc(TFileDialogProc Proc) { FFileDialog = std::move(Proc); }

void TQtScriptUi::Display(const QString &Text)
{
    TScriptUi::Display(Text);
    if (!FDisplay) {
        FDisplay = new TDisplayWin();
        // A palette set before the window existed is applied before its first showing; otherwise
        // the window keeps its own colours.
        if (FPaletteSet)
            ApplyPalette();
        FDisplay->ShowNormal();
    }
    FDisplay->UpdateText(Text);
}

void TQtScriptUi::SetDisplayPalette(int Palette)
{
    TScriptUi::SetDisplayPalette(Palette);
    FPaletteSet = true;
    if (FDisplay)
        ApplyPalette();
}

void TQtScriptUi::ApplyPalette()
{
    const TDisplayPalette colours = DisplayPaletteColors(DisplayPalette());
    FDisplay->UpdateFgColor(colours.TextColor);
    FDisplay->UpdateBkColor(colours.Background);
}

void TQtScriptUi::Beep() { QApplication::beep(); }

void TQtScriptUi::SetClipboardText(const QString &Text)
{
    TScriptUi::SetClipboardText(Text);
    QGuiApplication::clipboard()->setText(Text);
}

void TQtScriptUi::Minimize()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && IsApplicationWindow(w) && !w->isMinimized())
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
}

std::unique_ptr<TInputFormView> TQtScriptUi::CreateInputFormView(TInputFormCore &Form)
{
    return CreateInputFormWindow(Form);
}

void TQtScriptUi::Restore()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && IsApplicationWindow(w) && w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    // After the windows are restored, the main form is brought to the front if it is visible.
    if (TsForm_02 *main = ApplicationMainForm(); main && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}

void InstallScriptUi()
{
    // Installing again keeps the existing object and registers it once more.
    if (!Installed())
        Installed() = std::make_unique<TQtScriptUi>();
    SetScriptUi(Installed().get());
}

void RemoveScriptUi()
{
    // Unregistered before it is freed, so the process-wide pointer never refers to a freed object.
    SetScriptUi(nullptr);
    Installed().reset();
}

TQtScriptUi *QtScriptUi() { return Installed().get(); }

} // namespace kiv
