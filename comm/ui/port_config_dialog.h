#pragma once
// The port configuration dialog behind TCommPort::SetupDialog (SetCommConfigDialogProc): edits
// the line settings of the 52-byte configuration record (baud rate from the standard list or
// any typed rate, data bits, parity including mark and space, stop bits, XON/XOFF with its
// characters, RTS/CTS, the DTR and RTS lines) and shows what the device will actually get once
// the record goes through the line mapping of this system (serial_config.h): 1.5 stop bits
// become two, DSR flow control has no effect, and so on. Fields the dialog does not show stay as
// they were. Escape and the close icon cancel. Main thread only.

#include "comm/serial_config.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace kiv {

// The standard rates the baud-rate list offers.
const QList<std::uint32_t> &StandardBaudRates();
// The line settings the device gets for dcb: the record mapped to the terminal settings and
// read back; fields without a terminal counterpart are cleared.
TDcb EffectiveDcb(const TDcb &dcb);
// "115200 8N1, XON/XOFF (11h/13h), DTR on, RTS on": a short text of the settings.
QString LineSettingsText(const TDcb &dcb);

class TCommConfigDialog : public QDialog {
    Q_OBJECT
public:
    // deviceNow: the settings read back from the open device, shown beside what the record
    // would give (none for a closed port).
    TCommConfigDialog(const QString &portName, const TCommConfigRecord &cfg, QWidget *parent = nullptr,
                      std::optional<TDcb> deviceNow = std::nullopt);

    // The record with the edited settings.
    TCommConfigRecord Config() const;

    QComboBox *BaudRate() const { return FBaud; }
    QComboBox *DataBits() const { return FDataBits; }
    QComboBox *Parity() const { return FParity; }
    QComboBox *StopBits() const { return FStopBits; }
    QCheckBox *XonXoff() const { return FXonXoff; }
    QSpinBox *XonChar() const { return FXonChar; }
    QSpinBox *XoffChar() const { return FXoffChar; }
    QCheckBox *RtsCts() const { return FRtsCts; }
    QComboBox *DtrLine() const { return FDtr; }
    QComboBox *RtsLine() const { return FRts; }
    QLabel *DeviceGets() const { return FDeviceGets; }
    QDialogButtonBox *ButtonBox() const { return FButtons; }

private:
    void UpdateEffective();

    TCommConfigRecord FCfg;
    std::optional<TDcb> FDeviceNow;
    QComboBox *FBaud;
    QComboBox *FDataBits;
    QComboBox *FParity;
    QComboBox *FStopBits;
    QCheckBox *FXonXoff;
    QSpinBox *FXonChar;
    QSpinBox *FXoffChar;
    QCheckBox *FRtsCts;
    QComboBox *FDtr;
    QComboBox *FRts;
    QLabel *FDeviceGets;
    QDialogButtonBox *FButtons;
};

// Makes TCommPort::SetupDialog show TCommConfigDialog.
void InstallCommConfigDialog();

} // namespace kiv
