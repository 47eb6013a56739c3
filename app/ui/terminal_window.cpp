/*
 * A separate terminal window for the serial port named by the main window's port-field text.
 * TCommTerminal shows what the sensor sends and takes the typed keys. A TCommPort, created by
 * OpenPort and destroyed by ClosePort, is bound to the terminal at 115200 baud 8N1. The display
 * choice, the palette choice and recording are forwarded to the terminal and the port, and
 * UpdateState rewrites the labels after each change. Closing or destroying the window closes the
 * port and ends any recording, and every language change reapplies the texts from the strings
 * catalogue.
 */
#include "app/ui/terminal_window.h"

#include "app/ui/main_window_rules.h"
#include "app/sensor/sensor_port.h"

#include "comm/port_map.h"
#include "comm/serial_port.h"
#include "comm/ui/comm_terminal.h"
#include "services/exceptions.h"
#include "services/message_box.h"
#include "services/num_and_strings.h"
#include "services/report_errors.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace flashwright {

using namespace kiv;

namespace {

// The updater's line: 115200 baud, 8N1, no XON/XOFF in either direction.
constexpr std::uint32_t TerminalBaudRate = 115200;
constexpr std::uint32_t XonXoffFlags = 0x300;
constexpr std::uint8_t EightDataBits = 8;
constexpr std::uint8_t NoParity = 0;
constexpr std::uint8_t OneStopBit = 0;
// The palette combo holds the entries 0 to 6, and each item's index is its palette number, which
// SetPalette relies on.
constexpr int PaletteCount = 7;
constexpr int DefaultPalette = 1; // the system's colours
// The room a window manager's frame takes at most, kept free when the frame is not known yet.
const QSize FrameAllowance(16, 40);

// Looks up key in the catalogue's strings section and falls back to the built-in English text.
QString Txt(const char *key, const char *def)
{
    return RdStrEx(QStringLiteral("strings"), QString::fromLatin1(key), QString::fromUtf8(def));
}

// A result of zero or below means no port: the port label then shows the raw text, and OpenPort
// refuses to open anything.
int PortNumberOfText(const QString &portText)
{
    // As the port field of the main window takes it: exactly a port ("COMn", "n", a device
    // path), never the digits of a typo.
    return StrictSensorPortNumber(PortFieldText(portText));
}

} // namespace

// The port text is trimmed once and the port number is derived from it; nothing below changes
// either of them.
TTerminalWindow::TTerminalWindow(const QString &portText, QWidget *parent)
        : QWidget(parent), FPortText(portText.trimmed()), FPortNumber(PortNumberOfText(portText.trimmed()))
{
    // Qt::Window makes the widget a top-level window with its own frame, even though it has a
    // parent.
    setWindowFlag(Qt::Window, true);
    setObjectName(QStringLiteral("TerminalForm"));

    FPortLabel = new QLabel(this);
    FStateLabel = new QLabel(this);
    FDisplayLabel = new QLabel(this);
    FDisplay = new QComboBox(this);
    FDisplay->setObjectName(QStringLiteral("cbDisplay"));
    FPaletteLabel = new QLabel(this);
    FPalette = new QComboBox(this);
    FPalette->setObjectName(QStringLiteral("cbPalette"));
    for (int i = 0; i < PaletteCount; ++i)
        FPalette->addItem(QString::number(i), i);
    FRecord = new QPushButton(this);
    FRecord->setObjectName(QStringLiteral("bRecord"));
    FClear = new QPushButton(this);
    FClose = new QPushButton(this);
    FTerminal = new TCommTerminal(this);
    FTerminal->setObjectName(QStringLiteral("Terminal"));
    FDisplayLabel->setBuddy(FDisplay);
    FPaletteLabel->setBuddy(FPalette);

    // The port (its device path can be long) on a line of its own, the display choices below it,
    // the buttons under the terminal: each line fits a small screen (1024x600 at a scale of 1.5).
    auto *port = new QHBoxLayout;
    port->addWidget(FPortLabel);
    port->addWidget(FStateLabel);
    port->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(FDisplayLabel);
    top->addWidget(FDisplay);
    top->addWidget(FPaletteLabel);
    top->addWidget(FPalette);
    top->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FRecord);
    buttons->addWidget(FClear);
    buttons->addStretch(1);
    buttons->addWidget(FClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(port);
    layout->addLayout(top);
    layout->addWidget(FTerminal, 1);
    layout->addLayout(buttons);

    // The buttons never take the focus from the terminal, which gets the typed keys.
    for (QWidget *w :
         {static_cast<QWidget *>(FRecord), static_cast<QWidget *>(FClear), static_cast<QWidget *>(FClose)})
        w->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(FTerminal);
    // The channel's debug lines (what was sent, byte by byte) go to the program's reports, which
    // debug mode shows in the message log, never between the lines the sensor sends.
    FTerminal->SetDebugCommentProc([](const QString &S) {
        ERROR_Report_Proc(ercl_Message, ErrUnit_Main, ermask::Dn, QStringLiteral("Terminal"), S);
    });

    // A language chosen on the main window's tabs reaches this window through its translator.
    auto *translator = new TLngTranslator(this, QStringLiteral("TerminalForm"));
    translator->SetOnLanguageChanged([this](TLngTranslator *) { Retranslate(); });
    // Retranslate fills the display combo, so the saved option can only be selected after it runs.
    Retranslate();
    FDisplay->setCurrentIndex(FOption);
    FPalette->setCurrentIndex(DefaultPalette);
    FTerminal->SetPalette(DefaultPalette);

    // activated fires only when the user picks an entry, so the index changes made in code by
    // SetDisplayOption and SetPalette cause no loop. The display index maps straight onto
    // TTrmReplaceOption.
    connect(FDisplay, &QComboBox::activated, this,
            [this](int index) { SetDisplayOption(static_cast<TTrmReplaceOption>(index)); });
    connect(FPalette, &QComboBox::activated, this, [this](int index) { SetPalette(index); });
    connect(FRecord, &QPushButton::clicked, this, [this] {
        if (Recording())
            StopRecord();
        else
            ChooseRecordFile();
    });
    connect(FClear, &QPushButton::clicked, this, [this] { FTerminal->Clear(); });
    connect(FClose, &QPushButton::clicked, this, &QWidget::close);

    resize(820, 520);
    UpdateState();
}

