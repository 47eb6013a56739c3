/*
 * Checks ERROR_Report_Proc and its helpers through capture hooks: the fixture points the display
 * and log-file hooks at two string lists, so each test reads back the exact lines a report
 * produced. The mask chooses which hooks and the forwarder see a report, the class chooses its
 * label and whether the call throws, and a pending cancel turns that throw into EAbort. Rest
 * strips the date and time stamp before lines are compared, and TearDown puts back the default
 * hooks and forwarder and resets the flag.
 */
#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <thread>

using namespace kiv;

namespace {

// Collects what reaches the display and log-file hooks.
class Reports : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDisplayErrorProc([this](const TErrorInfo &i) { display.append(i.std_Msg); });
        SetErrorProcLogFile([this](const TErrorInfo &i) { file.append(i.std_Msg); });
        opAbort_Reset();
    }
    // The hook lambdas capture this, so they are replaced before the fixture goes away.
    void TearDown() override
    {
        SetDisplayErrorProc();
        SetErrorProcLogFile();
        SetSysLogForwarder({});
        opAbort_Reset();
    }
    // The line without its date and time, which change from run to run.
    static QString Rest(const QString &line)
    {
        static const QRegularExpression stamp(
            QStringLiteral(R"(^\d\d\.\d\d\.\d{4}; \d\d:\d\d:\d\d\.\d{3}; )"));
        // A line without the stamp fails here but is still returned unchanged, so the comparison
        // that follows shows it.
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        return QString(line).remove(stamp);
    }
    QStringList display, file;
};

TEST_F(Reports, TextLines)
{
    struct Case {
        TError_Class Class;
        TErrorUnitInfo *Unit;
        std::uint32_t Mask;
        QString Category, Msg, Memo, Expected;
    } cases[] = {
        {ercl_Message, &ErrUnit_Main, 0x0002, "Update finished", "", "",
         "#; Main; ; ; Update finished; |U|; ; ;"},
        {ercl_Message, &ErrUnit_Main, 0x0400, "COM WRITING: get-serialnumber\r", "", "",
         "#; Main; DbgMsg; ; COM WRITING: get-serialnumber<CR>; |Ds|; ; ;"},
        {ercl_Warning, &ErrUnit_Common, 0x0002, "c", "m", "", "#; COMMON; Warning; ; c; |U|; m; ;"},
        {ercl_Warning, &ErrUnit_Common, 0x0402, "c", "m", "", "#; COMMON; DbgMsg; Warning; c; |U|Ds|; m; ;"},
        {ercl_Fatal, &ErrUnit_Main, 0x0002, "c", "", "", "#; Main; ; ; c; |U|; ; ;"},
        {ercl_Fatal, &ErrUnit_Main, 0x0800, "c", "", "", "#; Main; DbgMsg; ; c; |Dn|; ; ;"},
        {ercl_Error, &ErrUnit_Main, 0x0002, "c", "m",
         QStringLiteral("line one\r\n  line") + QChar(0) + QStringLiteral("two"),
         "#; Main; Error; ; c; |U|; m; ; line one linetwo"},
        {ercl_Error, &ErrUnit_Main, 0x0002, "c", "m", "  \t ", "#; Main; Error; ; c; |U|; m; ;"},
    };
    for (const auto &c : cases) {
        display.clear();
        // A warning with mask 0x0402 gets DbgMsg as its label and Warning after it; Fatal gets no
        // label; a CR in the category shows as <CR>; in a memo the line break and indent become
        // one space and the NUL is dropped, and a blank memo leaves nothing.
        ERROR_Report_Proc(c.Class, *c.Unit, c.Mask, c.Category, c.Msg, c.Memo);
        ASSERT_EQ(display.size(), 1) << c.Expected.toStdString();
        EXPECT_EQ(Rest(display[0]), c.Expected);
    }
}

