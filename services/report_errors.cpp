/*
 * Implements the one report path: ERROR_Report_Proc checks the unit, global and active masks,
 * builds a TErrorInfo pointing at the caller's strings, formats its std_Msg as a text line or as
 * JSON, and passes it to the syslog forwarder, the display hook and the log-file hook. Hooks live
 * in file-local std::function values behind one mutex and are called through copies. After the
 * hooks run, the error class can still turn the report into an abort or an Exception. The helpers
 * convert the day-count timestamps into fixed date and time texts.
 */
#include "services/report_errors.h"

#include "services/app_info.h"
#include "services/exceptions.h"
#include "services/handover.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/string_utils.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

#include <mutex>

namespace kiv {

// The global unit's masks are ANDed into every enable check, and its Disabled flag silences every
// unit at once.
TErrorUnitInfo ErrUnit_Global{false, QStringLiteral("Show Global"), QStringLiteral("GLBL"),
                              ermask::AllDisplay, ermask::AllFile};
TErrorUnitInfo ErrUnit_Always{false, QStringLiteral("Show Always"), QStringLiteral("ALW"), ermask::AllDisplay,
                              ermask::AllFile};
TErrorUnitInfo ErrUnit_Main{false, QStringLiteral("Main Application"), QStringLiteral("Main"),
                            ermask::DefaultDisplay, ermask::DefaultFile};
TErrorUnitInfo ErrUnit_Common{false, QStringLiteral("Common units"), QStringLiteral("COMMON"),
                              ermask::DefaultDisplay, ermask::DefaultFile};
TErrorUnitInfo ErrUnit_Log{false, QStringLiteral("Log Reporter"), QStringLiteral("LOG"),
                           ermask::DefaultDisplay, ermask::DefaultFile};

// A report goes to a sink only where the unit's mask, the report's mask and this active mask share
// a bit.
std::uint32_t ActiveMask_Display = ermask::DefaultDisplay;
std::uint32_t ActiveMask_File = ermask::DefaultFile;
// Chooses the std_Msg form in ERROR_Report_Proc: 0 gives "**", 1 the text line, 2 compact JSON,
// and any other value "*?*".
int StdMsgFormat = 1;
bool JSON_IncludeHost = true;
// Becomes TabCount: the number of '+' signs before the message in the text line (a negative count
// gives none) and the "O" value of the JSON.
int ReportTabCount = 0;

namespace {

// Hooks may be installed from the main thread while a worker reports: guard the copies.
std::mutex HookMutex;
TErrorReportProc DisplayErrorProc = ErrorProc_DefaultDisplay;
TErrorReportProc LogFileErrorProc = ErrorProc_DefaultLogFile;
TErrorReportProc SysLogForwarder;

// Returns a copy taken under the lock, so the hook runs without the mutex held; a hook that
// installs a hook or reports again does not lock the non-recursive mutex a second time.
template <typename T> T Copy(const T &hook)
{
    std::lock_guard lock(HookMutex);
    return hook;
}

// One report-mask bit with the text ErrorMaskToStr appends for it.
struct MaskLetter {
    std::uint32_t Bit;
    const char *Text;
};
// The fixed order of the letters, which is not the order of the bits.
constexpr MaskLetter MaskLetters[] = {
    {ermask::I, "I|"},   {ermask::M, "M|"},   {ermask::U, "U|"},   {ermask::E, "E|"},   {ermask::S, "S|"},
    {ermask::L, "L|"},   {ermask::K, "K|"},   {ermask::A, "A|"},   {ermask::B, "B|"},   {ermask::Ds, "Ds|"},
    {ermask::Dn, "Dn|"}, {ermask::De, "De|"}, {ermask::Dc, "Dc|"}, {ermask::Dx, "Dx|"},
};

QDateTime FromDateTime(double dt)
{
    // Rounding to whole milliseconds keeps the fraction from falling just short of a second, so
    // 0.5 gives exactly 12:00:00.000.
    const qint64 ms = qRound64(dt * 86400000.0);
    // Local wall-clock time: count from the epoch's date without time-zone shifts.
    QDate date = QDate(1899, 12, 30).addDays(ms / 86400000);
    QTime time = QTime(0, 0).addMSecs(int(ms % 86400000));
    return QDateTime(date, time);
}

// A null text pointer formats as an empty string, so a TErrorInfo without category, message or
// memo still formats.
QString Text(const QString *p) { return p ? *p : QString(); }

} // namespace

// Counts whole days from the epoch date and adds the milliseconds since midnight as a fraction of
// a day, in local time; FromDateTime reverses this.
double NowAsDateTime()
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
    return double(days) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

QString ShortDateText(double dateTime)
{
    return FromDateTime(dateTime).toString(QStringLiteral("dd.MM.yyyy"));
}
QString LongTimeText(double dateTime) { return FromDateTime(dateTime).toString(QStringLiteral("hh:mm:ss")); }

// A blank or all-space location leaves the message alone; otherwise the result is "where; msg;
// extra", for example "Save; disk full; " when extra is empty.
QString AddErrMsg(const QString &msg, const QString &where, const QString &extra)
{
    if (where.trimmed().isEmpty())
        return msg;
    return where + QStringLiteral("; ") + msg + QStringLiteral("; ") + extra;
}

// Writes the set bits in the order of MaskLetters, framed by '|': U|M (0x6) gives "|M|U|". A zero
// mask gives an empty string rather than "|".
QString ErrorMaskToStr(std::uint32_t mask)
{
    if (mask == 0)
        return QString();
    QString s = QStringLiteral("|");
    for (const auto &l : MaskLetters)
        if (mask & l.Bit)
            s += QLatin1String(l.Text);
    return s;
}

// Message, ExceptionRaiseReported and Fatal have no text of their own and give an empty string.
QString ErrorClassToText(TError_Class c)
{
    switch (c) {
    case ercl_Divider:
        return QStringLiteral("//------ ");
    case ercl_Message:
        return QString();
    case ercl_StatusMessage:
        return QStringLiteral("--");
    case ercl_Canceled:
        return QStringLiteral("Canceled");
    case ercl_SilentError:
        return QStringLiteral("Silent ERROR");
    case ercl_Warning:
        return QStringLiteral("Warning");
    case ercl_System:
        return QStringLiteral("System reported Error");
    case ercl_Operating:
        return QStringLiteral("OS reported Error");
    case ercl_Critical:
        return QStringLiteral("Critical");
    case ercl_Error:
        return QStringLiteral("Error");
    case ercl_ExceptionRaise:
        return QStringLiteral("Exception");
    case ercl_ExceptionRaiseReported:
        return QString();
    case ercl_Exception:
        return QStringLiteral("Exception");
    case ercl_NullPtr:
        return QStringLiteral("Null pointer");
    case ercl_BadPtr:
        return QStringLiteral("Bad pointer");
    case ercl_InternalError:
        return QStringLiteral("Software Error");
    case ercl_Fatal:
        return QString();
    }
    return QString();
}

void ErrorClassToText(TError_Class c, QString &s)
{
    // Unlike the one-argument form, Message still overwrites s, here with an empty string.
    if (c == ercl_ExceptionRaiseReported || c == ercl_Fatal)
        return;
    s = ErrorClassToText(c);
}

// Depends on the enum order: the classes from Divider to SilentError (values 0 to 4) count as
// silent.
bool SilentErrorClass(TError_Class c) { return c < 5; }

// A unit is enabled when the AND of its own, the global and the active masks covers every active
// bit, for display or for file. Main with the defaults: 0x7CF6 & 0xFFFFFFF7 & 0x7CF6 = 0x7CF6,
// which equals the active display mask, so it is enabled.
bool IsErrInfoEnabled(const TErrorUnitInfo &unit)
{
    if (unit.Disabled || ErrUnit_Global.Disabled)
        return false;
    if ((unit.ErrorMask_Display & ErrUnit_Global.ErrorMask_Display & ActiveMask_Display) ==
        ActiveMask_Display)
        return true;
    if ((unit.ErrorMask_File & ErrUnit_Global.ErrorMask_File & ActiveMask_File) == ActiveMask_File)
        return true;
    return false;
}

bool IsErrInfoDisabled(const TErrorUnitInfo &unit) { return !IsErrInfoEnabled(unit); }

// Builds "date; time.ms; thread mark; unit short; head; category; mask letters; pluses and
// message; memo", then passes the whole line through ConvertStrWS. The thread mark is # on the
// main thread and > on any other.
QString ErrorInfoAsTextLine(const TErrorInfo &info)
{
    const QString classText = ErrorClassToText(info.ERROR_Class);
    QString head;
    // A debug-family mask puts "DbgMsg; " in front of the class text; any other mask puts "; "
    // after it, and the body adds a further "; " in both cases.
    if (info.ErrorMask & ermask::DebugFamily)
        head = QStringLiteral("DbgMsg; ") + classText;
    else
        head = classText + QStringLiteral("; ");
    const QString body = head + QStringLiteral("; ") + Text(info.sCategory) + QStringLiteral("; ") +
                         ErrorMaskToStr(info.ErrorMask) + QStringLiteral("; ") +
                         QString(std::max(0, info.TabCount), QLatin1Char('+')) + Text(info.sMsg) +
                         QStringLiteral("; ");
    const QString memo = Text(info.sMemoMsg);
    // An empty memo ends the line with a single ";"; otherwise it ends with "; " and the memo
    // after OptimizeStr.
    const QString tail = StringIsEmpty(memo) ? QStringLiteral(";") : QStringLiteral("; ") + OptimizeStr(memo);
    const QDateTime dt = FromDateTime(info.DateTime);
    const QString line = ShortDateText(info.DateTime) + QStringLiteral("; ") +
                         dt.toString(QStringLiteral("hh:mm:ss.zzz")) + QStringLiteral("; ") +
                         (info.MainThread ? QStringLiteral("#") : QStringLiteral(">")) +
                         QStringLiteral("; ") + (info.UnitInfo ? info.UnitInfo->DspShort : QString()) +
                         QStringLiteral("; ") + body + tail;
    return ConvertStrWS(line);
}

// Fills one flat object from the report: app id, tab count, category, host (only while
// JSON_IncludeHost is set), user, class text, memo, message and mask letters, plus nested objects
// for time/date and unit description/short name.
std::string ErrorInfoAsJSON(const TErrorInfo &info)
{
    auto u8 = [](const QString &s) { return s.toStdString(); };
    nlohmann::json j;
    j["A"] = info.AppId;
    j["O"] = info.TabCount;
    j["C"] = u8(Text(info.sCategory));
    if (JSON_IncludeHost)
        j["H"] = u8(GetAppInfo().Host());
    j["R"] = u8(GetAppInfo().User());
    j["K"] = u8(ErrorClassToText(info.ERROR_Class));
    j["M"] = u8(ConvertStrWS(Text(info.sMemoMsg)));
    j["S"] = u8(ConvertStrWS(Text(info.sMsg)));
    j["E"] = u8(ErrorMaskToStr(info.ErrorMask));
    j["T"] = {{"T", u8(LongTimeText(info.DateTime))}, {"D", u8(ShortDateText(info.DateTime))}};
    j["U"] = {{"U", u8(info.UnitInfo ? info.UnitInfo->Description : QString())},
              {"S", u8(info.UnitInfo ? info.UnitInfo->DspShort : QString())}};
    return j.dump(-1, ' ', true);
}

QString ErrorInfoAsJSON_Text(const TErrorInfo &info, bool indent)
{
    // Rebuild from the object so the indent flag is honoured; the text stays pure ASCII.
    const auto j = nlohmann::json::parse(ErrorInfoAsJSON(info));
    return QString::fromStdString(j.dump(indent ? 2 : -1, ' ', true));
}

void SetDisplayErrorProc(TErrorReportProc proc)
{
    std::lock_guard lock(HookMutex);
    // An empty function puts the default back, so the hook is never empty and the report path
    // calls it without a check.
    DisplayErrorProc = proc ? std::move(proc) : TErrorReportProc(ErrorProc_DefaultDisplay);
}

void SetErrorProcLogFile(TErrorReportProc proc)
{
    std::lock_guard lock(HookMutex);
    LogFileErrorProc = proc ? std::move(proc) : TErrorReportProc(ErrorProc_DefaultLogFile);
}

TErrorReportProc ErrorProcLogFile()
{
    std::lock_guard lock(HookMutex);
    return LogFileErrorProc;
}

void ErrorProc_DefaultDisplay(const TErrorInfo &info)
{
    // Opens a message box only when both the report's mask and the unit's display mask carry M;
    // any other report reaching the display is dropped.
    if ((info.ErrorMask & ermask::M) && info.UnitInfo && (info.UnitInfo->ErrorMask_Display & ermask::M))
        MessageBox(info.std_Msg, {}, 0x100, 0);
}

// The default log-file hook writes nothing; a log file appears only once a hook is installed.
void ErrorProc_DefaultLogFile(const TErrorInfo &) {}

void SetSysLogForwarder(TErrorReportProc forwarder)
{
    std::lock_guard lock(HookMutex);
    SysLogForwarder = std::move(forwarder);
}

bool SysLogForwarderActive()
{
    std::lock_guard lock(HookMutex);
    return bool(SysLogForwarder);
}

// Builds and sends the report only when the unit is enabled and at least one sink (display, file
// or forwarder) would receive it. The TErrorInfo points at this call's strings and at unit, so
// they are valid only while the hooks run.
void ERROR_Report_Proc(TError_Class errorClass, const TErrorUnitInfo &unit, std::uint32_t mask,
                       const QString &category, const QString &msg, const QString &memo)
{
    std::exception_ptr failure;
    if (IsErrInfoEnabled(unit)) {
        const bool toDisplay = (unit.ErrorMask_Display & mask & ActiveMask_Display) != 0;
        const bool toFile = (unit.ErrorMask_File & mask & ActiveMask_File) != 0;
        // The forwarder gets every report of an enabled unit, even one whose mask selects neither
        // display nor file.
        const TErrorReportProc forwarder = Copy(SysLogForwarder);
        if (toDisplay || toFile || forwarder) {
            TErrorInfo info;
            info.AppId = 0;
            info.TabCount = ReportTabCount;
            info.DateTime = NowAsDateTime();
            info.ERROR_Class = errorClass;
            info.ErrorMask = mask;
            info.UnitInfo = &unit;
            info.sCategory = &category;
            info.sMsg = &msg;
            info.sMemoMsg = &memo;
            info.MainThread = IsMainThread();
            try {
                // std_Msg is built once here and shared by all three sinks.
                switch (StdMsgFormat) {
                case 0:
                    info.std_Msg = QStringLiteral("**");
                    break;
                case 1:
                    info.std_Msg = ErrorInfoAsTextLine(info);
                    break;
                case 2:
                    info.std_Msg = ErrorInfoAsJSON_Text(info, false);
                    break;
                default:
                    info.std_Msg = QStringLiteral("*?*");
                    break;
                }
                // The forwarder runs first and its exception is held back, so a failing forwarder
                // does not keep the display and log-file hooks from running.
                if (forwarder) {
                    try {
                        forwarder(info);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
                // If the display hook throws, the log-file hook is skipped and that exception is
                // kept, unless the forwarder already failed.
                if (toDisplay)
                    Copy(DisplayErrorProc)(info);
                if (toFile)
                    Copy(LogFileErrorProc)(info);
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    // These class-driven steps run even when the unit is disabled or no sink took the report.
    const QString text = category + QStringLiteral("; ") + msg;
    if (errorClass == ercl_Canceled)
        opAbort_Raise(text);
    // A raised Exception (and any throw from opAbort_Raise for a cancel) leaves before a held hook
    // failure is rethrown, so that failure is lost.
    if (errorClass == ercl_ExceptionRaise || errorClass == ercl_ExceptionRaiseReported)
        throw Exception(text);
    if (failure)
        std::rethrow_exception(failure);
}

// Reports as class Exception with mask U and category "!Exception"; the message reads "<class
// name> :: <message>", prefixed by where and followed by extra as AddErrMsg joins them.
void ReportException(const std::exception &e, const TErrorUnitInfo &unit, const QString &where,
                     const QString &extra)
{
    const QString text = ExceptionClassName(e) + QStringLiteral(" :: ") + ExceptionMessage(e);
    ERROR_Report_Proc(ercl_Exception, unit, ermask::U, QStringLiteral("!Exception"),
                      AddErrMsg(text, where, extra), QString());
}

void ReportCommonNoThrow(const std::exception &e, const QString &where) noexcept
{
    try {
        ReportException(e, ErrUnit_Common, where);
    } catch (...) {
    }
}

// Puts the default display and log-file hooks back; the forwarder is left as it is.
void _InitReportErrors()
{
    SetDisplayErrorProc();
    SetErrorProcLogFile();
}

// Also clears the forwarder, so nothing is forwarded after shutdown.
void _DoneReportErrors()
{
    SetSysLogForwarder({});
    SetDisplayErrorProc();
    SetErrorProcLogFile();
}

} // namespace kiv