// The destructor closes the port too, for a window that is deleted without a close event.
TTerminalWindow::~TTerminalWindow() { ClosePort(); }

void TTerminalWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window is placed only once, and only on a show the program asked for, not on one the
    // window system reports.
    if (FPlaced || event->spontaneous())
        return;
    FPlaced = true;
    // On its screen, frame included: no bigger than the free area, centred on it.
    const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect free = s->availableGeometry();
    // Before the window manager frames the window, the frame is zero, so at least FrameAllowance
    // is kept free on each axis. For example, a free area of 1024x560 with an unknown frame caps
    // the client at 1008x520.
    const QSize frame = frameGeometry().size() - size();
    const QSize most(free.width() - std::max(frame.width(), FrameAllowance.width()),
                     free.height() - std::max(frame.height(), FrameAllowance.height()));
    resize(size().boundedTo(most).expandedTo(minimumSizeHint()));
    // The centred rectangle is the client size plus FrameAllowance, and its top-left corner
    // becomes the window's position.
    QRect placed(QPoint(0, 0), size() + FrameAllowance);
    placed.moveCenter(free.center());
    move(placed.topLeft());
}

void TTerminalWindow::Retranslate()
{
    setWindowTitle(Txt("TrmTitle", "Terminal") + QStringLiteral(" - ") + FPortText);
    FDisplayLabel->setText(Txt("TrmDisplay", "Control characters:"));
    FPaletteLabel->setText(Txt("TrmPalette", "Colours:"));
    const char *options[][2] = {{"TrmOpt0", "Hide below 20 hex"},
                                {"TrmOpt1", "Show all by name"},
                                {"TrmOpt2", "Show ETX"},
                                {"TrmOpt3", "Show CR and ETX"},
                                {"TrmOpt4", "Show blanks, CR and ETX"}};
    // clear() resets the index, so the current pick is saved first. Before the first fill the
    // index is -1, and FOption is used instead.
    const int current = FDisplay->currentIndex();
    FDisplay->clear();
    for (const auto &o : options)
        FDisplay->addItem(Txt(o[0], o[1]));
    FDisplay->setCurrentIndex(current < 0 ? int(FOption) : current);
    FClear->setText(Txt("TrmClear", "Clear"));
    FClose->setText(Txt("TrmClose", "Close"));
    UpdateState();
}

void TTerminalWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        Retranslate();
}

void TTerminalWindow::UpdateState()
{
    // A parsed port shows its name, plus its device path while a port object exists.
    QString port = PortNameOf(FPortNumber);
    if (FPort)
        port += QStringLiteral(" (") + FPort->DevicePath() + QLatin1Char(')');
    FPortLabel->setText(Txt("TrmPort", "Port:") + QLatin1Char(' ') + (FPortNumber > 0 ? port : FPortText));
    FStateLabel->setText(PortOpen() ? FPort->GetProperties() + QStringLiteral(" 8N1")
                                    : Txt("TrmClosed", "closed"));
    FRecord->setText(Recording() ? Txt("TrmStopRecord", "Stop recording") : Txt("TrmRecord", "Record..."));
}

bool TTerminalWindow::PortOpen() const { return FPort && FPort->Active(); }

