// Input forms without a screen: the layout the words FRM_ADDLABEL and FRM_ADDEDITOR build, the
// bindings of text and number fields, OK and Cancel, missing variables, invalid form numbers
// with and without I-, and the forms' lifetime (freed at the start and end of every run).
// The forms' window is a test view whose answers the tests script.

#include "script/input_form.h"
#include "script/script_error_codes.h"
#include "script/tests/test_number_format.h"
#include "script/tests/test_script_host.h"

#include "services/exceptions.h"
#include "services/history_list.h"

#include <functional>

using namespace kiv;
using namespace kiv::test;

namespace {

const auto *const InputFormEngine = ScriptEngineForTheProgram();

using TFormAnswer = std::function<bool(TInputFormCore &)>;

// A host whose forms have a test view: ItemAdded is recorded, ShowModal runs the next answer
// (none: Cancel), the field area is AreaWidth wide.
class TFormHost : public TRecordingHost {
public:
    // Answers are consumed front first, one per ShowModal. When the list is empty ShowModal
    // returns false, which the tests treat as Cancel, so a test queues one answer for each
    // FRM_SHOW it wants to answer.
    QList<TFormAnswer> FormAnswers;
    // FieldAreaWidth returns this value unchanged. With the default 300, the layout tests expect
    // full-width items 280 wide, placed at left 10.
    int AreaWidth = 300;
    // The view's constructor and destructor count these. Tests compare the two to check that every
    // view made for a form was destroyed, even when a run fails.
    int ViewsCreated = 0;
    int ViewsFreed = 0;
    // The indices handed to ItemAdded, in the order items were added to any form of this host.
    QList<int> Added;

