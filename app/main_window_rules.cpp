/*
 * Holds the main window's rules as plain functions: window height sums, button enabling, port
 * text, device-event memory, file lookup, firmware description and the starting serial text.
 * TPortRefresh is shared between two steps: NoteDeviceEvent records the latest device event, and
 * ApplyScan uses it once when the port list is rebuilt.
 */
#include "app/main_window_rules.h"
#include "app/firmware_image.h"
#include "app/gbl_image.h"

#include "services/report_errors.h"
#include "services/string_utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace kiv;

namespace flashwright {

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

TButtonStates CheckButtons(const QString &portText, const QString &fileName)
{
    const bool port = !portText.isEmpty();
    // The first state needs both a port and a file; the second needs only a port.
    return {port && !fileName.isEmpty(), port};
}

QString PortFieldText(const QString &value)
{
    // Only the text before the first tab is the port, so "COM3\tUSB" gives "COM3".
    const qsizetype tab = value.indexOf(u'\t');
    return tab >= 0 ? value.left(tab) : value;
}

QString NoteDeviceEvent(TPortRefresh &state, bool arrival, const QString &name, bool windowVisible)
{
    // The name is capped at 256 characters, trimmed and upper-cased, so " com3 " becomes "COM3".
    const QString n = name.left(256).trimmed().toUpper();
    // Only an arrival while the window is visible is remembered as the port to select. Any other
    // event clears the arrival and records the name as removed.
    if (windowVisible && arrival) {
        state.LastArrivedPort = n;
        state.LastRemovedPort.clear();
    } else {
        state.LastArrivedPort.clear();
        state.LastRemovedPort = n;
    }
    return n;
}

TScanOutcome ApplyScan(TPortRefresh &state, const QString &portText, const QStringList &entries)
{
    // The second member tells whether the scan found any entries.
    TScanOutcome out{portText, !entries.isEmpty()};
    // A recorded arrival wins. A removal clears the field only when the field still shows the
    // removed port.
    if (!state.LastArrivedPort.isEmpty())
        out.PortText = state.LastArrivedPort;
    else if (!portText.isEmpty() && portText == state.LastRemovedPort)
        out.PortText.clear();
    // Applied once: a later rescan (the Refresh button) keeps what the user chose since.
    state.LastArrivedPort.clear();
    return out;
}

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
        // An exception is reported once and gives an empty result, without the found or not-found
        // message.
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

TImageFacts DescribeFirmwareFile(const QString &fileName)
{
    // A blank name gives default facts.
    if (fileName.trimmed().isEmpty())
        return {};
    TFirmwareImage image;
    const QString problem = ReadFirmwareImage(QFile::encodeName(fileName), image);
    if (!problem.isEmpty())
        return {problem, problem};
    const TGblImage g = CheckGblImage(image.Data);
    const QString summary = GblSummary(g);
    // The first text is the summary. The second is the display name with the summary when the
    // image is sound, otherwise the fault text.
    return {summary,
            g.Sound() ? image.DisplayName + QStringLiteral(": ") + summary : GblFaultText(g, fileName)};
}

// Appends "0001" to the given text.
QString StartSerialText(const QString &yymm) { return yymm + QStringLiteral("0001"); }

} // namespace flashwright
