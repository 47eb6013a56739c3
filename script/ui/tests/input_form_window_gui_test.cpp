// The input form's window: fields bound to text and number variables, typing and OK, "Alte
// Werte", the ways to cancel, the popup item that cancels the script, a variable that goes
// away while the form is open, and a picture of a filled form in <build>/screenshots/ for a
// person to look at (under Xvfb with QT_QPA_PLATFORM=xcb it shows the real window).

#include "script/input_form.h"
#include "script/script_error_codes.h"
#include "script/tests/test_number_format.h"
#include "script/tests/test_script_host.h"
#include "script/ui/input_form_window.h"

#include "services/exceptions.h"
#include "services/history_list.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/number_edits.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace kiv;
using namespace kiv::test;

namespace {

const auto *const Engine = ScriptEngineForTheProgram();

using TUserAction = std::function<void(TInput_Frm &)>;

// Runs the user's action once the window is shown in its modal loop (the fields are loaded
// before, and loading may pump messages).
class TOnModalShow : public QObject {
public:
    // The filter is removed when this object is destroyed, which TDrivenView does right after the
    // modal loop.
    TOnModalShow(TInput_Frm &Window, TUserAction Action) : FWindow(Window), FAction(std::move(Action))
    {
        FWindow.installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The Show from CreateInputFormWindow's show-and-hide happens outside the modal loop and
        // is skipped. The action is moved out, so it runs at most once even if the window is shown
        // again.
        if (watched == &FWindow && event->type() == QEvent::Show && FWindow.InModalLoop() && FAction) {
            TUserAction action = std::move(FAction);
            FAction = nullptr;
            TInput_Frm *w = &FWindow;
            // Posting with delay 0 runs the action from the modal loop's event processing, after
            // the show is complete. Using w as context drops the call if the window is destroyed
            // first.
            QTimer::singleShot(0, w, [w, action] { action(*w); });
        }
        // Returning false lets the window handle the Show event as usual.
        return false;
    }

private:
    TInput_Frm &FWindow;
    TUserAction FAction;
};

// The real window, with the user's actions run inside its modal loop.
class TDrivenView : public TInputFormView {
public:
    // Actions and Log belong to the host. Each ShowModal takes the next action, so a script that
    // shows forms twice needs two actions.
    TDrivenView(std::unique_ptr<TInputFormView> Inner, QList<TUserAction> &Actions, QStringList &Log)
            : FInner(std::move(Inner)), FActions(Actions), FLog(Log)
    {}
    bool ShowModal() override
    {
        TInput_Frm *w = InputFormWindow(FInner.get());
        std::unique_ptr<TOnModalShow> trigger;
        if (!FActions.isEmpty())
            trigger = std::make_unique<TOnModalShow>(*w, FActions.takeFirst());
        // The log line records the result, whether the window is still visible afterwards, and the
        // abort flag.
        const bool ok = FInner->ShowModal();
        FLog.append(QStringLiteral("returned %1, visible %2, aborted %3")
                        .arg(ok ? "OK" : "Cancel")
                        .arg(w->isVisible())
                        .arg(opAbort_IsAborted()));
        return ok;
    }
    void ItemAdded(int Index) override { FInner->ItemAdded(Index); }
    int FieldAreaWidth() const override { return FInner->FieldAreaWidth(); }

private:
    std::unique_ptr<TInputFormView> FInner;
    QList<TUserAction> &FActions;
    QStringList &FLog;
};

class TWindowHost : public TRecordingHost {
public:
    QList<TUserAction> Actions;
    QStringList Log;
    std::unique_ptr<TInputFormView> CreateInputFormView(TInputFormCore &Form) override
    {
        return std::make_unique<TDrivenView>(CreateInputFormWindow(Form), Actions, Log);
    }
};

// An abort gives "<abort>", any other exception gives its message, and a normal end gives an empty
// string.
QString RunForm(TScriptExecuter &E, const char *Text)
{
    try {
        E.Execute(QStringLiteral("form.scr"), ScriptLines(Text), nullptr, false, true);
    } catch (const EAbort &) {
        return QStringLiteral("<abort>");
    } catch (const std::exception &e) {
        return ExceptionMessage(e);
    }
    return QString();
}

// NAME's editor line in NameAndCount gives 16 and 5, which the first test reads back as the
// field's maximum length and its history number.
constexpr int NameHistory = 5;

const char *const NameAndCount = "'$SCR_ON\n"
                                 "LETSTR NAME, 'Lager'\n"
                                 "LET COUNT, 7\n"
                                 "FRM_CREATE F, 'Sensor'; 420, 260\n"
                                 "FRM_ADDEDITOR F, NAME, 16, 0, 5, 'Name:'\n"
                                 "FRM_ADDEDITOR F, COUNT, 0, 0, 0, 'Count:'\n"
                                 "FRM_SHOW F\n"
                                 "LET AFTER, _LAST_ERROR\n";

// Clears the field with real key events, then types, so the field receives the change as user
// input.
void Retype(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

TEST(InputFormWindow, FieldsAreBoundAndOkStoresTextAndNumber)
{
    ClearHistory();
    TWindowHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList seen;
    host.Actions = {[&](TInput_Frm &w) {
        Tkiv_Custom_Edit *name = w.Field(0);
        Tkiv_Custom_Edit *count = w.Field(1);
        seen << w.windowTitle() << QString::fromLatin1(name->metaObject()->className()) << name->text()
             << name->toolTip() << QString::number(name->MaxLength())
             << QString::number(name->_History().HistoryID() - HistoryIDBase)
             << QString::fromLatin1(count->metaObject()->className()) << count->text() << count->toolTip();
        // Each editor adds its field before its label, so items 0 and 2 are fields and 1 and 3 are
        // labels; this order is what lets a label find its buddy.
        auto *nameLabel = qobject_cast<QLabel *>(w.ItemControl(1));
        auto *countLabel = qobject_cast<QLabel *>(w.ItemControl(3));
        seen << nameLabel->text() << QString::number(nameLabel->buddy() == name) << countLabel->text()
             << QString::number(countLabel->buddy() == count);
        // The field sits 20 pixels below its label.
        seen << QString::number(name->y() - nameLabel->y()) << QString::number(w.b_Ok->isDefault());
        Retype(name, QStringLiteral("Halle 3"));
        Retype(count, QStringLiteral("42"));
        w.b_Ok->click();
    }};
    EXPECT_EQ(RunForm(e, NameAndCount), QString());
    EXPECT_EQ(seen, (QStringList{"Sensor", "kiv::Tkiv_Edit", "Lager", "NAME", "16", "5", "kiv::Tkiv_IntImage",
                                 "7", "COUNT", "Name:", "1", "Count:", "1", "20", "1"}));
    EXPECT_EQ(VarText(e, "NAME"), QStringLiteral("'Halle 3'"));
    EXPECT_EQ(VarText(e, "COUNT"), QStringLiteral("42"));
    // _LAST_ERROR is 0 after OK; the cancel tests below expect -2.
    EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("0"));
    // OK recorded the typed name in history 5.
    EXPECT_EQ(GetHistory(HistoryIDBase + NameHistory), QStringList{"Halle 3"});
    EXPECT_EQ(host.Log, QStringList{"returned OK, visible 0, aborted 0"});
}

TEST(InputFormWindow, OkKeepsTheFractionOfANumberFieldNobodyChanged)
{
    // Number fields show whole numbers: 7.5 shows as 8. OK without a change keeps 7.5; a number
    // typed is stored as typed.
    const char *const script = "'$SCR_ON\n"
                               "LET A, 7.5\n"
                               "LET B, 2.25\n"
                               "FRM_CREATE F, 'Values'\n"
                               "FRM_ADDEDITOR F, A\n"
                               "FRM_ADDEDITOR F, B\n"
                               "FRM_SHOW F\n";
    TWindowHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList shown;
    host.Actions = {[&](TInput_Frm &w) {
        shown << w.Field(0)->text() << w.Field(1)->text();
        Retype(w.Field(1), QStringLiteral("3"));
        w.b_Ok->click();
    }};
    EXPECT_EQ(RunForm(e, script), QString());
    // B was retyped and takes the typed 3, while A, left alone, keeps its fraction.
    EXPECT_EQ(shown, (QStringList{"8", "2"}));
    EXPECT_EQ(VarText(e, "A"), QStringLiteral("7.5"));
    EXPECT_EQ(VarText(e, "B"), QStringLiteral("3"));
}

TEST(InputFormWindow, ReturnInAFieldIsOk)
{
    TWindowHost host;
    TScriptExecuter e(nullptr, &host);
    host.Actions = {[](TInput_Frm &w) {
        Retype(w.Field(0), QStringLiteral("Nord"));
        // Return in a field clicks OK because OK is the default button and no button takes the
        // default on focus.
        QTest::keyClick(w.Field(0), Qt::Key_Return);
    }};
    EXPECT_EQ(RunForm(e, NameAndCount), QString());
    EXPECT_EQ(VarText(e, "NAME"), QStringLiteral("'Nord'"));
    EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("0"));
}

