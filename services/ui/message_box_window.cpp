/*
 * Builds and runs a modal message dialog from a marked-up text, a flag word and a default-button
 * index. The constructor creates the read-only text area, the Ctrl+F2 send-cancel action and a
 * single-shot close timer, then calls CreateView. CreateView reads the shared message-box
 * settings, prepares the text, creates one push button per set button bit, and places text and
 * buttons from a geometry computed out of font metrics and screen size. Paragraph alignment and
 * bullets, default-button focus and the auto-close timer wait for FormActivate, which runs once at
 * first activation. Execute maps the dialog's done code back to a message result.
 */
#include "services/ui/message_box_window.h"

#include "services/op_abort.h"
#include "services/process_messages.h"
#include "services/report_errors.h"
#include "services/shell_exec.h"
#include "services/text_markup.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>

namespace kiv {

namespace {

// The client width of the box before it is fitted to its text.
constexpr int MessageDesignClientWidth = 250;
// The inner border of the text area.
constexpr int MessageTextBorder = 10;

// The point size comes from the shared settings and is clamped to at least 1, so a zero or
// negative setting still gives a valid font.
QFont MessageTextFont()
{
    QFont f(QStringLiteral("Times New Roman"));
    f.setStyleHint(QFont::Serif);
    f.setPointSize(std::max(1, MsgBoxSettings().FontSize));
    return f;
}

// Replaces the text font when the FixedFont flag is set: bold, fixed pitch, and the same clamped
// size as the normal text font.
QFont FixedFont()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setBold(true);
    f.setPointSize(std::max(1, MsgBoxSettings().FontSize));
    return f;
}

// Button widths in CreateView are measured with this font, so its fixed pixel size does not follow
// the settings font size.
QFont ButtonFont()
{
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(13);
    return f;
}

// Compares the button kind exactly against the table. An unknown or empty kind gives a null icon,
// and CreateView then sets no icon and keeps the 8-pixel glyph allowance.
QIcon Glyph(const QString &kind, QStyle *style)
{
    static const struct {
        const char *Kind;
        QStyle::StandardPixmap Pixmap;
    } Glyphs[] = {
        {"BBOK", QStyle::SP_DialogOkButton},         {"BBYES", QStyle::SP_DialogYesButton},
        {"BBALL", QStyle::SP_DialogYesToAllButton},  {"BBRETRY", QStyle::SP_DialogRetryButton},
        {"BBABORT", QStyle::SP_DialogAbortButton},   {"BBNO", QStyle::SP_DialogNoButton},
        {"BBLOGIN", QStyle::SP_DialogApplyButton},   {"BBDOOROPEN", QStyle::SP_DialogCloseButton},
        {"BBIGNORE", QStyle::SP_DialogIgnoreButton}, {"BBHELP", QStyle::SP_DialogHelpButton},
        {"BBCANCEL", QStyle::SP_DialogCancelButton},
    };
    for (const auto &g : Glyphs)
        if (kind == QLatin1String(g.Kind))
            return style->standardIcon(g.Pixmap);
    return QIcon();
}

// The settings colours carry no alpha, so OR-ing in full alpha makes them opaque: 0x00FF00 becomes
// 0xFF00FF00, opaque green.
QColor MessageRgb(std::uint32_t rgb) { return QColor(QRgb(0xFF000000u | rgb)); }

// Counts CRLF pairs plus one: an empty text gives 1 and "a\r\nb" gives 2. A lone LF does not count
// as a break.
int LineCount(const QString &plain) { return int(plain.count(QStringLiteral("\r\n"))) + 1; }

} // namespace

TMsgBx::TMsgBx(const QString &text, std::uint32_t flags, int defaultButton, QWidget *parent)
        : TsForm_01(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MsgBx"));
    // The box is not deleted when it closes; in QtMessageBox the unique_ptr owns it, and it must
    // still exist after exec for Execute to return.
    setAttribute(Qt::WA_DeleteOnClose, false);
    TextDisp = new QTextEdit(this);
    TextDisp->setObjectName(QStringLiteral("TextDisp"));
    TextDisp->setReadOnly(true);
    TextDisp->setFrameShape(QFrame::NoFrame);
    TextDisp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // With ActionsContextMenu, the text area's context menu lists its added actions, which is the
    // send-cancel entry added below.
    TextDisp->setContextMenuPolicy(Qt::ActionsContextMenu);
    TextDisp->document()->setDocumentMargin(MessageTextBorder);
    // The action goes onto both the window and the text area: the window gets the window-wide
    // Ctrl+F2 shortcut, and the text area gets the menu entry.
    auto *sendCancel = new QAction(QStringLiteral("Befehl  \"Abbrechen\"' senden"), this);
    sendCancel->setObjectName(QStringLiteral("SendCancel"));
    sendCancel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    sendCancel->setShortcutContext(Qt::WindowShortcut);
    connect(sendCancel, &QAction::triggered, this, [this] { SendCancel(); });
    addAction(sendCancel);
    TextDisp->addAction(sendCancel);
    TimerToClose = new QTimer(this);
    // The interval is set in CreateView from the settings, and FormActivate starts the timer only
    // when that interval is above zero.
    TimerToClose->setSingleShot(true);
    connect(TimerToClose, &QTimer::timeout, this, [this] {
        TimerToClose->stop();
        // The close is posted, not called: the box closes from the event loop, once the
        // handler running now has returned.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
    });
    // This must come last, because CreateView uses both TextDisp and TimerToClose.
    CreateView(text, flags, defaultButton);
}

