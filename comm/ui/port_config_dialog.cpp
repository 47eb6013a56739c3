/*
 * Builds a form from a copy of the configuration record. Config reads the widgets back into that
 * copy. After every edit, UpdateEffective shows what the record becomes once it passes through
 * SerialEffectiveDcb, with notes on an unusable or non-standard rate, 1.5 stop bits, and mark or
 * space parity. It also adds the device's current settings when these were read.
 * InstallCommConfigDialog registers the procedure that opens the dialog modally and writes the
 * record back only on OK.
 */
#include "comm/ui/port_config_dialog.h"

#include "comm/serial_device.h"
#include "comm/serial_port.h"
#include "services/text_catalogue.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kiv {

namespace {

// Looks up key in the CommConfig section through RdStrEx, passing def as the default text.
QString T(const char *key, const char *def)
{
    return RdStrEx(QStringLiteral("CommConfig"), QString::fromLatin1(key), QString::fromUtf8(def));
}

// One bound for the rate validator, Config's acceptance and the OK button; it equals the last
// standard rate.
constexpr std::uint32_t MaxBaudRate = 4000000;

} // namespace

const QList<std::uint32_t> &StandardBaudRates()
{
    static const QList<std::uint32_t> rates{110,    300,    600,     1200,    2400,    4800,    9600,
                                            14400,  19200,  38400,   57600,   115200,  230400,  460800,
                                            500000, 921600, 1000000, 1500000, 2000000, 3000000, 4000000};
    return rates;
}

TDcb EffectiveDcb(const TDcb &dcb) { return SerialEffectiveDcb(dcb); }

QString LineSettingsText(const TDcb &dcb)
{
    // Parity values up to SPACEPARITY index this five-letter table, in the same order as the
    // parity combobox; any larger value prints '?'.
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    // Example: rate 9600, 8 data bits, no parity, one stop bit gives "9600 8N1". Every stop-bit
    // value other than one and 1.5 prints "2".
    QString s = QString::number(dcb.BaudRate) + u' ' + QString::number(dcb.ByteSize) +
                QLatin1Char(dcb.Parity <= SPACEPARITY ? parity[dcb.Parity] : '?') +
                (dcb.StopBits == ONESTOPBIT     ? QStringLiteral("1")
                 : dcb.StopBits == ONE5STOPBITS ? QStringLiteral("1.5")
                                                : QStringLiteral("2"));
    QStringList parts{s};
    if (dcb.fOutX() || dcb.fInX()) {
        QString x = QStringLiteral("XON/XOFF");
        // A single direction is named, e.g. output only with characters 0x11 and 0x13 gives
        // "XON/XOFF out (11h/13h)".
        if (dcb.fOutX() != dcb.fInX())
            x += dcb.fOutX() ? QStringLiteral(" out") : QStringLiteral(" in");
        auto hex = [](std::uint8_t c) { return QString::number(c, 16).toUpper().rightJustified(2, u'0'); };
        x += QStringLiteral(" (%1h/%2h)").arg(hex(dcb.XonChar), hex(dcb.XoffChar));
        parts << x;
    }
    if (dcb.fOutxCtsFlow() || dcb.fRtsControl() == RTS_CONTROL_HANDSHAKE)
        parts << QStringLiteral("RTS/CTS");
    // DTR is always listed, and every mode but DISABLE reads "on".
    parts << (dcb.fDtrControl() == DTR_CONTROL_DISABLE ? QStringLiteral("DTR off")
                                                       : QStringLiteral("DTR on"));
    // Under RTS handshake the "RTS/CTS" entry replaces the RTS line state.
    if (!(dcb.fOutxCtsFlow() || dcb.fRtsControl() == RTS_CONTROL_HANDSHAKE))
        parts << (dcb.fRtsControl() == RTS_CONTROL_DISABLE ? QStringLiteral("RTS off")
                                                           : QStringLiteral("RTS on"));
    return parts.join(QStringLiteral(", "));
}

