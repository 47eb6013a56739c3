#pragma once
// The single report path of the system: classes, masks, unit records, the report line,
// the JSON form, and the display and log-file hooks.

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace kiv {

enum TError_Class : std::uint8_t {
    ercl_Divider = 0,
    ercl_Message,
    ercl_StatusMessage,
    ercl_Canceled,
    ercl_SilentError,
    ercl_Warning,
    ercl_System,
    ercl_Operating,
    ercl_Critical,
    ercl_Error,
    ercl_ExceptionRaise,
    ercl_ExceptionRaiseReported,
    ercl_Exception,
    ercl_NullPtr,
    ercl_BadPtr,
    ercl_InternalError,
    ercl_Fatal,
};

// Report mask bits.
namespace ermask {
constexpr std::uint32_t I = 0x0001;
constexpr std::uint32_t U = 0x0002;
constexpr std::uint32_t M = 0x0004;
constexpr std::uint32_t L = 0x0008;
constexpr std::uint32_t E = 0x0010;
constexpr std::uint32_t S = 0x0020;
constexpr std::uint32_t K = 0x0040;
constexpr std::uint32_t A = 0x0080;
constexpr std::uint32_t B = 0x0100;
constexpr std::uint32_t Ds = 0x0400;
constexpr std::uint32_t Dn = 0x0800;
constexpr std::uint32_t De = 0x1000;
constexpr std::uint32_t Dc = 0x2000;
constexpr std::uint32_t Dx = 0x4000;
constexpr std::uint32_t DebugFamily = 0x7C00;
// Start values of the report settings: the display shows all but L, the log file everything
// of the fixed letters and the debug family.
constexpr std::uint32_t DefaultDisplay = 0x7CF6;
constexpr std::uint32_t DefaultFile = 0x7CFE;
// The units that report everything.
constexpr std::uint32_t AllDisplay = 0xFFFFFFF7;
constexpr std::uint32_t AllFile = 0xFFFFFFFF;
} // namespace ermask

struct TErrorUnitInfo {
    bool Disabled = false;
    QString Description;
    QString DspShort;
    std::uint32_t ErrorMask_Display = 0;
    std::uint32_t ErrorMask_File = 0;
};

extern TErrorUnitInfo ErrUnit_Global;
extern TErrorUnitInfo ErrUnit_Always;
extern TErrorUnitInfo ErrUnit_Main;
extern TErrorUnitInfo ErrUnit_Common;
extern TErrorUnitInfo ErrUnit_Log;

// Process-wide report settings.
extern std::uint32_t ActiveMask_Display; // 0x7CF6
extern std::uint32_t ActiveMask_File;    // 0x7CFE
extern int StdMsgFormat;                 // 1: the text line
extern bool JSON_IncludeHost;            // true
extern int ReportTabCount;               // 0

// One report, alive for the length of the report call. Hooks copy what they keep.
struct TErrorInfo {
    std::int32_t AppId = 0;
    std::int32_t TabCount = 0;
    double DateTime = 0; // days since 1899-12-30, local time
    TError_Class ERROR_Class = ercl_Message;
    std::uint32_t ErrorMask = 0;
    const TErrorUnitInfo *UnitInfo = nullptr;
    const QString *sCategory = nullptr;
    const QString *sMsg = nullptr;
    const QString *sMemoMsg = nullptr;
    QString std_Msg;
    bool MainThread = true; // the thread mark of the line
};

using TErrorReportProc = std::function<void(const TErrorInfo &)>;

void ERROR_Report_Proc(TError_Class errorClass, const TErrorUnitInfo &unit, std::uint32_t mask,
                       const QString &category, const QString &msg = QString(),
                       const QString &memo = QString());

void ReportException(const std::exception &e, const TErrorUnitInfo &unit, const QString &where,
                     const QString &extra = QString());
// ReportException for the common unit where nothing may be thrown (destructors, handlers of the
// event loop): a failure of the report itself is dropped.
void ReportCommonNoThrow(const std::exception &e, const QString &where) noexcept;

QString AddErrMsg(const QString &msg, const QString &where, const QString &extra);
QString ErrorMaskToStr(std::uint32_t mask);
QString ErrorClassToText(TError_Class c);
// Writes the class text into s; leaves s unchanged for the classes without a text of their own.
void ErrorClassToText(TError_Class c, QString &s);
bool SilentErrorClass(TError_Class c);
bool IsErrInfoEnabled(const TErrorUnitInfo &unit);
bool IsErrInfoDisabled(const TErrorUnitInfo &unit);

// The report as a JSON object text; every non-ASCII character is written as a \u escape.
std::string ErrorInfoAsJSON(const TErrorInfo &info);
QString ErrorInfoAsJSON_Text(const TErrorInfo &info, bool indent);
// The text line of a report (the form StdMsgFormat 1).
QString ErrorInfoAsTextLine(const TErrorInfo &info);

// Date and time forms for every text that shows the locale's short date or long time: one
// fixed form, so output does not depend on the machine's locale.
QString ShortDateText(double dateTime); // dd.MM.yyyy
QString LongTimeText(double dateTime);  // hh:mm:ss
double NowAsDateTime();

void SetDisplayErrorProc(TErrorReportProc proc = {});
void SetErrorProcLogFile(TErrorReportProc proc = {});
// The log-file hook in force, so that a caller that replaces it for a while can put it back.
TErrorReportProc ErrorProcLogFile();
void ErrorProc_DefaultDisplay(const TErrorInfo &info);
void ErrorProc_DefaultLogFile(const TErrorInfo &info);

// The syslog forwarder plugs in here; an empty function means forwarding is off.
void SetSysLogForwarder(TErrorReportProc forwarder);
bool SysLogForwarderActive();

void _InitReportErrors();
void _DoneReportErrors();

} // namespace kiv