    std::unique_ptr<TInputFormView> CreateInputFormView(TInputFormCore &Form) override;
};

// The view keeps references to the host and the form, so it must not outlive either of them.
class TTestFormView : public TInputFormView {
public:
    TTestFormView(TFormHost &Host, TInputFormCore &Form) : FHost(Host), FForm(Form) { ++FHost.ViewsCreated; }
    ~TTestFormView() override { ++FHost.ViewsFreed; }
    // takeFirst removes the answer, so each answer runs at most once. The answer receives the
    // form, so it can read the loaded values or overwrite the bindings before returning OK.
    bool ShowModal() override { return !FHost.FormAnswers.isEmpty() && FHost.FormAnswers.takeFirst()(FForm); }
    void ItemAdded(int Index) override { FHost.Added.append(Index); }
    int FieldAreaWidth() const override { return FHost.AreaWidth; }

private:
    TFormHost &FHost;
    TInputFormCore &FForm;
};

std::unique_ptr<TInputFormView> TFormHost::CreateInputFormView(TInputFormCore &Form)
{
    return std::make_unique<TTestFormView>(*this, Form);
}

// The user types Values (by variable name) and presses OK.
TFormAnswer TypeAndOk(const QMap<QString, QString> &Values)
{
    // Values is captured by copy, so the answer stays valid after the caller's map is gone.
    return [Values](TInputFormCore &Form) {
        for (int i = 0; i < Form.InputCount(); ++i) {
            TInputVariable &b = Form.Input(i);
            const auto it = Values.constFind(b.VariableName);
            // A binding whose variable is not in Values keeps what FRM_SHOW loaded into it.
            if (it == Values.constEnd())
                continue;
            if (b.Kind() == TInputFieldKind::Number)
                b.Number = it->toDouble();
            else
                b.Text = *it;
        }
        // Returning true takes the OK path, after which the tests expect the typed values in the
        // script variables.
        return true;
    };
}

// Runs Text as the script form.scr on the given executer. An empty result means no exception was
// thrown. Otherwise opAbort_Clear is called before the message is returned, and some tests run the
// same executer again after a failed run.
QString RunForm(TScriptExecuter &E, const char *Text)
{
    try {
        E.Execute(QStringLiteral("form.scr"), ScriptLines(Text), nullptr, false, true);
    } catch (const std::exception &e) {
        opAbort_Clear();
        return ExceptionMessage(e);
    }
    return QString();
}

// A label prints its own Bounds, caption and FocusControl. A field item prints only data of the
// binding at Item.Binding: its kind, name, bounds, MaxLen, HistoryID and Hint.
QString ItemText(const TInputFormCore &Form, const TInputFormItem &Item)
{
    if (Item.Kind == TInputFormItem::Label) {
        const QRect &r = Item.Bounds;
        return QStringLiteral("label '%1' %2,%3 %4x%5 focus %6")
            .arg(Item.Caption)
            .arg(r.left())
            .arg(r.top())
            .arg(r.width())
            .arg(r.height())
            .arg(Item.FocusControl);
    }
    const TInputVariable &b = Form.Input(Item.Binding);
    const QRect &r = b.Bounds;
    return QStringLiteral("%1 field %2 %3,%4 %5x%6 max %7 hist %8 hint %9")
        .arg(b.Kind() == TInputFieldKind::Number ? QStringLiteral("number") : QStringLiteral("text"))
        .arg(b.VariableName)
        .arg(r.left())
        .arg(r.top())
        .arg(r.width())
        .arg(r.height())
        .arg(b.MaxLen)
        .arg(b.HistoryID)
        .arg(b.Hint);
}

// Records the form's items and next position when it is shown, then answers Answer.
TFormAnswer Capture(QStringList &Items, int &NextTop, TFormAnswer Answer = {})
{
    // Items and NextTop are captured by reference, so the caller's variables must outlive the run.
    // Without an Answer the form is cancelled after recording.
    return [&Items, &NextTop, Answer](TInputFormCore &Form) {
        for (const TInputFormItem &item : Form.Items())
            Items.append(ItemText(Form, item));
        // This is read when the form is shown, so it reflects every add made before FRM_SHOW.
        NextTop = Form.NexItemTopPos;
        return Answer ? Answer(Form) : false;
    };
}

TEST(InputFormCommands, RegisteredAfterTheFlowWordsWithTheirSyntax)
{
    const QStringList order = CommandList().RegistrationOrder();
    const QStringList words{"FRM_CREATE", "FRM_SHOW", "FRM_ADDLABEL", "FRM_ADDEDITOR"};
    // Checked first, so a short list stops the test instead of mid returning a shorter slice.
    ASSERT_GE(order.size(), 54);
    EXPECT_EQ(order.mid(50, 4), words);
    const struct {
        const char *Word;
        const char *Syntax;
    } table[] = {
        {"FRM_CREATE",
         "Out:IntVar:FormID, [In:Str:FormCaption,] [In:Int:FormWidth=400;] [In:Int:FormHeight=200])"},
        {"FRM_SHOW", "In:IntVar:FormID"},
        {"FRM_ADDLABEL", "In:IntVar:FormID, [In:Str:LabelCaption=Label;] [In:Int:LabelLeft=,] "
                         "[In:Int:LabelTop=,] [In:Int:LabelWidth=,] [In:Int:LabelHeight=])"},
        {"FRM_ADDEDITOR",
         "In:IntVar:FormID, In:Var:EditVariable, [In:Int:MaxLen=0,] [In:Int:NC=0,] [In:Int:HistoryID=0,] "
         "[In:Str:LabelCaption= VarName;] [In:Int:LabelLeft=,] [In:Int:LabelTop=,] [In:Int:LabelWidth=,] "
         "[In:Int:LabelHeight=])"},
    };
    // Each syntax string must match exactly, including the brackets, the defaults and the ',' and
    // ';' between optional parameters.
    for (const auto &row : table) {
        TScrCommand *cmd = CommandList().Find(QString::fromLatin1(row.Word));
        ASSERT_NE(cmd, nullptr) << row.Word;
        QString syntax;
        cmd->GetParamSyntax(syntax);
        EXPECT_EQ(syntax, QString::fromLatin1(row.Syntax)) << row.Word;
    }
}

TEST(InputFormCommands, LabelsStackFromTheNextFreePosition)
{
    TFormHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList items;
    int next = 0;
    host.FormAnswers = {Capture(items, next)};
    EXPECT_EQ(RunForm(e, "'$SCR_ON\n"
                         "FRM_CREATE F, 'Two labels'; 300, 200\n"
                         "FRM_ADDLABEL F, 'First'\n"
                         "FRM_ADDLABEL F\n"
                         "FRM_ADDLABEL F, 'Placed'; 40, 100, 120, 30\n"
                         "FRM_SHOW F\n"),
              QString());
    // Trace: 'First' takes the start position 10 with height 18, moving the position to 38. The
    // captionless label gets the default 'Label' at 38 and moves it to 66. 'Placed' keeps its
    // explicit 40,100 120x30, yet it still advances the running position by 30 + 10 from 66, not
    // from its own top.
    EXPECT_EQ(items,
              (QStringList{"label 'First' 10,10 280x18 focus -1", "label 'Label' 10,38 280x18 focus -1",
                           "label 'Placed' 40,100 120x30 focus -1"}));
    EXPECT_EQ(next, 38 + 28 + 40); // each label adds its height + 10 to the next position
    // ItemAdded reports each new item's index, 0 to 2 in add order.
    EXPECT_EQ(host.Added, (QList<int>{0, 1, 2}));
}

TEST(InputFormCommands, EditorPlacesItsLabelAboveTheField)
{
    TFormHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList items;
    int next = 0;
    host.FormAnswers = {Capture(items, next)};
    // NAME holds a string and COUNT a number, and that is what picks the text and number field
    // kinds below.
    EXPECT_EQ(RunForm(e, "'$SCR_ON\n"
                         "LETSTR NAME, 'Lager'\n"
                         "LET COUNT, 7\n"
                         "FRM_CREATE F\n"
                         "FRM_ADDEDITOR F, NAME, 20, 0, 7, 'Name:'; 15, 40, 200, 20\n"
                         "FRM_ADDEDITOR F, COUNT\n"
                         "FRM_SHOW F\n"),
              QString());
    const QString hist = QString::number(HistoryIDBase + 7);
    // Each editor adds its field before its label, and the label's focus is the field's binding
    // index (0, then 1). A field sits at label top + label height + 2: 40 + 20 + 2 = 62, and 102 +
    // 18 + 2 = 122. HistoryID 7 shows as HistoryIDBase + 7 while 0 stays 0. The hint and the
    // default caption are both the variable name.
    EXPECT_EQ(items, (QStringList{"text field NAME 15,62 200x20 max 20 hist " + hist + " hint NAME",
                                  "label 'Name:' 15,40 200x20 focus 0",
                                  "number field COUNT 10,122 280x18 max 0 hist 0 hint COUNT",
                                  "label 'COUNT' 10,102 280x18 focus 1"}));
    // T + 2 H + 22 after each editor: 40 + 40 + 22 = 102, then 102 + 36 + 22.
    EXPECT_EQ(next, 160);
}

TEST(InputFormCommands, OkWritesTextAndNumbersCancelLeavesThem)
{
    const char *script = "'$SCR_ON\n"
                         "LETSTR NAME, 'Lager'\n"
                         "LET COUNT, 7\n"
                         "FRM_CREATE F, 'Values'\n"
                         "FRM_ADDEDITOR F, NAME\n"
                         "FRM_ADDEDITOR F, COUNT\n"
                         "FRM_SHOW F\n"
                         "LET AFTER, _LAST_ERROR\n"
                         "FRM_SHOW F\n"
                         "LET AGAIN, _LAST_ERROR\n";
    // After and Again are _LAST_ERROR after the first and the second FRM_SHOW: 0 follows OK and -2
    // follows Cancel.
    struct {
        const char *Case;
        QList<TFormAnswer> Answers;
        const char *Name, *Count, *After, *Again;
    } table[] = {
        {"ok then cancel",
         {TypeAndOk({{"NAME", "Halle 3"}, {"COUNT", "42.5"}})},
         "'Halle 3'",
         "42.5",
         "0",
         "-2"},
        {"cancel then ok unchanged", {{}, TypeAndOk({})}, "'Lager'", "7", "-2", "0"},
    };
    // The first row queues one answer, so the second FRM_SHOW finds an empty queue and cancels. In
    // the second row, OK with nothing typed leaves the loaded values as they were.
    for (auto &row : table) {
        TFormHost host;
        TScriptExecuter e(nullptr, &host);
        for (const TFormAnswer &a : row.Answers)
            host.FormAnswers.append(a ? a : TFormAnswer([](TInputFormCore &) { return false; }));
        EXPECT_EQ(RunForm(e, script), QString()) << row.Case;
        // VarText shows strings in quotes and numbers bare, e.g. 'Halle 3' and 42.5.
        EXPECT_EQ(VarText(e, "NAME"), QString::fromLatin1(row.Name)) << row.Case;
        EXPECT_EQ(VarText(e, "COUNT"), QString::fromLatin1(row.Count)) << row.Case;
        EXPECT_EQ(VarText(e, "AFTER"), QString::fromLatin1(row.After)) << row.Case;
        EXPECT_EQ(VarText(e, "AGAIN"), QString::fromLatin1(row.Again)) << row.Case;
    }
}

TEST(InputFormCommands, ShowLoadsTheVariablesCurrentValues)
{
    TFormHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList shown;
    host.FormAnswers = {[&](TInputFormCore &f) {
        shown.append(f.Input(0).Text + QLatin1Char('|') + QString::number(double(f.Input(1).Number)));
        return false;
    }};
    EXPECT_EQ(RunForm(e, "'$SCR_ON\n"
                         "LETSTR NAME, 'Lager'\n"
                         "LET COUNT, 7\n"
                         "FRM_CREATE F\n"
                         "FRM_ADDEDITOR F, NAME\n"
                         "FRM_ADDEDITOR F, COUNT\n"
                         "LETSTR NAME, 'Halle'\n"
                         "LET COUNT, 9\n"
                         "FRM_SHOW F\n"),
              QString());
    // Values are loaded when FRM_SHOW runs, not when the editor is added. NAME and COUNT were
    // changed to Halle and 9 after FRM_ADDEDITOR, and those are what the dialog sees.
    EXPECT_EQ(shown, QStringList{"Halle|9"});
}

TEST(InputFormCommands, HeadlessFormsAnswerCancel)
{
    TRecordingHost host; // the default script UI: its forms have the headless view
    TScriptExecuter e(nullptr, &host);
    EXPECT_EQ(RunForm(e, "'$SCR_ON\n"
                         "LETSTR NAME, 'Lager'\n"
                         "FRM_CREATE F, 'Headless'; 450\n"
                         "FRM_ADDEDITOR F, NAME\n"
                         "FRM_SHOW F\n"
                         "LET AFTER, _LAST_ERROR\n"),
              QString());
    // The headless view cancels, so NAME is untouched and _LAST_ERROR is -2, as with a cancelled
    // test view.
    EXPECT_EQ(VarText(e, "NAME"), QStringLiteral("'Lager'"));
    EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("-2"));

