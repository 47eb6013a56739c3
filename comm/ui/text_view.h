#pragma once
// TWA_CustomTextView / TWA_TextView: a custom-drawn, read-mostly text window for fast-growing
// logs. The text and its line index live in TTextViewModel (comm/text_view_model.h); this
// widget paints the visible rows from it in a fixed-pitch font, scrolls, and follows the end.
//
// Following the end: while ScrollToEnd is on, every append scrolls so that the last lines and
// the end of the last complete line are visible, and the background is Color_E (aqua by
// default). Any scrolling by the user (keys, scroll bars, wheel) and ScrollTo switch it off;
// the background is then Color_S (the system's window colour). Nothing in this control
// switches it on again (the channel terminal does, on every append).
//
// Font: "Courier New", falling back to the metric-compatible "Liberation Mono"; size 10
// points, whose character cell is 12 points high (16 pixels at 96 dpi).
// Ctrl+wheel changes the size by one point within 6..32. The character cell is the width of
// "W" and the height of "Xg".
//
// Painting draws only the visible rows, one PaintLine call per row. The default PaintLine
// rasterises a row once per text and colours (the font's glyphs at fixed columns) and copies
// it at later paints, so a growing log repaints cheaply; subclasses replace
// PaintLine (colours per line) and AddText. A failure while painting is reported as
// "CustomTextView.Paint" and not raised. SaveToFile writes UTF-16LE without a byte-order mark
// and shows a failure in a message box (services/message_box.h) instead of raising.
//
// Main thread only. Lock/UnLock nest; the outermost UnLock recomputes the scroll limits when
// needed and repaints (a repaint is only requested on the main thread).

#include "comm/text_view_model.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRawFont>
#include <QString>

class QPainter;

namespace kiv {

class TWA_CustomTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int MinFontSize = 6;
    static constexpr int MaxFontSize = 32;
    static constexpr int DefaultFontSize = 10;

    explicit TWA_CustomTextView(QWidget *parent = nullptr);
    ~TWA_CustomTextView() override;

    // ---- Text ----
    virtual void AddText(const QString &S);
    void AddLine(const QString &S) { AddText(S + QStringLiteral("\r\n")); }
    // Empties the text and scrolls to (0, 0).
    void Clear();
    // Clear, then AddText(S), as one update.
    void SetViewText(const QString &S);
    // Rebuilds the index and the scroll limits.
    void UpdateView();
    // With Line above 0: shows (Col, Line) at the top left and stops following the end.
    void ScrollTo(int Col, int Line);
    void Lock();
    void UnLock();
    // TRUE WHEN THERE IS NOTHING TO SHOW (see TTextViewModel::GetLine).
    bool GetLine(int Index, RLineParam &LineParam) const { return FModel.GetLine(Index, LineParam); }
    int GetLinesCnt() const { return FModel.GetLinesCnt(); }
    // The whole text as UTF-16LE without byte-order mark; a failure is shown, not raised.
    // Returns false after a failure.
    bool SaveToFile(const QString &FileName);

    const QString &Text() const { return FModel.Text(); }
    const QString &IncludeText() const { return FModel.Text(); }
    const std::vector<int> &TextIndex() const { return FModel.TextIndex(); }
    int CurLen() const { return FModel.CurLen(); }
    bool IsLineBreak() const { return FModel.IsLineBreak(); }
    int MaxLength() const { return FModel.MaxLength(); }
    void SetMaxLength(int Value) { FModel.SetMaxLength(Value); }
    bool ShowAll() const { return FModel.ShowAll(); }
    void SetShowAll(bool Value);
    // The text as markup / replaced by the plain text of markup.
    QString DisplayStr() const;
    void SetDisplayStr(const QString &S);
    bool &FailAddText() { return FModel.FailAddText; }
    const TTextViewModel &Model() const { return FModel; }

