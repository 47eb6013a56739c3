/*
 * Turns a port text from the port field, the command line or a script into a port number, and sets
 * up the sensor's channel and line. IsStrictPortText gates StrictSensorPortNumber,
 * PortFieldProblem and PortFieldName, while SensorPortNumber does the conversion. MakeSensorPort
 * returns a closed port; SetSensorLine is applied only after it is open.
 */
#include "app/sensor/sensor_port.h"

#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "services/num_and_strings.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"

#include <QRegularExpression>

using namespace kiv;

namespace flashwright {

int SensorPortNumber(const QString &portText)
{
    // A device path typed into the port field names its port too (a path without a number of
    // its own gets one of the process's own numbers, comm/port_map.h).
    return portText.contains(QLatin1Char('/')) ? PortNumberFromText(portText)
                                               : StrToInt_Def(NumFilter09(portText), 0);
}

bool IsStrictPortText(const QString &portText)
{
    const QString t = portText.trimmed();
    // Any text that starts with "/" passes, whatever follows it.
    if (t.startsWith(QLatin1Char('/')))
        return true;
    // "com12" passes with 12; "COM0" captures 0 and fails; "12345" has five digits and fails;
    // "COM3,COM4" fails.
    static const QRegularExpression strict(QStringLiteral("^(?:[Cc][Oo][Mm])?([0-9]{1,4})$"));
    const QRegularExpressionMatch m = strict.match(t);
    return m.hasMatch() && m.captured(1).toInt() >= 1;
}

int StrictSensorPortNumber(const QString &portText)
{
    // The text is trimmed before conversion, as it was in the check.
    return IsStrictPortText(portText) ? SensorPortNumber(portText.trimmed()) : 0;
}

std::unique_ptr<TCommPort> MakeSensorPort(int number, const TUpdaterTiming &timing)
{
    auto port = std::make_unique<TCommPort>(number);
    port->Timing.OpenAttempts = timing.OpenAttempts;
    port->Timing.OpenRetryPause = timing.OpenRetryPauseMs;
    port->SetCommProtocollMode(tcCommon);
    port->TerminalIsActive = false;
    port->SetDelayBySend(0);
    port->SetReadSleepTime(timing.ReaderPollMs);
    return port;
}

void SetSensorLine(TCommPort &port)
{
    // The current settings are read, changed and written back, so fields other than the baud rate
    // and XON/XOFF stay as the port had them.
    TDcb dcb = port.GetDCB();
    dcb.BaudRate = SensorBaudRate;
    dcb.SetfOutX(false); // no XON/XOFF in either direction
    dcb.SetfInX(false);
    port.SetDCB(dcb);
}

QString PortFieldText(const QString &value)
{
    // Only the part before the first tab is kept: "COM7\t // comment" gives "COM7".
    const qsizetype tab = value.indexOf(u'\t');
    return tab >= 0 ? value.left(tab) : value;
}

QString PortFieldProblem(const QString &portText)
{
    if (IsStrictPortText(PortFieldText(portText)))
        return QString();
    return Say("Port_NamesNoPort", "%s names no port", {portText});
}

QString PortFieldName(const QString &portText)
{
    const QString text = PortFieldText(portText).trimmed();
    const int number = StrictSensorPortNumber(text);
    if (number <= 0)
        return QString();
    const QString name = PortNameOf(number);
    // A device path keeps its path next to the port name.
    return text.startsWith(QLatin1Char('/')) ? name + QStringLiteral(" (") + text + QStringLiteral(")")
                                             : name;
}

} // namespace flashwright
