/*
 * Provides the dialog base classes, their saved per-form state and the desktop store. TsForm_01
 * can remember the pointer position at construction and move the pointer back there when the form
 * is hidden by the program. Each TsForm_02 enters a shared list. EnsureCreated and RefreshStatus
 * read the form's saved state into a pending placement, which ApplyWaitingPlacement applies after
 * the form is shown, and the state is written back when the program hides the form. TstForm
 * records the last activated form. The free functions walk the list to store and restore all forms
 * and a desktop file naming the visible and active forms, with 2 as the result of a modal run that
 * failed or was cancelled.
 */
#include "services/ui/std_form.h"

#include "services/exceptions.h"
#include "services/hour_glass.h"
#include "services/ini_file.h"
#include "services/op_abort.h"
#include "services/process_messages.h"
#include "services/report_errors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

namespace kiv {

namespace {
// Read in each TsForm_01 constructor, so switching it later does not affect forms that already
// exist.
bool RememberPointerSwitch = false;
QList<TsForm_02 *> &Forms()
{
    // Live TsForm_02 objects in construction order: added in the constructor and removed in the
    // destructor.
    static QList<TsForm_02 *> forms;
    return forms;
}
// QPointer makes these null once the form is destroyed.
QPointer<TsForm_02> MainForm;
QPointer<TstForm> LastActive;

// Ends the busy cursor on every path.
struct TBusy {
    explicit TBusy(bool pump) : Pump(pump) { ProcessBegin(nullptr, pump); }
    ~TBusy() { ProcessEnd(Pump); }
    // The flag is kept so that ProcessEnd gets the same pump setting as ProcessBegin.
    bool Pump;
};

void Report(TError_Class cls, std::uint32_t mask, const QString &text)
{
    ERROR_Report_Proc(cls, ErrUnit_Common, mask, text);
}

// Matches object names case-insensitively; if names repeat, the earliest registered form wins.
TsForm_02 *FindForm(const QString &name)
{
    for (TsForm_02 *f : Forms())
        if (f->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}
} // namespace

bool FailSnapToDefaultButton() { return true; }

// ---------------------------------------------------------------- TsForm_01

TsForm_01::TsForm_01(QWidget *parent, Qt::WindowFlags f) : QDialog(parent, f)
{
    if (RememberPointerSwitch) {
        FSavedMousePos.Pos = QCursor::pos();
        FSavedMousePos.Used = true;
    }
}

TsForm_01::~TsForm_01() = default;

bool TsForm_01::RememberPointer() { return RememberPointerSwitch; }
void TsForm_01::SetRememberPointer(bool on) { RememberPointerSwitch = on; }

void TsForm_01::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Deferred with a zero-time timer so it runs after the show has finished, and only when a
    // control was set.
    if (FSavedMousePos.Used && FSavedMousePos.Control)
        QTimer::singleShot(0, this, [this] { MovePointerToControl(); });
}

void TsForm_01::MovePointerToControl()
{
    if (FailSnapToDefaultButton())
        return;
    QWidget *c = FSavedMousePos.Control;
    // Aims two thirds across and down the control, or at the centre of the form without one.
    const QPoint target = c ? c->mapToGlobal(QPoint(c->width() * 2 / 3, c->height() * 2 / 3))
                            : mapToGlobal(QPoint(width() / 2, height() / 2));
    QCursor::setPos(target);
}

void TsForm_01::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // Spontaneous hides, such as minimising by the window system, leave the pointer where it is.
    if (FSavedMousePos.Used && !event->spontaneous())
        QCursor::setPos(FSavedMousePos.Pos);
}

// ---------------------------------------------------------------- TsForm_02

TsForm_02::TsForm_02(const QString &name, QWidget *parent, Qt::WindowFlags f) : TsForm_01(parent, f)
{
    // The name is set first because the section names are derived from objectName.
    setObjectName(name);
    // DoReadStatus ignores saved state whose stored version differs from this one.
    Ini_FileVersion = FormFileVersion();
    SetSectionNames();
    Forms().append(this);
}

TsForm_02::~TsForm_02()
{
    // The form leaves the list here because, once the derived destructors have run, the object is
    // only partly alive.
    FProcessMessages = false;
    Forms().removeAll(this);
    // The state was written when the window was hidden; the derived part is gone by now.
}

QList<TsForm_02 *> TsForm_02::AllForms() { return Forms(); }

void TsForm_02::SetSectionNames()
{
    Ini_Section_App = FormAppSection(objectName());
    Ini_Section_User = FormUserSection(objectName());
}

