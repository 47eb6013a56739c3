#pragma once
// The standard windows every window of the system derives from, and the desktop storage.
//
// The bases are QDialogs, so that one class serves as a modal dialog (ShowModal, exec) and as
// a program's main window (show()). While a window is not shown modally, Escape does nothing
// and the close icon closes it like any main window; shown modally, Escape and the close icon
// end it with the cancel result 2, never QDialog's 0.
//
//  TsForm_01  puts the mouse pointer on a chosen control when shown (only while the
//             remember-pointer switch is on, which nothing in this system turns on).
//  TsForm_02  keeps its placement and its own values (ReadFromIni / WriteToIni) in its
//             saved-state file (services/desktop_storage.h), sizes new windows to the screen.
//  TstForm    also records itself as the last active standard window.
//
// A main window passes the window flags it needs (Qt::Window with the minimise and maximise
// buttons) to the constructor; as in every QDialog, its push buttons are auto-default, so a
// main window that does not want Return to press a button turns that off on its buttons.
//
// A window's name (QObject::objectName) is given to the constructor: the saved-state file and
// its sections are named after it. The window's creation step (minimum size, position,
// reading the saved state while the desktop storage is on) runs once the derived class has
// built its controls: when the window is first shown, or at RefreshStatus.
//
// The state is written when the program hides or closes the window (the last moment at which
// the derived class, and so its WriteToIni, still exists) and by StoreDesktop; a destructor
// writes nothing. The placement's normal rectangle holds the window's client rectangle in
// screen coordinates (Qt's normal geometry). A position that the display server refuses
// (Wayland places windows itself) is left to it; only the size and the show state apply.
//
// Everything here runs on the user-interface thread.

#include "services/desktop_storage.h"

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <functional>

namespace kiv {

class TKIV_CustomIniFile;

// On this platform there is no "snap to default button" mouse setting: always true.
bool FailSnapToDefaultButton();

class TsForm_01 : public QDialog {
    Q_OBJECT
public:
    explicit TsForm_01(QWidget *parent = nullptr, Qt::WindowFlags f = {});
    ~TsForm_01() override;

    QWidget *MouseShowControl() const { return FSavedMousePos.Control; }
    void SetMouseShowControl(QWidget *control) { FSavedMousePos.Control = control; }

    // The process-wide remember-pointer switch (off).
    static bool RememberPointer();
    static void SetRememberPointer(bool on);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void MovePointerToControl();
    struct {
        QPointer<QWidget> Control;
        bool Used = false;
        QPoint Pos;
    } FSavedMousePos;
};

class TsForm_02 : public TsForm_01 {
    Q_OBJECT
public:
    explicit TsForm_02(const QString &name, QWidget *parent = nullptr, Qt::WindowFlags f = {});
    ~TsForm_02() override;

    // A window's own values; called with its saved-state file and Ini_Section_User.
    virtual void ReadFromIni(TKIV_CustomIniFile &F, const QString &Section);
    virtual void WriteToIni(TKIV_CustomIniFile &F, const QString &Section);
    virtual void Restored() {}
    // Before and after every ShowModal.
    virtual void _Init() {}
    virtual void _Done() {}
    virtual QString GetTitle() const { return windowTitle(); }

    // Forgets the state read so far and reads the saved-state file again.
    void RefreshStatus();
    // Renames the window (sections and file follow) and refreshes its state.
    void ChangeName(const QString &newName);
    // Writes the state now (only after the window was shown and while the storage is on).
    void DoWriteStatus();

    // _Init, the modal loop, _Done (also when an exception passes). An exception is reported
    // ("ShowModal") and gives 2.
    virtual int ShowModal();
    void ShowNormal();
    bool HandleAllocatedAndVisible() const { return isVisible(); }
    // ProcessMessages, only between showing and hiding.
    void ProcessMessagesEx();
    void FixedSize();
    void SetActiveControlEx(QWidget *sender, bool beep);
    // Pointer onto ctrl at (ofsX, ofsY); 0 means two thirds of its width or height.
    void MoveMouse(QWidget *ctrl, int ofsX, int ofsY);
    void AllignToTop();
    void ResetActiveCtrl() {}

    bool Created() const { return FCreated; }
    bool PlacementActive() const { return FPlacemntActive; }
    bool StatusReaded() const { return FStatusReaded; }
    bool StatusReading() const { return FStatusReading; }
    bool InModalLoop() const { return FInModal; }

    // The placement as it would be written now, and the one waiting to be applied.
    TWindowPlacement CurrentPlacement() const;
    const TWindowPlacement &StoredPlacement() const { return FP; }
    QString SavedStateFileName() const;

    QString Ini_Section_App;
    QString Ini_Section_User;
    QString Ini_FileVersion;
    QString FormNameAlias;
    bool AllowRestorePlacement = true;
    bool AutoLoc = false;
    // The position "centred on the screen": the window keeps no left of 25 at its
    // creation and is centred on its screen's free area when first shown, unless its owner
    // placed it before (move) or a saved placement is applied afterwards.
    bool CentredOnScreen = false;
    bool HaveStatus = false;
    bool Showed = false;
    bool NeadWriteStatus = false;

    // All standard windows alive, in creation order.
    static QList<TsForm_02 *> AllForms();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void EnsureCreated();
    void DoReadStatus(TKIV_CustomIniFile &F);
    void ApplyWaitingPlacement();
    void SetSectionNames();

    bool FCreated = false;
    bool FCreating = false;
    TWindowPlacement FP;
    bool FPlacemntActive = false;
    bool FStatusReaded = false;
    bool FStatusReading = false;
    bool FProcessMessages = false;
    bool FInModal = false;
    bool FCentred = false;
};

class TstForm : public TsForm_02 {
    Q_OBJECT
public:
    explicit TstForm(const QString &name, QWidget *parent = nullptr, Qt::WindowFlags f = {});
    ~TstForm() override;

protected:
    bool event(QEvent *event) override;
};

// The program's main window: closing it stores the desktop (StoreDesktopOnExit).
void SetApplicationMainForm(TsForm_02 *form);
TsForm_02 *ApplicationMainForm();
// The last active TstForm, or none.
TstForm *LastActiveStForm();

// Clears the abort flag when asked, shows the window modally and deletes it in every case; an
// exception is reported ("ShowModalAndFree") and gives 2.
int ShowModalAndFree(TsForm_02 *form, bool clearAbort);
// Creates the window with create (a failure is reported and gives 2), then ShowModalAndFree.
int CreateShowModalAndFree(const std::function<TsForm_02 *()> &create, bool clearAbort);
template <typename T> int CreateShowModalAndFree(bool clearAbort)
{
    return CreateShowModalAndFree([] { return new T(); }, clearAbort);
}

// Brings the program to the front (restores a minimised main window).
void ActivateApp();
// The name of a widget, or empty for none.
QString GetComponentName(const QObject *component);

// ---- The desktop ----

// Switches the storage on, makes every standard window read its state (RestoreForms) and
// restores the desktop; reports "Desktop und Formulare sind wiederhergestelt." (or, without
// the storage object, "... nicht wiederhergestelt."). A minimised main window becomes normal.
void RestoreDesktopOnStart();
// Shows the windows listed as visible (last listed first), focuses the active one, reads the
// histories and the language choice.
void RestoreDesktop();
// While the storage is on: StoreDesktop, then the switch goes off (a second call does nothing).
void StoreDesktopOnExit();
// Writes the desktop file and the state of every standard window.
void StoreDesktop();
void StoreForms();
void RestoreForms();

} // namespace kiv
