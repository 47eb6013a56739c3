// The program's window against the simulated sensor: the Update button delivers the image, the
// outcome reaches the status bar and the message box, and the port is free afterwards. Runs with
// the platform the environment names (Xvfb in the test run, offscreen by default) and saves
// screenshots of the window in both languages into the build folder.

#include "app/app_startup.h"
#include "app/tests/test_gbl.h"
#include "app/tests/test_sensor.h"
#include "app/ui/main_window.h"
#include "comm/serial_port.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <gtest/gtest.h>

using flashwright::testing::Sensor;
using flashwright::testing::SensorPortIsFree;
using flashwright::ui::TFlashwright_Main;

namespace {

QApplication &App()
{
    static int argc = 1;
    static char name[] = "main_window_e2e_test";
    static char *argv[] = {name, nullptr};
    // A real display when the run has one (Xvfb), else offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

struct Box {
    QString Text;
    std::uint32_t Flags;
};

class WindowUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        flashwright::StartUnits();
        // The windows' translators, as the program installs them with its hooks.
        kiv::InstallFormTranslators();
        flashwright::LoadLanguage(QStringLiteral("English"));
        QDir::setCurrent(files.path());
        timing.StepPauseMs = 150;
        timing.FirmwareStartMs = 200;
        timing.RetrySleepMs = 10;
        timing.OpenAttempts = 1;
        timing.OpenRetryPauseMs = 50;
        kiv::SetMessageBoxProc([this](const QString &text, std::uint32_t flags, int) {
            boxes.append({text, flags});
            return kiv::mbrs_Ok;
        });
    }
    void TearDown() override
    {
        kiv::SetMessageBoxProc();
        kiv::DoneFormTranslators();
        flashwright::StopUnits();
    }
    QString Firmware(int size)
    {
        image = flashwright::testing::GblOfSize(size, std::uint32_t(size));
        const QString path = files.filePath("demo.gbl");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(image);
        return path;
    }
    QByteArray Padded() const
    {
        QByteArray p = image;
        if (p.size() % 128)
            p.append(128 - p.size() % 128, '\0');
        return p;
    }
    static void Shot(QWidget &w, const QString &name)
    {
        QApplication::processEvents();
        const QString folder = QStringLiteral(FW_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(w.grab().save(folder + u'/' + name)) << name.toStdString();
    }

    QTemporaryDir files;
    QByteArray image;
    flashwright::TUpdaterTiming timing;
    QList<Box> boxes;
};

TEST_F(WindowUpdate, UpdateButtonDeliversTheImage)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(20000)}, timing);
    w.show();
    QApplication::processEvents();
    Shot(w, "main_window_English.png");
    auto *update = w.findChild<QPushButton *>("btnUpdate");
    ASSERT_TRUE(update->isEnabled());
    update->click();

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Flags, 0x190u); // green, on top
    EXPECT_EQ(boxes[0].Text, "^C|" + kiv::RdStr("Finisched_Succsess"));
    EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), kiv::RdStr("Finisched_Succsess"));
    EXPECT_EQ(w.Operations().FlashCom(), nullptr);
    EXPECT_TRUE(SensorPortIsFree());
    sensor.Stop();
    EXPECT_EQ(sensor.Image(), Padded());
    EXPECT_EQ(sensor.Received(), (QStringList{"", "enter-bootloader", "1", "2"}));
}

TEST_F(WindowUpdate, UpdateWithTheSerialStep)
{
    Sensor sensor({"--serial", "25010001"});
    ASSERT_TRUE(sensor.Ready());
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(3000), "WRSN"}, timing);
    w.show();
    w.findChild<QCheckBox *>("cbWriteSerialOnFlahFile")->setChecked(true);
    w.SetSerialToWrite("25120042");
    // The language tab is clicked as a user does; the window's texts follow.
    auto *tabs = w.findChild<QTabBar *>("tsLangID");
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == "Deutsch")
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
    ASSERT_EQ(tabs->tabText(tabs->currentIndex()), "Deutsch");
    EXPECT_EQ(w.findChild<QPushButton *>("btnExit")->text(), "Beenden");
    EXPECT_EQ(w.findChild<QPushButton *>("btnAbout")->text(), "Info");
    Shot(w, "main_window_Deutsch.png");
    w.btnUpdateClick();

    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].Flags, 0x190u);
    EXPECT_EQ(w.SerialRead(), "25120042");
    EXPECT_EQ(w.SerialToWrite(), "25120043");
    EXPECT_TRUE(SensorPortIsFree());
    sensor.Stop();
    EXPECT_EQ(sensor.State("serial"), "25120042");
    EXPECT_EQ(sensor.Image(), Padded());
}

TEST_F(WindowUpdate, FailureShowsTheRedBox)
{
    Sensor sensor({"--no-bootloader"});
    ASSERT_TRUE(sensor.Ready());
    timing.BootloaderAttempts = 2;
    TFlashwright_Main w({"COM=200", "FILE=" + Firmware(1000)}, timing);
    w.show();
    w.btnUpdateClick();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_EQ(boxes.back().Flags, 0x1C1u);
    // The red box names the cause besides the outcome.
    EXPECT_TRUE(boxes.back().Text.startsWith("^C|" + kiv::RdStr("Finisched_Faled") + "^N|^N|^C|"))
        << boxes.back().Text.toStdString();
    EXPECT_EQ(w.Operations().LastOutcome().Kind, flashwright::TFailureKind::NoBootloader);
    EXPECT_EQ(w.findChild<QLabel *>("dxStatusBar1_Panel1")->text(), kiv::RdStr("Finisched_Faled"));
    EXPECT_TRUE(SensorPortIsFree());
}

} // namespace