QString TsForm_02::SavedStateFileName() const
{
    return FormStateFileName(FormNameAlias.trimmed().isEmpty() ? objectName() : FormNameAlias.trimmed());
}

void TsForm_02::ReadFromIni(TKIV_CustomIniFile &, const QString &) {}
void TsForm_02::WriteToIni(TKIV_CustomIniFile &, const QString &) {}

void TsForm_02::EnsureCreated()
{
    // FCreating blocks re-entry, since RefreshStatus calls back into EnsureCreated; Finally marks
    // the form created even if a step throws.
    if (FCreated || FCreating)
        return;
    FCreating = true;
    struct Finally {
        TsForm_02 *Form;
        ~Finally()
        {
            Form->FCreated = true;
            Form->FCreating = false;
        }
    } finally{this};
    HaveStatus = false;
    FStatusReaded = false;
    FPlacemntActive = false;
    AllowRestorePlacement = true;
    // 300 by 200 is applied only when no minimum was set at all.
    if (minimumWidth() == 0 && minimumHeight() == 0)
        setMinimumSize(300, 200);
    int top = y();
    const bool sizeable =
        minimumSize() != maximumSize() && !windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
    // A sizeable window is shrunk to the screen minus 25 px, but not below 50, and its top goes to
    // 25; a 2000 by 1200 window on a 1920 by 1080 screen becomes 1895 by 1055.
    if (QScreen *s = screen(); s && sizeable) {
        top = 25;
        const QSize screenSize = s->geometry().size();
        resize(std::min(width(), std::max(50, screenSize.width() - 25)),
               std::min(height(), std::max(50, screenSize.height() - 25)));
    }
    // A centred window gets its place when shown (showEvent); a move here would keep the
    // platform from centring it.
    if (!CentredOnScreen)
        move(25, top);
    if (DesktopStorageIsActive())
        RefreshStatus();
}

void TsForm_02::RefreshStatus()
{
    if (!FCreated && !FCreating) {
        EnsureCreated(); // reads the state itself
        return;
    }
    // Clearing the flag lets DoReadStatus read again after a rename or restore.
    FStatusReaded = false;
    if (DesktopStorageIsInactive())
        return;
    std::unique_ptr<TKIV_CustomIniFile> F =
        OpenDskFile(SavedStateFileName(), false, QStringLiteral("TsForm_02.Create_IniFile"));
    if (!F)
        return;
    // HaveStatus means the file has a section named after the form; AllignToTop leaves such forms
    // alone.
    HaveStatus = F->SectionExists(objectName());
    DoReadStatus(*F);
    // A form that is already visible gets no further showEvent to apply the placement, so it is
    // queued here.
    if (FPlacemntActive && isVisible())
        QMetaObject::invokeMethod(
            this, [this] { ApplyWaitingPlacement(); }, Qt::QueuedConnection);
}

void TsForm_02::DoReadStatus(TKIV_CustomIniFile &F)
{
    if (DesktopStorageIsInactive() || FStatusReaded)
        return;
    bool found = false;
    FStatusReading = true;
    // FStatusReaded takes the value of found, so a missing section or a version mismatch leaves it
    // false and the next refresh tries again.
    struct Finally {
        TsForm_02 *Form;
        bool &Found;
        ~Finally()
        {
            Form->FStatusReading = false;
            Form->FStatusReaded = Found;
        }
    } finally{this, found};
    TBusy busy(true);
    found = F.SectionExists(Ini_Section_App);
    // On a version mismatch nothing is read, not even the placement.
    if (F.ReadString(Ini_Section_App, FileVersionKey(), QString()) != Ini_FileVersion) {
        found = false;
        return;
    }
    const QString pl = F.ReadString(FormPlacementSection(objectName()), PlacementKey(), QString()).trimmed();
    // FP starts as the current placement, so a missing or damaged entry leaves the window where it
    // is.
    FP = CurrentPlacement();
    if (!pl.isEmpty()) {
        if (std::optional<TWindowPlacement> p = PlacementFromHex(pl)) {
            FP = *p;
            FPlacemntActive = true;
        } else {
            // A damaged placement is not applied: the window keeps its designed placement.
            Report(ercl_Warning, ermask::Dn, QStringLiteral("Damaged placement \"PL\" in ") + F.FileName());
        }
    }
    // Form-specific data is read only if the application section exists.
    if (found)
        ReadFromIni(F, Ini_Section_User);
}

