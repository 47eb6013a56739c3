/*
 * Shows the modal input box: a read-only message area above a text or number editor, with a row of
 * buttons chosen by the message flags. The constructor consumes the shared message-box settings
 * for auto-close and the help document. Arrange sizes and places everything through the
 * message-box geometry calculation, and showEvent applies the paragraph formats and starts the
 * auto-close timer once. The two Show functions fill the editor, call Arrange, run the dialog and
 * copy the value back only on Ok or Yes; InstallInputBoxWindows makes them the input box
 * procedures.
 */
#include "services/ui/input_box_window.h"

#include "services/history_list.h"
#include "services/message_box.h"
#include "services/shell_exec.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"
#include "services/text_markup.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/number_edits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

constexpr int InputDesignClientWidth = 250;
constexpr int InputTextBorder = 10;

// Unpacks 0xRRGGBB: 0xFF8000 gives red 255, green 128, blue 0.
QColor InputRgb(std::uint32_t v) { return QColor((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

QFont InputTextFont(std::uint32_t flags)
{
    // The text is serif by default, and FixedFont switches it to bold Courier New. The size comes
    // from the settings but is never below one point.
    QFont f(QStringLiteral("Times New Roman"));
    f.setStyleHint(QFont::Serif);
    if (flags & msgflag::FixedFont) {
        f = QFont(QStringLiteral("Courier New"));
        f.setStyleHint(QFont::Monospace);
        f.setBold(true);
    }
    f.setPointSize(std::max(1, MsgBoxSettings().FontSize));
    return f;
}

} // namespace

TInputBoxWindow::TInputBoxWindow(const QString &text, std::uint32_t flags, TKind kind, QWidget *parent)
        : QDialog(parent), FFlags(flags)
{
    TMsgBoxSettings &settings = MsgBoxSettings();
    FAutoCloseMs = std::max(0, settings.AutoCloseMs);
    // Consumed here so the interval applies to this box only and not to the next message or input
    // box.
    settings.AutoCloseMs = 0;
    const QString helpDocument = settings.HelpDocument;
    // A non-blank help document adds the help button even when the flags did not ask for one.
    if (!helpDocument.trimmed().isEmpty())
        flags |= msgflag::HelpButton;
    FFlags = flags;
    setWindowTitle(GetMsgBoxTitle(flags));
    if (flags & msgflag::OnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    FTextArea = new QTextEdit(this);
    FTextArea->setReadOnly(true);
    FTextArea->setFrameShape(QFrame::NoFrame);
    // Without focus, the text area never takes keys away from the editor.
    FTextArea->setFocusPolicy(Qt::NoFocus);
    FTextArea->setFont(InputTextFont(flags));
    const TMsgBoxColours colours = MsgBoxColours(flags);
    QPalette pal = FTextArea->palette();
    pal.setColor(QPalette::Base, InputRgb(colours.Background));
    pal.setColor(QPalette::Text, InputRgb(colours.Text));
    FTextArea->setPalette(pal);
    FTextArea->document()->setDocumentMargin(InputTextBorder);
    FText = MsgBoxPrepareText(text);
    // Each CR LF becomes one LF so that every stored line is one text block; showEvent looks up
    // the paragraph formats by block number.
    FTextArea->setPlainText(QString(FText.Plain).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    if (kind == ikText) {
        auto *e = new Tkiv_Edit(this);
        e->setObjectName(QStringLiteral("StrEditor"));
        FEditor = e;
    } else {
        auto *e = new Tkiv_IntListImage(this);
        e->setObjectName(QStringLiteral("NumEditor"));
        FEditor = e;
    }
    // InputBoxPassword hides the typed text in either kind of editor.
    if (flags & InputBoxPassword)
        FEditor->setEchoMode(QLineEdit::Password);

    QFont bf(QStringLiteral("Arial"));
    bf.setPixelSize(13);
    for (int index : MsgBoxButtons(flags)) {
        const TMsgBoxButtonDef def = GetMsgBoxButtonDef(index);
        auto *b = new QPushButton(def.Caption, this);
        b->setObjectName(QStringLiteral("MBTN%1").arg(index + 8));
        b->setFont(bf);
        // No button becomes default on focus; only the first button is made the default below.
        b->setAutoDefault(false);
        const TMsgBoxResult cmd = def.Command;
        // A help button with a document opens that document and leaves the box open. Every other
        // button closes the box with its command, after the number check.
        if (cmd == mbrs_Help && !helpDocument.trimmed().isEmpty())
            // Opens the document; the box stays.
            connect(b, &QPushButton::clicked, this,
                    [helpDocument] { ShellExec(helpDocument, QString(), QString(), true); });
        else
            connect(b, &QPushButton::clicked, this, [this, cmd] {
                // A number that cannot be read is refused (the field says why) and the box stays.
                if ((cmd == mbrs_Ok || cmd == mbrs_Yes) && NumberEditor() &&
                    !NumberEditor()->ValidateInput()) {
                    NumberEditor()->setFocus(Qt::OtherFocusReason);
                    return;
                }
                FResult = CmdToMsgResult(MsgResultToCmd(cmd));
                done(MsgResultToCmd(cmd));
            });
        FButtons.append(b);
        FDefs.append(def);
    }
    if (!FButtons.isEmpty())
        FButtons.first()->setDefault(true);
    setTabOrder(FEditor, FButtons.isEmpty() ? FEditor : static_cast<QWidget *>(FButtons.first()));
}

TInputBoxWindow::~TInputBoxWindow()
{
    // The help document applies to one box only.
    MsgBoxSettings().HelpDocument.clear();
}

// Each accessor returns null when the editor is of the other kind.
Tkiv_Edit *TInputBoxWindow::TextEditor() const { return qobject_cast<Tkiv_Edit *>(FEditor); }

Tkiv_IntListImage *TInputBoxWindow::NumberEditor() const
{
    return qobject_cast<Tkiv_IntListImage *>(FEditor);
}

void TInputBoxWindow::Arrange()
{
    // Without a screen, the layout assumes 1024 by 768 pixels.
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = scr ? scr->geometry().size() : QSize(1024, 768);
    const QFontMetrics fm(FTextArea->font());
    QString measured = FText.Plain + QStringLiteral("\n");
    measured.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int editH = FEditor->sizeHint().height();

    TMsgBoxSizeInput in;
    in.CharWidth = fm.horizontalAdvance(QLatin1Char('W'));
    in.LineHeight = fm.boundingRect(QStringLiteral("Xg")).height();
    in.ScreenWidth = screenSize.width();
    in.ScreenHeight = screenSize.height();
    in.DesignClientWidth = InputDesignClientWidth;
    in.TextLines = int(FText.Plain.count(QStringLiteral("\r\n"))) + 1;
    in.InputExtra = editH + 10;
    // Measure returns a width and height that include the border on both sides. For a wrapWidth of
    // zero or less it gives the unwrapped size; otherwise it gives the size wrapped at the inner
    // width, which is at least one character wide, so a wrapWidth of 300 wraps the text at 280.
    in.Measure = [&](int wrapWidth) -> std::pair<int, int> {
        if (wrapWidth <= 0) {
            const QRect r = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, measured);
            return {r.width(), r.height() + 2 * InputTextBorder};
        }
        const int inner = std::max(in.CharWidth, wrapWidth - 2 * InputTextBorder);
        const QRect r =
            fm.boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextExpandTabs | Qt::TextWordWrap, measured);
        return {r.width() + 2 * InputTextBorder, r.height() + 2 * InputTextBorder};
    };
    const QFontMetrics bfm(FButtons.isEmpty() ? font() : FButtons.first()->font());
    // Each button is as wide as its caption plus 8 pixels on each side, or its own size hint when
    // that is wider.
    for (int i = 0; i < FButtons.size(); ++i)
        in.ButtonWidths.append(
            std::max(8 + bfm.horizontalAdvance(FDefs[i].Caption) + 8, FButtons[i]->sizeHint().width()));

    const TMsgBoxGeometry g = CalcMsgBoxGeometry(in);
    FTextArea->setLineWrapMode(QTextEdit::WidgetWidth);
    const Qt::ScrollBarPolicy bars = g.Scroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    FTextArea->setVerticalScrollBarPolicy(bars);
    FTextArea->setHorizontalScrollBarPolicy(g.Wrap ? Qt::ScrollBarAlwaysOff : bars);
    setFixedSize(g.ClientWidth, g.ClientHeight);
    FTextArea->setGeometry(g.TextLeft, g.TextTop, g.TextWidth, g.TextHeight);
    // The editor sits 5 pixels below the text area and is as wide as it.
    FEditor->setGeometry(g.TextLeft, g.TextTop + g.TextHeight + 5, g.TextWidth, editH);
    for (int i = 0; i < FButtons.size(); ++i)
        FButtons[i]->setGeometry(g.ButtonLefts[i], g.ButtonTop, in.ButtonWidths[i], g.ButtonHeight);
    // Centres the box on its screen.
    if (scr)
        move(scr->geometry().center() - rect().center());
}

void TInputBoxWindow::keyPressEvent(QKeyEvent *e)
{
    // Escape cancels at once, without the number check.
    if (e->key() == Qt::Key_Escape) {
        FResult = mbrs_Cancel;
        done(int(mbrs_Cancel));
        return;
    }
    // Enter goes through the first button's click handler, so the number check and the help
    // button's behaviour still apply.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !FButtons.isEmpty()) {
        FButtons.first()->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TInputBoxWindow::closeEvent(QCloseEvent *e)
{
    // Closing the window, including by the auto-close timer, counts as Cancel.
    FResult = mbrs_Cancel;
    QDialog::closeEvent(e);
}

void TInputBoxWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (FAutoCloseMs > 0) {
        // A posted close request when the interval ends, as the message box's timer does.
        QTimer::singleShot(FAutoCloseMs, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { close(); }, Qt::QueuedConnection);
        });
        FAutoCloseMs = 0;
    }
    if (!FFormatted) {
        // Paragraph formats where the formatting characters stood, as in the message box.
        FFormatted = true;
        QTextDocument *doc = FTextArea->document();
        for (const TMsgBoxParagraphFormat &pf : MsgBoxParagraphFormats(FText.Formatted)) {
            QTextBlock block = doc->findBlockByNumber(pf.Paragraph);
            if (!block.isValid())
                continue;
            QTextCursor c(block);
            // Code 15 makes the block a disc-bullet list item; 3 centres it, 18 right-aligns it
            // and any other code left-aligns it.
            if (pf.Code == 15) {
                QTextListFormat list;
                list.setStyle(QTextListFormat::ListDisc);
                c.createList(list);
                continue;
            }
            QTextBlockFormat f = c.blockFormat();
            f.setAlignment(pf.Code == 3 ? Qt::AlignHCenter : pf.Code == 18 ? Qt::AlignRight : Qt::AlignLeft);
            c.setBlockFormat(f);
        }
    }
    FEditor->setFocus(Qt::OtherFocusReason);
}

