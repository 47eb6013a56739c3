// The checks of the updater's operations: what may go to the sensor, the firmware image, the
// answer lines, the failure sentences and the language-file warnings.

#include "app/sensor/app_startup.h"
#include "app/sensor/device_texts.h"
#include "app/image/firmware_image.h"
#include "app/sensor/operation_outcome.h"
#include "comm/port_map.h"
#include "comm/text_parser.h"
#include "comm/xmodem.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace flashwright;
using namespace kiv;

namespace {

// Short serial arguments are widened with the given prefix "2512". Up to four digits fill the last
// four places, so "42" gives 25120042. Five to eight digits are padded with zeros on the left, so
// "12345" gives 00012345. Nine or more digits, signs, inner blanks, exponents, fullwidth digits,
// quotes and control characters are refused. Outer spaces are trimmed, but a leading tab is
// refused.
TEST(SerialArgument, DigitsOnlyAndTheShortForm)
{
    const struct {
        QString In;
        QString Out; // empty: refused
    } cases[] = {
        {"42", "25120042"},
        {"0042", "25120042"},
        {" 7 ", "25120007"},
        {"12345", "00012345"},
        {"25120001", "25120001"},
        {"abc", ""},
        {"12345678901234567890", ""},
        {"123456789", ""},
        {"+42", ""},
        {"-1", ""},
        {"1e5", ""},
        {"4 2", ""},
        {"", ""},
        {"  ", ""},
        {"２５", ""} /* fullwidth digits */,
        {"42\"", ""},
        {"\x01"
         "42",
         ""},
        {"42\x1b", ""},
        {"\t42", ""},
    };
    for (const auto &c : cases) {
        // Only accepted cases compare out; a refused case is judged by its non-empty problem text
        // alone.
        QString out = QStringLiteral("unchanged");
        const QString problem = CheckSerialArgument(c.In, QStringLiteral("2512"), out);
        // The problem text must be empty exactly when an output is expected; the message carries
        // the input and the problem for the failure report.
        EXPECT_EQ(problem.isEmpty(), !c.Out.isEmpty()) << c.In.toStdString() << ": " << problem.toStdString();
        if (!c.Out.isEmpty()) {
            EXPECT_EQ(out, c.Out) << c.In.toStdString();
        }
    }
}

// The limit is 16 characters counted as code points, not UTF-16 units: the emoji case has 16
// characters in 17 units and passes, while 17 ASCII characters are refused. Outer spaces are
// trimmed. CR, LF, tab, quotes, the C1 control 0x85, DEL, a lone high surrogate and a leading
// byte-order mark are refused rather than removed.
TEST(IdentificationArgument, RefusedInsteadOfCutOrCleared)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    const struct {
        QString In;
        QString Out; // empty: refused
    } cases[] = {
        {"  Line 4 / Bench 2 ", "Line 4 / Bench 2"},
        {"123456789012345" + emoji, "123456789012345" + emoji}, // 16 characters, 17 units
        {"1234567890123456", "1234567890123456"},
        {"12345678901234567", ""},
        {"", ""},
        {"   ", ""},
        {"a\rb", ""},
        {"a\nenter-bootloader", ""},
        {"tab\there", ""},
        {"say \"hi\"", ""},
        {QStringLiteral("c1") + QChar(0x85), ""},
        {QStringLiteral("del") + QChar(0x7F), ""},
        {QStringLiteral("broken") + QChar(0xD83D), ""},
        {QString::fromUtf8("Prüfstand Ω-7"), QString::fromUtf8("Prüfstand Ω-7")},
        {"\x01"
         "Bench",
         ""},
        {"Bench\x1b", ""},
        {"\tBench", ""},
        {QChar(0xFEFF) + QStringLiteral("Bench"), ""},
    };
    for (const auto &c : cases) {
        QString out;
        const QString problem = CheckIdentificationArgument(c.In, out);
        EXPECT_EQ(problem.isEmpty(), !c.Out.isEmpty()) << c.In.toStdString() << ": " << problem.toStdString();
        if (!c.Out.isEmpty()) {
            EXPECT_EQ(out, c.Out);
        }
    }
}

