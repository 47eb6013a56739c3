#pragma once
// The device window: the serial devices this computer has, as a technician needs them to find
// the sensor's port: COM number, device path, by-id link, vendor, model, serial number, driver,
// the group owning the device and whether this user may open it, with the cure when not. It
// takes the place of the system's device manager, and refills itself when a serial device
// arrives or leaves (the hot-plug watcher's events, handled as a posted refill so that several
// events in a row give one refill).
//
// The data come from the comm core (kiv::ListSerialDevices), so tests inject their devices
// with kiv::SetSerialDeviceSource and their events with a watcher on their own source.
// Texts: section "DeviceListForm" of the language file. Main thread only.

#include "comm/serial_device_list.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kiv {
class TLngTranslator;
class TSerialHotplugWatcher;
} // namespace kiv

namespace flashwright {

class TDeviceListWindow : public QDialog {
    Q_OBJECT
public:
    // Columns of the table (the long by-id link last, so the short fields stay in view).
    enum TColumn {
        colCom,
        colDevice,
        colVendor,
        colModel,
        colSerial,
        colDriver,
        colGroup,
        colMayOpen,
        colById,
        colCount
    };

    // watcher: the hot-plug events to follow (not owned); none makes a watcher on the system.
    explicit TDeviceListWindow(QWidget *parent = nullptr, kiv::TSerialHotplugWatcher *watcher = nullptr);
    ~TDeviceListWindow() override;

    QTableWidget *Table() const { return FTable; }
    QPlainTextEdit *Hints() const { return mHints; }
    const kiv::TSerialDeviceRecords &Records() const { return FRecords; }
    // How many times the list was filled.
    int RefillCount() const { return FRefills; }

    // Reads the devices now and fills the table and the hints.
    void Refill();
    // Posts one refill (several requests before it runs give one).
    void ScheduleRefill();

    QPushButton *btnRefresh = nullptr;
    QPushButton *btnClose = nullptr;
    QLabel *lHint = nullptr;
    kiv::TLngTranslator *LngTranslator1 = nullptr;

signals:
    void refilled();
    // A row was double-clicked (or Enter pressed on it): the port of that device ("COM33"), for
    // the main window's port field. Rows without a port number give nothing.
    void PortPicked(const QString &port);

protected:
    // At the first showing: no bigger than the screen's free area with its frame, centred.
    void showEvent(QShowEvent *event) override;

private:
    void SetHeaders();
    bool FPlaced = false;

    QTableWidget *FTable = nullptr;
    QPlainTextEdit *mHints = nullptr;
    kiv::TSerialHotplugWatcher *FWatcher = nullptr;
    kiv::TSerialDeviceRecords FRecords;
    bool FRefillPosted = false;
    bool FListFailed = false;
    int FRefills = 0;
};

// Shows the one device window (made on first use, raised when open); it frees itself when
// closed.
TDeviceListWindow *ShowDeviceListWindow(QWidget *parent = nullptr);

} // namespace flashwright