TCommConfigDialog::TCommConfigDialog(const QString &portName, const TCommConfigRecord &cfg, QWidget *parent,
                                     std::optional<TDcb> deviceNow)
        : QDialog(parent), FCfg(cfg), FDeviceNow(deviceNow)
{
    setWindowTitle(T("Title", "Port settings") + QStringLiteral(": ") + portName);
    setObjectName(QStringLiteral("CommConfigDialog"));
    const TDcb &d = cfg.dcb;

    FBaud = new QComboBox(this);
    FBaud->setEditable(true);
    // NoInsert keeps typed rates out of the list. The validator limits typing to 1 .. MaxBaudRate,
    // and a zero rate in the record shows DefaultBaudRate.
    FBaud->setInsertPolicy(QComboBox::NoInsert);
    for (auto r : StandardBaudRates())
        FBaud->addItem(QString::number(r));
    FBaud->lineEdit()->setValidator(new QIntValidator(1, int(MaxBaudRate), FBaud));
    FBaud->setEditText(QString::number(d.BaudRate ? d.BaudRate : DefaultBaudRate));

    FDataBits = new QComboBox(this);
    for (int b = 5; b <= 8; ++b)
        FDataBits->addItem(QString::number(b), b);
    // A zero ByteSize shows 8. The clamp maps other values outside 5 .. 8 to the nearest entry,
    // e.g. 4 shows 5 and 9 shows 8.
    FDataBits->setCurrentIndex(std::clamp(int(d.ByteSize ? d.ByteSize : 8) - 5, 0, 3));

    FParity = new QComboBox(this);
    FParity->addItems({T("ParityNone", "None"), T("ParityOdd", "Odd"), T("ParityEven", "Even"),
                       T("ParityMark", "Mark"), T("ParitySpace", "Space")});
    // The item index equals the parity value, and Config writes the index back as Parity.
    FParity->setCurrentIndex(d.Parity <= SPACEPARITY ? d.Parity : 0);

    FStopBits = new QComboBox(this);
    FStopBits->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    FStopBits->setCurrentIndex(d.StopBits <= TWOSTOPBITS ? d.StopBits : 0);

    FXonXoff = new QCheckBox(T("XonXoff", "XON/XOFF"), this);
    // Checked when either direction is on. Config sets both directions from this one box, so a
    // one-way setting becomes two-way on OK.
    FXonXoff->setChecked(d.fOutX() || d.fInX());
    auto charBox = [this](std::uint8_t v) {
        auto *s = new QSpinBox(this);
        s->setRange(0, 255);
        s->setDisplayIntegerBase(16);
        s->setPrefix(QStringLiteral("0x"));
        s->setValue(v);
        return s;
    };
    // A zero character in the record shows 0x11 or 0x13 instead, and Config writes the shown value
    // back.
    FXonChar = charBox(d.XonChar ? d.XonChar : 0x11);
    FXoffChar = charBox(d.XoffChar ? d.XoffChar : 0x13);

    FRtsCts = new QCheckBox(T("RtsCts", "RTS/CTS"), this);
    FRtsCts->setChecked(d.fOutxCtsFlow() || d.fRtsControl() == RTS_CONTROL_HANDSHAKE);

    FDtr = new QComboBox(this);
    // Item data carries the control value Config stores. Any DTR or RTS mode other than DISABLE
    // shows On and is written back as ENABLE.
    FDtr->addItem(T("LineOff", "Off"), DTR_CONTROL_DISABLE);
    FDtr->addItem(T("LineOn", "On"), DTR_CONTROL_ENABLE);
    FDtr->setCurrentIndex(d.fDtrControl() == DTR_CONTROL_DISABLE ? 0 : 1);
    FRts = new QComboBox(this);
    FRts->addItem(T("LineOff", "Off"), RTS_CONTROL_DISABLE);
    FRts->addItem(T("LineOn", "On"), RTS_CONTROL_ENABLE);
    FRts->setCurrentIndex(d.fRtsControl() == RTS_CONTROL_DISABLE ? 0 : 1);

    FDeviceGets = new QLabel(this);
    FDeviceGets->setObjectName(QStringLiteral("DeviceGets"));
    FDeviceGets->setWordWrap(true);

    auto *line = new QGroupBox(T("Line", "Line"), this);
    auto *lf = new QFormLayout(line);
    lf->addRow(T("BaudRate", "Baud rate"), FBaud);
    lf->addRow(T("DataBits", "Data bits"), FDataBits);
    lf->addRow(T("Parity", "Parity"), FParity);
    lf->addRow(T("StopBits", "Stop bits"), FStopBits);

    auto *flow = new QGroupBox(T("Flow", "Flow control"), this);
    auto *ff = new QFormLayout(flow);
    auto *chars = new QHBoxLayout;
    chars->addWidget(new QLabel(T("XonChar", "XON"), this));
    chars->addWidget(FXonChar);
    chars->addWidget(new QLabel(T("XoffChar", "XOFF"), this));
    chars->addWidget(FXoffChar);
    ff->addRow(FXonXoff, chars);
    ff->addRow(FRtsCts);

    auto *lines = new QGroupBox(T("Lines", "Modem lines"), this);
    auto *ml = new QFormLayout(lines);
    ml->addRow(QStringLiteral("DTR"), FDtr);
    ml->addRow(QStringLiteral("RTS"), FRts);

    FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *gets = new QGroupBox(T("DeviceGets", "The device gets"), this);
    auto *gl = new QVBoxLayout(gets);
    gl->addWidget(FDeviceGets);

    // The line group sits at the left; flow control and modem lines are stacked at the right, with
    // the device text and the buttons below.
    auto *top = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(line);
    auto *right = new QVBoxLayout;
    right->addWidget(flow);
    right->addWidget(lines);
    row->addLayout(right);
    top->addLayout(row);
    top->addWidget(gets);
    top->addWidget(FButtons);

    for (QComboBox *c : {FBaud, FDataBits, FParity, FStopBits, FDtr, FRts})
        connect(c, &QComboBox::currentIndexChanged, this, &TCommConfigDialog::UpdateEffective);
    // Typing a rate changes the edit text but not the current index, so it needs its own
    // connection.
    connect(FBaud, &QComboBox::editTextChanged, this, &TCommConfigDialog::UpdateEffective);
    for (QCheckBox *c : {FXonXoff, FRtsCts})
        connect(c, &QCheckBox::toggled, this, &TCommConfigDialog::UpdateEffective);
    for (QSpinBox *s : {FXonChar, FXoffChar})
        connect(s, &QSpinBox::valueChanged, this, &TCommConfigDialog::UpdateEffective);
    // Fills the device text before the dialog is first shown.
    UpdateEffective();
}