// Unlike the argument check, PrepareIdentification trims, cuts to 16 code points and fills out in
// every case shown. Its returned text only says whether the cut value may be sent: a quote or a
// CR/LF keeps it unsendable even after the cut, as the last two cases show.
TEST(IdentificationField, CutOnWholeCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const struct {
        QString In, Out;
        bool Sendable;
    } cases[] = {
        {"123456789012345" + emoji + "xyz", "123456789012345" + emoji, true},
        {emoji.repeated(20), emoji.repeated(16), true},
        {"  abcdefghijklmnopq  ", "abcdefghijklmnop", true},
        {"ab\"cd", "ab\"cd", false},
        {"ab\r\nenter-bootloader", "ab\r\nenter-bootlo", false},
    };
    for (const auto &c : cases) {
        QString out;
        EXPECT_EQ(PrepareIdentification(c.In, out).isEmpty(), c.Sendable) << c.In.toStdString();
        EXPECT_EQ(out, c.Out);
        // A surrogate pair split by the cut would not survive the trip through UTF-8, so equality
        // shows the cut fell between whole characters.
        EXPECT_EQ(QString::fromUtf8(out.toUtf8()), out); // never a "?" for half a pair
    }
    // Three emoji are six UTF-16 units, and with "a" that makes seven units but four code points.
    EXPECT_EQ(CodePointCount(emoji.repeated(3) + "a"), 4);
}

// TakeAnswerLine returns the first line that is not the command's echo, the echo being the command
// without its trailing CR. A line that only begins with the command, such as "get-serialnumberX",
// counts as the answer, and a prompt with nothing before it gives an empty answer.
TEST(AnswerLine, TheEchoOfTheCommandIsSkipped)
{
    const struct {
        QString Received;
        QByteArray Command;
        QString Answer;
    } cases[] = {
        {"25120001\r\nCLIENT>", "get-serialnumber\r", "25120001"},
        {"get-serialnumber\r\n25120001\r\nCLIENT>", "get-serialnumber\r", "25120001"},
        {"get-identificationnumber\r\nBench 2\r\nCLIENT>", "get-identificationnumber\r", "Bench 2"},
        {"\r\nCLIENT>", "get-serialnumber\r", ""},
        {"get-serialnumberX\r\n", "get-serialnumber\r", "get-serialnumberX"},
    };
    for (const auto &c : cases) {
        TTextParser parser(4096);
        parser.SetText(c.Received);
        EXPECT_EQ(TakeAnswerLine(parser, c.Command), c.Answer) << c.Received.toStdString();
    }
}

// WithoutLeadingEcho drops a first line that is a tail of the command, together with a blank line
// after it. That tail may be the whole echo, its end such as "t-serialnumber \"25120007\"", the
// closing quote alone, or an empty line. Only that first line goes, so the second prompt in the
// fifth case stays. Text after the command's end, or a line that is no tail of it, leaves the
// whole text unchanged.
TEST(AnswerLine, ALeadingEchoOfTheCommandBeforeIsNoText)
{
    const struct {
        QString Text;
        QString Rest;
    } cases[] = {
        {"set-serialnumber \"25120007\"\r\n\r\nCLIENT>", "CLIENT>"},
        {"\r\nCLIENT>", "CLIENT>"},
        {"set-serialnumber \"25120007\"X\r\nCLIENT>", "set-serialnumber \"25120007\"X\r\nCLIENT>"},
        {"garbage\r\nCLIENT>", "garbage\r\nCLIENT>"},
        // The echo's start was cleared when the next command went out.
        {"t-serialnumber \"25120007\"\r\n\r\nCLIENT>\r\n\r\nCLIENT>", "CLIENT>\r\n\r\nCLIENT>"},
        {"\"\r\nCLIENT>", "CLIENT>"},
        {"t-serialnumber\r\nCLIENT>", "t-serialnumber\r\nCLIENT>"},
    };
    // The command passed carries its CR, as it goes out on the line.
    for (const auto &c : cases)
        EXPECT_EQ(WithoutLeadingEcho(c.Text, "set-serialnumber \"25120007\"\r"), c.Rest)
            << c.Text.toStdString();
}