TEST(InputFormWindow, OldValuesReloadTheVariables)
{
    TWindowHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList seen;
    host.Actions = {[&](TInput_Frm &w) {
        Retype(w.Field(0), QStringLiteral("changed"));
        Retype(w.Field(1), QStringLiteral("99"));
        // The script's variables changed meanwhile (a host may do that): the newest values come.
        e.CalcParser().SetStringVar(QStringLiteral("NAME"), QStringLiteral("Lager 2"));
        w.B_Retry->click();
        seen << w.Field(0)->text() << w.Field(1)->text() << QString::number(w.isVisible());
        w.BitBtn2->click();
    }};
    EXPECT_EQ(RunForm(e, NameAndCount), QString());
    // COUNT is back to 7, NAME shows the variable's new value, and the form stays open.
    EXPECT_EQ(seen, (QStringList{"Lager 2", "7", "1"}));
    EXPECT_EQ(VarText(e, "NAME"), QStringLiteral("'Lager 2'"));
    EXPECT_EQ(VarText(e, "COUNT"), QStringLiteral("7"));
    // The later cancel stores nothing, so NAME keeps the value set from outside and COUNT keeps 7.
    EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("-2"));
}

TEST(InputFormWindow, EveryWayToCancelLeavesTheVariables)
{
    const struct {
        const char *Case;
        TUserAction Cancel;
    } table[] = {
        {"Abbrechen", [](TInput_Frm &w) { w.BitBtn2->click(); }},
        {"Escape in a field", [](TInput_Frm &w) { QTest::keyClick(w.Field(0), Qt::Key_Escape); }},
        {"close icon", [](TInput_Frm &w) { w.close(); }},
    };
    // Each row gets a fresh host and executer, so the logs and variables of one case cannot leak
    // into the next.
    for (const auto &row : table) {
        TWindowHost host;
        TScriptExecuter e(nullptr, &host);
        TUserAction cancel = row.Cancel;
        host.Actions = {[cancel](TInput_Frm &w) {
            Retype(w.Field(0), QStringLiteral("typed"));
            Retype(w.Field(1), QStringLiteral("13"));
            cancel(w);
        }};
        EXPECT_EQ(RunForm(e, NameAndCount), QString()) << row.Case;
        EXPECT_EQ(VarText(e, "NAME"), QStringLiteral("'Lager'")) << row.Case;
        EXPECT_EQ(VarText(e, "COUNT"), QStringLiteral("7")) << row.Case;
        EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("-2")) << row.Case;
        // Every way of cancelling ends the loop the same way and leaves the abort flag clear.
        EXPECT_EQ(host.Log, QStringList{"returned Cancel, visible 0, aborted 0"}) << row.Case;
    }
}

