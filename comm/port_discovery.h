#pragma once
// Serial port discovery: the list of ports that the port field offers.
//
// Two passes build the list. The port pass lists every port number that stands for a present
// serial device (udev's tty devices that belong to hardware: on-board UARTs that are fitted,
// USB serial adapters, ACM modems) and every entry of "Ports.ini" and FLASHWRIGHT_PORTS, as
// "COM<n>" with n in the entry's number slot; a listed port that fails the existence test gets
// a tab and "// *". The description pass then gives every present device the text
// "COM<n>", tab, " // " and a description made of the device's vendor, model and device path,
// replacing the entry of the same number (which keeps its number) or adding one without.
// A consumer finds the port name before the first tab.

#include "comm/port_map.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kiv {

class TCOMM_DEVICE;

// One entry of the list: its text and the number in its object slot (none for an entry that
// only the description pass added).
struct TSerialPortEntry {
    QString Text;
    std::optional<int> Object;
    bool operator==(const TSerialPortEntry &) const = default;
};
using TSerialPortList = QList<TSerialPortEntry>;

// A serial device as the system lists it.
struct TSerialDeviceInfo {
    QString DevNode;   // "/dev/ttyUSB0"
    QString Vendor;    // may be empty
    QString Model;     // may be empty
    QString Serial;    // the device's serial number (USB adapters), may be empty
    QString Driver;    // the kernel driver serving the port ("ftdi_sio", "cdc_acm"), may be empty
    QStringList Links; // udev's links to the device ("/dev/serial/by-id/..."), may be empty
    // The USB device's vendor and product IDs, four lower-case hex digits each ("10c4", "ea60");
    // empty for a port that is no USB device (an on-board UART).
    QString UsbVendorId;
    QString UsbProductId;
};
using TSerialDeviceList = QList<TSerialDeviceInfo>;

// "<vendor> <model> (<device>)", or the device path alone when neither is known.
QString SerialDeviceDescription(const TSerialDeviceInfo &device);

// The serial devices present now (udev, tty subsystem, hardware only); nothing when the
// system cannot be asked.
std::optional<TSerialDeviceList> EnumerateSerialDevices();
// Replaces the system as the source of devices (tests); an empty function restores it.
using TSerialDeviceSource = std::function<std::optional<TSerialDeviceList>()>;
void SetSerialDeviceSource(TSerialDeviceSource source = {});

using TPortExistsProc = std::function<bool(int Number)>;

// The port pass on given inputs: clears list; devices nullptr means the source failed. When
// neither a device nor an extra entry gives a port, COM1 to COM9 are probed with exists.
void BuildCommList(TSerialPortList &List, const TSerialDeviceList *devices, const TPortMap &map,
                   const TPortExistsProc &exists);
// The description pass on given inputs. With a non-empty Mask only the descriptions that match
// it as a wildcard pattern ("*", "?") are taken.
void AddPortDescriptions(TSerialPortList &List, const TSerialDeviceList &devices, const TPortMap &map,
                         const TPortExistsProc &exists, const QString &Mask);
// Sets the text of the entry carrying the number of DeviceID's digits, or adds the text as a new
// entry without number.
void AddToList(TSerialPortList &List, const QString &DeviceID, const QString &Description);

// The port pass from the system (busy cursor while it runs).
void FillCommList(TSerialPortList &List);
// Both passes from the system. Failures of the system's device list are reported; the list
// then keeps what the port pass found. Nothing is raised.
void FillSerialPortsListUsingWMI(TSerialPortList &List, const QString &Mask);
void FillSerialPortsList(TSerialPortList &List, const QString &Mask);

// The port number of an entry: its object slot, else the digits of the text before the tab;
// 0 when neither gives one.
int PortNumberOfEntry(const TSerialPortEntry &entry);

// ---- Channel combo box (core side) ----

// An edit with a drop-down list whose entries carry channels; the widget implements it.
class TCommComboEdit {
public:
    virtual ~TCommComboEdit() = default;
    virtual int ItemIndex() const = 0; // -1 when no entry is selected
    virtual QString ItemText(int index) const = 0;
    virtual TCOMM_DEVICE *ItemChannel(int index) const = 0;
    virtual void SetText(const QString &text) = 0;
};

// The entries and selection of such an edit, kept without a widget.
class TCommComboList : public TCommComboEdit {
public:
    struct TEntry {
        QString Text;
        TCOMM_DEVICE *Channel = nullptr;
    };
    QList<TEntry> Items;
    int Selected = -1;
    QString Text;

    int ItemIndex() const override;
    QString ItemText(int index) const override;
    TCOMM_DEVICE *ItemChannel(int index) const override;
    void SetText(const QString &text) override { Text = text; }
};

// The selected entry's channel (nullptr when nothing is selected); the edit's text becomes the
// entry's text. SetCurrent makes the channel CurrentCommDevice. RaiseIfNone raises
// "Keine Schnittstelle vorchanden." when the entry carries no channel.
TCOMM_DEVICE *GetCommCombobox(TCommComboEdit &Edit, bool RaiseIfNone, bool SetCurrent);

// The handler that opens the common setup dialog of the channel picked in such an edit.
class TCommCfg {
public:
    void OnDialog(TCommComboEdit *Sender);
};
// The unit's instance.
TCommCfg &CommCfg();

} // namespace kiv
