/*
 * Checks ShellExec, ShellExecute and CheckForShellError with a recording program set as the shell
 * opener; that program writes its working folder and then each argument on a line, and Recorded
 * waits for the detached run to write them. Message boxes are captured with their text, flags and
 * default button and answered with the fixture's answer. ShellExec returns false when the program
 * started and true when it failed.
 */
#include "services/message_box.h"
#include "services/shell_exec.h"
#include "services/tests/test_qstring_print.h"
#include "services/tests/test_recording_opener.h"
#include "services/text_catalogue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace kiv;

namespace {

struct Box {
    QString text;
    std::uint32_t flags;
    int defaultButton;
};

// A recording program: writes its working folder and its arguments, one a line.
class ShellExecTest : public ::testing::Test {
protected:
    // The opener needs the temporary folder's path, so it is built here inside the optional once
    // dir is known.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        opener.emplace(dir.path(), true);
        ASSERT_TRUE(opener->Ready());
        recorder = opener->Program();
        SetShellOpener(recorder, {QStringLiteral("--open")});
        SetMessageBoxProc([this](const QString &text, std::uint32_t flags, int def) {
            boxes.push_back({text, flags, def});
            return answer;
        });
    }
    // Restores the default opener and box so later tests do not call into this fixture's lambda.
    void TearDown() override
    {
        SetShellOpener(QString());
        SetMessageBoxProc();
    }
    QString record() const { return opener->RecordFile(); }
    // The recorded lines, waiting for the detached program to write them.
    QStringList Recorded() { return opener->Recorded(); }

    QTemporaryDir dir;
    std::optional<kiv::testing::TRecordingOpener> opener;
    QString recorder;
    std::vector<Box> boxes;
    // Default No, so a failure box does not open the folder unless a test asks.
    TMsgBoxResult answer = mbrs_No;
};

} // namespace

TEST_F(ShellExecTest, AddressesAndDocumentsGoToTheOpener)
{
    const QString canonical = QDir(dir.path()).canonicalPath();
    // The address, spaces and semicolon included, arrives as one argument after --open; mid(1)
    // skips the recorded working folder.
    EXPECT_FALSE(ShellExec(QStringLiteral("https://example.org/a b?x=1;rm -rf"), QString(), QString(), true));
    EXPECT_EQ(Recorded().mid(1),
              (QStringList{QStringLiteral("--open"), QStringLiteral("https://example.org/a b?x=1;rm -rf")}));

    QFile doc(dir.filePath(QStringLiteral("read me.html")));
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    // A relative document is resolved against the given folder, which the opener runs in, and its
    // parameters are not passed: three lines in all.
    EXPECT_FALSE(ShellExec(QStringLiteral("read me.html"), QStringLiteral("ignored"), dir.path(), true));
    const QStringList lines = Recorded();
    ASSERT_EQ(lines.size(), 3);
    // Canonical paths on both sides, so a symbolic link in the temporary path cannot make the same
    // folder differ.
    EXPECT_EQ(QDir(lines[0]).canonicalPath(), canonical);
    EXPECT_EQ(lines[2], QFileInfo(doc).absoluteFilePath());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ShellExecTest, ProgramsGetTheirParametersAsArguments)
{
    // Parameters are split like a command line: double quotes group words, a single quote stays
    // literal and $HOME;x is not expanded.
    EXPECT_FALSE(ShellExec(recorder, QStringLiteral("one \"two three\" it's $HOME;x"), dir.path(), true));
    const QStringList lines = Recorded();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(QDir(lines[0]).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(lines.mid(1), (QStringList{QStringLiteral("one"), QStringLiteral("two three"),
                                         QStringLiteral("it's"), QStringLiteral("$HOME;x")}));
}

TEST_F(ShellExecTest, FailureAsksToShowTheFolder)
{
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    answer = mbrs_No;
    EXPECT_TRUE(ShellExec(missing, QString(), QString(), true));
    ASSERT_EQ(boxes.size(), 1u);
    // Here the ^N| and ^C| markup reaches the box undecoded.
    EXPECT_EQ(boxes[0].text, QStringLiteral("Datei '") + missing +
                                 QStringLiteral("' wurde nicht ausgeführt.^N|Grund: Datei wurde nicht "
                                                "gefunden.^N|^N|^C|Ordner öffnen?"));
    EXPECT_EQ(boxes[0].flags, 0x2201u);
    EXPECT_EQ(boxes[0].defaultButton, 1);
    // Answered No, so nothing was started and the record file was never written.
    EXPECT_FALSE(QFile::exists(record()));

    answer = mbrs_Yes; // the folder is shown with the opener
    EXPECT_TRUE(ShellExec(missing, QString(), QString(), true));
    EXPECT_EQ(Recorded().mid(1), (QStringList{QStringLiteral("--open"), QFileInfo(missing).absolutePath()}));

    // answer is still Yes, so with this missing opener the offer to show the folder fails too, and
    // a second box reports it.
    SetShellOpener(dir.filePath(QStringLiteral("no-such-opener")));
    boxes.clear();
    EXPECT_TRUE(ShellExec(missing, QString(), QString(), true));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text,
              QStringLiteral("Verzeichnis '") + QFileInfo(missing).absolutePath() +
                  QStringLiteral("' wurde nicht ausgeführt.^N|Grund: Keine anwendung ist verknüpft."));
    EXPECT_EQ(boxes[1].flags, 0x101u);
}