TEST_F(Reports, MaskRouting)
{
    int forwarded = 0;
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, 0, QStringLiteral("none"));
    EXPECT_TRUE(display.isEmpty() && file.isEmpty());
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::L, QStringLiteral("file only"));
    EXPECT_TRUE(display.isEmpty());
    EXPECT_EQ(file.size(), 1);
    SetSysLogForwarder([&](const TErrorInfo &) { ++forwarded; });
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::I, QStringLiteral("syslog only"));
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::B, QStringLiteral("syslog only"));
    EXPECT_EQ(forwarded, 2);
    EXPECT_TRUE(display.isEmpty());
    EXPECT_EQ(file.size(), 1);
}

TEST_F(Reports, RaisingClassesRaiseEvenWhenDisabledOrWhenAHookFails)
{
    // A disabled copy of the main unit shows that the raising classes throw anyway, though the
    // display hook does not run.
    TErrorUnitInfo off = ErrUnit_Main;
    off.Disabled = true;
    try {
        ERROR_Report_Proc(ercl_Canceled, off, ermask::U, QStringLiteral("cat"), QStringLiteral("msg"));
        FAIL();
    } catch (const EAbort &) {
        FAIL() << "no cancel pending: plain exception expected";
    } catch (const Exception &e) {
        // Without a pending cancel, the plain Exception carries category and message joined by a
        // semicolon and a space.
        EXPECT_EQ(e.Message(), QStringLiteral("cat; msg"));
    }
    EXPECT_TRUE(display.isEmpty());
    opAbort_SetAborted();
    try {
        ERROR_Report_Proc(ercl_Canceled, off, ermask::U, QStringLiteral("cat"), QStringLiteral("msg"));
        FAIL();
    } catch (const EAbort &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Aborted/opAbort_Raise:cat; msg"));
    }
    opAbort_Clear();
    // A failing forwarder does not keep the hooks from running; the class's exception wins.
    SetSysLogForwarder([](const TErrorInfo &) { throw Exception(QStringLiteral("net down")); });
    try {
        ERROR_Report_Proc(ercl_ExceptionRaise, ErrUnit_Main, ermask::U, QStringLiteral("a"),
                          QStringLiteral("b"));
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("a; b"));
    }
    EXPECT_EQ(display.size(), 1);
    EXPECT_EQ(file.size(), 1);
    // A failing display hook skips the log-file hook and reaches the caller.
    SetSysLogForwarder({});
    SetDisplayErrorProc([](const TErrorInfo &) { throw Exception(QStringLiteral("window gone")); });
    EXPECT_THROW(ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, QStringLiteral("x")), Exception);
    EXPECT_EQ(file.size(), 1);
}

TEST_F(Reports, ReportExceptionLine)
{
    // The category is the exception's class name after !, the context sits where a report's
    // message goes, and class and message follow as Exception :: disk full.
    ReportException(Exception(QStringLiteral("disk full")), ErrUnit_Common, QStringLiteral("UpdateIniFile"));
    ASSERT_EQ(display.size(), 1);
    EXPECT_EQ(Rest(display[0]),
              QStringLiteral(
                  "#; COMMON; Exception; ; !Exception; |U|; UpdateIniFile; Exception :: disk full; ; ;"));
}

TEST_F(Reports, ThreadMark)
{
    ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, QStringLiteral("main"));
    // A report from this worker is marked > where the main thread's is marked #.
    std::thread([] {
        ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::U, QStringLiteral("worker"));
    }).join();
    ASSERT_EQ(display.size(), 2);
    EXPECT_TRUE(Rest(display[0]).startsWith(QStringLiteral("#; ")));
    EXPECT_TRUE(Rest(display[1]).startsWith(QStringLiteral(">; ")));
}

