/*
 * Tests TDeviceListWindow against a faked system device list and a fake hotplug source: the
 * columns and row contents, a double-click picking a port, refills after hotplug events, the
 * Refresh button with German texts, and the hint when the list is unavailable. The fixture creates
 * a plain file in a temporary directory to stand for a present device node and maps it to port 40
 * through the FLASHWRIGHT_PORTS variable. The device source reads the fixture's `devices` member
 * at each call, so a test changes it and then triggers a refill.
 */
#include "app/ui/device_list_window.h"
#include "services/tests/test_qstring_print.h"
#include "test_lang_setup.h"

#include "comm/hotplug_watcher.h"
#include "comm/port_map.h"

#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "comm/tests/test_hotplug_source.h"
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace flashwright;
using namespace kiv;


namespace {

class DeviceWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The file exists and is writable, so its Access cell reads "yes", unlike a node that is
        // missing.
        QFile f(dir.filePath(QStringLiteral("ttyFAKE")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        present = f.fileName();
        // The ini file is never created, leaving the environment variable as the only port
        // mapping.
        SetPortsIniFile(dir.filePath(QStringLiteral("none.ini")));
        // "40=<path>" maps port 40 to the file, which is why its row shows COM40.
        qputenv("FLASHWRIGHT_PORTS", ("40=" + present).toLocal8Bit());
        // The lambda copies the current `devices` at each call, so changes after the window is
        // built show only at its next refill.
        SetSerialDeviceSource([this] { return std::optional<TSerialDeviceList>(devices); });
        auto source = std::make_unique<kiv::testing::TFakeHotplugSource>();
        events = source.get();
        // The watcher owns the source; `events` stays usable only while `watcher` lives.
        watcher = std::make_unique<TSerialHotplugWatcher>(std::move(source));
    }
    void TearDown() override
    {
        SetSerialDeviceSource();
        SetPortsIniFile();
        qunsetenv("FLASHWRIGHT_PORTS");
    }
    // Every cell of the row must hold an item, or item() returns null here.
    static QStringList Row(const QTableWidget *t, int row)
    {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << t->item(row, c)->text();
        return cells;
    }
    static QStringList Headers(const QTableWidget *t)
    {
        QStringList h;
        for (int c = 0; c < t->columnCount(); ++c)
            h << t->horizontalHeaderItem(c)->text();
        return h;
    }
    QTemporaryDir dir;
    QString present;
    TSerialDeviceList devices;
    kiv::testing::TFakeHotplugSource *events = nullptr;
    std::unique_ptr<TSerialHotplugWatcher> watcher;
};

TEST_F(DeviceWindow, ListsTheDevicesWithEveryField)
{
    devices = {{present,
                QStringLiteral("FTDI"),
                QStringLiteral("FT232R USB UART"),
                QStringLiteral("A10K"),
                QStringLiteral("ftdi_sio"),
                {}}};
    // Building the window fills the table once, which RefillCount() below confirms.
    TDeviceListWindow w(nullptr, watcher.get());
    QTableWidget *t = w.Table();
    EXPECT_EQ(Headers(t), (QStringList{"Port", "Device", "Vendor", "Model", "Serial number", "Driver",
                                       "Group", "Access", "By-id link"}));
    ASSERT_EQ(t->rowCount(), 1);
    const TSerialDeviceRecord &r = w.Records().at(0);
    EXPECT_EQ(Row(t, 0), (QStringList{"COM40", present, "FTDI", "FT232R USB UART", "A10K", "ftdi_sio",
                                      r.Group, "yes", QString()}));
    EXPECT_FALSE(r.Group.isEmpty());
    EXPECT_EQ(w.Hints()->toPlainText(), QString());
    EXPECT_EQ(w.RefillCount(), 1);
}

// A double-click on a device's row picks its port for the main window's port field.
TEST_F(DeviceWindow, ADoubleClickPicksThePort)
{
    devices = {
        {present, QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART"), QString(), QString(), {}}};
    TDeviceListWindow w(nullptr, watcher.get());
    w.show();
    QSignalSpy picked(&w, &TDeviceListWindow::PortPicked);
    QTableWidget *t = w.Table();
    ASSERT_EQ(t->rowCount(), 1);
    const QPoint at = t->visualItemRect(t->item(0, TDeviceListWindow::colVendor)).center();
    // A single click first, then the double-click, both at the centre of the row's Vendor cell.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.at(0).at(0).toString(), "COM40");
}

TEST_F(DeviceWindow, RefillsOnceForAHotplugBurstAndShowsThePermissionHint)
{
    TDeviceListWindow w(nullptr, watcher.get());
    ASSERT_EQ(w.Table()->rowCount(), 0);
    EXPECT_EQ(w.Hints()->toPlainText(), QStringLiteral("No serial device found."));

    // An adapter arrives: udev lists it (not openable here: the node is not there) and two
    // events come in one burst.
    devices = {
        {present, QString(), QString(), QString(), QString(), {}},
        {QStringLiteral("/dev/ttyUSB9"), QStringLiteral("Prolific"), QString(), QString(), QString(), {}}};
    QSignalSpy refilled(&w, &TDeviceListWindow::refilled);
    // Two events posted back to back form one burst; the refill count goes from 1 to 2, so both
    // lead to a single refill.
    events->Post(THotplugEvent::Added, QStringLiteral("/dev/ttyUSB9"));
    events->Post(THotplugEvent::Added, present);
    ASSERT_TRUE(refilled.wait(5000));
    EXPECT_EQ(w.RefillCount(), 2);
    ASSERT_EQ(w.Table()->rowCount(), 2);
    EXPECT_EQ(w.Table()->item(1, TDeviceListWindow::colCom)->text(), QStringLiteral("COM42"));
    // The node is absent, so the window marks it not openable and names the port and the device in
    // the hint.
    EXPECT_EQ(w.Table()->item(1, TDeviceListWindow::colMayOpen)->text(), QStringLiteral("no"));
    EXPECT_EQ(w.Hints()->toPlainText(), QStringLiteral("COM42: No access to /dev/ttyUSB9."));

    // It leaves again.
    devices = {};
    events->Post(THotplugEvent::Removed, QStringLiteral("/dev/ttyUSB9"));
    ASSERT_TRUE(refilled.wait(5000));
    EXPECT_EQ(w.RefillCount(), 3);
    EXPECT_EQ(w.Table()->rowCount(), 0); // a plain file is no serial device of its own
}

TEST_F(DeviceWindow, RefreshButtonAndGermanTexts)
{
    test_support::TShippedLanguages languages;
    languages.Load(QStringLiteral("Deutsch"));
    TDeviceListWindow w(nullptr, watcher.get());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Serielle Geräte"));
    EXPECT_EQ(w.btnRefresh->text(), QStringLiteral("Aktualisieren"));
    EXPECT_EQ(Headers(w.Table()), (QStringList{"Port", "Gerät", "Hersteller", "Modell", "Seriennummer",
                                               "Treiber", "Gruppe", "Zugriff", "By-id-Verweis"}));
    EXPECT_EQ(w.Table()->rowCount(), 0);
    devices = {{present, QString(), QString(), QString(), QString(), {}}};
    // The refill happens inside the click, since the row count is checked right after it.
    w.btnRefresh->click();
    ASSERT_EQ(w.Table()->rowCount(), 1);
    EXPECT_EQ(w.Table()->item(0, TDeviceListWindow::colMayOpen)->text(), QStringLiteral("ja"));
    languages.Load(QStringLiteral("English"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Serial devices"));
    // A language switch also retranslates the cell texts already in the table, not only the
    // headers.
    EXPECT_EQ(w.Table()->item(0, TDeviceListWindow::colMayOpen)->text(), QStringLiteral("yes"));
}

TEST_F(DeviceWindow, SystemListUnavailableIsSaid)
{
    // An empty optional means the list could not be read, which gives a different hint from an
    // empty list.
    SetSerialDeviceSource([] { return std::optional<TSerialDeviceList>(); });
    TDeviceListWindow w(nullptr, watcher.get());
    EXPECT_EQ(w.Table()->rowCount(), 0);
    EXPECT_EQ(w.Hints()->toPlainText(), QStringLiteral("The list of serial devices is not available."));
}

} // namespace