TWindowPlacement TsForm_02::CurrentPlacement() const
{
    TWindowPlacement p;
    const Qt::WindowStates st = windowState();
    // Minimised wins over maximised when both flags are set.
    p.SetShowCmd(ShowCmdForState(st.testFlag(Qt::WindowMinimized)   ? TShowState::Minimized
                                 : st.testFlag(Qt::WindowMaximized) ? TShowState::Maximized
                                                                    : TShowState::Normal));
    p.SetMinPosition(QPoint(-1, -1));
    p.SetMaxPosition(QPoint(-1, -1));
    QRect normal = geometry();
    // While the form is minimised, maximised or full screen, its normal geometry is saved so a
    // restore gets the unmaximised rect; an invalid normal geometry falls back to geometry().
    if (st & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QRect n = normalGeometry();
        if (n.isValid())
            normal = n;
    }
    p.SetNormalRect(normal);
    return p;
}

void TsForm_02::ApplyWaitingPlacement()
{
    struct Finally {
        // Clears the flag on every exit, so one read placement is applied at most once.
        bool &Flag;
        ~Finally() { Flag = false; }
    } finally{FPlacemntActive};
    if (!FPlacemntActive || !AllowRestorePlacement)
        return;
    TShowState state = ShowStateFromCmd(FP.ShowCmd());
    const Qt::WindowStates now = windowState();
    const TShowState current = now.testFlag(Qt::WindowMinimized)   ? TShowState::Minimized
                               : now.testFlag(Qt::WindowMaximized) ? TShowState::Maximized
                                                                   : TShowState::Normal;
    // A saved Hidden state is never applied, and Minimized only while the desktop is being
    // restored; otherwise the current state stays.
    if (state == TShowState::Hidden || (state == TShowState::Minimized && !DesktopRestoring()))
        state = current;
    QRect r = FP.NormalRect();
    const bool sizeable =
        minimumSize() != maximumSize() && !windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
    // A fixed-size form takes only the saved position and keeps its own size.
    if (!sizeable)
        r.setSize(size());
    if (r.width() > 0 && r.height() > 0) {
        // The form first returns to the normal state so that setGeometry sets the normal rect and
        // not the maximised one.
        if (now & (Qt::WindowMinimized | Qt::WindowMaximized))
            setWindowState(Qt::WindowNoState);
        setGeometry(r); // the display server may keep its own position
    }
    switch (state) {
    case TShowState::Minimized:
        showMinimized();
        break;
    case TShowState::Maximized:
        showMaximized();
        break;
    default:
        break;
    }
    Restored();
}

void TsForm_02::DoWriteStatus()
{
    // Writes only after a show has set NeadWriteStatus, so a second hide with no show in between
    // writes nothing.
    if (!NeadWriteStatus || DesktopStorageIsInactive())
        return;
    try {
        TBusy busy(false);
        std::unique_ptr<TKIV_CustomIniFile> F =
            OpenDskFile(SavedStateFileName(), true, QStringLiteral("TsForm_02.Create_IniFile"));
        if (!F)
            return;
        QStringList sections;
        F->ReadSections(sections);
        // Every section is erased, so the file holds only what this call writes.
        for (qsizetype i = sections.size() - 1; i >= 0; --i)
            F->EraseSection(sections[i]);
        struct WriteVersion {
            TKIV_CustomIniFile &F;
            const QString &Section, &Version;
            // The version is written by this destructor, after WriteToIni returns or throws.
            ~WriteVersion() { F.WriteString(Section, FileVersionKey(), Version); }
        };
        {
            WriteVersion version{*F, Ini_Section_App, Ini_FileVersion};
            WriteToIni(*F, Ini_Section_User);
        }
        F->WriteString(FormPlacementSection(objectName()), PlacementKey(),
                       PlacementToHex(CurrentPlacement()));
        NeadWriteStatus = false;
        F->UpdateFile();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("TsForm_02.DoWriteStatus"));
    }
}

void TsForm_02::ChangeName(const QString &newName)
{
    setObjectName(newName);
    SetSectionNames();
    // After a rename, the form uses the sections of the new name and reads its state again.
    RefreshStatus();
}

int TsForm_02::ShowModal()
{
    // Stays 2 if EnsureCreated or _Init throws, so a failed start reads as cancelled.
    int result = 2;
    try {
        EnsureCreated();
        _Init();
        struct Done {
            TsForm_02 *Form;
            // _Done runs after exec on every path, and its exceptions are reported here instead of
            // leaving the destructor.
            ~Done()
            {
                Form->FInModal = false;
                try {
                    Form->_Done();
                } catch (const std::exception &e) {
                    ReportException(e, ErrUnit_Common, QStringLiteral("ShowModal"));
                }
            }
        } done{this};
        // Set just before exec, so reject, keyPressEvent and closeEvent treat the form as modal
        // during the run.
        FInModal = true;
        result = exec();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("ShowModal"));
        result = 2;
    }
    return result;
}