// The box speaks the loaded language, and of the folder, not of a program of another system.
TEST_F(ShellExecTest, FailureBoxInTheLoadedLanguage)
{
    // The language folder and prefix are set before GetValidLanguages reads them.
    _InitTranslation();
    TranslationFile.Path = QStringLiteral(FW_SOURCE_DIR "/lang/");
    TranslationFile.Prefix = QStringLiteral("flashwright_");
    ASSERT_FALSE(GetValidLanguages());
    const QString missing = dir.filePath(QStringLiteral("missing.html"));
    const struct {
        const char *Language;
        QString Start, Reason, Question;
    } cases[] = {
        {"English", "The file '" + missing + "' could not be opened.", "Reason: The file was not found.",
         "Open the folder?"},
        {"Deutsch", "Datei '" + missing + "' wurde nicht ausgeführt.", "Grund: Datei wurde nicht gefunden.",
         "Ordner öffnen?"},
    };
    for (const auto &c : cases) {
        SetLanguage(QString::fromLatin1(c.Language));
        boxes.clear();
        EXPECT_TRUE(ShellExec(missing, QString(), QString(), true));
        ASSERT_EQ(boxes.size(), 1u) << c.Language;
        // The language file's markup is already decoded (line breaks, the centred question).
        const QStringList lines = boxes[0].text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
        ASSERT_EQ(lines.size(), 3) << boxes[0].text.toStdString();
        EXPECT_EQ(lines[0], c.Start);
        EXPECT_EQ(lines[1], c.Reason);
        // The control character before the question is stripped before comparing.
        EXPECT_EQ(QString(lines[2]).remove(QChar(3)), c.Question);
        EXPECT_EQ(boxes[0].flags, 0x2201u);
    }
    _DoneTranslation();
}

TEST_F(ShellExecTest, QuietCases)
{
    SetShellOpener(dir.filePath(QStringLiteral("no-such-opener")));
    const char *addresses[] = {"HTTP://example.org", "https://example.org", "Ftp://host/file"};
    for (const char *a : addresses)
        EXPECT_TRUE(ShellExec(QString::fromLatin1(a), QString(), QString(), true)) << a;
    EXPECT_TRUE(boxes.empty()); // failing web addresses ask nothing

    // With false, a missing file fails silently.
    EXPECT_TRUE(ShellExec(QStringLiteral("missing.txt"), QString(), QString(), false));
    EXPECT_TRUE(boxes.empty());

    // A blank name is still reported with false: that box is not silenced.
    EXPECT_TRUE(ShellExec(QStringLiteral("  "), QString(), QString(), false));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Keine Dateiname definiert"));
    EXPECT_EQ(boxes[0].flags, 0x102u);

    EXPECT_EQ(
        ShellExecute(QStringLiteral("open"), recorder, QString(), dir.filePath(QStringLiteral("nodir"))), 3);
}

TEST(CheckForShellError, ReasonTexts)
{
    struct Case {
        int result;
        const char *reason;
    } cases[] = {
        {0, "The operating system is out of memory or resources."}, {2, "Datei wurde nicht gefunden."},
        {5, "Das Betriebsystem verweigert Zugriff an Datei."},      {31, "Keine anwendung ist verknüpft."},
        {32, "The specified dynamic-link library was not found."},  {17, "Unknown"}};
    // Every listed code returns false and overwrites the reason; 17 is not listed and reads
    // Unknown, while 42 returns true and leaves the string untouched.
    for (const auto &c : cases) {
        QString reason = QStringLiteral("before");
        EXPECT_FALSE(CheckForShellError(c.result, reason));
        EXPECT_EQ(reason, QString::fromUtf8(c.reason)) << c.result;
    }
    QString reason = QStringLiteral("unchanged");
    EXPECT_TRUE(CheckForShellError(42, reason));
    EXPECT_EQ(reason, QStringLiteral("unchanged"));
}
