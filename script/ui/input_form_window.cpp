/*
 * Builds and drives the Qt window of a script's input form. The core reports each of its items
 * through ItemAdded, which creates a QLabel or an edit field on the scroll area's contents widget
 * and records it by item index and, for fields, by binding index. Execute copies the core's values
 * into the fields and runs the modal loop. The button and menu handlers end that loop with
 * OkResult or CancelResult, storing the fields back into the core on OK. Arrange and FitContents
 * place the bottom panels and size the contents widget whenever the window is resized or an item
 * is added. CreateInputFormWindow hands the window out wrapped in the view the core talks to, and
 * InputFormWindow gets it back from that view.
 */
#include "script/ui/input_form_window.h"

#include "script/input_form.h"
#include "script/script_ui.h"
#include "services/history_list.h"
#include "services/op_abort.h"
#include "services/process_messages.h"
#include "services/ui/font_substitutes.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/number_edits.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace kiv {

namespace {

// Design values at 96 dpi.
constexpr int DesignClientWidth = 582;
constexpr int DesignClientHeight = 385;
constexpr int MinFormWidth = 400;
constexpr int MinFormHeight = 200;
constexpr int FontPixels = 13; // Arial 10 pt
// Panel1 is the bottom strip across the whole width, and Panel2 is its right-hand part; button
// positions are relative to their panel. For example, OK spans 100..184 and "Abbrechen" spans
// 192..276, both inside Panel2's 285 pixels.
constexpr int Panel1Height = 37;
constexpr int Panel2Width = 285;
constexpr int ButtonTop = 6;
constexpr int ButtonHeight = 25;
constexpr int RetryLeft = 8;
constexpr int RetryWidth = 97;
constexpr int OkLeft = 100;
constexpr int CancelLeft = 192;
constexpr int PanelButtonWidth = 85;
// Room kept below the last item when the contents are taller than the area.
constexpr int ContentsBottomMargin = 10;

const QString SendCancelCaption = QStringLiteral("Befehl  \"Abbrechen\"' senden");

// autoDefault is off, so a button does not become the default when it takes focus; Return then
// always goes to the button marked default.
QPushButton *Button(QWidget *parent, const char *name, const QString &caption, const QRect &r)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    b->setGeometry(r);
    return b;
}

// The view the core talks to; owns the window.
class TInputFormWindowView : public TInputFormView {
public:
    // The view takes ownership, so destroying the view destroys the window and every control on
    // it.
    explicit TInputFormWindowView(std::unique_ptr<TInput_Frm> Window) : FWindow(std::move(Window)) {}
    // True only when the modal loop ended with OkResult; Cancel, Escape, the close icon and the
    // abort item all give false.
    bool ShowModal() override { return FWindow->Execute(); }
    void ItemAdded(int Index) override { FWindow->ItemAdded(Index); }
    int FieldAreaWidth() const override { return FWindow->FieldAreaWidth(); }
    TInput_Frm *Window() const { return FWindow.get(); }

private:
    std::unique_ptr<TInput_Frm> FWindow;
};

} // namespace