TMsgBoxResult ShowInputBoxWindow(const QString &text, std::uint32_t flags, QString &value, int historyID,
                                 int maxLength, const QStringList &items)
{
    // Built as a text box, so TextEditor below returns the edit.
    TInputBoxWindow box(text, flags, TInputBoxWindow::ikText, QApplication::activeWindow());
    Tkiv_Edit *ed = box.TextEditor();
    ed->SetMaxLength(maxLength);
    ed->_History().SetHistoryID(InputBoxHistoryID(flags, historyID));
    ed->_ComboBox().SetItems(items);
    ed->_ComboBox().SetVisible(!items.isEmpty());
    // The current value is shown fully selected, so typing replaces it.
    ed->setText(value);
    ed->selectAll();
    box.Arrange();
    box.exec();
    const TMsgBoxResult r = box.Result();
    // The value is written back and the history recorded only on Ok or Yes, and a password is
    // never recorded.
    if (r == mbrs_Ok || r == mbrs_Yes) {
        if (!(flags & InputBoxPassword))
            RecordHistory(box);
        value = ed->text();
    }
    return r;
}

TMsgBoxResult ShowInputBoxNWindow(const QString &text, std::uint32_t flags, long double &value, int historyID,
                                  const QList<TIntChoice> &items)
{
    TInputBoxWindow box(text, flags, TInputBoxWindow::ikNumber, QApplication::activeWindow());
    Tkiv_IntListImage *ed = box.NumberEditor();
    ed->_History().SetHistoryID(InputBoxHistoryID(flags, historyID));
    for (const auto &c : items)
        ed->Items().Add(c.Text, c.Object);
    ed->_ComboBox().SetVisible(!items.isEmpty());
    const auto rounded = RoundHalfEven(value);
    // The incoming value is rounded by RoundHalfEven; when that gives no result, the editor starts
    // at 0.
    ed->SetValue(rounded ? *rounded : 0);
    ed->selectAll();
    box.Arrange();
    // The number box beeps when it opens.
    QApplication::beep();
    box.exec();
    const TMsgBoxResult r = box.Result();
    if (r == mbrs_Ok || r == mbrs_Yes) {
        if (!(flags & InputBoxPassword))
            RecordHistory(box);
        value = static_cast<long double>(ed->Value());
    }
    return r;
}

void InstallInputBoxWindows()
{
    // From here on, input box requests go to these two windows.
    SetInputBoxProc(ShowInputBoxWindow);
    SetInputBoxNProc(ShowInputBoxNWindow);
}

} // namespace kiv
