/*
 * A scroll-area widget that shows the text held in a TTextViewModel. Appends go through AddText,
 * which updates the model, the first visible line and the scroll limits; painting reads only the
 * visible lines from the model's index. FDelta holds the first visible column and line, and the
 * scroll bars mirror it, with FSettingBars keeping programmatic bar changes from echoing back into
 * FDelta. Lock and UnLock group updates so that RequestRepaint does nothing until the outermost
 * UnLock. Font metrics are measured lazily: zeroing the cell width or height makes MeasureFont
 * measure again and drop the cached row images.
 */
#include "comm/ui/text_view.h"

#include "services/handover.h"
#include "services/message_box.h"
#include "services/report_errors.h"
#include "services/text_catalogue.h"
#include "services/text_markup.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtEndian>

#include <algorithm>

namespace kiv {

namespace {

// Posted to the view when an update failed inside UnLock: repaint later.
const QEvent::Type RepaintLaterEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One wheel notch in angleDelta units, as Qt reports for a standard mouse (eighths of a degree, 15
// degrees per notch).
constexpr int WheelNotch = 120;
constexpr int MinCaretPixels = 3;
// Cell size used when the font reports a zero or negative metric, so the divisions in MeasureFont
// never divide by zero.
constexpr int MissingMetricPixels = 8;

QFont DefaultViewFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSize(TWA_CustomTextView::DefaultFontSize);
    return f;
}

} // namespace

TWA_CustomTextView::TWA_CustomTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Every paint fills each pixel of the viewport itself (rows, then the area below the last
    // row), so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setFont(DefaultViewFont());
    FColor_S = palette().color(QPalette::Base);
    FTextColor = palette().color(QPalette::Text);
    SetFlat(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    resize(90, 70);
    // The model measures line widths through CStrLen, a virtual call made at run time, so a
    // subclass's display width applies once construction is over.
    FModel.SetMeasure([this](QStringView s) { return CStrLen(s); });

    // Wires one scroll bar; which is 0 for horizontal and 1 for vertical and selects the FDelta
    // coordinate it feeds.
    auto userScroll = [this](QScrollBar *bar, int which) {
        connect(bar, &QScrollBar::actionTriggered, this, [this](int) { SetScrollToEnd(false); });
        connect(bar, &QScrollBar::valueChanged, this, [this, which](int value) {
            // Changes made by UpdateLimits or ScrollToPos set FSettingBars and are ignored here,
            // since those already hold FDelta; other value changes are copied back.
            if (FSettingBars)
                return;
            (which == 0 ? FDelta.rx() : FDelta.ry()) = std::max(0, value);
            RequestRepaint();
        });
    };
    userScroll(horizontalScrollBar(), 0);
    userScroll(verticalScrollBar(), 1);
    UpdateLimits();
}

// Drops repaint-later events still queued for this view.
TWA_CustomTextView::~TWA_CustomTextView() { QCoreApplication::removePostedEvents(this, RepaintLaterEvent); }

// ---- Text ----

void TWA_CustomTextView::AddText(const QString &S)
{
    // While the model's FailAddText is set, appends are dropped without any update.
    if (FModel.FailAddText)
        return;
    Lock();
    try {
        const TTextCut cut = FModel.AddText(S);
        if (cut.LinesDropped > 0)
            FDelta.ry() = std::max(0, FDelta.y() - cut.LinesDropped);
        UpdateLimits();
        // UpdateLimits has just run, so the outermost UnLock need not recompute the limits.
        FModel.Modified = false;
    } catch (...) {
        // Unlocks before rethrowing so the lock count stays balanced and later repaints are not
        // suppressed.
        UnLock();
        throw;
    }
    UnLock();
}

void TWA_CustomTextView::Clear()
{
    FModel.Clear();
    FDelta = QPoint(0, 0);
    UpdateLimits();
    RequestRepaint();
}

void TWA_CustomTextView::SetViewText(const QString &S)
{
    // Locking around both steps swallows Clear's repaint request, so the outermost UnLock repaints
    // once.
    Lock();
    Clear();
    AddText(S);
    UnLock();
}

void TWA_CustomTextView::UpdateView()
{
    FModel.BuildIndex();
    UpdateLimits();
    RequestRepaint();
}

void TWA_CustomTextView::ScrollTo(int Col, int Line)
{
    if (Line <= 0)
        return;
    SetScrollToEnd(false);
    FDelta = QPoint(std::max(0, Col), Line);
    // Marks the model modified so the next paint or outermost UnLock recomputes the limits too.
    FModel.Modified = true;
    UpdateLimits();
    RequestRepaint();
}

void TWA_CustomTextView::Lock() { ++FDLock; }

void TWA_CustomTextView::UnLock()
{
    // An UnLock without a matching Lock leaves the count at 0 and still refreshes.
    if (FDLock > 0)
        --FDLock;
    if (FDLock > 0)
        return;
    try {
        // Limits are recomputed only when something marked the model modified since the last
        // refresh.
        if (FModel.Modified)
            UpdateLimits();
        // Off the main thread nothing is repainted, but the modified flag is still cleared.
        if (IsMainThread())
            viewport()->update();
        FModel.Modified = false;
    } catch (...) {
        // A failure here is not raised; the posted event makes event() repaint later from the
        // event loop.
        QCoreApplication::postEvent(this, new QEvent(RepaintLaterEvent));
    }
}

void TWA_CustomTextView::RequestRepaint()
{
    // While any lock is held the request is dropped; the outermost UnLock repaints instead.
    if (FDLock == 0 && IsMainThread())
        viewport()->update();
}

bool TWA_CustomTextView::SaveToFile(const QString &FileName)
{
    QFile f(FileName);
    QString error;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = f.errorString();
    } else {
        const QString &text = FModel.Text();
        // Two bytes per UTF-16 unit, converted to little-endian whatever the host's byte order.
        QByteArray bytes(text.size() * 2, Qt::Uninitialized);
        qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
        // A short write and a failed flush both count as failures, reported with the file's own
        // error text.
        if (f.write(bytes) != bytes.size() || !f.flush())
            error = f.errorString();
        f.close();
    }
    if (error.isEmpty())
        return true;
    // The message comes from the "strings" catalogue with a built-in default; its two %s take the
    // file name and the error.
    MessageBox(RdStrEx(QStringLiteral("strings"), QStringLiteral("TextViewSaveFailed"),
                       QStringLiteral("The text could not be saved to \"%s\": %s")),
               {FileName, error}, 0x101);
    return false;
}

void TWA_CustomTextView::SetShowAll(bool Value)
{
    FModel.SetShowAll(Value);
    UpdateLimits();
    RequestRepaint();
}

QString TWA_CustomTextView::DisplayStr() const { return CompileStr(FModel.Text(), true); }

void TWA_CustomTextView::SetDisplayStr(const QString &S) { SetViewText(DecompileStr_ToPlainText(S)); }

// ---- Looks ----

void TWA_CustomTextView::SetScrollToEnd(bool Value)
{
    // A repeated value does nothing, so no redundant refresh happens.
    if (Value == FScrollToEnd)
        return;
    FScrollToEnd = Value;
    // Switching on marks the model modified so the next refresh jumps to the end in UpdateLimits;
    // either way a repaint follows, since the background depends on the flag.
    FModel.Modified = true;
    ApplyBackground();
}

void TWA_CustomTextView::SetColor_E(const QColor &Value)
{
    FColor_E = Value;
    ApplyBackground();
}

void TWA_CustomTextView::SetColor_S(const QColor &Value)
{
    FColor_S = Value;
    ApplyBackground();
}

void TWA_CustomTextView::SetTextColor(const QColor &Value)
{
    FTextColor = Value;
    RequestRepaint();
}

// Every row is filled from BackgroundColor when painted, so applying a new background needs only a
// repaint.
void TWA_CustomTextView::ApplyBackground() { RequestRepaint(); }

void TWA_CustomTextView::SetCaretVisible(bool Value)
{
    FCaretVisible = Value;
    RequestRepaint();
}

void TWA_CustomTextView::SetFlat(bool Value)
{
    FFlat = Value;
    if (FFlat) {
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    } else {
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
}

int TWA_CustomTextView::FontSize() const { return font().pointSize(); }

void TWA_CustomTextView::SetFontSize(int Points)
{
    QFont f = font();
    // Clamped to 6..32 points; e.g. 40 becomes 32 and 3 becomes 6.
    f.setPointSize(std::clamp(Points, MinFontSize, MaxFontSize));
    setFont(f); // the change event re-measures
}

// ---- Metrics and limits ----

void TWA_CustomTextView::MeasureFont()
{
    // Runs only when a cell dimension was zeroed (at start, by a resize or by a font change); each
    // such run also drops the cached rows, whose images depend on the cell.
    if (FCharHeiht == 0 || FCharWidth == 0) {
        const QFontMetrics fm(font());
        FCharWidth = fm.horizontalAdvance(QStringLiteral("W"));
        FCharHeiht = fm.size(Qt::TextSingleLine, QStringLiteral("Xg")).height();
        FAscent = fm.ascent();
        ClearRowCache();
        // The raw font is kept only if the font is fixed pitch or its average and widest
        // characters match; otherwise it is emptied and DrawRowText draws every row as ordinary
        // text.
        FRawFont = QRawFont::fromFont(font());
        // Fixed columns need one advance for every character.
        if (FRawFont.isValid() &&
            !qFuzzyCompare(qreal(FRawFont.averageCharWidth()), qreal(FRawFont.maxCharWidth())) &&
            !QFontInfo(font()).fixedPitch())
            FRawFont = QRawFont();
        if (FCharWidth <= 0)
            FCharWidth = MissingMetricPixels;
        if (FCharHeiht <= 0)
            FCharHeiht = MissingMetricPixels;
    }
    const QSize client = viewport()->size();
    // The client area in whole cells, rounding down; e.g. a 650 × 330 viewport with 8 × 16 cells
    // gives 81 columns and 20 rows.
    FCientWidthInChars = client.width() / FCharWidth;
    FCientHeightInChars = client.height() / FCharHeiht;
}

void TWA_CustomTextView::UpdateLimits()
{
    MeasureFont();
    // Page steps never drop below one, so paging always moves.
    FPgStep = QPoint(std::max(1, FCientWidthInChars), std::max(1, FCientHeightInChars));
    const int entries = int(FModel.TextIndex().size());
    // Following the end, the column offset lets the entry before the last end inside the view with
    // one empty column after it (a 100-character line in 80 columns gives 21); the line offset is
    // entries minus rows minus one, e.g. 500 entries in 40 rows gives 459.
    if (FScrollToEnd) {
        RLineParam p;
        // GetLine returns true when there is no line, so the column moves only when the line
        // exists.
        if (!FModel.GetLine(std::max(0, entries - 2), p))
            FDelta.rx() = std::max(0, CStrLen(QStringView(FModel.Text()).mid(p.OffSet - 1, p.Len)) -
                                          FCientWidthInChars + 1);
        FDelta.ry() = std::max(0, entries - FCientHeightInChars - 1);
    }
    // Keeps the bars' valueChanged handlers from writing back while ranges and values are set.
    FSettingBars = true;
    verticalScrollBar()->setRange(0, std::max(0, entries - FCientHeightInChars));
    verticalScrollBar()->setPageStep(FPgStep.y());
    verticalScrollBar()->setValue(FDelta.y());
    // The horizontal range reaches one column past the longest line.
    horizontalScrollBar()->setRange(0, std::max(0, FModel.MaxLen() - FCientWidthInChars + 1));
    horizontalScrollBar()->setPageStep(FPgStep.x());
    horizontalScrollBar()->setValue(FDelta.x());
    FSettingBars = false;
}

// ---- Painting ----

void TWA_CustomTextView::DrawRowText(QPainter &Canvas, QStringView Part, int Left, int Top)
{
    // FAscent puts the baseline where text whose top is at Top belongs.
    const int baseline = Top + FAscent;
    const int count = int(Part.size());
    // The font's own glyphs at fixed columns: no text layout per row. Characters the font
    // lacks (control characters, symbols from other fonts) take the system's text drawing.
    if (FRawFont.isValid()) {
        FGlyphs.resize(count);
        int glyphs = count;
        // The glyph run is used only when every character maps to one glyph and none is glyph 0,
        // the font's missing-glyph entry; any other row goes whole through drawText.
        if (FRawFont.glyphIndexesForChars(Part.data(), count, FGlyphs.data(), &glyphs) && glyphs == count &&
            std::find(FGlyphs.cbegin(), FGlyphs.cend(), 0u) == FGlyphs.cend()) {
            FPositions.resize(count);
            // Each glyph starts at a multiple of the cell width, e.g. 0, 8, 16 for 8-pixel cells,
            // whatever its own advance.
            for (int i = 0; i < count; ++i)
                FPositions[i] = QPointF(Left + i * FCharWidth, baseline);
            QGlyphRun run;
            run.setRawFont(FRawFont);
            run.setGlyphIndexes(FGlyphs);
            run.setPositions(FPositions);
            // The positions are already absolute, hence the zero origin.
            Canvas.drawGlyphRun(QPointF(0, 0), run);
            return;
        }
    }
    Canvas.drawText(Left, baseline, Part.toString());
}

void TWA_CustomTextView::ClearRowCache() { FRowCache.clear(); }

void TWA_CustomTextView::PaintLine(QPainter &Canvas, const QString &Text, const RLineParam &, int Index,
                                   int Count, const QRect &R)
{
    // A row is rasterised once for its text and colours and then copied: a growing log
    // repaints mostly rows it has drawn before.
    const QStringView part = QStringView(Text).mid(Index - 1, Count);
    const QRgb fg = Canvas.pen().color().rgba();
    const QRgb bg = BackgroundColor().rgba();
    // The key is the row's text (Index is 1-based, hence Index - 1 above), a NUL, then the pen and
    // background colours split into 16-bit halves, so the same text in other colours gets its own
    // image.
    QString key;
    key.reserve(Count + 5);
    key += part;
    key += QChar(0);
    key += QChar(char16_t(fg >> 16));
    key += QChar(char16_t(fg));
    key += QChar(char16_t(bg >> 16));
    key += QChar(char16_t(bg));
    auto it = FRowCache.find(key);
    if (it == FRowCache.end()) {
        // The image is sized in device pixels and tagged with the ratio so it stays sharp yet is
        // drawn at its logical size; e.g. 5 characters in 8 × 16 cells at ratio 2 give an 80 × 32
        // image.
        const qreal dpr = Canvas.device() ? Canvas.device()->devicePixelRatio() : 1.0;
        QImage row(QSize(Count * FCharWidth, FCharHeiht) * dpr, QImage::Format_RGB32);
        row.setDevicePixelRatio(dpr);
        row.fill(QColor::fromRgba(bg));
        {
            QPainter p(&row);
            p.setFont(font());
            p.setPen(QColor::fromRgba(fg));
            DrawRowText(p, part, 0, 0);
        }
        it = FRowCache.insert(key, TRowImage{std::move(row), FPaintGeneration});
    }
    // Stamps the entry with this paint so the pruning in paintEvent keeps it.
    it->Generation = FPaintGeneration;
    Canvas.drawImage(R.topLeft(), it->Image);
}

void TWA_CustomTextView::paintEvent(QPaintEvent *)
{
    if (!isVisible())
        return;
    try {
        QPainter canvas(viewport());
        canvas.setFont(font());
        MeasureFont();
        // Limits are recomputed when the model changed since the last refresh.
        if (FModel.Modified || FCharWidth == 0 || FCharHeiht == 0) {
            UpdateLimits();
            FModel.Modified = false;
        }
        // Each paint has its own generation, and rows it uses are stamped with it.
        ++FPaintGeneration;
        const QColor bg = BackgroundColor();
        const int width = viewport()->width();
        QRect row(0, 0, width, FCharHeiht);
        canvas.setPen(FTextColor);
        const int lines = FModel.GetLinesCnt();
        const QString &text = FModel.Text();
        // The loop runs one row past the whole rows, so a partly visible row at the bottom is
        // drawn too.
        for (int r = 0; r <= FCientHeightInChars; ++r) {
            canvas.fillRect(row, bg);
            const int line = FDelta.y() + r;
            // Past the last line this row is only filled; the area below is filled after the loop.
            if (line >= lines) {
                row.translate(0, FCharHeiht);
                break;
            }
            RLineParam p;
            // GetLine returns false when the line exists; lines no longer than the column offset
            // stay blank.
            if (!FModel.GetLine(line, p) && p.Len > FDelta.x()) {
                // start is the 1-based text position of the first visible character.
                const int start = p.OffSet + FDelta.x();
                // Limited by what remains of the line, the view's width and the text held; e.g.
                // start 8 with CurLen 10 allows 3 characters.
                const int count =
                    std::min({p.Len - FDelta.x(), FCientWidthInChars, FModel.CurLen() - start + 1});
                if (count > 0)
                    PaintLine(canvas, text, p, start, count, row);
            }
            row.translate(0, FCharHeiht);
        }
        // Fills whatever lies below the last painted row.
        if (row.top() < viewport()->height())
            canvas.fillRect(QRect(0, row.top(), width, viewport()->height() - row.top()), bg);
        // Rows of earlier paints are kept for about two screens.
        if (FRowCache.size() > 2 * (FCientHeightInChars + 2)) {
            // Once the cache holds more than twice the rows plus two entries (above 44 for 20
            // rows), only rows used by this paint survive.
            for (auto it = FRowCache.begin(); it != FRowCache.end();)
                it = it->Generation == FPaintGeneration ? std::next(it) : FRowCache.erase(it);
        }
        PlaceCaret();
        // The caret is a bar at the bottom of its cell, a cell wide and a third of it high, at
        // least 3 pixels each way.
        if (FCaretCell.x() >= 0) {
            const int w = std::max(MinCaretPixels, FCharWidth);
            const int h = std::max(MinCaretPixels, FCharHeiht / 3);
            canvas.fillRect(
                QRect(FCaretCell.x() * FCharWidth, FCaretCell.y() * FCharHeiht + FCharHeiht - h, w, h),
                FTextColor);
        }
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Common, QStringLiteral("CustomTextView.Paint"), QString());
    }
}

void TWA_CustomTextView::PlaceCaret()
{
    // No caret unless it is switched on and the view has focus.
    FCaretCell = QPoint(-1, -1);
    if (!FCaretVisible || !hasFocus())
        return;
    const int last = std::max(0, FModel.GetLinesCnt() - 1);
    RLineParam p;
    // The caret sits after the end of the last line, at its display width; a missing line counts
    // as width 0.
    const int len =
        FModel.GetLine(last, p) ? 0 : CStrLen(QStringView(FModel.Text()).mid(p.OffSet - 1, p.Len));
    // A negative column or row means the end lies left of or above the view and nothing is drawn;
    // positions past the right or bottom edge are clamped just outside the client area.
    const int col = std::clamp(len - FDelta.x(), -1, FCientWidthInChars + 1);
    const int row = std::clamp(last - FDelta.y(), -2, FCientHeightInChars + 2);
    if (col < 0 || row < 0)
        return;
    FCaretCell = QPoint(col, row);
}

// ---- Events ----

void TWA_CustomTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Zeroing the cell height makes MeasureFont measure again, dropping the cached rows, before
    // the client size in cells is recomputed.
    FCharHeiht = 0;
    UpdateLimits();
    RequestRepaint();
}