// Fixture whose files live in a temporary folder that goes with the fixture.
class FirmwareImageFile : public ::testing::Test {
protected:
    // Writes with stdio and the name's raw bytes, so names that are no valid UTF-8 reach the file
    // system unchanged. The path is returned even when opening fails, leaving the reader to report
    // the missing file.
    QByteArray Write(const QByteArray &name, const QByteArray &data)
    {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        FILE *f = std::fopen(path.constData(), "wb");
        if (f) {
            std::fwrite(data.constData(), 1, std::size_t(data.size()), f);
            std::fclose(f);
        }
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(FirmwareImageFile, RefusedBeforeTheSensorIsTouched)
{
    // A named pipe is no regular file, and opening one for reading with no writer blocks, so it
    // must be refused by its type.
    const QByteArray fifo = QFile::encodeName(dir.filePath("pipe.gbl"));
    // Without the pipe the fifo case would only test a missing file.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    const struct {
        const char *Name;
        QByteArray Path;
        QString Expect;
    } cases[] = {
        {"missing", QFile::encodeName(dir.filePath("none.gbl")), "No such file or directory"},
        {"folder", QFile::encodeName(dir.path()), "is a folder"},
        {"device", "/dev/null", "no regular file"},
        {"fifo", fifo, "no regular file"},
        {"proc", "/proc/self/status", "file of the system"},
        {"sys", "/sys/kernel/uevent_seqnum", "file of the system"},
        {"empty", Write("empty.gbl", QByteArray()), "is empty"},
        {"blank name", "  ", "\"*.gbl\" File not found."},
    };
    // A fresh image for each case, so a refusal cannot hide data left by an earlier case.
    for (const auto &c : cases) {
        TFirmwareImage image;
        const QString problem = ReadFirmwareImage(c.Path, image);
        EXPECT_TRUE(problem.contains(c.Expect)) << c.Name << ": " << problem.toStdString();
        // A refused file leaves no bytes in the image, so nothing of it can be sent.
        EXPECT_TRUE(image.Data.isEmpty()) << c.Name;
    }
}

TEST_F(FirmwareImageFile, ReadWholeAlsoUnderANameThatIsNoUtf8)
{
    // Eight bytes with a zero and 0xFF inside, repeated to 800 bytes, so a read that stops at a
    // zero byte or decodes text would differ.
    const QByteArray data = QByteArray("\x00\x01image\xff", 8).repeated(100);
    const QByteArray path = Write("fw-\xff\xfe-\xc3.gbl", data);
    TFirmwareImage image;
    // An empty problem text means the file was accepted.
    EXPECT_EQ(ReadFirmwareImage(path, image), QString());
    EXPECT_EQ(image.Data, data);
    // The decoded name would not find the file again: the bytes must be what is used.
    EXPECT_FALSE(QFile::exists(QString::fromUtf8(path)));
}

// Port failures are sorted by errno and by whether the port was being opened. While opening,
// ENOENT, ENXIO and ENODEV mean missing, EBUSY from open or flock means busy, and other errors
// mean failed. With no system error the kind depends on the device path: missing without one,
// failed with one. After the opening every error is a failure of the port. The sentence names the
// port and, when known, its device path.
TEST(FailureSentence, PortFailuresNameThePortTheDeviceAndTheCause)
{
    const TPortIdentity usb{"COM42", "/dev/ttyUSB9", "Serial port COM42"};
    const TPortIdentity none{"COM43", "", "Serial port COM43"};
    // What the channel raises: its text carries the system's message and the channel's code.
    auto raised = [](const TPortIdentity &port, TSysError err, std::uint16_t code) {
        return ECommError(port.ChannelName + err.Message() + "//" + QString::number(code), port.ChannelName,
                          port.DevicePath, code, err);
    };
    // The translated text used when no system error is known.
    const QString notOpened = RdStr(QStringLiteral("OpenComFailed"));
    const struct {
        TPortIdentity Port;
        TSysError Err;
        bool Opening;
        TFailureKind Kind;
        QString Cause;
    } cases[] = {
        {usb, TSysError::Of(ENOENT, "open"), true, TFailureKind::PortMissing,
         "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(ENOENT)},
        {usb, TSysError::Of(ENXIO, "open"), true, TFailureKind::PortMissing,
         "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(ENXIO)},
        {usb, TSysError::Of(ENODEV, "open"), true, TFailureKind::PortMissing,
         "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(ENODEV)},
        {usb, TSysError::Of(EBUSY, "open"), true, TFailureKind::PortBusy,
         "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(EBUSY)},
        {usb, TSysError::Of(EBUSY, "flock"), true, TFailureKind::PortBusy,
         "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(EBUSY)},
        {usb, TSysError::Of(ENOTTY, "isatty"), true, TFailureKind::PortFailed,
         "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(ENOTTY)},
        {usb, TSysError{}, true, TFailureKind::PortFailed, "Cannot open COM42 (/dev/ttyUSB9): " + notOpened},
        {none, TSysError{}, true, TFailureKind::PortMissing, "Cannot open COM43: " + notOpened},
        {none, TSysError::Of(ENODEV, "open"), true, TFailureKind::PortMissing,
         "Cannot open COM43: " + qt_error_string(ENODEV)},
        {usb, TSysError::Of(EIO, "write"), false, TFailureKind::PortFailed,
         "COM42 (/dev/ttyUSB9) failed: " + qt_error_string(EIO)},
        // After the opening every failure is the port's, whatever its kind.
        {usb, TSysError::Of(ENOENT, "read"), false, TFailureKind::PortFailed,
         "COM42 (/dev/ttyUSB9) failed: " + qt_error_string(ENOENT)},
        {usb, TSysError::Of(EBUSY, "write"), false, TFailureKind::PortFailed,
         "COM42 (/dev/ttyUSB9) failed: " + qt_error_string(EBUSY)},
        {usb, TSysError::Of(EACCES, "write"), false, TFailureKind::PortFailed,
         "COM42 (/dev/ttyUSB9) failed: " + qt_error_string(EACCES)},
    };
    for (const auto &c : cases) {
        // The channel code differs with the phase; the same outcome is expected either way.
        const ECommError e = raised(c.Port, c.Err, c.Opening ? 4097 : 4099);
        // The bare system error and the exception built from it must give the same kind and the
        // same sentence.
        for (const TOperationOutcome &o :
             {PortFailureOutcome(c.Port, c.Err, c.Opening), PortFailureOutcome(c.Port, e, c.Opening)}) {
            EXPECT_EQ(o.Kind, c.Kind) << e.Message().toStdString();
            EXPECT_EQ(o.Cause, c.Cause);
            EXPECT_FALSE(o.Success);
        }
    }
    // EACCES on open and EPERM from the exclusive-lock ioctl both count as missing permission, and
    // the cause adds the hint for that device.
    for (const TSysError err : {TSysError::Of(EACCES, "open"), TSysError::Of(EPERM, "ioctl(TIOCEXCL)")}) {
        const TOperationOutcome denied = PortFailureOutcome(usb, raised(usb, err, 4097), true);
        EXPECT_EQ(denied.Kind, TFailureKind::PortPermission);
        EXPECT_TRUE(denied.Cause.startsWith(QString::fromUtf8("COM42 (/dev/ttyUSB9): permission denied — ")))
            << denied.Cause.toStdString();
        EXPECT_TRUE(denied.Cause.contains(PermissionHint("/dev/ttyUSB9")));
    }
    // A failure that is no channel's error is named by its message; its text decides nothing,
    // even when it reads like a system's message.
    const Exception other(" " + qt_error_string(EBUSY) + " ");
    const TOperationOutcome o = PortFailureOutcome(usb, other, true);
    EXPECT_EQ(o.Kind, TFailureKind::PortFailed);
    EXPECT_EQ(o.Cause, "Cannot open COM42 (/dev/ttyUSB9): " + qt_error_string(EBUSY));
}

// Each XMODEM failure kind maps to an outcome kind and to a sentence naming block 17; the count of
// 6 refusals and the 0.5 s limit are part of the expected sentences.
TEST(FailureSentence, TransferFailuresNameTheBlock)
{
    const struct {
        TXModemFailure::TKind Kind;
        std::uint8_t Answer;
        TFailureKind Outcome;
        QString Cause;
    } cases[] = {
        {TXModemFailure::xfNoAnswer, 0, TFailureKind::TransferNoAnswer,
         "The sensor did not answer block 17 within 0.5 s"},
        {TXModemFailure::xfRefused, 0x15, TFailureKind::TransferRefused,
         "The sensor refused block 17 6 times"},
        {TXModemFailure::xfEndedByReceiver, 0x18, TFailureKind::TransferRefused,
         "The sensor ended the transfer at block 17 (answer 0x18)"},
        {TXModemFailure::xfUnknownAnswer, 0x41, TFailureKind::TransferFailed,
         "The sensor gave the unknown answer 0x41 to block 17"},
    };
    for (const auto &c : cases) {
        TXModemFailure f;
        f.Kind = c.Kind;
        f.Block = 17;
        f.Answer = c.Answer;
        const TOperationOutcome o = TransferFailureOutcome(f);
        EXPECT_EQ(o.Kind, c.Outcome);
        EXPECT_EQ(o.Cause, c.Cause);
    }
}

TEST(FailureSentence, CodesAreStableAndDistinct)
{
    QSet<QString> seen;
    // Walks every value from None to Failed, so the kinds must be contiguous; a repeated code
    // would leave the set smaller than the number of kinds.
    for (int k = int(TFailureKind::None); k <= int(TFailureKind::Failed); ++k)
        seen.insert(FailureCode(TFailureKind(k)));
    EXPECT_EQ(seen.size(), int(TFailureKind::Failed) + 1);
    // These codes are the ones the command line prints as "error" in its JSON output.
    EXPECT_EQ(FailureCode(TFailureKind::PortMissing), QStringLiteral("port-missing"));
    EXPECT_EQ(FailureCode(TFailureKind::SerialStepFailed), QStringLiteral("serial-step-failed"));
    EXPECT_EQ(FailureCode(TFailureKind::TransferNoAnswer), QStringLiteral("transfer-no-answer"));
}

// Language files that cannot serve are named in a warning.
class LanguageWarnings : public ::testing::Test {
protected:
    // Collects each warning's message, or its category when the message is empty, so the tests can
    // see which file was named.
    void SetUp() override
    {
        SetErrorProcLogFile([this](const TErrorInfo &i) {
            if (i.ERROR_Class == ercl_Warning && i.sMsg)
                warnings << (i.sMsg->isEmpty() && i.sCategory ? *i.sCategory : *i.sMsg);
        });
    }
    void TearDown() override
    {
        // The hook is removed and both unload functions are called, so the next test starts
        // without a loaded language.
        SetErrorProcLogFile();
        DoneTranslation();
        _DoneTranslation();
    }
    // A failed open ends the test through ASSERT instead of leaving the file unwritten.
    void Put(const QString &name, const QByteArray &text)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QTemporaryDir dir;
    QStringList warnings;
};

// An unknown language still returns true, with a note naming it. English loads with an empty note.
// A file with only its header section gives the "holds no texts" note.
TEST_F(LanguageWarnings, UnknownLanguageAndFileWithoutTexts)
{
    Put("flashwright_English.lng",
        "[LngTranslation]\nTitle=English\nPrimary=1\n[strings]\nUpdateBegins=Update begins\n");
    Put("flashwright_Empty.lng", "[LngTranslation]\nTitle=Empty\n");
    QString note;
    EXPECT_TRUE(LoadLanguage("Klingon", dir.path(), &note));
    EXPECT_TRUE(note.contains("no language file for \"Klingon\"")) << note.toStdString();
    EXPECT_TRUE(LoadLanguage("English", dir.path(), &note));
    EXPECT_EQ(note, QString());
    LoadLanguage("Empty", dir.path(), &note);
    EXPECT_TRUE(note.contains("holds no texts")) << note.toStdString();
}

// The huge file declares itself primary, but it exceeds MaxLanguageFileSize by its header. It must
// be skipped with a single warning naming it, while the texts come from the English file.
TEST_F(LanguageWarnings, OversizedFileIsNotRead)
{
    Put("flashwright_English.lng",
        "[LngTranslation]\nTitle=English\n[strings]\nUpdateBegins=Update begins\n");
    QByteArray huge = "[LngTranslation]\nTitle=Huge\nPrimary=1\n[strings]\nUpdateBegins=";
    huge += QByteArray(MaxLanguageFileSize, 'x');
    Put("flashwright_Huge.lng", huge);
    QString note;
    // With no language named, the text must still come from the English file, since the huge one
    // is never read.
    EXPECT_TRUE(LoadLanguage(QString(), dir.path(), &note));
    EXPECT_EQ(RdStr("UpdateBegins"), QStringLiteral("Update begins"));
    ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
    EXPECT_TRUE(warnings[0].contains("flashwright_Huge.lng")) << warnings[0].toStdString();
}

} // namespace