TMsgBx::~TMsgBx()
{
    // The help document applies to one box only.
    MsgBoxSettings().HelpDocument.clear();
}

// Errors while preparing the text or laying out are reported as "MessageBox-1" and leave the box
// unsized, but centring still runs. Errors outside that block are reported as "MessageBox-2".
// Neither is rethrown.
void TMsgBx::CreateView(const QString &text, std::uint32_t flags, int defaultButton)
{
    TMsgBoxSettings &settings = MsgBoxSettings();
    TextDisp->setFont(MessageTextFont());
    TimerToClose->stop();
    // A negative value is clamped to 0. Resetting the setting makes auto-close one-shot:
    // AutoCloseMs 3000 closes this box 3 s after its activation, while the next box has no
    // auto-close unless the setting is set again.
    TimerToClose->setInterval(std::max(0, settings.AutoCloseMs));
    settings.AutoCloseMs = 0;
    // The cursor position is taken at creation and put back in hideEvent.
    if (settings.RememberMousePos) {
        FMousePos = QCursor::pos();
        FMousePosUsed = true;
    }
    // A non-blank help document forces the help button bit on, even when the caller did not set
    // it.
    if (!settings.HelpDocument.trimmed().isEmpty())
        flags |= msgflag::HelpButton;
    FOptions = flags;
    try {
        if (flags & msgflag::FixedFont)
            TextDisp->setFont(FixedFont());
        bool onTop = flags & msgflag::OnTop;
        // If any other visible top-level window stays on top, this box stays on top too.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != this && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                onTop = true;
        if (onTop)
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
        setWindowTitle(GetMsgBoxTitle(flags));
        const TMsgBoxColours colours = MsgBoxColours(flags);
        QPalette pal = TextDisp->palette();
        // The background is set on the Base and Window roles and on the viewport, so the document
        // margin takes the colour as well.
        pal.setColor(QPalette::Base, MessageRgb(colours.Background));
        pal.setColor(QPalette::Window, MessageRgb(colours.Background));
        pal.setColor(QPalette::Text, MessageRgb(colours.Text));
        TextDisp->setPalette(pal);
        TextDisp->viewport()->setPalette(pal);
        TextDisp->setAutoFillBackground(true);

        try {
            // Formatted keeps the markup for the paragraph formats applied in FormActivate; Plain
            // is what is displayed and measured.
            const TMsgBoxText t = MsgBoxPrepareText(text);
            FFMText = t.Formatted;
            FText = t.Plain;
            // Falls back to the primary screen, and to 1024×768 when there is no screen at all.
            QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
            const QFontMetrics fm(TextDisp->font());
            // CRLF pairs become single LF breaks, the form the bounding-rect measurement splits
            // lines at.
            QString measured = FText + QStringLiteral("\r\n");
            measured.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            TMsgBoxSizeInput in;
            // The width of 'W' serves as the character-width estimate; "Xg" gives a height that
            // covers both ascenders and descenders.
            in.CharWidth = fm.horizontalAdvance(QLatin1Char('W'));
            in.LineHeight = fm.boundingRect(QStringLiteral("Xg")).height();
            in.ScreenWidth = screenSize.width();
            in.ScreenHeight = screenSize.height();
            in.DesignClientWidth = MessageDesignClientWidth;
            in.TextLines = LineCount(FText);
            in.InputExtra = 0;
            // This captures fm and measured by reference, so it is valid only while
            // CalcMsgBoxGeometry runs in this scope. With wrapWidth 300 and border 10, the text is
            // wrapped at 280 and the result is r.width()+20; a width of 0 or less measures the
            // text unwrapped.
            in.Measure = [&](int wrapWidth) -> std::pair<int, int> {
                if (wrapWidth <= 0) {
                    const QRect r =
                        fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::TextExpandTabs, measured);
                    return {r.width(), r.height()};
                }
                // The text area's inner border takes its share of the width.
                const int inner = std::max(in.CharWidth, wrapWidth - 2 * MessageTextBorder);
                const QRect r = fm.boundingRect(QRect(0, 0, inner, 1 << 20),
                                                Qt::TextExpandTabs | Qt::TextWordWrap, measured);
                return {r.width() + 2 * MessageTextBorder, r.height()};
            };
            // Buttons: glyph (at least 8), caption and 8 pixels, never narrower than the style's
            // own size for the caption.
            struct Def {
                int Bit;
                TMsgBoxButtonDef D;
            };
            QList<Def> defs;
            // Bits are scanned from low to high, and defaultButton indexes this order. For
            // example, with only the second and fourth button bits set, defaultButton 1 selects
            // the fourth bit's button.
            for (int bit = msgflag::FirstButtonBit; bit <= msgflag::LastButtonBit; ++bit)
                if (flags & (1u << bit))
                    defs.append({bit, GetMsgBoxButtonDef(bit - msgflag::FirstButtonBit)});
            const QFont bf = ButtonFont();
            const QFontMetrics bfm(bf);
            for (int i = 0; i < defs.size(); ++i) {
                const Def &d = defs[i];
                auto *b = new QPushButton(this);
                b->setObjectName(QStringLiteral("MBTN") + QString::number(d.Bit));
                b->setFont(bf);
                // Focus alone never makes a button the default; the default is set explicitly
                // below and again in FormActivate.
                b->setAutoDefault(false);
                b->setDefault(false);
                b->setCursor(Qt::PointingHandCursor);
                int glyph = 8;
                if (!d.D.Kind.isEmpty()) {
                    const QIcon icon = Glyph(d.D.Kind, style());
                    if (!icon.isNull()) {
                        b->setIcon(icon);
                        b->setIconSize(QSize(16, 16));
                        glyph = 16;
                    }
                }
                if (!d.D.Caption.isEmpty())
                    b->setText(d.D.Caption);
                // A 40-pixel caption with an icon gives 16+40+8 = 64, unless the style's size hint
                // is wider. ButtonWidths runs parallel to FButtons.
                const int width =
                    std::max(glyph + bfm.horizontalAdvance(d.D.Caption) + 8, b->sizeHint().width());
                in.ButtonWidths.append(width);
                const TMsgBoxResult command = d.D.Command;
                // Such a help button opens the document and leaves the box open. The path is
                // copied into the lambda because the destructor clears the setting. A help bit
                // with a blank document falls through to the closing branch.
                if (command == mbrs_Help && !settings.HelpDocument.trimmed().isEmpty()) {
                    const QString doc = settings.HelpDocument;
                    connect(b, &QPushButton::clicked, this,
                            [doc] { ShellExec(doc, QString(), QString(), true); });
                } else {
                    // Any other button ends exec with its command's modal code, which Execute
                    // turns back into a result.
                    const int modal = MsgResultToCmd(command);
                    connect(b, &QPushButton::clicked, this, [this, modal] { done(modal); });
                }
                FButtons.append(b);
            }
            FGeometry = CalcMsgBoxGeometry(in);
            const TMsgBoxGeometry &g = FGeometry;
            // Wrapped at the area's width in both cases: the unwrapped text fits that width, and a
            // paragraph can only be centred or right-aligned within a known width.
            TextDisp->setLineWrapMode(QTextEdit::WidgetWidth);
            TextDisp->setPlainText(QString(FText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            TextDisp->setTabStopDistance(8 * fm.horizontalAdvance(QLatin1Char(' ')));
            // When the geometry asks for scrolling, the vertical bar is always shown; wrapping
            // removes the horizontal bar entirely.
            const Qt::ScrollBarPolicy bars = g.Scroll ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
            TextDisp->setVerticalScrollBarPolicy(bars);
            TextDisp->setHorizontalScrollBarPolicy(g.Wrap ? Qt::ScrollBarAlwaysOff : bars);
            setFixedSize(g.ClientWidth, g.ClientHeight);
            TextDisp->setGeometry(g.TextLeft, g.TextTop, g.TextWidth, g.TextHeight);
            for (int i = 0; i < FButtons.size(); ++i) {
                // ButtonLefts follows the same order as the widths passed in. Tab order runs from
                // the text area through the buttons in bit order.
                FButtons[i]->setGeometry(g.ButtonLefts[i], g.ButtonTop, in.ButtonWidths[i], g.ButtonHeight);
                setTabOrder(i == 0 ? static_cast<QWidget *>(TextDisp) : FButtons[i - 1], FButtons[i]);
            }
            if (!FButtons.isEmpty()) {
                // The first button starts as the default. FFB may be another button, and
                // FormActivate makes it the default.
                FButtons.first()->setDefault(true);
                // With 3 buttons, defaultButton 5 or -1 falls back to the first button.
                FFB = defaultButton >= 0 && defaultButton < FButtons.size() ? FButtons[defaultButton]
                                                                            : FButtons.first();
                SetMouseShowControl(FFB);
            }
        } catch (const std::exception &e) {
            ReportException(e, ErrUnit_Common, QStringLiteral("MessageBox-1"));
        }
        // Centres the box on the screen the widget is on; when that screen is null, the box is not
        // moved.
        if (QScreen *s = screen())
            move(s->geometry().center() - rect().center());
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("MessageBox-2"));
    }
}