    TInputFormCore form(e, QStringLiteral("Headless"), 450, 200);
    // The qualified call reaches TScriptUi's own implementation, even where a derived class
    // overrides it.
    form.SetView(host.TScriptUi::CreateInputFormView(form));
    ASSERT_NE(form.View(), nullptr);
    // With a form width of 450, the field area reported is 430.
    EXPECT_EQ(form.FieldAreaWidth(), 430);
    EXPECT_FALSE(form.View()->ShowModal());
}

TEST(InputFormCommands, MissingVariables)
{
    // After, Desc: _LAST_ERROR and _LAST_ERROR_DESC after the editor line (<none>: not reached);
    // Fields: the number of fields when the form was last shown (-1: never shown).
    const struct {
        const char *Case;
        const char *Lines;
        bool DeleteAtFirstShow;
        const char *Error;
        const char *After;
        const char *Desc;
        int Fields;
    } table[] = {
        {"editor of a missing variable", "FRM_ADDEDITOR F, NOPE", false,
         "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable: NOPE // FRM_ADDEDITOR // Command: "
         "\"\" "
         "// Line: \"FRM_ADDEDITOR F, NOPE\"",
         "<none>", "<none>", -1},
        {"the same with I-: the label only, the error stays", "I-\nFRM_ADDEDITOR F, NOPE", false, "", "-3",
         "'E01:Unknown Variable: NOPE'", 0},
        {"variable deleted before the next show", "LETSTR GONE, 'x'\nFRM_ADDEDITOR F, GONE\nFRM_SHOW F", true,
         "ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable: GONE // FRM_SHOW // Command: \"\" "
         "// "
         "Line: \"FRM_SHOW F\"",
         "-2", "''", 1},
    };
    // Row 1: without I- the failing editor ends the run, so AFTER, DESC and the show are never
    // reached. Row 2: under I- only the label is added, the form shows no fields and _LAST_ERROR
    // is -3. Row 3: the first show deletes GONE and cancels (-2, empty description), then the
    // appended show fails.
    for (const auto &row : table) {
        TFormHost host;
        TScriptExecuter e(nullptr, &host);
        // -1 marks a form that was never shown.
        int fields = -1;
        auto record = [&](TInputFormCore &f) {
            fields = f.InputCount();
            // A variable deleted behind the script's back (by a host or a debugger).
            if (row.DeleteAtFirstShow)
                e.CalcParser().DelVar(QStringLiteral("GONE"));
            return false;
        };
        // One answer for a show in the row's lines and one for the show the script appends.
        host.FormAnswers = {record, record};
        // The appended lines record _LAST_ERROR and its description right after the row's lines,
        // then show the form again.
        const QByteArray script = QByteArray("'$SCR_ON\nFRM_CREATE F\n") + row.Lines +
                                  "\nLET AFTER, _LAST_ERROR\nLETSTR DESC, _LAST_ERROR_DESC\nFRM_SHOW F\n";
        EXPECT_EQ(RunForm(e, script.constData()), QString::fromLatin1(row.Error)) << row.Case;
        EXPECT_EQ(VarText(e, "AFTER"), QString::fromLatin1(row.After)) << row.Case;
        EXPECT_EQ(VarText(e, "DESC"), QString::fromUtf8(row.Desc)) << row.Case;
        EXPECT_EQ(fields, row.Fields) << row.Case;
    }
}