TEST(InputFormWindow, SendCancelSetsTheAbortFlagAndEndsTheScript)
{
    const struct {
        const char *Case;
        TUserAction Send;
    } table[] = {
        {"popup item", [](TInput_Frm &w) { w.SendCancel->trigger(); }},
        {"Ctrl+F2",
         [](TInput_Frm &w) {
             // A window shortcut needs the active window (a real display activates it later).
             w.activateWindow();
             // If the window never becomes active, the shortcut would not fire. The fallback
             // cancel ends the loop, and the checks then report the case.
             if (QTest::qWaitForWindowActive(&w))
                 QTest::keyClick(w.Field(0), Qt::Key_F2, Qt::ControlModifier);
             else
                 w.BitBtn2->click(); // not active: the checks below fail
         }},
    };
    for (const auto &row : table) {
        TWindowHost host;
        TScriptExecuter e(nullptr, &host);
        host.Actions = {row.Send};
        // The abort flag makes the script end with EAbort at FRM_SHOW.
        EXPECT_EQ(RunForm(e, NameAndCount), QStringLiteral("<abort>")) << row.Case;
        EXPECT_EQ(host.Log, QStringList{"returned Cancel, visible 0, aborted 1"}) << row.Case;
        EXPECT_EQ(VarText(e, "NAME"), QStringLiteral("'Lager'")) << row.Case;
        // AFTER is never assigned because the script stops at FRM_SHOW.
        EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("<none>")) << row.Case;
    }
}