// It is reached both from the queued call in showEvent and from WindowActivate, but the flag lets
// it run once. Later activations neither reapply formats nor restart the timer.
void TMsgBx::FormActivate()
{
    if (FFormIsActivated)
        return;
    FFormIsActivated = true;
    // Paragraph formats at the places the formatting characters stood.
    QTextDocument *doc = TextDisp->document();
    for (const TMsgBoxParagraphFormat &pf : MsgBoxParagraphFormats(FFMText)) {
        // Paragraph numbers index text blocks, which are the LF-separated lines of the plain text;
        // a number beyond the last block is skipped.
        const QTextBlock block = doc->findBlockByNumber(pf.Paragraph);
        if (!block.isValid())
            continue;
        QTextCursor c(block);
        QTextBlockFormat bf = block.blockFormat();
        switch (pf.Code) {
        case fmtCentered:
            bf.setAlignment(Qt::AlignHCenter);
            c.setBlockFormat(bf);
            break;
        case fmtLeft:
            bf.setAlignment(Qt::AlignLeft);
            c.setBlockFormat(bf);
            break;
        case fmtRight:
            bf.setAlignment(Qt::AlignRight);
            c.setBlockFormat(bf);
            break;
        case fmtBullet:
            // A block already in a list is left alone; otherwise createList turns the cursor's
            // block into a disc-bulleted item.
            if (!block.textList()) {
                QTextListFormat lf;
                lf.setStyle(QTextListFormat::ListDisc);
                lf.setIndent(1);
                c.createList(lf);
            }
            break;
        default:
            break;
        }
    }
    // The constructor made the first button the default, so FFB is made the default here and given
    // focus.
    if (FFB) {
        FFB->setDefault(true);
        FFB->setFocus(Qt::ActiveWindowFocusReason);
    }
    // The auto-close delay is counted from the first activation, not from creation.
    if (TimerToClose->interval() > 0)
        TimerToClose->start();
}

