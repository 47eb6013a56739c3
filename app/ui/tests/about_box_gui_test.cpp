/*
 * Tests the about dialog TForm_About: where it opens, its texts and logo, copying the version to
 * the clipboard, handing the website and mail addresses to the shell opener, its dialog results
 * and its translation. The fixture swaps the shell opener, the clipboard proc and the message box
 * proc for test doubles in SetUp, so no real browser or mail program starts and every message box
 * lands in `boxes` instead of on screen. TearDown calls the setters with no argument so later
 * tests do not inherit these doubles.
 */
#include "app/ui/about_box.h"
#include "app/ui/tests/test_message_boxes.h"
#include "services/tests/test_qstring_print.h"
#include "services/tests/test_recording_opener.h"
#include "test_lang_setup.h"

#include "services/app_info.h"
#include "services/clipboard.h"
#include "services/help_and_mail.h"
#include "services/message_box.h"
#include "services/shell_exec.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using namespace flashwright;
using namespace kiv;
using flashwright::testing::RecordBoxes;


namespace {

class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Constructed only after the temporary directory is checked valid, which is why it sits in
        // an optional; it is given that directory's path.
        opener.emplace(dir.path());
        ASSERT_TRUE(opener->Ready());
        SetShellOpener(opener->Program());
        // Routes copies through the Qt clipboard so the tests can read the result back with
        // QGuiApplication::clipboard().
        SetClipboardProc([](const QString &text) { QGuiApplication::clipboard()->setText(text); });
        SetMessageBoxProc(RecordBoxes(boxes));
        // A fixed title makes the shown title and the copied version text predictable.
        SetApplicationTitle(QStringLiteral("Flashwright test"));
        // Emptied so no text left by an earlier test can pass a clipboard check.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        SetShellOpener(QString());
        SetClipboardProc();
        SetMessageBoxProc();
    }
    QString record() const { return opener->RecordFile(); }
    QStringList Recorded() { return opener->Recorded(); }
    // The exact text the copy commands must produce: the title in double quotes, then ';', the
    // version with build, ';', the build time; with this fixture it starts with "\"Flashwright
    // test\";".
    QString VersionText() const
    {
        const TAppInfo &a = GetAppInfo();
        return u'"' + ApplicationTitle() + QStringLiteral("\";") + a.FileVersionWithBuild() + u';' +
               a.FileBuildTime();
    }
    QTemporaryDir dir;
    std::optional<kiv::testing::TRecordingOpener> opener;
    QStringList boxes;
};

// The box opens centred on the screen, also over a main window elsewhere.
TEST_F(AboutBox, OpensCentredOnTheScreen)
{
    QWidget owner;
    // The owner sits at the top-left corner, so a box centred on its owner would fail the check
    // below.
    owner.setGeometry(0, 0, 200, 100);
    TForm_About box(&owner);
    box.show();
    ASSERT_NE(box.screen(), nullptr);
    EXPECT_EQ(box.frameGeometry().center(), box.screen()->availableGeometry().center());
}

TEST_F(AboutBox, ShowsTitleVersionBuildTimeAndTheLogo)
{
    TForm_About box;
    EXPECT_EQ(box.lAppTitle->text(), QStringLiteral("Flashwright test"));
    EXPECT_EQ(box.lAppVersion->text(), GetAppInfo().FileVersionWithBuild());
    EXPECT_FALSE(box.lAppVersion->text().isEmpty());
    EXPECT_EQ(box.lBuildTime->text(), GetAppInfo().FileBuildTime());
    EXPECT_EQ(box.size(), QSize(502, 275));
    EXPECT_EQ(box.ImgLogo->size(), QSize(157, 41));
    const QPixmap logo = GetLogotype();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(384, 49));
    const QImage image = logo.toImage();
    // Pixel (383, 0) is the top-right corner of the 384-pixel-wide logo.
    EXPECT_EQ(qAlpha(image.pixel(383, 0)), 0);   // transparent around the picture
    EXPECT_EQ(qAlpha(image.pixel(24, 24)), 255); // the badge is opaque
    const QPixmap shown = box.ImgLogo->pixmap();
    // The 384x49 logo scaled to 157 wide keeps its aspect at about 157*49/384 = 20 pixels high,
    // within the 41-pixel box.
    EXPECT_EQ(shown.width(), 157); // scaled proportionally into the image box
    EXPECT_LE(shown.height(), 41);
    EXPECT_TRUE(box.btn_Ok->isDefault());
    EXPECT_EQ(box.PopupMenu1->actions(),
              (QList<QAction *>{box.actCopyVersionToClipboard, box.actVisitWebsite, box.actWriteAnEMail}));
    EXPECT_EQ(box.lWebsite->text(),
              QStringLiteral("<a href=\"website\">https://flashwright.example.org</a>"));
    EXPECT_EQ(box.lEMail->text(), QStringLiteral("<a href=\"mail\">support@flashwright.example.org</a>"));
}

