#pragma once
// TTerminalWindow: the "Terminal" window, a hand-operated line to the sensor's command line.
//
// It opens one serial port with the updater's line settings (115200 baud, 8 data bits, no
// parity, 1 stop bit, no XON/XOFF), attaches a channel terminal (comm/ui/comm_terminal.h) to
// it and lets the user type, paste, choose how control characters are shown, pick a colour
// palette, record the received bytes to a file and clear the view. Closing the window closes
// the port.
//
// The port text is what the port field holds: "COM3", "3", or a device path (resolved to its
// port number through the port map, as the updater does). A port that an update of this
// program holds is refused at once with a message naming the holder; an update in turn is
// refused a port this window holds (the channel carries the name "the terminal window").
//
// The window opens centred on its screen and no bigger than the screen's free area; the
// channel's debug lines (debug mode) go to the program's reports (the message log), not into
// the terminal.
//
// Use: create it with the port text and a parent (it is a window of its own either way),
// call OpenPort(), show it. OpenPort never raises: a failure has been reported (a port held or
// busy, or a permission problem, in a message box) and its text stands in the terminal.
// Main thread only.

#include "comm/terminal_interface.h"

#include <QString>
#include <QWidget>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace kiv {
class TCommPort;
class TCommTerminal;
} // namespace kiv

namespace flashwright {

class TTerminalWindow : public QWidget {
    Q_OBJECT
public:
    explicit TTerminalWindow(const QString &portText, QWidget *parent = nullptr);
    ~TTerminalWindow() override;

    // Opens the port and attaches the terminal; true when it is open. Opening an open window
    // again is true at once.
    bool OpenPort();
    // Ends a record, detaches the terminal and closes the port.
    void ClosePort();
    bool PortOpen() const;

    const QString &PortText() const { return FPortText; }
    // The port number the text names, or 0.
    int PortNumber() const { return FPortNumber; }
    kiv::TCommTerminal *Terminal() const { return FTerminal; }
    // The open channel, or nullptr.
    kiv::TCommPort *Port() const { return FPort.get(); }

    // How received control characters are shown (also the choice in the window).
    void SetDisplayOption(kiv::TTrmReplaceOption Option);
    kiv::TTrmReplaceOption DisplayOption() const { return FOption; }
    void SetPalette(int ID);

    // Records the received bytes into FileName (created or overwritten); false when the file
    // cannot be created (shown in a message box).
    bool StartRecord(const QString &FileName);
    void StopRecord();
    bool Recording() const;

    // Reloads the window's texts from the language file.
    void Retranslate();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void ChooseRecordFile();
    void UpdateState();

    QString FPortText;
    int FPortNumber = 0;
    kiv::TTrmReplaceOption FOption = kiv::soHideSmall20;
    std::unique_ptr<kiv::TCommPort> FPort;
    kiv::TCommTerminal *FTerminal = nullptr;
    QLabel *FPortLabel = nullptr;
    QLabel *FStateLabel = nullptr;
    QLabel *FDisplayLabel = nullptr;
    QComboBox *FDisplay = nullptr;
    QLabel *FPaletteLabel = nullptr;
    QComboBox *FPalette = nullptr;
    QPushButton *FRecord = nullptr;
    QPushButton *FClear = nullptr;
    QPushButton *FClose = nullptr;
    bool FPlaced = false;
};

} // namespace flashwright
