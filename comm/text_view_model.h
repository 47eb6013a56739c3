#pragma once
// TTextViewModel: the text of the text view (comm/ui/text_view.h) without any widget.
//
// One string holds all text; an index of line starts finds the lines. Text is only ever
// appended; when the text grows beyond MaxLength characters or the index beyond
// MaxIndexEntries entries, the next AddText first cuts the oldest part from the front and
// overwrites the new first character with a form feed (character 12), which marks that
// older text was dropped.
//
// Line index (positions 1-based, as the view's callers count them): entry 0 is 0; then the
// position of every carriage return in the text, in order; the last entry is the text length
// when the text does not end with a carriage return. Line k runs from position
// (entry k) + 1 to position (entry k+1) inclusive. GetLinesCnt() = entries - 1.
//
// Cost: an append scans the appended text and the rest of the last line; the whole index is
// rebuilt only after a cut, which drops a third of the lines at once, so an endless stream
// of appends costs time proportional to its length.
//
// Main thread only (the owner's thread); raises nothing.

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

namespace kiv {

// The visible part of one line: OffSet is the 1-based position of its first visible character
// in the text, Len the number of visible characters.
struct RLineParam {
    int OffSet = 0;
    int Len = 0;
};

// What AddText did besides appending.
struct TTextCut {
    bool Cut = false;     // the front was cut
    int CutLength = 0;    // characters removed from the front
    int LinesDropped = 0; // whole lines removed (0 when the cut went by length): a view
                          // scrolled to line L now shows the same content at L - LinesDropped
};

class TTextViewModel {
public:
    // Default of MaxLength: no practical limit.
    static constexpr int DefaultMaxLength = 0x3FFFFFFF;
    // More entries than this in the index make the next AddText cut the front.
    static constexpr int MaxIndexEntries = 4096;
    // The character that marks dropped text at the start.
    static constexpr char16_t CutMarker = 12;

    // The display width of a line in characters (the view's CStrLen); default: its length.
    using TMeasure = std::function<int(QStringView line)>;

    TTextViewModel();

    // Appends S (nothing when FailAddText); cuts the front first when the text is too long.
    TTextCut AddText(const QString &S);
    // Empties the text and rebuilds the index.
    void Clear();
    // Rebuilds the whole index and the widest-line measure.
    void BuildIndex();
    // Extends the index over text appended since the last index update.
    void UpdateIndex();

    // TRUE WHEN THERE IS NOTHING TO SHOW: Index below 0 or beyond the last line, or a line
    // without visible characters. Otherwise LineParam holds the visible part: without ShowAll
    // a line feed at the line's start and a carriage return at its end are not counted.
    bool GetLine(int Index, RLineParam &LineParam) const;
    // The visible text of line Index (empty when GetLine finds nothing to show).
    QString LineText(int Index) const;
    int GetLinesCnt() const;

    const QString &Text() const { return FText; }
    const std::vector<int> &TextIndex() const { return FIndex; }
    int CurLen() const { return FCurLen; }
    // The widest line seen since the last rebuild, in units of the measure.
    int MaxLen() const { return FMaxLen; }
    // The last added text ended with CR LF or a lone CR.
    bool IsLineBreak() const { return FLastCR; }

    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int Value) { FMaxLength = Value < 0 ? 0 : Value; }
    bool ShowAll() const { return FShowAll; }
    // Changes what GetLine counts; re-measures the lines.
    void SetShowAll(bool Value);
    void SetMeasure(TMeasure measure);

    // Set by every index change; the view clears it after recomputing its scroll limits.
    bool Modified = false;
    // While true, AddText ignores everything.
    bool FailAddText = false;

private:
    int Measure(QStringView line) const;
    // Measures the last complete line (entry count - 2).
    void TestHLim();
    // Length of the front cut for an overflow; LinesDropped gets the lines it removes.
    int CutLength(int &LinesDropped) const;

    QString FText;
    std::vector<int> FIndex;
    int FCurLen = 0;
    int FMaxLen = 0;
    int FMaxLength = DefaultMaxLength;
    bool FLastCR = false;
    bool FShowAll = false;
    TMeasure FMeasure;
};

} // namespace kiv