// A variable deleted while the form is open: the button's handler does not raise; the form
// closes and FRM_SHOW raises the failure after the dialog has returned.
TEST(InputFormWindow, AFailureInAButtonHandlerIsRaisedAfterTheDialog)
{
    // OK still ends with the OK result although storing fails, while a failed "Alte Werte" ends
    // with Cancel. In both cases the error surfaces only once FRM_SHOW's modal loop has returned.
    const struct {
        const char *Case;
        TUserAction Press;
        const char *Log;
    } table[] = {
        {"OK", [](TInput_Frm &w) { w.b_Ok->click(); }, "returned OK, visible 0, aborted 0"},
        {"Alte Werte", [](TInput_Frm &w) { w.B_Retry->click(); }, "returned Cancel, visible 0, aborted 0"},
    };
    for (const auto &row : table) {
        TWindowHost host;
        TScriptExecuter e(nullptr, &host);
        TUserAction press = row.Press;
        host.Actions = {[&e, press](TInput_Frm &w) {
            // The variable is deleted while the form is open, just before the button is pressed.
            e.CalcParser().DelVar(QStringLiteral("NAME"));
            press(w);
        }};
        EXPECT_EQ(RunForm(e, NameAndCount),
                  QStringLiteral(
                      "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable: NAME // FRM_SHOW // "
                      "Command: \"\" // Line: \"FRM_SHOW F\""))
            << row.Case;
        EXPECT_EQ(host.Log, QStringList{QString::fromLatin1(row.Log)}) << row.Case;
        EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("<none>")) << row.Case;
        // No input form remains after the failure.
        EXPECT_EQ(e.InputFormCount(), 0) << row.Case;
    }
}

