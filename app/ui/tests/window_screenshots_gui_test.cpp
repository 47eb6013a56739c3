// Pictures of the About box and the device window in English and German, written to
// <build>/screenshots/ for a person to look at. Under Xvfb (QT_QPA_PLATFORM=xcb) they show the
// real windows; under the offscreen platform the same widgets are rendered.

#include "app/ui/about_box.h"
#include "app/ui/device_list_window.h"
#include "test_lang_setup.h"

#include "comm/hotplug_watcher.h"
#include "comm/port_map.h"
#include "services/app_info.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace flashwright;
using namespace kiv;

namespace {

// The picture is saved and has content: more than a handful of colours.
void Save(QWidget &w, const QString &name)
{
    // Waits until the window system reports the window exposed, so the grab catches it drawn.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // mkpath also succeeds when the folder exists, and save replaces any earlier picture with the
    // same name.
    QDir().mkpath(QStringLiteral(FW_BINARY_DIR "/screenshots"));
    const QString path = QStringLiteral(FW_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // Samples every second pixel in each direction, a quarter of the image. More than 20 distinct
    // colours separates a drawn window from a blank or single-colour one.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << name.toStdString();
}

class Screenshots : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SetApplicationTitle(QStringLiteral("ZR315 Wireless Sensor Updater (for SL Gecko)."));
        // An empty file in the temporary folder gives the first listed device a path that exists.
        QFile f(dir.filePath(QStringLiteral("ttyUSB0")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Points the ports ini into the temporary folder, where SetUp writes no such file.
        SetPortsIniFile(dir.filePath(QStringLiteral("none.ini")));
        // Names the made file under port number 33 for the port mapping.
        qputenv("FLASHWRIGHT_PORTS", ("33=" + f.fileName()).toLocal8Bit());
        // Two devices, the first with one by-id link and the second with none, so the window shows
        // both.
        const TSerialDeviceList devices{
            {f.fileName(),
             QStringLiteral("FTDI"),
             QStringLiteral("FT232R USB UART"),
             QStringLiteral("A10K2XYZ"),
             QStringLiteral("ftdi_sio"),
             {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2XYZ-if00-port0")}},
            {QStringLiteral("/dev/ttyACM0"),
             QStringLiteral("Silicon Labs"),
             QStringLiteral("CP2102N USB to UART"),
             QStringLiteral("0001"),
             QStringLiteral("cdc_acm"),
             {}},
        };
        // The lambda holds its own copy of the list, so the list outlives this SetUp call.
        SetSerialDeviceSource([devices] { return std::optional<TSerialDeviceList>(devices); });
    }
    void TearDown() override
    {
        // Each hook and the variable set in SetUp is undone, so later tests see the defaults
        // again.
        SetSerialDeviceSource();
        SetPortsIniFile();
        qunsetenv("FLASHWRIGHT_PORTS");
    }
    QTemporaryDir dir;
};

TEST_P(Screenshots, AboutBoxAndDeviceWindow)
{
    const QString language = QString::fromLatin1(GetParam());
    test_support::TShippedLanguages languages;
    // Translations load before any window is built, so the windows' texts come out in that
    // language.
    languages.Load(language);
    {
        // Its own scope: the About box is destroyed before the device window is built.
        TForm_About box;
        Save(box, QStringLiteral("about_") + language);
    }
    {
        // The watcher is built with an empty source pointer and handed to the window.
        TSerialHotplugWatcher quiet{std::unique_ptr<THotplugSource>()};
        TDeviceListWindow w(nullptr, &quiet);
        Save(w, QStringLiteral("devices_") + language);
    }
}

// Each parameter gives its own pair of files, such as about_English or devices_Deutsch.
INSTANTIATE_TEST_SUITE_P(Languages, Screenshots, ::testing::Values("English", "Deutsch"));

} // namespace