void TsForm_02::reject()
{
    // Escape or the close icon of a modal window: the cancel result, not QDialog's 0.
    if (FInModal || isModal())
        done(2);
}

void TsForm_02::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !FInModal && !isModal()) {
        // An ignored Escape passes on to the parent widget.
        event->ignore();
        return;
    }
    TsForm_01::keyPressEvent(event);
}

void TsForm_02::closeEvent(QCloseEvent *event)
{
    {
        TBusy busy(false);
        // The abort flag is cleared under the busy cursor on every close, modal or not.
        opAbort_Clear();
    }
    FProcessMessages = false;
    if (FInModal || isModal()) {
        TsForm_01::closeEvent(event);
        return;
    }
    event->accept();
    // Closing the main form stores the desktop.
    if (MainForm == this)
        StoreDesktopOnExit();
}

void TsForm_02::showEvent(QShowEvent *event)
{
    EnsureCreated();
    // Centres the form once per form, only on a show by the program and only if no explicit move
    // has set WA_Moved.
    if (CentredOnScreen && !FCentred && !event->spontaneous()) {
        FCentred = true;
        if (!testAttribute(Qt::WA_Moved))
            if (const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen()) {
                // The frame as far as it is known now (before the first showing, often none).
                QRect frame = frameGeometry();
                // An available area of 1920 by 1040 with a 400 by 300 frame puts the top-left at
                // (760, 370).
                frame.moveCenter(s->availableGeometry().center());
                move(frame.topLeft());
            }
    }
    FProcessMessages = true;
    Showed = true;
    // The next hide by the program will write the state.
    NeadWriteStatus = true;
    TsForm_01::showEvent(event);
    if (!event->spontaneous())
        QMetaObject::invokeMethod(
            this, [this] { ApplyWaitingPlacement(); }, Qt::QueuedConnection);
}

void TsForm_02::hideEvent(QHideEvent *event)
{
    FProcessMessages = false;
    TsForm_01::hideEvent(event);
    if (!event->spontaneous())
        DoWriteStatus();
}

void TsForm_02::ShowNormal()
{
    if (isMinimized())
        showNormal();
    else
        show();
}

void TsForm_02::ProcessMessagesEx()
{
    if (FProcessMessages)
        ProcessMessages();
}

void TsForm_02::FixedSize()
{
    setMinimumSize(size());
    setMaximumSize(size());
}

void TsForm_02::SetActiveControlEx(QWidget *sender, bool beep)
{
    if (!sender || !sender->isVisible() || !sender->isEnabled())
        return;
    if (beep)
        QApplication::beep();
    sender->setFocus(Qt::OtherFocusReason);
}

void TsForm_02::MoveMouse(QWidget *ctrl, int ofsX, int ofsY)
{
    if (!ctrl)
        return;
    // A zero offset means two thirds of the control; a 90 by 30 control gives (60, 20).
    const int x = ofsX != 0 ? ofsX : ctrl->width() * 2 / 3;
    const int y = ofsY != 0 ? ofsY : ctrl->height() * 2 / 3;
    QCursor::setPos(ctrl->mapToGlobal(QPoint(x, y)));
}

void TsForm_02::AllignToTop()
{
    // Only a form without saved state is stretched over the available screen area.
    if (HaveStatus)
        return;
    if (QScreen *s = screen())
        setGeometry(s->availableGeometry());
}

// ---------------------------------------------------------------- TstForm

TstForm::TstForm(const QString &name, QWidget *parent, Qt::WindowFlags f) : TsForm_02(name, parent, f) {}

TstForm::~TstForm()
{
    // Clears the last active form at once, so the global does not keep pointing at this form while
    // it is being destroyed.
    if (LastActive == this)
        LastActive = nullptr;
}

bool TstForm::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        LastActive = this;
    return TsForm_02::event(event);
}

// ---------------------------------------------------------------- unit level

void SetApplicationMainForm(TsForm_02 *form) { MainForm = form; }
TsForm_02 *ApplicationMainForm() { return MainForm; }
TstForm *LastActiveStForm() { return LastActive; }

