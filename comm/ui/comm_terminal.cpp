/*
 * Connects the terminal rules of TCommTerminalCore to the text view. Each append first makes the
 * view follow the end. Comment lines are painted with their own pen colour. Keys and paste go to
 * the core, and any std::exception is reported instead of leaving the handler. Palette entries
 * become the view's text colour and its scrolled and following backgrounds.
 */
#include "comm/ui/comm_terminal.h"

#include "services/report_errors.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

namespace kiv {

namespace {

// Entries with a system role take the widget palette's current colour (WindowText to Text,
// ButtonFace to Button, Window to Base); only role None uses the stored RGB.
QColor ToQColor(const TTermColor &c, const QPalette &system)
{
    switch (c.Role) {
    case TSysColorRole::WindowText:
        return system.color(QPalette::Text);
    case TSysColorRole::ButtonFace:
        return system.color(QPalette::Button);
    case TSysColorRole::Window:
        return system.color(QPalette::Base);
    case TSysColorRole::None:
        break;
    }
    return QColor(QRgb(c.Rgb));
}

} // namespace

TCommTerminal::TCommTerminal(QWidget *parent) : TWA_TextView(parent)
{
    SetCaretVisible(true);
    FilterActive = true;
    SetMaxLength(TerminalMaxLength);
}

TCommTerminal::~TCommTerminal() { PrepareDestroy(); }

void TCommTerminal::AddText(const QString &T)
{
    // Set before appending, so the view scrolls to the text just added.
    SetScrollToEnd(true);
    TWA_TextView::AddText(T);
}

void TCommTerminal::PaintLine(QPainter &Canvas, const QString &Text, const RLineParam &LineParam, int Index,
                              int Count, const QRect &R)
{
    // At most the first two visible characters are tested; a shorter line passes fewer.
    const bool comment =
        IsCommentLine(QStringView(Text).mid(LineParam.OffSet - 1, std::min(LineParam.Len, 2)));
    const QColor colour = comment ? QColor(QRgb(CommentLineRgb)) : TextColor();
    // The pen changes only when the colour differs, so runs of similar lines keep one pen.
    if (Canvas.pen().color() != colour)
        Canvas.setPen(colour);
    TWA_TextView::PaintLine(Canvas, Text, LineParam, Index, Count, R);
}

void TCommTerminal::KeyPress(QChar &Key)
{
    // Only the channel gets the key; what the device echoes comes back through the receive path.
    try {
        TCommTerminalCore::KeyPress(Key);
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("TCommTerminal.KeyPress"), QString());
    }
}

void TCommTerminal::WMPaste()
{
    try {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        // Without a clipboard an empty string is pasted.
        PasteText(clipboard ? clipboard->text() : QString());
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("TCommTerminal.WMPaste"), QString());
    }
}

void TCommTerminal::ViewApplyPalette(const TTerminalPalette &P)
{
    // The widget's own palette is used, so role colours follow the current theme; the viewport
    // repaint shows the new colours at once.
    const QPalette &system = palette();
    SetTextColor(ToQColor(P.Text, system));
    SetColor_S(ToQColor(P.Scrolled, system));
    SetColor_E(ToQColor(P.Following, system));
    viewport()->update();
}

} // namespace kiv
