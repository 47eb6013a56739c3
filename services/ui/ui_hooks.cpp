/*
 * Installs the Qt implementations of the core's hooks and takes them out again, keeping the state
 * they share in this unit: the process box window, whether the busy cursor is set, and the one
 * highlighted control with its saved look. The hour-glass hooks receive SetBusyCursor, Highlight
 * and Restore. RemoveUiHooks calls StoreDesktopOnExit before FreeDesktopStorage and clears the
 * busy cursor and highlight that an unbalanced begin left behind.
 */
#include "services/ui/ui_hooks.h"

#include "services/ui/font_substitutes.h"
#include "services/ui/lng_translator.h"

#include "services/clipboard.h"
#include "services/desktop_storage.h"
#include "services/hour_glass.h"
#include "services/message_box.h"
#include "services/process_box.h"
#include "services/ui/message_box_window.h"
#include "services/ui/process_box_window.h"
#include "services/ui/std_form.h"

#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace kiv {

namespace {

// The view lives in a function-local static: InstallUiHooks creates it only when none exists,
// RemoveUiHooks resets it, and ProcessBoxWindowView then returns null.
std::unique_ptr<TQtProcessBoxView> &View()
{
    static std::unique_ptr<TQtProcessBoxView> view;
    return view;
}

// The busy cursor: one override cursor while the counter is above 0.
bool BusyCursorSet = false;

// Qt stacks override cursors, so the flag keeps the depth at one: repeated true calls push once,
// and a single false pops it.
void SetBusyCursor(bool busy)
{
    if (busy && !BusyCursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        BusyCursorSet = true;
    } else if (!busy && BusyCursorSet) {
        QApplication::restoreOverrideCursor();
        BusyCursorSet = false;
    }
}

// The highlighted control and what it looked like before.
struct THighlight {
    QPointer<QWidget> Widget;
    QPalette Palette;
    bool AutoFill = false;
};
THighlight Highlighted;

// A pointer that is not a widget, such as the address of an int, matches none of the widgets and
// gives null, so nothing is highlighted.
QWidget *AsWidget(void *control)
{
    // The pointer is only trusted when it is one of the application's widgets.
    for (QWidget *w : QApplication::allWidgets())
        if (static_cast<void *>(w) == control)
            return w;
    return nullptr;
}

// Only one control is remembered, so a second Highlight overwrites the saved palette of the first.
bool Highlight(void *control)
{
    QWidget *w = AsWidget(control);
    if (!w)
        return false;
    Highlighted = {w, w->palette(), w->autoFillBackground()};
    QPalette pal = w->palette();
    const QColor lime(0, 255, 0);
    pal.setColor(QPalette::Base, lime);
    pal.setColor(QPalette::Button, lime);
    pal.setColor(QPalette::Window, lime);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    return true;
}

// The old look goes back only when the control matches and still exists, because the QPointer
// turns null on deletion; the record is cleared either way.
void Restore(void *control)
{
    if (Highlighted.Widget && static_cast<void *>(Highlighted.Widget.data()) == control) {
        Highlighted.Widget->setPalette(Highlighted.Palette);
        Highlighted.Widget->setAutoFillBackground(Highlighted.AutoFill);
    }
    Highlighted = {};
}

} // namespace

TQtProcessBoxView *ProcessBoxWindowView() { return View().get(); }

void InstallUiHooks()
{
    InstallFontSubstitutes();
    InstallFormTranslators();
    SetMessageBoxProc(QtMessageBox);
    SetClipboardProc([](const QString &text) { QGuiApplication::clipboard()->setText(text); });
    // Reusing an existing view keeps the window over a repeated install.
    if (!View())
        View() = std::make_unique<TQtProcessBoxView>();
    SetProcessBoxView(View().get());
    SetHourGlassHooks({SetBusyCursor, Highlight, Restore});
    CreateDesktopStorage();
}

void RemoveUiHooks()
{
    StoreDesktopOnExit();
    FreeDesktopStorage();
    // The core is handed null before the view it was given is destroyed.
    SetProcessBoxView(nullptr);
    View().reset();
    SetMessageBoxProc({});
    SetClipboardProc();
    SetHourGlassHooks({});
    DoneFormTranslators();
    // Pops a wait cursor left by unbalanced begins, so the application does not keep it.
    if (BusyCursorSet) {
        QApplication::restoreOverrideCursor();
        BusyCursorSet = false;
    }
    Highlighted = {};
}

} // namespace kiv