// A variable that goes away while the form is open: OK closes the form and the failure is
// raised by FRM_SHOW after the dialog, not inside it.
TEST(InputFormCommands, VariableDeletedDuringOkFailsAfterTheDialog)
{
    TFormHost host;
    TScriptExecuter e(nullptr, &host);
    bool dialogReturned = false;
    host.FormAnswers = {[&](TInputFormCore &f) {
        e.CalcParser().DelVar(QStringLiteral("NAME"));
        f.Input(0).Text = QStringLiteral("typed");
        dialogReturned = true;
        return true;
    }};
    EXPECT_EQ(
        RunForm(e, "'$SCR_ON\nLETSTR NAME, 'Lager'\nLET COUNT, 1\nFRM_CREATE F\nFRM_ADDEDITOR F, NAME\n"
                   "FRM_ADDEDITOR F, COUNT\nFRM_SHOW F\nLET AFTER, 1\n"),
        QStringLiteral("ERROR: _LAST_ERROR = ERROR_INVALID_VARIABLE // Unknown Variable: NAME // FRM_SHOW // "
                       "Command: \"\" // Line: \"FRM_SHOW F\""));
    // The answer ran to completion, so the error comes from FRM_SHOW after the dialog closed.
    EXPECT_TRUE(dialogReturned);
    // The run stopped at FRM_SHOW, so the following LET never ran.
    EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("<none>"));
    EXPECT_EQ(host.ViewsFreed, host.ViewsCreated); // freed although the run failed
}

