// The port configuration dialog edits the configuration record and shows what the device gets.

#include "comm/ui/port_config_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

TCommConfigRecord StartRecord()
{
    // The fields are given values other than the defaults (XonLim, XoffLim, EofChar, provider
    // subtype, Fill), so the tests can check that the dialog passes them through untouched.
    // BaudRate is set before SetDefCommDcb, and ShowsTheRecord still expects 9600.
    TCommConfigRecord c;
    ClearCommConfig(c);
    c.wVersion = 1;
    c.dcb.BaudRate = 9600;
    SetDefCommDcb(c.dcb);
    c.dcb.XonLim = 2048;
    c.dcb.XoffLim = 512;
    c.dcb.EofChar = 0x1A;
    c.dwProviderSubType = 1;
    c.Fill = 0xBEEF;
    return c;
}

} // namespace

TEST(PortConfigDialog, ShowsTheRecord)
{
    const TCommConfigRecord c = StartRecord();
    // The window title ends with ": COM3", the port name passed in.
    TCommConfigDialog d(QStringLiteral("COM3"), c);
    EXPECT_EQ(d.BaudRate()->currentText(), QStringLiteral("9600"));
    EXPECT_EQ(d.DataBits()->currentText(), QStringLiteral("8"));
    EXPECT_EQ(d.Parity()->currentIndex(), 0);
    EXPECT_EQ(d.StopBits()->currentText(), QStringLiteral("1"));
    EXPECT_TRUE(d.XonXoff()->isChecked());
    EXPECT_EQ(d.XonChar()->value(), 0x11);
    EXPECT_EQ(d.XoffChar()->value(), 0x13);
    EXPECT_FALSE(d.RtsCts()->isChecked());
    EXPECT_EQ(d.DtrLine()->currentIndex(), 1);
    EXPECT_EQ(d.RtsLine()->currentIndex(), 1);
    // The summary lists the rate and frame, flow control with both characters in hex, then the DTR
    // and RTS states.
    EXPECT_EQ(d.DeviceGets()->text(), QStringLiteral("9600 8N1, XON/XOFF (11h/13h), DTR on, RTS on"));
    EXPECT_EQ(d.Config(), c); // nothing changed: the record comes back as it was
    EXPECT_TRUE(d.windowTitle().endsWith(QStringLiteral(": COM3")));
}

TEST(PortConfigDialog, EditsTheLineFieldsAndKeepsTheRest)
{
    const TCommConfigRecord c = StartRecord();
    TCommConfigDialog d(QStringLiteral("COM3"), c);
    // A rate typed into the editable combo box is accepted even though it is not in the list.
    d.BaudRate()->setEditText(QStringLiteral("250000")); // typed, not in the list
    d.DataBits()->setCurrentText(QStringLiteral("7"));
    d.Parity()->setCurrentIndex(MARKPARITY);
    d.StopBits()->setCurrentIndex(TWOSTOPBITS);
    d.XonChar()->setValue(0x21);
    d.XoffChar()->setValue(0x23);
    d.RtsCts()->setChecked(true);
    d.DtrLine()->setCurrentIndex(0);
    const TCommConfigRecord e = d.Config();
    EXPECT_EQ(e.dcb.BaudRate, 250000u);
    EXPECT_EQ(e.dcb.ByteSize, 7);
    EXPECT_EQ(e.dcb.Parity, MARKPARITY);
    EXPECT_TRUE(e.dcb.fParity());
    EXPECT_EQ(e.dcb.StopBits, TWOSTOPBITS);
    EXPECT_TRUE(e.dcb.fOutX());
    EXPECT_TRUE(e.dcb.fInX());
    EXPECT_EQ(e.dcb.XonChar, 0x21);
    EXPECT_EQ(e.dcb.XoffChar, 0x23);
    EXPECT_TRUE(e.dcb.fOutxCtsFlow());
    EXPECT_EQ(e.dcb.fRtsControl(), RTS_CONTROL_HANDSHAKE);
    EXPECT_EQ(e.dcb.fDtrControl(), DTR_CONTROL_DISABLE);
    // With RTS/CTS on, the RTS line choice is disabled and RTS control becomes the handshake.
    EXPECT_FALSE(d.RtsLine()->isEnabled()); // RTS belongs to the handshake now
    // Untouched fields stay byte for byte.
    EXPECT_EQ(e.wVersion, 1);
    EXPECT_EQ(e.dcb.XonLim, 2048);
    EXPECT_EQ(e.dcb.XoffLim, 512);
    EXPECT_EQ(e.dcb.EofChar, 0x1A);
    EXPECT_EQ(e.dwProviderSubType, 1u);
    EXPECT_EQ(e.Fill, 0xBEEF);
    // dwSize comes back as CommConfigSize.
    EXPECT_EQ(e.dwSize, CommConfigSize);
    // The nonstandard rate and the mark parity each add a warning line below the summary.
    EXPECT_EQ(d.DeviceGets()->text(),
              QStringLiteral("250000 7M2, XON/XOFF (21h/23h), RTS/CTS, DTR off\n"
                             "Not a standard rate: the driver must support it.\n"
                             "Mark and space parity need a UART that supports them."));
}

TEST(PortConfigDialog, AnUnusableRateBlocksOk)
{
    TCommConfigDialog d(QStringLiteral("COM3"), StartRecord());
    // An empty rate disables OK, and Config keeps the last usable rate (9600).
    d.BaudRate()->setEditText(QString());
    EXPECT_FALSE(d.ButtonBox()->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_EQ(d.Config().dcb.BaudRate, 9600u);
    d.BaudRate()->setEditText(QStringLiteral("115200"));
    EXPECT_TRUE(d.ButtonBox()->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST(PortConfigDialog, WhatTheDeviceGets)
{
    struct Row {
        std::uint32_t baud;
        std::uint8_t bits, parity, stop;
        bool xon, cts;
        std::uint32_t dtr, rts;
        const char *text;
    };
    // Each row gives DCB settings and the summary EffectiveDcb must yield. DTR and RTS values 2
    // and 3 read as "on", one and a half stop bits read as 2, and with RTS/CTS on no RTS state is
    // listed.
    const Row rows[] = {
        {115200, 8, NOPARITY, ONESTOPBIT, false, false, 1, 1, "115200 8N1, DTR on, RTS on"},
        {9600, 7, EVENPARITY, ONE5STOPBITS, false, false, 0, 0,
         "9600 7E2, DTR off, RTS off"}, // 1.5 is sent as 2
        {300, 5, ODDPARITY, ONESTOPBIT, true, false, 2, 3, "300 5O1, XON/XOFF (11h/13h), DTR on, RTS on"},
        {57600, 8, SPACEPARITY, TWOSTOPBITS, false, true, 1, 0, "57600 8S2, RTS/CTS, DTR on"},
    };
    for (const auto &r : rows) {
        TDcb d;
        SetDefCommDcb(d);
        d.BaudRate = r.baud;
        d.ByteSize = r.bits;
        d.Parity = r.parity;
        d.StopBits = r.stop;
        d.SetfOutX(r.xon);
        d.SetfInX(r.xon);
        d.SetfOutxCtsFlow(r.cts);
        d.SetfDtrControl(r.dtr);
        d.SetfRtsControl(r.rts);
        // EffectiveDcb must always clear DSR flow, whatever the row.
        d.SetfOutxDsrFlow(true); // no effect on this system
        const TDcb e = EffectiveDcb(d);
        EXPECT_EQ(LineSettingsText(e), QString::fromLatin1(r.text)) << r.text;
        EXPECT_FALSE(e.fOutxDsrFlow()) << r.text;
    }
}
