/*
 * Keeps all text in one string plus a vector of 1-based line-break positions, and answers line
 * queries from those two. AddText checks the limits before appending: when over them it cuts the
 * front and rebuilds the index from scratch; otherwise it only extends the index over the new
 * text. GetLine turns two neighbouring index entries into a visible range, and TestHLim measures
 * each line as it is closed to keep the widest width. FIndex must hold at least entry 0 before
 * UpdateIndex runs, which the constructor's BuildIndex ensures.
 */
#include "comm/text_view_model.h"

#include <algorithm>

namespace kiv {

namespace {
constexpr char16_t CharCR = 13;
constexpr char16_t CharLF = 10;
} // namespace

TTextViewModel::TTextViewModel() { BuildIndex(); }

void TTextViewModel::SetMeasure(TMeasure measure)
{
    // Rebuilding re-measures every line, so MaxLen is in the units of the new measure.
    FMeasure = std::move(measure);
    BuildIndex();
}

void TTextViewModel::SetShowAll(bool Value)
{
    if (Value == FShowAll)
        return;
    FShowAll = Value;
    BuildIndex();
}

// Without a measure, the width is the line's length in UTF-16 units.
int TTextViewModel::Measure(QStringView line) const { return FMeasure ? FMeasure(line) : int(line.size()); }

int TTextViewModel::GetLinesCnt() const { return std::max(0, int(FIndex.size()) - 1); }

bool TTextViewModel::GetLine(int Index, RLineParam &LineParam) const
{
    // Reset first, so a caller that gets true also sees zero offset and length.
    LineParam = RLineParam{};
    if (Index < 0 || Index >= GetLinesCnt())
        return true;
    int offset = FIndex[std::size_t(Index)] + 1;
    int len = FIndex[std::size_t(Index) + 1] - FIndex[std::size_t(Index)];
    if (!FShowAll) {
        if (len > 0 && FText.at(offset - 1) == QChar(CharLF)) {
            ++offset;
            --len;
        }
        if (len > 0 && FText.at(offset - 1 + len - 1) == QChar(CharCR))
            --len;
    }
    LineParam.OffSet = offset;
    LineParam.Len = len;
    return len < 1;
}

QString TTextViewModel::LineText(int Index) const
{
    RLineParam p;
    if (GetLine(Index, p))
        return QString();
    return FText.mid(p.OffSet - 1, p.Len);
}

void TTextViewModel::TestHLim()
{
    // Entry count - 2 is the line closed by the latest push; with only entry 0, GetLine finds no
    // line and nothing is measured.
    const int k = std::max(0, int(FIndex.size()) - 2);
    RLineParam p;
    // FMaxLen only grows here; a narrower line never lowers it until BuildIndex resets it to 0.
    if (!GetLine(k, p))
        FMaxLen = std::max(FMaxLen, Measure(QStringView(FText).mid(p.OffSet - 1, p.Len)));
}

void TTextViewModel::BuildIndex()
{
    FIndex.clear();
    FMaxLen = 0;
    FIndex.push_back(0);
    const char16_t *d = reinterpret_cast<const char16_t *>(FText.constData());
    const int n = int(FText.size());
    for (int i = 0; i < n; ++i) {
        if (d[i] == CharCR) {
            FIndex.push_back(i + 1);
            TestHLim();
        }
    }
    // The final entry is pushed only for an unterminated last line, because a trailing CR already
    // closed it.
    if (n > 0 && d[n - 1] != CharCR) {
        FIndex.push_back(n);
        TestHLim();
    }
    Modified = true;
}

void TTextViewModel::UpdateIndex()
{
    if (FIndex.size() <= 1) {
        BuildIndex();
        return;
    }
    // Dropping the last entry and rescanning from the previous one re-reads the whole last line,
    // so a CR or text appended to an unfinished line is picked up. The last line is measured
    // again, which is harmless because the maximum only grows.
    FIndex.pop_back();
    const char16_t *d = reinterpret_cast<const char16_t *>(FText.constData());
    const int n = int(FText.size());
    for (int i = FIndex.back(); i < n; ++i) {
        if (d[i] == CharCR) {
            FIndex.push_back(i + 1);
            TestHLim();
        }
    }
    if (n != FIndex.back()) {
        FIndex.push_back(n);
        TestHLim();
    }
    Modified = true;
}

int TTextViewModel::CutLength(int &LinesDropped) const
{
    LinesDropped = 0;
    const int len = int(FText.size());
    // Cutting at entry n removes exactly the first n lines. For example, 4097 entries give n =
    // 1365, and the cut position is FIndex[1365].
    const int n = int(FIndex.size()) / 3;
    if (n >= 3) {
        const int cut = FIndex[std::size_t(n)];
        // An index that does not fit the text (it never should) cuts by length instead.
        if (cut <= 0 || cut >= len)
            return std::min(len / 2, FMaxLength / 3);
        LinesDropped = n;
        return cut;
    }
    return len / 3;
}

TTextCut TTextViewModel::AddText(const QString &S)
{
    TTextCut result;
    if (FailAddText)
        return result;
    FCurLen = 0;
    // The limits are tested on the text as it stands before S is added, so the text can exceed
    // MaxLength until the next call.
    const bool overflow = FText.size() > FMaxLength || int(FIndex.size()) > MaxIndexEntries;
    if (overflow) {
        int dropped = 0;
        const int cut = std::clamp(CutLength(dropped), 0, int(FText.size()));
        FText.remove(0, cut);
        // The character overwritten is the first one after the cut; after a cut by lines this is
        // the character that followed a CR.
        if (!FText.isEmpty())
            FText[0] = QChar(CutMarker);
        result.Cut = true;
        result.CutLength = cut;
        result.LinesDropped = dropped;
    }
    FText += S;
    FCurLen = int(FText.size());
    // Only S decides this, so an empty S clears the flag.
    FLastCR = S.endsWith(QLatin1String("\r\n")) || S.endsWith(QChar(CharCR));
    // A cut shifts every position, so the index cannot be extended and must be rebuilt.
    if (result.Cut)
        BuildIndex();
    else
        UpdateIndex();
    return result;
}

void TTextViewModel::Clear()
{
    FText.clear();
    FCurLen = 0;
    FLastCR = false;
    BuildIndex();
}

} // namespace kiv