TEST(InputFormCommands, InvalidFormNumbers)
{
    const struct {
        const char *Line;
        const char *Word;
    } table[] = {
        {"FRM_SHOW 3", "FRM_SHOW"},
        {"FRM_ADDLABEL 3, 'x'", "FRM_ADDLABEL"},
        {"FRM_ADDEDITOR 3, NAME", "FRM_ADDEDITOR"},
        {"FRM_ADDLABEL -1", "FRM_ADDLABEL"},
    };
    for (const auto &row : table) {
        TFormHost host;
        TScriptExecuter e(nullptr, &host);
        const QString line = QString::fromLatin1(row.Line);
        // NAME exists, so the editor row's only fault is the form number. The only form is number
        // 0, so 3 and -1 both name no form.
        const QByteArray plain = ("'$SCR_ON\nLETSTR NAME, 'a'\nFRM_CREATE F\n" + line + "\n").toLatin1();
        EXPECT_EQ(
            RunForm(e, plain.constData()),
            QStringLiteral("ERROR: _LAST_ERROR = ERROR_INVALID_NUMBER // %1 // Command: \"\" // Line: \"%2\"")
                .arg(QString::fromLatin1(row.Word), line));
        // With I- the command stops and the run goes on.
        QStringList items;
        int next = 0;
        host.FormAnswers = {Capture(items, next)};
        // The same executer runs again. Its forms were freed after the failed run, so F is form 0
        // again.
        const QByteArray quiet = ("'$SCR_ON\nI-\nLETSTR NAME, 'a'\nFRM_CREATE F\n" + line +
                                  "\nLET AFTER, _LAST_ERROR\nFRM_SHOW F\n")
                                     .toLatin1();
        EXPECT_EQ(RunForm(e, quiet.constData()), QString()) << row.Line;
        // Under I- the command is skipped and _LAST_ERROR is -1.
        EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("-1")) << row.Line;
        EXPECT_TRUE(items.isEmpty()) << row.Line; // nothing landed on form 0
        // The running position is still InputFormFirstTop, so the rejected command did not advance
        // form 0's layout.
        EXPECT_EQ(next, InputFormFirstTop) << row.Line;
    }
}