void TWA_CustomTextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // Zeroing the width forces a new measurement with the new font.
        FCharWidth = 0;
        UpdateLimits();
        RequestRepaint();
    } else if (event->type() == QEvent::PaletteChange) {
        RequestRepaint();
    }
}

bool TWA_CustomTextView::event(QEvent *event)
{
    // A repaint requested after UnLock failed; it updates directly, past any lock.
    if (event->type() == RepaintLaterEvent) {
        viewport()->update();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void TWA_CustomTextView::ScrollToPos(int Bar, int Pos)
{
    SetScrollToEnd(false);
    QScrollBar *bar = Bar == 0 ? horizontalScrollBar() : verticalScrollBar();
    // Clamped to the bar's current range; e.g. -3 becomes 0, and a value above the maximum becomes
    // the maximum.
    const int value = std::clamp(Pos, 0, std::max(0, bar->maximum()));
    (Bar == 0 ? FDelta.rx() : FDelta.ry()) = value;
    // FDelta was set directly, so the bar's change handler is kept from writing it again.
    FSettingBars = true;
    bar->setValue(value);
    FSettingBars = false;
    RequestRepaint();
}

void TWA_CustomTextView::ScrollStep(int Bar, int Delta)
{
    // Relative to the current offset; ScrollToPos clamps, so a step at an edge stays there.
    ScrollToPos(Bar, (Bar == 0 ? FDelta.x() : FDelta.y()) + Delta);
}

void TWA_CustomTextView::keyPressEvent(QKeyEvent *event)
{
    // Paste, by the platform's shortcut or Shift+Insert, is handed to WMPaste before any other key
    // handling.
    if (event->matches(QKeySequence::Paste) ||
        (event->key() == Qt::Key_Insert && event->modifiers() == Qt::ShiftModifier)) {
        WMPaste();
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_PageUp:
        ScrollStep(1, -FPgStep.y());
        break;
    case Qt::Key_PageDown:
        ScrollStep(1, FPgStep.y());
        break;
    case Qt::Key_Up:
        ScrollStep(1, -1);
        break;
    case Qt::Key_Down:
        ScrollStep(1, 1);
        break;
    case Qt::Key_Left:
        ScrollStep(0, -1);
        break;
    case Qt::Key_Right:
        ScrollStep(0, 1);
        break;
    // Home and End move horizontally only, to the first or the last column offset.
    case Qt::Key_Home:
        ScrollToPos(0, 0);
        break;
    case Qt::Key_End:
        ScrollToPos(0, horizontalScrollBar()->maximum());
        break;
    default: {
        const QString text = event->text();
        // Keys producing no text go to the base class and are not accepted here.
        if (text.isEmpty()) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        // Each character goes to KeyPress through a copy, since KeyPress takes it by reference and
        // may change it.
        for (QChar c : text) {
            QChar key = c;
            KeyPress(key);
        }
        break;
    }
    }
    event->accept();
}

void TWA_CustomTextView::KeyPress(QChar &Key)
{
    // A NUL character is not appended.
    if (Key.unicode() != 0)
        AddText(QString(Key));
}

void TWA_CustomTextView::wheelEvent(QWheelEvent *event)
{
    // Partial deltas accumulate and the remainder is kept: a wheel sending 40 per event acts once
    // every three events.
    FWheelRest += event->angleDelta().y();
    // With Ctrl the wheel changes the font size, a point larger per notch down and smaller per
    // notch up.
    const bool zoom = event->modifiers() & Qt::ControlModifier;
    while (std::abs(FWheelRest) >= WheelNotch) {
        const bool down = FWheelRest < 0;
        FWheelRest += down ? WheelNotch : -WheelNotch;
        if (zoom) {
            SetFontSize(FontSize() + (down ? 1 : -1));
        } else if (down) {
            // At the bottom or top edge a further notch does not scroll but still stops following
            // the end.
            if (FDelta.y() < verticalScrollBar()->maximum())
                ScrollStep(1, 1);
            else
                SetScrollToEnd(false);
        } else {
            if (FDelta.y() > 0)
                ScrollStep(1, -1);
            else
                SetScrollToEnd(false);
        }
    }
    event->accept();
}

void TWA_CustomTextView::mousePressEvent(QMouseEvent *event)
{
    // With the StrongFocus set in the constructor, a click focuses the view, which lets the caret
    // show.
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

void TWA_CustomTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The caret depends on focus, so the viewport is repainted on gaining and on losing it.
    viewport()->update();
}

void TWA_CustomTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

} // namespace kiv