int ShowModalAndFree(TsForm_02 *form, bool clearAbort)
{
    // Returns 2 for a null form or an exception; the form is deleted in every case.
    int result = 2;
    try {
        if (clearAbort)
            opAbort_Clear();
        if (form)
            result = form->ShowModal();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("ShowModalAndFree"));
        result = 2;
    }
    delete form;
    return result;
}

int CreateShowModalAndFree(const std::function<TsForm_02 *()> &create, bool clearAbort)
{
    if (clearAbort)
        opAbort_Clear();
    TsForm_02 *form = nullptr;
    try {
        form = create();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("ShowModalAndFree"));
        return 2;
    }
    // false keeps the abort flag from being cleared a second time.
    return ShowModalAndFree(form, false);
}

void ActivateApp()
{
    // A minimised main form is restored; otherwise it is raised and activated.
    TsForm_02 *main = MainForm;
    if (!main)
        return;
    if (main->isMinimized())
        main->showNormal();
    else {
        main->raise();
        main->activateWindow();
    }
}

QString GetComponentName(const QObject *component) { return component ? component->objectName() : QString(); }

void StoreForms()
{
    for (TsForm_02 *f : Forms())
        f->DoWriteStatus();
}

void RestoreForms()
{
    for (TsForm_02 *f : Forms())
        f->RefreshStatus();
}

void RestoreDesktop()
{
    Report(ercl_Message, ermask::Dx, QStringLiteral("Desktop Wird wiederhegestellt"));
    ActivateDesktopStorage();
    SetDesktopRestoring(true);
    // Runs even when the desktop file cannot be opened, so the restoring flag is always reset and
    // the application activated.
    struct Finally {
        ~Finally()
        {
            SetDesktopRestoring(false);
            ActivateApp();
            Report(ercl_Message, ermask::Dx, QStringLiteral("Desktop ist wiederhegestellt"));
        }
    } finally;
    std::unique_ptr<TKIV_CustomIniFile> F =
        OpenDskFile(DesktopFileName(), false, QStringLiteral("RestoreDesktop"));
    if (!F)
        return;
    try {
        TBusy busy(true);
        // Names that match no registered form are skipped.
        for (const QString &name : ReadDesktopVisible(*F))
            if (TsForm_02 *f = FindForm(name)) {
                f->show();
                f->raise();
            }
        TsForm_02 *active = FindForm(ReadDesktopActive(*F));
        // Falls back to the main form when the stored active form is unknown or hidden.
        if (!active || !active->isVisible())
            active = MainForm;
        if (active) {
            active->activateWindow();
            active->setFocus(Qt::ActiveWindowFocusReason);
        }
        ReadDesktopExtras(*F);
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("RestoreDesktop"));
    }
}

void RestoreDesktopOnStart()
{
    // Only the first call while storage is inactive restores anything, because it activates
    // storage before restoring.
    if (DesktopStorageIsInactive()) {
        ActivateDesktopStorage();
        if (DesktopStorageExists()) {
            RestoreForms();
            RestoreDesktop();
            Report(ercl_Message, ermask::Dn, QStringLiteral("Desktop und Formulare sind wiederhergestelt."));
        } else {
            Report(ercl_Warning, ermask::De,
                   QStringLiteral("Desktop und Formulare sind nicht wiederhergestelt."));
        }
    }
    if (MainForm && MainForm->isMinimized())
        MainForm->showNormal();
}

void StoreDesktop()
{
    ActivateDesktopStorage();
    std::unique_ptr<TKIV_CustomIniFile> F =
        OpenDskFile(DesktopFileName(), true, QStringLiteral("StoreDesktop"));
    if (!F)
        return;
    try {
        TBusy busy(false);
        QStringList visible;
        const QList<TsForm_02 *> forms = Forms();
        // Walks backwards, so the desktop file lists the newest forms first.
        for (qsizetype i = forms.size() - 1; i >= 0; --i)
            if (forms[i]->isVisible() && !forms[i]->objectName().isEmpty())
                visible << forms[i]->objectName();
        WriteDesktopVisible(*F, visible);
        // Each form writes its own file only if it has been shown since its last write.
        StoreForms();
        WriteDesktopActive(*F, GetComponentName(LastActive));
        WriteDesktopExtras(*F);
        F->UpdateFile();
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("StoreDesktop"));
    }
}

void StoreDesktopOnExit()
{
    if (DesktopStorageIsActive()) {
        StoreDesktop();
        // Deactivating storage makes later calls, such as a second close of the main form, store
        // nothing.
        DeactivateDesktopStorage();
    }
}

} // namespace kiv