TEST(InputFormCommands, FormsAreFreedBetweenRuns)
{
    TFormHost host;
    TScriptExecuter e(nullptr, &host);
    // Forms are numbered from 0 in creation order, so B is 1. Both views are destroyed when the
    // run ends.
    EXPECT_EQ(RunForm(e, "'$SCR_ON\nFRM_CREATE A\nFRM_CREATE B\nLET B2, B\n"), QString());
    EXPECT_EQ(VarText(e, "B2"), QStringLiteral("1"));
    EXPECT_EQ(host.ViewsCreated, 2);
    EXPECT_EQ(host.ViewsFreed, 2);
    EXPECT_EQ(e.InputFormCount(), 0);
    // The next run starts with an empty list: form 1 is gone, a new form is number 0.
    EXPECT_EQ(RunForm(e, "'$SCR_ON\nI-\nFRM_CREATE C\nFRM_SHOW 1\nLET AFTER, _LAST_ERROR\n"), QString());
    EXPECT_EQ(VarText(e, "C"), QStringLiteral("0"));
    // Form 1 no longer exists, so under I- FRM_SHOW 1 is rejected with -1.
    EXPECT_EQ(VarText(e, "AFTER"), QStringLiteral("-1"));
    // A run that fails frees its forms too (I- stays on across runs: switched off here).
    EXPECT_NE(RunForm(e, "'$SCR_ON\nI+\nFRM_CREATE D\nFRM_SHOW 7\n"), QString());
    EXPECT_EQ(e.InputFormCount(), 0);
    // Views created in the failed run are destroyed as well.
    EXPECT_EQ(host.ViewsCreated, host.ViewsFreed);
}

TEST(InputFormCommands, CreateUsesDefaultsAndTheCaption)
{
    TFormHost host;
    TScriptExecuter e(nullptr, &host);
    QStringList forms;
    auto record = [&](TInputFormCore &f) {
        forms.append(QStringLiteral("%1 %2x%3").arg(f.Caption()).arg(f.Width()).arg(f.Height()));
        return false;
    };
    host.FormAnswers = {record, record, record};
    EXPECT_EQ(RunForm(e,
                      "'$SCR_ON\nFRM_CREATE A\nFRM_CREATE B, 'Serial'; 500\nFRM_CREATE C, 'Both'; 640, 480\n"
                      "FRM_SHOW A\nFRM_SHOW B\nFRM_SHOW C\n"),
              QString());
    // Without arguments the caption is Input and the size 400x200. A single number sets only the
    // width, and the height stays 200.
    EXPECT_EQ(forms, (QStringList{"Input 400x200", "Serial 500x200", "Both 640x480"}));
}

} // namespace