TCommConfigRecord TCommConfigDialog::Config() const
{
    // Starts from the record passed in, so fields without a widget keep their values; only the two
    // size fields are forced.
    TCommConfigRecord c = FCfg;
    c.dwSize = CommConfigSize;
    c.dcb.DCBlength = DcbSize;
    TDcb &d = c.dcb;
    bool ok = false;
    const uint baud = FBaud->currentText().trimmed().toUInt(&ok);
    // A non-number or out-of-range rate keeps the record's rate instead of failing.
    if (ok && baud > 0 && baud <= MaxBaudRate)
        d.BaudRate = baud;
    d.ByteSize = std::uint8_t(FDataBits->currentIndex() + 5);
    d.Parity = std::uint8_t(FParity->currentIndex());
    // The parity-check flag is on for every parity except NOPARITY.
    d.SetfParity(d.Parity != NOPARITY);
    d.StopBits = std::uint8_t(FStopBits->currentIndex());
    d.SetfOutX(FXonXoff->isChecked());
    d.SetfInX(FXonXoff->isChecked());
    d.XonChar = std::uint8_t(FXonChar->value());
    d.XoffChar = std::uint8_t(FXoffChar->value());
    d.SetfOutxCtsFlow(FRtsCts->isChecked());
    d.SetfDtrControl(FDtr->currentData().toUInt());
    // RTS handshake overrides the RTS combobox, which UpdateEffective disables in that case.
    d.SetfRtsControl(FRtsCts->isChecked() ? RTS_CONTROL_HANDSHAKE : FRts->currentData().toUInt());
    return c;
}

void TCommConfigDialog::UpdateEffective()
{
    FXonChar->setEnabled(FXonXoff->isChecked());
    FXoffChar->setEnabled(FXonXoff->isChecked());
    FRts->setEnabled(!FRtsCts->isChecked());
    const TCommConfigRecord c = Config();
    bool ok = false;
    // The typed text is parsed again here because Config silently keeps the old rate; the note
    // then names the rate that stays.
    const uint typed = FBaud->currentText().trimmed().toUInt(&ok);
    QString text = LineSettingsText(EffectiveDcb(c.dcb));
    if (!ok || typed == 0 || typed > MaxBaudRate)
        text += QStringLiteral("\n") + T("BadRate", "The rate typed is not usable; the rate stays") +
                QStringLiteral(" ") + QString::number(c.dcb.BaudRate) + u'.';
    else if (!SerialStandardRate(typed))
        text += QStringLiteral("\n") + T("CustomRate", "Not a standard rate: the driver must support it.");
    // These notes test the record as edited, not the effective settings.
    if (c.dcb.StopBits == ONE5STOPBITS)
        text += QStringLiteral("\n") +
                T("StopBits15", "1.5 stop bits are sent as 2 (1.5 only with 5 data bits).");
    if (c.dcb.Parity == MARKPARITY || c.dcb.Parity == SPACEPARITY)
        text +=
            QStringLiteral("\n") + T("MarkSpace", "Mark and space parity need a UART that supports them.");
    if (FDeviceNow)
        text += QStringLiteral("\n") + T("DeviceNow", "Now on the device:") + u' ' +
                LineSettingsText(*FDeviceNow);
    FDeviceGets->setText(text);
    // OK is enabled only for a usable typed rate, so accepting never silently keeps the previous
    // rate.
    FButtons->button(QDialogButtonBox::Ok)->setEnabled(ok && typed > 0 && typed <= MaxBaudRate);
}

void InstallCommConfigDialog()
{
    SetCommConfigDialogProc([](TCommPort &Port, TCommConfigRecord &Cfg) {
        // An open port shows what its device runs now (the device may refuse settings).
        std::optional<TDcb> now;
        // The device is read only for an open port; a closed port shows the record alone.
        if (Port.GetActive()) {
            try {
                now = Port.GetDCB();
            } catch (...) {
                // Reported by the port; the dialog then shows the record alone.
            }
        }
        TCommConfigDialog dlg(Port.PortName(), Cfg, QApplication::activeWindow(), now);
        // On cancel the procedure returns false and Cfg stays as it was; only OK overwrites it.
        if (dlg.exec() != QDialog::Accepted)
            return false;
        Cfg = dlg.Config();
        return true;
    });
}

} // namespace kiv