TEST_F(AboutBox, CopyVersionByButtonAndBothShortcuts)
{
    TForm_About box;
    box.show();
    box.activateWindow();
    // The key shortcuts reach the box only once it is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    struct Case {
        const char *name;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"button", [&] { QTest::mouseClick(box.bCopyVersion, Qt::LeftButton); }},
        {"Ctrl+C", [&] { QTest::keyClick(&box, Qt::Key_C, Qt::ControlModifier); }},
        {"Ctrl+Ins", [&] { QTest::keyClick(&box, Qt::Key_Insert, Qt::ControlModifier); }},
    };
    for (const Case &c : cases) {
        // Seeded with another text each time, so a press that copies nothing leaves "before" and
        // fails that case.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        c.press();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), VersionText()) << c.name;
    }
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(AboutBox, WebsiteAndMailGoToTheOpener)
{
    TForm_About box;
    EXPECT_TRUE(box.actVisitWebsiteExecute());
    EXPECT_EQ(Recorded(), QStringList{QStringLiteral("https://flashwright.example.org")});

    box.actWriteAnEMail->trigger();
    const QStringList args = Recorded();
    // Exactly one entry: the website address recorded by the earlier call is not among the
    // arguments read here.
    ASSERT_EQ(args.size(), 1);
    const QUrl url(args.first());
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("support@flashwright.example.org"));
    const QUrlQuery query(url.query());
    // Compared fully decoded, so percent-encoding in the mailto URL does not matter.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), GetSubject());
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), MailBody(QString()));
    EXPECT_TRUE(boxes.isEmpty());

    // No mail program: the box names the address to write to.
    SetShellOpener(dir.filePath(QStringLiteral("missing-opener")));
    EXPECT_EQ(box.actWriteAnEMailExecute(), MailNoMailProgram);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first(),
              QStringLiteral(
                  "No e-mail program could be started. Please write to support@flashwright.example.org."));
}

// The website with an opener that finds no browser (it ends with 3): the box names the address
// and offers to copy it.
TEST_F(AboutBox, AWebsiteNoBrowserOpensIsOfferedForTheClipboard)
{
    const QString failing = dir.filePath(QStringLiteral("no-browser.sh"));
    {
        QFile f(failing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 3\n");
        f.close();
        // Without the owner execute bit the opener could not be run at all, which would test a
        // different failure.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    SetShellOpener(failing);
    // The recorded box answers Yes, which is what makes the address go to the clipboard below.
    SetMessageBoxProc(RecordBoxes(boxes, mbrs_Yes));
    TForm_About box;
    EXPECT_TRUE(box.actVisitWebsiteExecute()); // handed to the opener, which fails later
    // The opener's failure is reported after the call returns, so the test waits for the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes.first(), QStringLiteral("The address https://flashwright.example.org could not be opened: ") +
                                 failing +
                                 QStringLiteral(" found no program to open it (exit code 3).^N|^N|Copy the address?"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://flashwright.example.org"));
}

TEST_F(AboutBox, OkAcceptsEscapeGivesCancel)
{
    {
        TForm_About box;
        // A zero-delay timer fires only after exec() has started its event loop; a click made
        // before exec() would be lost.
        QTimer::singleShot(0, &box, [&] { QTest::mouseClick(box.btn_Ok, Qt::LeftButton); });
        EXPECT_EQ(box.exec(), QDialog::Accepted);
    }
    {
        TForm_About box;
        QTimer::singleShot(0, &box, [&] { QTest::keyClick(&box, Qt::Key_Escape); });
        EXPECT_EQ(box.exec(), TForm_About::CancelResult);
    }
    // ShowAbout creates its own box, so the timer finds it as the active modal widget.
    QTimer::singleShot(0, [] {
        if (auto *box = qobject_cast<TForm_About *>(QApplication::activeModalWidget()))
            box->btn_Ok->click();
    });
    EXPECT_EQ(ShowAbout(), QDialog::Accepted);
}

TEST_F(AboutBox, TranslatedWhenShownAndOnEveryLanguageSwitch)
{
    test_support::TShippedLanguages languages;
    languages.Load(QStringLiteral("Deutsch"));
    TForm_About box;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(box.actCopyVersionToClipboard->text(),
              QStringLiteral("Version in die Zwischenablage kopieren"));
    EXPECT_EQ(box.bCopyVersion->text(), QStringLiteral("Version in die Zwischenablage kopieren"));
    EXPECT_EQ(box.actVisitWebsite->text(), QStringLiteral("Webseite besuchen"));
    EXPECT_EQ(box.lWebsiteCaption->text(), QStringLiteral("Webseite:"));
    EXPECT_EQ(box.lCompany->text(), QStringLiteral("Flashwright-Projekt"));
    EXPECT_EQ(box.lAppTitle->text(), QStringLiteral("Flashwright test")); // set by the window, not the file
    // Switching language while the box stays open retranslates its texts at once.
    languages.Load(QStringLiteral("English"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.bCopyVersion->text(), QStringLiteral("Copy Version to clipboard"));
    EXPECT_EQ(box.actWriteAnEMail->text(), QStringLiteral("Write an e-mail"));
    EXPECT_EQ(box.lCompany->text(), QStringLiteral("Flashwright project"));
}

} // namespace