// exec runs the modal loop; the value passed to done is mapped back to a message result.
TMsgBoxResult TMsgBx::Execute() { return CmdToMsgResult(exec()); }

// Escape and close requests that route through reject end with the cancel code.
void TMsgBx::reject() { done(MsgModalCancel); }

void TMsgBx::SendCancel()
{
    // The abort flag is set before the box closes, so the running operation sees the abort once
    // the box returns.
    opAbort_SetAborted();
    done(MsgModalCancel);
}

void TMsgBx::showEvent(QShowEvent *event)
{
    TsForm_01::showEvent(event);
    if (FOptions & msgflag::OnTop || windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        raise();
        activateWindow();
    }
    // Queued, so FormActivate runs after the show has been processed; whichever of this call and
    // WindowActivate comes first does the work.
    QMetaObject::invokeMethod(
        this, [this] { FormActivate(); }, Qt::QueuedConnection);
}

void TMsgBx::hideEvent(QHideEvent *event)
{
    // Stopping the timer keeps a pending auto-close from firing after the box is hidden.
    TimerToClose->stop();
    TsForm_01::hideEvent(event);
    // The cursor is put back only for a hide the program starts, such as done or close, not for
    // one sent by the window system.
    if (FMousePosUsed && !event->spontaneous())
        QCursor::setPos(FMousePos);
}

bool TMsgBx::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return TsForm_01::event(event);
}

void TMsgBx::mouseDoubleClickEvent(QMouseEvent *event)
{
    raise();
    activateWindow();
    TsForm_01::mouseDoubleClickEvent(event);
}

// The box has no parent. If constructing it throws a std::exception, a critical standard box shows
// the text and the result is cancel. The unique_ptr deletes the box after Execute, which clears
// the help document.
TMsgBoxResult QtMessageBox(const QString &text, std::uint32_t flags, int defaultButton)
{
    std::unique_ptr<TMsgBx> box;
    try {
        box = std::make_unique<TMsgBx>(text, flags, defaultButton);
    } catch (const std::exception &) {
        QMessageBox::critical(nullptr, QString(), QStringLiteral("Ungültige MessageBox: ") + text);
        return mbrs_Cancel;
    }
    return box->Execute();
}

} // namespace kiv