// Only the fixed controls are built here. Items arrive later through ItemAdded, and the script's
// size is applied by CreateInputFormWindow.
TInput_Frm::TInput_Frm(TInputFormCore &Form, QWidget *parent)
        : TstForm(QStringLiteral("Input_Frm"), parent), FForm(Form)
{
    CentredOnScreen = true;
    // Called before the Arial font is set, so that a missing Arial resolves to its substitute.
    InstallFontSubstitutes();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(FontPixels);
    setFont(f);
    setMinimumSize(MinFormWidth, MinFormHeight);
    // Starts at the design size; CreateInputFormWindow resizes the window again to the size the
    // script gave.
    resize(DesignClientWidth, DesignClientHeight);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    SendCancel = PopupMenu1->addAction(SendCancelCaption);
    SendCancel->setObjectName(QStringLiteral("SendCancel"));
    // WindowShortcut makes Ctrl+F2 fire anywhere in this window, but only while the window is
    // active.
    SendCancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    SendCancel->setShortcutContext(Qt::WindowShortcut);
    // Also added to the window itself: an action held only by the popup menu would not see key
    // presses while the menu is closed.
    addAction(SendCancel);
    connect(SendCancel, &QAction::triggered, this, [this] { SendCancelClick(); });
    // A right click anywhere reports its position in window coordinates, and it is mapped to
    // screen coordinates for popup.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // The scroll area does not stretch the contents. FitContents sets their size, and contents
    // larger than the viewport produce scroll bars.
    ScrollBox1->setWidgetResizable(false);
    // Created without a parent; setWidget makes the scroll area its owner.
    FContents = new QWidget();
    FContents->setObjectName(QStringLiteral("ScrollBox1Contents"));
    ScrollBox1->setWidget(FContents);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    B_Retry = Button(Panel1, "B_Retry", QStringLiteral("Alte Werte"),
                     QRect(RetryLeft, ButtonTop, RetryWidth, ButtonHeight));
    // As a child of Panel1, Panel2's geometry in Arrange is relative to Panel1, not to the window.
    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    b_Ok = Button(Panel2, "b_Ok", QStringLiteral("OK"),
                  QRect(OkLeft, ButtonTop, PanelButtonWidth, ButtonHeight));
    // Makes Return in a field click OK.
    b_Ok->setDefault(true);
    BitBtn2 = Button(Panel2, "BitBtn2", QStringLiteral("Abbrechen"),
                     QRect(CancelLeft, ButtonTop, PanelButtonWidth, ButtonHeight));
    connect(b_Ok, &QPushButton::clicked, this, [this] { B_OkClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(B_Retry, &QPushButton::clicked, this, [this] { B_RetryClick(); });
    // Places the panels for the design size before any item exists.
    Arrange();
}

TInput_Frm::~TInput_Frm() = default;

// Returns nullptr both for an index out of range and for a slot padded with null that no item has
// filled yet.
QWidget *TInput_Frm::ItemControl(int Index) const
{
    return Index >= 0 && Index < FItemControls.size() ? FItemControls[Index] : nullptr;
}

Tkiv_Custom_Edit *TInput_Frm::Field(int Binding) const
{
    return Binding >= 0 && Binding < FFields.size() ? FFields[Binding] : nullptr;
}

// At 582x385, Panel1 sits at y 348, Panel2 at x 297 within it, and the scroll area gets 582x348.
// The scroll area's height is clamped at zero.
void TInput_Frm::Arrange()
{
    const int w = width();
    const int h = height();
    Panel1->setGeometry(0, h - Panel1Height, w, Panel1Height);
    Panel2->setGeometry(w - Panel2Width, 0, Panel2Width, Panel1Height);
    ScrollBox1->setGeometry(0, 0, w, std::max(0, h - Panel1Height));
    FitContents();
}

void TInput_Frm::FitContents()
{
    int right = 0;
    int bottom = 0;
    for (QWidget *c : FItemControls) {
        // QRect::right() is x + width - 1, hence the + 1. A control at x 10 with width 200 reaches
        // 210.
        right = std::max(right, c->geometry().right() + 1);
        bottom = std::max(bottom, c->geometry().bottom() + 1 + ContentsBottomMargin);
    }
    // maximumViewportSize is the viewport without scroll bars. If the items are taller than it, a
    // vertical bar will appear, so the width is reduced by the bar to avoid also forcing a
    // horizontal bar.
    const QSize area = ScrollBox1->maximumViewportSize();
    const bool vbar = bottom > area.height();
    const int barWidth = vbar ? ScrollBox1->verticalScrollBar()->sizeHint().width() : 0;
    // Never smaller than the viewport, so the contents always fill the area. For example, with an
    // area of 582x348 and items reaching 400, the height becomes 400 and the width becomes the
    // larger of the items' right edge and 582 less the bar.
    FContents->resize(std::max(right, area.width() - barWidth), std::max(bottom, area.height()));
}

int TInput_Frm::FieldAreaWidth() const
{
    const QSize area = ScrollBox1->maximumViewportSize();
    // Depends on the contents height left by the last FitContents, so it reflects the items added
    // so far.
    return FContents->height() > area.height()
               ? area.width() - ScrollBox1->verticalScrollBar()->sizeHint().width()
               : area.width();
}

// Index refers to the core's Items(). A label finds its buddy only if that field was added
// earlier; otherwise Field returns nullptr and the label has no buddy.
void TInput_Frm::ItemAdded(int Index)
{
    const TInputFormItem &item = FForm.Items()[size_t(Index)];
    QWidget *control = nullptr;
    if (item.Kind == TInputFormItem::Label) {
        auto *label = new QLabel(item.Caption, FContents);
        label->setObjectName(QStringLiteral("Label%1").arg(Index));
        label->setGeometry(item.Bounds);
        if (Tkiv_Custom_Edit *buddy = Field(item.FocusControl))
            label->setBuddy(buddy);
        control = label;
    } else {
        const TInputVariable &b = FForm.Input(item.Binding);
        Tkiv_Custom_Edit *field = nullptr;
        // The static_cast relies on a variable of kind Number being a TInput_NumberVariable.
        if (b.Kind() == TInputFieldKind::Number) {
            auto *n = new Tkiv_IntImage(FContents);
            n->SetComma(static_cast<const TInput_NumberVariable &>(b).Comma);
            field = n;
        } else {
            field = new Tkiv_Edit(FContents);
        }
        field->setObjectName(QStringLiteral("Field_") + b.VariableName);
        field->SetMaxLength(b.MaxLen);
        // This is the history that B_OkClick's RecordHistory writes into.
        field->_History().SetHistoryID(b.HistoryID);
        field->setToolTip(b.Hint);
        field->setGeometry(b.Bounds);
        // Pads with nulls so bindings may arrive out of order. FItemControls below is padded the
        // same way.
        while (FFields.size() <= item.Binding)
            FFields.append(nullptr);
        FFields[item.Binding] = field;
        control = field;
    }
    // A child created after its parent has been shown stays hidden until it is shown itself.
    control->show();
    while (FItemControls.size() <= Index)
        FItemControls.append(nullptr);
    FItemControls[Index] = control;
    // Refitting after each item keeps the scroll range and FieldAreaWidth current for the next
    // item the core adds.
    FitContents();
}

// Runs before every modal loop and again on "Alte Werte", so the fields always show the core's
// current values.
void TInput_Frm::LoadControls()
{
    for (int i = 0; i < FForm.InputCount(); ++i) {
        const TInputVariable &b = FForm.Input(i);
        Tkiv_Custom_Edit *field = Field(i);
        if (!field)
            continue;
        field->_ComboBox().SetItems(b.Choices);
        // The drop-down is visible only when the variable has choices.
        field->_ComboBox().SetVisible(!b.Choices.isEmpty());
        // A number variable whose value is text shows that text instead of a number.
        auto *n = qobject_cast<Tkiv_IntImage *>(field);
        if (n && !b.ValueIsText)
            n->SetFloatValue(b.Number);
        else
            field->SetTextEx(b.Text);
        // Records what the field shows after loading, which may be rounded. For example, 7.5 loads
        // and reads back as 8, and 8 is what StoreControls compares against.
        if (n) {
            FLoadedNumbers.resize(FForm.InputCount());
            FLoadedNumbers[i] = n->FloatValue();
        }
    }
}

void TInput_Frm::StoreControls()
{
    for (int i = 0; i < FForm.InputCount(); ++i) {
        TInputVariable &b = FForm.Input(i);
        Tkiv_Custom_Edit *field = Field(i);
        if (!field)
            continue;
        if (auto *n = qobject_cast<Tkiv_IntImage *>(field)) {
            const long double shown = n->FloatValue();
            // The variable's number is kept if it held a number and the field still shows exactly
            // what was loaded. So 7.5 stays 7.5 while its field shows 8, but any other shown value
            // replaces it.
            const bool untouched = !b.ValueIsText && i < FLoadedNumbers.size() && shown == FLoadedNumbers[i];
            if (!untouched)
                b.Number = shown;
            // After OK a number field's variable always holds a number, even if it held text
            // before.
            b.ValueIsText = false;
        } else {
            b.Text = field->text();
            b.ValueIsText = true;
        }
    }
}

bool TInput_Frm::Execute()
{
    // Loading first means a form shown again starts from the variables rather than from what was
    // last typed.
    LoadControls();
    return ShowModal() == OkResult;
}

void TInput_Frm::B_OkClick()
{
    // Histories are recorded before the values are stored and the loop ends.
    RecordHistory(*this);
    StoreControls();
    done(OkResult);
}

void TInput_Frm::BitBtn2Click() { done(CancelResult); }

void TInput_Frm::B_RetryClick()
{
    // A failure stays with the core, which raises it once the modal loop has returned.
    if (!FForm.RetryValues()) {
        // On success the form stays open with reloaded fields; only a failure ends the modal loop.
        done(CancelResult);
        return;
    }
    LoadControls();
}

void TInput_Frm::SendCancelClick()
{
    // The flag is set before the loop ends, so it is already set when Execute returns false.
    opAbort_SetAborted();
    // done(), not close(): closing a standard window clears the abort flag.
    done(CancelResult);
}

void TInput_Frm::resizeEvent(QResizeEvent *event)
{
    // The base class handles the event first, then the panels and contents are placed for the new
    // size.
    TstForm::resizeEvent(event);
    Arrange();
}

std::unique_ptr<TInputFormView> CreateInputFormWindow(TInputFormCore &Form)
{
    auto window = std::make_unique<TInput_Frm>(Form);
    // The title and the script's size override the design size set by the constructor.
    window->setWindowTitle(Form.Caption());
    window->resize(Form.Width(), Form.Height());
    // Items are added in the core's order, 0 to n - 1, exactly as if the core had reported them
    // one by one.
    for (int i = 0; i < int(Form.Items().size()); ++i)
        window->ItemAdded(i);
    // Shown once and hidden again, so that the window and its layout exist.
    window->show();
    // Lets the show and hide events be handled before the view is returned.
    ProcessMessages();
    window->hide();
    ProcessMessages();
    return std::make_unique<TInputFormWindowView>(std::move(window));
}

// Any other kind of view gives nullptr.
TInput_Frm *InputFormWindow(TInputFormView *View)
{
    auto *v = dynamic_cast<TInputFormWindowView *>(View);
    return v ? v->Window() : nullptr;
}

} // namespace kiv
