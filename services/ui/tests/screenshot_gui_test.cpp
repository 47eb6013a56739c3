// Pictures of the boxes for a person to look at: one message box per colour and the process box
// in the middle of a transfer, written as PNG files to <build>/screenshots (not part of the
// sources). Run under a real X server with
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/bin/services_ui_gui_tests --gtest_filter=Screenshots.*
// The test checks that every picture has the window's size and is not blank.

#include "services/app_info.h"
#include "services/process_box.h"
#include "services/ui/message_box_window.h"
#include "services/ui/process_box_window.h"
#include "services/ui/ui_hooks.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

QString ShotDir()
{
    const QString dir = QStringLiteral(FW_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

void Settle(QWidget *w)
{
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    w->repaint();
}

// Saves the window's picture and checks its size and that it holds more than a few colours.
void Shoot(QWidget *w, const QString &name)
{
    const QPixmap pix = w->grab();
    const QImage img = pix.toImage();
    EXPECT_EQ(img.size() / img.devicePixelRatio(), w->size()) << name.toStdString();
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2)
            colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << name.toStdString();
    EXPECT_TRUE(img.save(ShotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

TEST(Screenshots, MessageBoxPerColour)
{
    SetApplicationTitle(QStringLiteral("Flashwright"));
    const struct {
        const char *Name;
        std::uint32_t Flags;
        const char *Text;
    } boxes[] = {
        {"msgbox_cream_yes_no_cancel", 0x10002203,
         "Write the serial number 25120042 to the sensor on COM3?^N|The counter advances to 0043."},
        {"msgbox_lime_success", 0x190, "^C|Update finished^N|^N|^C|Firmware sensor_2.4.1.gbl was written."},
        {"msgbox_blue_error", 0x121,
         "The port COM200 (/dev/pts/7) could not be opened:^N|^O|Permission denied^N|^O|Add the user to the "
         "group dialout."},
        {"msgbox_aqua_network", 0x100000B5, "Waiting for the syslog server 192.168.1.20:514 ..."},
        {"msgbox_red_failure", 0x1C1,
         "^C|Update failed^N|^N|^C|The sensor did not answer after block 812.^N|^R|XModemSend"},
        {"msgbox_fixed_font", 0x40000102, "Serial   : 25120042^N|Ident    : Lager 7^N|Firmware : 2.4.1"},
    };
    for (const auto &b : boxes) {
        TMsgBx box(QString::fromUtf8(b.Text), b.Flags, 0);
        box.show();
        Settle(&box);
        Shoot(&box, QString::fromUtf8(b.Name));
        box.hide();
    }
}

TEST(Screenshots, ProcessBoxMidTransfer)
{
    SetApplicationTitle(QStringLiteral("Flashwright"));
    InstallUiHooks();
    ShowProcessBox(true, false);
    ShowStatusTitle(QStringLiteral("Uploading sensor_2.4.1.gbl"));
    ShowStatusMsg(QStringLiteral("Block 512 of 2048"));
    UpdateProgress(25);
    TCommProcessIndicator *box = ProcessBoxWindowView()->Window();
    ASSERT_NE(box, nullptr);
    box->Time_Bar->setValue(50);
    Settle(box);
    Shoot(box, QStringLiteral("processbox_transfer"));
    ProcessBoxCancel();
    Settle(box);
    Shoot(box, QStringLiteral("processbox_canceled"));
    HideProcessBox();
    ShowProcessBox(true, true);
    ShowStatusTitle(QStringLiteral("Reading the serial number"));
    Settle(ProcessBoxWindowView()->Window());
    Shoot(ProcessBoxWindowView()->Window(), QStringLiteral("processbox_wide"));
    HideProcessBox();
    RemoveUiHooks();
}

} // namespace
