/*
 * Widget-free window rules written as plain functions over strings, file names and the port state
 * TPortRefresh. NoteDeviceEvent writes that state, and ApplyScan reads it and then clears the
 * arrival, so an event must be noted before the rescan that should honour it. FindFirstFile
 * reports its result to the program's error reports.
 */
#include "app/ui/main_window_rules.h"
#include "app/image/firmware_image.h"
#include "app/image/gbl_image.h"

#include "app/sensor/device_texts.h"
#include "app/sensor/operation_outcome.h"
#include "app/sensor/sensor_port.h"
#include "comm/port_map.h"
#include "services/report_errors.h"
#include "services/string_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace kiv;

namespace flashwright {

// Example: a tab height of 24 and a status bar of 22 with both panels off give 24+176+36+22+24 =
// 282; the serial panel adds 175 and debug mode adds 100.
int MainClientHeight(int tabHeight, int statusBarHeight, bool serialPanelVisible, bool debugMode)
{
    int h = tabHeight + mainsize::MainPanelHeight + mainsize::ButtonPanelHeight + statusBarHeight +
            mainsize::HeightReserve;
    if (serialPanelVisible)
        h += mainsize::SerialPanelHeight;
    if (debugMode)
        h += mainsize::DebugExtraHeight;
    return h;
}

// Only emptiness is tested, so a port text made of blanks still enables the buttons.
TButtonStates CheckButtons(const QString &portText, const QString &fileName)
{
    const bool port = !portText.isEmpty();
    return {port && !fileName.isEmpty(), port};
}

// The name is cut to 256 characters, then trimmed and upper-cased, so " com3 " becomes "COM3". An
// arrival while the window is hidden is stored as the last removal, so the next scan clears a
// field naming that port instead of filling it in.
QString NoteDeviceEvent(TPortRefresh &state, bool arrival, const QString &name, bool windowVisible)
{
    const QString n = name.left(256).trimmed().toUpper();
    if (windowVisible && arrival) {
        state.LastArrivedPort = n;
        state.LastRemovedPort.clear();
    } else {
        state.LastArrivedPort.clear();
        state.LastRemovedPort = n;
    }
    return n;
}

// A pending arrival wins over the field's text. Otherwise the field is emptied only when it
// matches the last removed name exactly, for example a field of "COM4" after "COM4" was removed.
TScanOutcome ApplyScan(TPortRefresh &state, const QString &portText, const QStringList &entries)
{
    TScanOutcome out{portText, !entries.isEmpty()};
    if (!state.LastArrivedPort.isEmpty())
        out.PortText = state.LastArrivedPort;
    else if (!portText.isEmpty() && portText == state.LastRemovedPort)
        out.PortText.clear();
    // Applied once: a later rescan (the Refresh button) keeps what the user chose since.
    state.LastArrivedPort.clear();
    return out;
}

// Entries are tested in name order, and hidden entries, system entries and subfolders are
// included. An exception is reported and gives an empty result; a hit is reported as a message and
// a miss as a warning.
QString FindFirstFile(const QString &mask, const QString &folder)
{
    QString result;
    try {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                    QRegularExpression::CaseInsensitiveOption);
        QDir dir(folder);
        QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            if (re.match(name).hasMatch()) {
                result = dir.absoluteFilePath(name);
                break;
            }
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QStringLiteral("FindFirstFile"), QString());
        return QString();
    }
    if (!result.isEmpty())
        ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, QStringLiteral("1 file found: ") + result);
    else
        ERROR_Report_Proc(ercl_Warning, ErrUnit_Main, ermask::U, QStringLiteral("1 file not found. ") + mask);
    return result;
}

QString FirstExistingFile(const QStringList &paths)
{
    for (const QString &p : paths)
        if (!p.isEmpty() && QFileInfo(p).isFile())
            return p;
    return QString();
}

// A blank name gives empty texts without reading the disk, and a read problem fills both texts.
// The hint puts the display name before the summary only when the GBL check finds the image sound;
// otherwise it carries the fault text.
TImageFacts DescribeFirmwareFile(const QString &fileName)
{
    if (fileName.trimmed().isEmpty())
        return {};
    TFirmwareImage image;
    const QString problem = ReadFirmwareImage(QFile::encodeName(fileName), image);
    if (!problem.isEmpty())
        return {problem, problem};
    const TGblImage g = CheckGblImage(image.Data);
    const QString summary = GblSummary(g);
    return {summary,
            g.Sound() ? image.DisplayName + QStringLiteral(": ") + summary : GblFaultText(g, fileName)};
}

QString StartSerialText(const QString &yymm) { return yymm + QStringLiteral("0001"); }

// Example: before "ab" and after "a\"xb" give a head of 1 and a tail of 1, so the inserted text is
// "\"x". It is cleaned to "x" with Removed set, which gives a Text of "axb" and a Cursor of 2.
// Both the head and the tail step back one unit rather than split a surrogate pair.
TSendableEdit SendableFieldEdit(const QString &before, const QString &after, int cursor, int maxChars)
{
    TSendableEdit r;
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < common && before[head] == after[head])
        ++head;
    if (head > 0 && after[head - 1].isHighSurrogate())
        --head; // never split a pair
    qsizetype tail = 0;
    while (tail < common - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    if (tail > 0 && after[after.size() - tail].isLowSurrogate())
        --tail;
    const QString inserted = after.mid(head, after.size() - head - tail);
    QString clean;
    // CR LF yields one blank. A valid surrogate pair is copied whole, while a lone surrogate, a
    // double quote or a control character is dropped.
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        const QChar c = inserted[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < inserted.size() && inserted[i + 1] == u'\n')
                ++i;
            clean += u' ';
            r.LineBreaks = true;
        } else if (c.isHighSurrogate() && i + 1 < inserted.size() && inserted[i + 1].isLowSurrogate()) {
            clean += c;
            clean += inserted[++i];
        } else if (c == u'"' || c.isSurrogate() || c.category() == QChar::Other_Control) {
            r.Removed = true;
        } else {
            clean += c;
        }
    }
    const QString start = after.left(head);
    const QString end = after.right(tail);
    // Room is counted in code points. When the kept start and end already exceed maxChars, the
    // room is zero and the whole text is cut again below.
    const int room = std::max(0, maxChars - CodePointCount(start) - CodePointCount(end));
    if (CodePointCount(clean) > room) {
        clean = CutToCodePoints(clean, room);
        r.Cut = true;
    }
    r.Text = start + clean + end;
    if (CodePointCount(r.Text) > maxChars) {
        r.Text = CutToCodePoints(r.Text, maxChars);
        r.Cut = true;
    }
    r.Cursor = int(std::min(start.size() + clean.size(), r.Text.size()));
    // When nothing changed, the editor's own text and cursor are returned, so ordinary typing
    // keeps its cursor where it was.
    if (!r.Changed()) {
        r.Text = after;
        r.Cursor = cursor;
    }
    return r;
}

} // namespace flashwright
