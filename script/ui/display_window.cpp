/*
 * Builds the script's status window and the BGR colour conversion it uses. The constructor wires
 * the popup item, its shortcut and the tool bar button to the abort handlers, and hooks the
 * read-only text area's context menu to the popup. UpdateText shows the window and pumps messages
 * on each call, so the text is painted while the script keeps running. Both abort handlers set the
 * process-wide abort flag and pump messages; the script then stops at its next abort test.
 */
#include "script/ui/display_window.h"

#include "script/script_ui.h"
#include "script/std_commands.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/process_messages.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace kiv {

namespace {

constexpr std::uint32_t SystemColorFlag = 0xFF000000u;
constexpr std::uint32_t SystemWindowTextColor = 0xFF000008u;
constexpr int ConfirmCancelButton = 1; // the question defaults to Cancel

} // namespace

QColor ColorFromBgr(std::uint32_t Value, const QPalette &pal)
{
    // A top byte of 0xFF selects a palette colour. Otherwise the low byte is red: 0x00336699 gives
    // R 0x99, G 0x66, B 0x33, and any other top byte (e.g. 0x01000000) is ignored, giving black.
    if ((Value & SystemColorFlag) == SystemColorFlag)
        return pal.color(Value == SystemWindowTextColor ? QPalette::Text : QPalette::Base);
    return QColor(int(Value & 0xFF), int((Value >> 8) & 0xFF), int((Value >> 16) & 0xFF));
}

TDisplayWin::TDisplayWin(QWidget *parent)
        : TstForm(QStringLiteral("DisplayWin"), parent,
                  Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                      Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("QDKSC-Display"));
    // A status window of a script: it never keeps the program running after its main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont f(QStringLiteral("Arial"));
    // Set on the window, so the tool bar and text area take this pixel height as well.
    f.setPixelSize(FontPixelHeight);
    setFont(f);
    QPalette pal = palette();
    // The window colour goes through the same BGR conversion; auto-filling the background is what
    // makes it painted.
    pal.setColor(QPalette::Window, ColorFromBgr(DisplayDesignColor, pal));
    setPalette(pal);
    setAutoFillBackground(true);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Beenden1 = PopupMenu1->addAction(QStringLiteral("Script beenden"));
    Beenden1->setObjectName(QStringLiteral("Beenden1"));
    Beenden1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    Beenden1->setShortcutContext(Qt::WindowShortcut);
    addAction(Beenden1); // the shortcut works while the menu is closed
    connect(Beenden1, &QAction::triggered, this, [this] { Beenden1Click(); });

    dxBarManager1Bar1 = new QToolBar(this);
    dxBarManager1Bar1->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    dxBarManager1Bar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    dxBarManager1Bar1->setMovable(false);
    dxBarButton1 = dxBarManager1Bar1->addAction(QStringLiteral("Script beenden..."));
    dxBarButton1->setObjectName(QStringLiteral("dxBarButton1"));
    dxBarButton1->setIconText(dxBarButton1->text()); // the button shows the dots too
    dxBarButton1->setToolTip(QStringLiteral("Script beenden"));
    connect(dxBarButton1, &QAction::triggered, this, [this] { dxBarButton1Click(); });

    Editor = new QTextEdit(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setReadOnly(true);
    Editor->setAcceptRichText(false);
    // Both scroll bars, each shown while the text needs it; lines are not wrapped.
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Editor->setLineWrapMode(QTextEdit::NoWrap);
    // The text area's own context menu is replaced by PopupMenu1. Its position arrives in viewport
    // coordinates, hence the mapping through the viewport.
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Editor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Editor->viewport()->mapToGlobal(pos)); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // As the layout's menu bar, the tool bar sits above the text area and takes no stretch.
    layout->setMenuBar(dxBarManager1Bar1);
    layout->addWidget(Editor);

    setMinimumSize(MinimumWidth, MinimumHeight);
    resize(DesignClientWidth, DesignClientHeight);
}

TDisplayWin::~TDisplayWin() = default;

void TDisplayWin::UpdateText(const QString &S)
{
    // Lines end in CR LF or CR in a script's texts; the text area breaks at line feeds.
    QString text = S;
    // CR LF must be replaced before lone CRs, or each pair would give two breaks: "a\r\nb\rc"
    // becomes "a\nb\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Editor->setPlainText(text);
    show();
    raise();
    // Without this pump, the new text would not be painted until the script next yields.
    ProcessMessages();
}

void TDisplayWin::UpdateFgColor(std::uint32_t Value)
{
    QPalette pal = Editor->palette();
    // Resolved against the application palette, not the text area's changed one, so a system
    // colour gives the default even after an earlier colour was set.
    pal.setColor(QPalette::Text, ColorFromBgr(Value, QApplication::palette(Editor)));
    Editor->setPalette(pal);
}

void TDisplayWin::UpdateBkColor(std::uint32_t Value)
{
    QPalette pal = Editor->palette();
    pal.setColor(QPalette::Base, ColorFromBgr(Value, QApplication::palette(Editor)));
    Editor->setPalette(pal);
}

void TDisplayWin::Beenden1Click()
{
    opAbort_SetAborted();
    ProcessMessages();
}

void TDisplayWin::dxBarButton1Click()
{
    // Any answer other than OK, including Cancel, returns without touching the abort flag.
    if (kiv::MessageBox(QStringLiteral("Script Beenden?"), {}, MessageBoxOkCancelFlags,
                        ConfirmCancelButton) != mbrs_Ok)
        return;
    opAbort_SetAborted();
    ProcessMessages();
}

} // namespace kiv
