#pragma once
// What the updater's operations read from and write to the main window. The window implements
// it with its controls; the command-line front end and the tests use TUpdaterModel.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

namespace flashwright {

class IUpdaterView {
public:
    virtual ~IUpdaterView() = default;

    // Port picker (eSelCom) and firmware file (Edit_Filename).
    virtual QString PortText() const = 0;
    virtual void SetPortText(const QString &text) = 0;
    virtual void FocusPort() = 0;
    virtual QString FileName() const = 0;
    virtual void SetFileName(const QString &text) = 0;
    // The firmware file's name as the file system's bytes; a front end that got the name as
    // bytes (a name that is no valid UTF-8) gives them back unchanged.
    virtual QByteArray FileNameBytes() const { return QFile::encodeName(FileName()); }

    // Serial-number panel (panelSN) and its fields.
    virtual bool SerialPanelVisible() const = 0;
    virtual void SetSerialPanelVisible(bool visible) = 0;
    virtual bool WriteSerialOnFlash() const = 0; // cbWriteSerialOnFlahFile
    virtual bool ShowSerialInBox() const = 0;    // cbShowSerialinBox
    virtual QString SerialToWrite() const = 0;   // Edit_SerialNr
    virtual void SetSerialToWrite(const QString &text) = 0;
    virtual QString SerialRead() const = 0; // Edit_Serial_Read
    virtual void SetSerialRead(const QString &text) = 0;

    // Identification fields.
    virtual QString UserIdToWrite() const = 0; // Edit_UserID_Write
    virtual QString UserIdRead() const = 0;    // Edit_UserID_Read
    virtual void SetUserIdRead(const QString &text) = 0;

    // Status bar panel 1, the message log (Memo_Msg) and its visibility.
    virtual void SetStatusText(const QString &text) = 0;
    virtual void ClearMessageLog() = 0;
    virtual void AppendMessageLog(const QString &line) = 0;
    virtual QStringList MessageLogLines() const = 0;
    virtual void SetMessageLogVisible(bool visible) = 0;
};

// The fields of the window as plain values.
class TUpdaterModel : public IUpdaterView {
public:
    QString Port, File, SerialNr, SerialReadText, UserIdWrite, UserIdReadText, StatusText;
    bool PanelSN = false, WriteSerial = false, ShowSerialBox = false, LogVisible = false;
    QStringList Log;
    int PortFocused = 0;

    QString PortText() const override { return Port; }
    void SetPortText(const QString &text) override { Port = text; }
    void FocusPort() override { ++PortFocused; }
    QString FileName() const override { return File; }
    void SetFileName(const QString &text) override { File = text; }
    bool SerialPanelVisible() const override { return PanelSN; }
    void SetSerialPanelVisible(bool visible) override { PanelSN = visible; }
    bool WriteSerialOnFlash() const override { return WriteSerial; }
    bool ShowSerialInBox() const override { return ShowSerialBox; }
    QString SerialToWrite() const override { return SerialNr; }
    void SetSerialToWrite(const QString &text) override { SerialNr = text; }
    QString SerialRead() const override { return SerialReadText; }
    void SetSerialRead(const QString &text) override { SerialReadText = text; }
    QString UserIdToWrite() const override { return UserIdWrite; }
    QString UserIdRead() const override { return UserIdReadText; }
    void SetUserIdRead(const QString &text) override { UserIdReadText = text; }
    void SetStatusText(const QString &text) override { StatusText = text; }
    void ClearMessageLog() override { Log.clear(); }
    void AppendMessageLog(const QString &line) override { Log.append(line); }
    QStringList MessageLogLines() const override { return Log; }
    void SetMessageLogVisible(bool visible) override { LogVisible = visible; }
};

} // namespace flashwright