TEST(ReportHelpers, MaskTextsAndAddErrMsg)
{
    // Bits 0 to 8 give I, M, U, E, S, L, K, A, B and bits 10 to 14 give Ds, Dn, De, Dc, Dx; bit 9
    // has no text, so 0x0200 gives only the separator, and 0 gives an empty string.
    EXPECT_EQ(ErrorMaskToStr(0), QString());
    EXPECT_EQ(ErrorMaskToStr(0x0802), QStringLiteral("|U|Dn|"));
    EXPECT_EQ(ErrorMaskToStr(0x7C00), QStringLiteral("|Ds|Dn|De|Dc|Dx|"));
    EXPECT_EQ(ErrorMaskToStr(0x0200), QStringLiteral("|"));
    EXPECT_EQ(ErrorMaskToStr(0x01FF), QStringLiteral("|I|M|U|E|S|L|K|A|B|"));
    // A blank second argument, even spaces only, leaves the text alone and the third argument
    // unused.
    EXPECT_EQ(AddErrMsg("x", "", "y"), QStringLiteral("x"));
    EXPECT_EQ(AddErrMsg("x", "  ", "y"), QStringLiteral("x"));
    EXPECT_EQ(AddErrMsg("x", "Where", ""), QStringLiteral("Where; x; "));
    QString s = QStringLiteral("keep");
    // Fatal leaves the string as it was, matching the empty label of Fatal lines; Warning
    // overwrites it.
    ErrorClassToText(ercl_Fatal, s);
    EXPECT_EQ(s, QStringLiteral("keep"));
    ErrorClassToText(ercl_Warning, s);
    EXPECT_EQ(s, QStringLiteral("Warning"));
    EXPECT_TRUE(SilentErrorClass(ercl_SilentError));
    EXPECT_FALSE(SilentErrorClass(ercl_Warning));
    EXPECT_TRUE(IsErrInfoEnabled(ErrUnit_Common));
}

TEST(ReportJson, AnOutsideReaderSeesEveryKey)
{
    // Non-ASCII characters, a CR and a control character test the escaping: the text must stay
    // ASCII, yet jq must read the original characters back.
    const QString cat = QStringLiteral("Größe\r"), msg = QStringLiteral("m\x01"), memo = QStringLiteral("€");
    TErrorInfo info;
    info.ERROR_Class = ercl_Warning;
    info.ErrorMask = 0x0402;
    info.UnitInfo = &ErrUnit_Common;
    info.sCategory = &cat;
    info.sMsg = &msg;
    info.sMemoMsg = &memo;
    info.DateTime = 46002.5; // 2025-12-11 12:00
    const QString text = ErrorInfoAsJSON_Text(info, false);
    for (QChar c : text)
        ASSERT_LT(c.unicode(), 128) << "non-ASCII character in " << text.toStdString();
    // jq joins the listed keys with |, so one comparison covers every key; for H and R only the
    // type is checked.
    QProcess jq;
    jq.start(
        QStringLiteral("jq"),
        {QStringLiteral("-r"),
         QStringLiteral(
             "[.A,.O,.C,.K,.M,.S,.E,.T.T,.T.D,.U.U,.U.S,(.H|type),(.R|type)]|map(tostring)|join(\"|\")")});
    ASSERT_TRUE(jq.waitForStarted()) << "jq is not installed";
    jq.write(text.toUtf8());
    jq.closeWriteChannel();
    ASSERT_TRUE(jq.waitForFinished());
    // The control character in the message comes back as <SOH>, and the CR in the category comes
    // back as it was.
    EXPECT_EQ(
        QString::fromUtf8(jq.readAllStandardOutput()).trimmed(),
        QStringLiteral(
            "0|0|Größe\r|Warning|€|m<SOH>||U|Ds||12:00:00|11.12.2025|Common units|COMMON|string|string"));
}

TEST(HeadlessMessageBox, AnswersTheFocusedButton)
{
    // The fourth argument picks the answer: 0 and 1 give the two buttons of 0x2201, and 5, past
    // them, gives the first.
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x2201, 0), mbrs_Yes);
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x2201, 1), mbrs_No);
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x2201, 5), mbrs_Yes);
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x10000000, 0), mbrs_Cancel);
    EXPECT_EQ(MessageBox(QStringLiteral("q"), {}, 0x0001, 0), mbrs_Cancel);
    // Arguments fill %s and %d in order, and %% becomes one %.
    EXPECT_EQ(FormatPattern(QStringLiteral("%s of %d: 100%%"), {"a", "7"}), QStringLiteral("a of 7: 100%"));
}

} // namespace