TEST(InputFormWindow, LayoutAndPictureOfAFilledForm)
{
    TWindowHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList seen;
    host.Actions = {[&](TInput_Frm &w) {
        // The window takes the script's 582x385 exactly, and the panels and font keep their fixed
        // sizes.
        seen << QString::number(w.width()) << QString::number(w.height()) << w.b_Ok->text()
             << w.BitBtn2->text() << w.B_Retry->text() << w.SendCancel->text()
             << w.SendCancel->shortcut().toString() << QString::number(w.Panel1->height())
             << QString::number(w.Panel2->width()) << QString::number(w.font().pixelSize());
        // The default label width is the field area less 20.
        seen << QString::number(w.ItemControl(0)->width() + 20 == w.FieldAreaWidth());
        Retype(w.Field(0), QStringLiteral("Halle 3, Regal 12"));
        Retype(w.Field(1), QStringLiteral("25120042"));
        w.Field(0)->setFocus();
        // Waiting for exposure makes sure the grab captures a drawn window.
        seen << QString::number(QTest::qWaitForWindowExposed(&w));
        const QImage image = w.grab().toImage();
        QDir().mkpath(QStringLiteral(FW_BINARY_DIR "/screenshots"));
        seen << QString::number(image.save(QStringLiteral(FW_BINARY_DIR "/screenshots/input_form.png")));
        // Samples every second pixel in both directions; more than 8 distinct colours is a rough
        // sign that the controls were drawn.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        seen << QString::number(colours.size() > 8);
        w.b_Ok->click();
    }};
    EXPECT_EQ(RunForm(e, "'$SCR_ON\n"
                         "LETSTR PORT, 'COM3'\n"
                         "LETSTR PLACE, 'Lager'\n"
                         "LET SN, 25120041\n"
                         "FRM_CREATE F, 'Sensor ZR 315'; 582, 385\n"
                         "FRM_ADDLABEL F, 'Bitte die Werte des Sensors eingeben.'\n"
                         "FRM_ADDEDITOR F, PLACE, 40, 0, 3, 'Einbauort:'\n"
                         "FRM_ADDEDITOR F, SN, 8, 0, 0, 'Seriennummer:'; 10, , 150\n"
                         "FRM_ADDEDITOR F, PORT, 0, 0, 0, 'Port:'\n"
                         "FRM_SHOW F\n"),
              QString());
    EXPECT_EQ(seen,
              (QStringList{"582", "385", "OK", "Abbrechen", "Alte Werte", "Befehl  \"Abbrechen\"' senden",
                           "Ctrl+F2", "37", "285", "13", "1", "1", "1", "1"}));
    EXPECT_EQ(VarText(e, "PLACE"), QStringLiteral("'Halle 3, Regal 12'"));
    EXPECT_EQ(VarText(e, "SN"), QStringLiteral("25120042"));
}

} // namespace

namespace {

// Choices given to a field (ListToVar) appear in its drop-down; a name without a variable is
// ignored.
TEST(InputFormWindow, ChoicesGivenToAFieldShowInItsDropDown)
{
    TWindowHost host;
    TScriptExecuter e(nullptr, &host);
    e.CalcParser().SetStringVar(QStringLiteral("PORT"), QStringLiteral("COM3"));
    // Builds the form through the executer's calls instead of a script, so ListToVar can be called
    // before the form is shown.
    const int id = e.InputForm_Create(QStringLiteral("Ports"), 400, 200);
    e.InputForm_AddEdit(id, QStringLiteral("Port:"), QStringLiteral("PORT"), 0, 0, 10, 10, 200, 18, 0);
    TInputFormCore *form = e.InputForm_GetForm(id);
    ASSERT_NE(form, nullptr);
    form->ListToVar(QStringLiteral("PORT"), {QStringLiteral("COM1"), QStringLiteral("COM3")});
    form->ListToVar(QStringLiteral("NOPE"), {QStringLiteral("COM9")});
    QStringList seen;
    host.Actions = {[&](TInput_Frm &w) {
        Tkiv_Custom_Edit *field = w.Field(0);
        // The drop-down is visible with both choices, and the field shows the variable's current
        // value.
        seen << QString::number(field->_ComboBox().Visible()) << field->_ComboBox().Items().Strings()
             << field->text();
        w.BitBtn2->click();
    }};
    EXPECT_EQ(e.InputForm_Show(id), 0);
    EXPECT_EQ(seen, (QStringList{"1", "COM1", "COM3", "COM3"}));
    // Cancel makes InputForm_Show return 0 and leaves ERROR_BOX_CANCELED as the last error.
    EXPECT_EQ(e.LastError(), ERROR_BOX_CANCELED);
}

} // namespace