    // ---- Looks ----
    bool ScrollToEnd() const { return FScrollToEnd; }
    void SetScrollToEnd(bool Value);
    QColor Color_E() const { return FColor_E; }
    void SetColor_E(const QColor &Value);
    QColor Color_S() const { return FColor_S; }
    void SetColor_S(const QColor &Value);
    // The background in force: Color_E while following the end, else Color_S.
    QColor BackgroundColor() const { return FScrollToEnd ? FColor_E : FColor_S; }
    QColor TextColor() const { return FTextColor; }
    void SetTextColor(const QColor &Value);
    bool CaretVisible() const { return FCaretVisible; }
    void SetCaretVisible(bool Value);
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value);
    int FontSize() const;
    void SetFontSize(int Points);

    // ---- Geometry (after the first measurement) ----
    int CharWidth() const { return FCharWidth; }
    int CharHeight() const { return FCharHeiht; }
    int ClientWidthInChars() const { return FCientWidthInChars; }
    int ClientHeightInChars() const { return FCientHeightInChars; }
    // First visible column (x) and line (y).
    QPoint Delta() const { return FDelta; }
    QPoint PgStep() const { return FPgStep; }
    // The caret's cell (column, row in the client area), or (-1, -1) when it is not shown.
    QPoint CaretCell() const { return FCaretCell; }

    QSize sizeHint() const override { return {90, 70}; }
    // Forgets the rasterised rows (done at every font change).
    void ClearRowCache();

protected:
    // The display width of a line in characters.
    virtual int CStrLen(QStringView S) const { return int(S.size()); }
    // Draws Count characters of Text from the 1-based position Index into R.
    virtual void PaintLine(QPainter &Canvas, const QString &Text, const RLineParam &LineParam, int Index,
                           int Count, const QRect &R);
    // A typed character; the view appends it (a subclass decides otherwise).
    virtual void KeyPress(QChar &Key);
    // The paste command (Ctrl+V, Shift+Insert); the view ignores it.
    virtual void WMPaste() {}
    // Draws Part with its first character at (Left, Top) in the pen's colour.
    void DrawRowText(QPainter &Canvas, QStringView Part, int Left, int Top);
    // Measures the font when the cell is unknown and the client area in cells.
    void MeasureFont();
    void UpdateLimits();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void scrollContentsBy(int, int) override {}

    // Bar 0 horizontal, 1 vertical: moves to an absolute position (clamped to the range) and
    // stops following the end.
    void ScrollToPos(int Bar, int Pos);
    void ScrollStep(int Bar, int Delta);

private:
    void ApplyBackground();
    void PlaceCaret();
    void RequestRepaint();

    TTextViewModel FModel;
    int FCharHeiht = 0;
    int FCharWidth = 0;
    int FAscent = 0;
    // The measured font for glyph drawing, and the buffers of one row.
    QRawFont FRawFont;
    QList<quint32> FGlyphs;
    QList<QPointF> FPositions;
    // Rasterised rows by their text and colours, with the paint that used them last.
    struct TRowImage {
        QImage Image;
        quint64 Generation = 0;
    };
    QHash<QString, TRowImage> FRowCache;
    quint64 FPaintGeneration = 0;
    int FCientHeightInChars = 0;
    int FCientWidthInChars = 0;
    QColor FColor_E{0, 255, 255};
    QColor FColor_S;
    QColor FTextColor;
    QPoint FDelta{0, 0};
    int FDLock = 0;
    bool FFlat = true;
    QPoint FPgStep{10, 10};
    bool FScrollToEnd = false;
    bool FCaretVisible = false;
    QPoint FCaretCell{-1, -1};
    bool FSettingBars = false;
    int FWheelRest = 0;
};

// The same control as placed on forms; it adds no behaviour.
class TWA_TextView : public TWA_CustomTextView {
    Q_OBJECT
public:
    using TWA_CustomTextView::TWA_CustomTextView;
};

} // namespace kiv