bool TTerminalWindow::OpenPort()
{
    if (PortOpen())
        return true;
    if (FPortNumber <= 0) {
        MessageBox(Txt("TrmNoPort", "No serial port is chosen: \"%s\"."), {FPortText}, 0x101);
        return false;
    }
    try {
        // The port is stored before it is activated, so ClosePort can take it back on any failure
        // below.
        FPort = std::make_unique<TCommPort>(static_cast<std::uint32_t>(FPortNumber));
        FPort->ConnectionName = Txt("TrmOwner", "the terminal window");
        FPort->SetCommProtocollMode(tcCommon);
        // The display option and the terminal link are set before SetActive, so they hold from the
        // moment the port is active.
        FPort->TrmShowAllChars = FOption;
        FPort->SetDelayBySend(0);
        FPort->TerminalIsActive = true;
        FPort->SetTerminal(FTerminal);
        FPort->SetActive(true);
        // A port that SetActive leaves inactive is turned into an exception, so it takes the same
        // cleanup path as a failure that raises.
        if (!FPort->Active())
            throw Exception(FPort->GetChannelName() + QStringLiteral(": ") + Txt("TrmClosed", "closed"));
        TDcb dcb = FPort->GetDCB();
        dcb.BaudRate = TerminalBaudRate;
        dcb.ByteSize = EightDataBits;
        dcb.Parity = NoParity;
        dcb.StopBits = OneStopBit;
        // Only the XON/XOFF bits are cleared; the other flags of the port's current DCB are kept.
        dcb.Flags &= ~XonXoffFlags;
        FPort->SetDCB(dcb);
    } catch (const std::exception &e) {
        // The channel has reported its failure (held, busy and permission problems in a message
        // box); the window keeps the reason in view.
        if (!dynamic_cast<const EAbort *>(&e))
            ReportException(e, ErrUnit_Main, QStringLiteral("TTerminalWindow.OpenPort"), QString());
        // Every failure, an abort included, is written into the terminal as a comment, but only
        // non-abort failures go to the reports.
        FTerminal->AddComment(ExceptionMessage(e));
        ClosePort();
        UpdateState();
        return false;
    }
    UpdateState();
    FTerminal->setFocus();
    return true;
}

void TTerminalWindow::ClosePort()
{
    // Recording ends before the port check, so it stops even when no port is open.
    if (FTerminal)
        FTerminal->EndRecord();
    if (!FPort)
        return;
    // The port is moved out first, so PortOpen and UpdateState see no port while it shuts down,
    // and a second call returns at once.
    std::unique_ptr<TCommPort> port = std::move(FPort);
    try {
        port->SetActive(false);
    } catch (const std::exception &e) {
        ReportException(e, ErrUnit_Main, QStringLiteral("TTerminalWindow.ClosePort"), QString());
    }
    // The terminal is unlinked even when deactivation raised.
    port->SetTerminal(nullptr);
    port.reset();
    if (FStateLabel)
        UpdateState();
}

void TTerminalWindow::SetDisplayOption(TTrmReplaceOption Option)
{
    FOption = Option;
    // The combo is moved only when the option came from code. An open port takes the new option at
    // once, and a later OpenPort takes it from FOption.
    if (FDisplay->currentIndex() != int(Option))
        FDisplay->setCurrentIndex(int(Option));
    if (FPort)
        FPort->TrmShowAllChars = Option;
    FTerminal->setFocus();
}

void TTerminalWindow::SetPalette(int ID)
{
    if (FPalette->currentIndex() != ID)
        FPalette->setCurrentIndex(ID);
    FTerminal->SetPalette(ID);
    FTerminal->setFocus();
}

bool TTerminalWindow::Recording() const { return FTerminal && FTerminal->IsRecording(); }

bool TTerminalWindow::StartRecord(const QString &FileName)
{
    try {
        FTerminal->BeginRecord(FileName, QString());
    } catch (const std::exception &e) {
        // A failure to start recording is shown in a message box, and the result tells the caller
        // whether recording began.
        MessageBox(ExceptionMessage(e), {}, 0x101);
        UpdateState();
        return false;
    }
    UpdateState();
    return true;
}

void TTerminalWindow::StopRecord()
{
    FTerminal->EndRecord();
    UpdateState();
}

void TTerminalWindow::ChooseRecordFile()
{
    const QString file = QFileDialog::getSaveFileName(this, Txt("TrmRecord", "Record..."), QString(),
                                                      Txt("TrmRecordFilter", "All files (*)"));
    // A cancelled dialog gives an empty name and starts nothing.
    if (!file.isEmpty())
        StartRecord(file);
    FTerminal->setFocus();
}

void TTerminalWindow::closeEvent(QCloseEvent *event)
{
    // The port closes on every close request, before the base handler accepts it.
    ClosePort();
    QWidget::closeEvent(event);
}

} // namespace flashwright
