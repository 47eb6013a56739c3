#pragma once
// The port picker: a Tkiv_PickEdit whose drop-down offers the serial ports of the system as
// "COM33<TAB> // vendor model (device)" (comm/port_discovery.h). A port whose device the user
// may not open says so in its entry (the permission hint of comm/port_map.h) instead of failing
// when it is opened. The list is filled again (posted, so a burst of device events gives one
// scan) whenever an attached hot-plug watcher reports a port arriving or leaving.
//
// The edit keeps the whole entry text unless its owner trims it: OnSetText (or SetTextHook)
// is the place for that ("COM7\t // comment" -> "COM7"). The picker implements TCommComboEdit,
// so GetCommCombobox and TCommCfg work on it; its dialog button opens the channel setup of the
// picked entry's channel when one is attached.
//
// Main thread only.

#include "comm/port_discovery.h"
#include "services/ui/kiv_edit.h"

#include <QPointer>

#include <functional>

namespace kiv {

class TSerialHotplugWatcher;

// Appends the permission hint to every entry whose device exists but may not be opened by this
// user. mayOpen(devicePath) answers whether the device can be opened for reading and writing.
void MarkUnusablePorts(TSerialPortList &List, const TPortMap &map,
                       const std::function<bool(const QString &)> &mayOpen);
// access(R_OK | W_OK) of the device; a missing device counts as usable (it is no permission case).
bool DeviceMayBeOpened(const QString &devicePath);

class TCommPortPicker : public Tkiv_PickEdit, public TCommComboEdit {
    Q_OBJECT
public:
    explicit TCommPortPicker(QWidget *parent = nullptr);

    // The entries (each entry's port number is found from its text).
    void SetItems(const QStringList &items);
    QStringList Items() const;
    void SetEntries(const TSerialPortList &entries);
    void CloseDropDown() { CloseUp(false); }
    void SetDropDownEnabled(bool on);
    bool DropDownEnabled() const { return _ComboBox().Visible(); }
    // Trims what a chosen entry puts into the field (none: the whole entry).
    void SetTextHook(std::function<QString(const QString &)> hook) { FTextHook = std::move(hook); }

    // Fills the list from the system now; RequestRescan posts it.
    void Refresh();
    void RequestRescan();
    // Where the entries come from; none restores FillSerialPortsList with the mask.
    using TFillProc = std::function<void(TSerialPortList &)>;
    void SetFillProc(TFillProc proc) { FFill = std::move(proc); }
    void SetMask(const QString &mask) { FMask = mask; }
    void SetMayOpenProc(std::function<bool(const QString &)> proc) { FMayOpen = std::move(proc); }
    void AttachWatcher(TSerialHotplugWatcher *watcher);

    // The port number of the field's text (0 when it names none).
    int PortNumber() const;

    // TCommComboEdit.
    int ItemIndex() const override { return _ComboBox().ItemIndex(); }
    QString ItemText(int index) const override;
    TCOMM_DEVICE *ItemChannel(int index) const override;
    void SetText(const QString &text) override { SimplySetText(text); }
    void SetItemChannel(int index, TCOMM_DEVICE *channel);

signals:
    void PortListChanged();

private:
    TFillProc FFill;
    QString FMask;
    std::function<bool(const QString &)> FMayOpen;
    std::function<QString(const QString &)> FTextHook;
    QList<TCOMM_DEVICE *> FChannels;
    bool FRescanPosted = false;
};

// The part of an entry before its first tab, trimmed.
QString PortEntryName(const QString &entry);

} // namespace kiv
