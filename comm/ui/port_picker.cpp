/*
 * Builds the serial-port drop-down and its entry texts. Refresh fills a TSerialPortList from the
 * fill procedure, or from FillSerialPortsList with the mask when none is set. MarkUnusablePorts
 * then appends the permission hint to entries whose mapped device may not be opened, and
 * SetEntries puts the list into the combo box. Watcher events only call RequestRescan, which posts
 * one queued Refresh and ignores further requests until that Refresh runs. FChannels holds one
 * channel pointer per combo item: it is reset to nulls whenever the items are replaced and filled
 * by SetItemChannel, which also turns on the dialog button.
 */
#include "comm/ui/port_picker.h"

#include "comm/device_node.h"
#include "comm/hotplug_watcher.h"
#include "comm/port_map.h"
#include "services/string_utils.h"

namespace kiv {

QString PortEntryName(const QString &entry)
{
    // With no tab the whole entry is trimmed; "COM7\t // comment" gives left(4), that is "COM7".
    const qsizetype tab = entry.indexOf(u'\t');
    return TrimStr(tab < 0 ? entry : entry.left(tab));
}

bool DeviceMayBeOpened(const QString &devicePath)
{
    // A node that is not there is no refusal: opening it names what is wrong.
    return !PathExists(devicePath) || CheckReadWriteAccess(devicePath).Ok();
}

void MarkUnusablePorts(TSerialPortList &List, const TPortMap &map,
                       const std::function<bool(const QString &)> &mayOpen)
{
    for (auto &e : List) {
        const int n = PortNumberOfEntry(e);
        // Entries with no port number (0 or less) are left untouched, and so are ports with no
        // mapped device.
        if (n <= 0)
            continue;
        const QString dev = map.DevicePath(n);
        if (dev.isEmpty() || mayOpen(dev))
            continue;
        // An entry without a tab first gets "\t //", so the hint lands in the comment part and
        // PortEntryName still returns just the name: "COM34" becomes "COM34\t // -- " plus the
        // hint.
        if (!e.Text.contains(u'\t'))
            e.Text += QStringLiteral("\t //");
        e.Text += QStringLiteral(" -- ") + PermissionHint(dev);
    }
}

TCommPortPicker::TCommPortPicker(QWidget *parent) : Tkiv_PickEdit(parent)
{
    setObjectName(QStringLiteral("eSelCom"));
    _ComboBox().SetVisible(true);
    SetAutoDropDownWidth(true);
    // Lets FTextHook rewrite the text a chosen entry puts into the field; with no hook the text
    // goes in unchanged.
    OnSetText = [this](Tkiv_Custom_Edit *, QString &text) {
        if (FTextHook)
            text = FTextHook(text);
    };
    FMayOpen = DeviceMayBeOpened;
    // The dialog button stays hidden until SetItemChannel attaches a channel to some entry.
    _DialogButton().SetVisible(false);
}

void TCommPortPicker::SetItems(const QStringList &items)
{
    TPicEditStringList list;
    for (const auto &s : items)
        list.Add(s, PortNumberOfEntry({s, std::nullopt}));
    _ComboBox().SetItems(list);
    // One null channel per item: channels attached to the old indices are dropped. Unlike
    // SetEntries, SetItems neither compares with the current items nor closes an open list, and it
    // always emits PortListChanged.
    FChannels = QList<TCOMM_DEVICE *>(items.size(), nullptr);
    emit PortListChanged();
}

QStringList TCommPortPicker::Items() const { return _ComboBox().Items().Strings(); }

void TCommPortPicker::SetEntries(const TSerialPortList &entries)
{
    TPicEditStringList list;
    for (const auto &e : entries)
        list.Add(e.Text, PortNumberOfEntry(e));
    // A list that stays the same keeps the selection and the open list as they are.
    if (list == _ComboBox().Items())
        return;
    // An open drop-down is closed without choosing before its items are replaced.
    if (ListVisible())
        CloseUp(false);
    _ComboBox().SetItems(list);
    FChannels = QList<TCOMM_DEVICE *>(entries.size(), nullptr);
    emit PortListChanged();
}

void TCommPortPicker::SetDropDownEnabled(bool on)
{
    if (!on && ListVisible())
        CloseUp(false);
    _ComboBox().SetVisible(on);
}

void TCommPortPicker::Refresh()
{
    // Cleared first, so a rescan requested during or after this refresh posts a new one.
    FRescanPosted = false;
    TSerialPortList list;
    if (FFill)
        FFill(list);
    else
        FillSerialPortsList(list, FMask);
    // An empty procedure set through SetMayOpenProc falls back to DeviceMayBeOpened.
    MarkUnusablePorts(list, CurrentPortMap(), FMayOpen ? FMayOpen : DeviceMayBeOpened);
    SetEntries(list);
}

void TCommPortPicker::RequestRescan()
{
    // Coalesces requests: any number of arrivals and removals before the queued call runs give one
    // Refresh.
    if (FRescanPosted)
        return;
    FRescanPosted = true;
    QMetaObject::invokeMethod(this, &TCommPortPicker::Refresh, Qt::QueuedConnection);
}

void TCommPortPicker::AttachWatcher(TSerialHotplugWatcher *watcher)
{
    if (!watcher)
        return;
    connect(watcher, &TSerialHotplugWatcher::PortArrived, this, &TCommPortPicker::RequestRescan);
    connect(watcher, &TSerialHotplugWatcher::PortRemoved, this, &TCommPortPicker::RequestRescan);
}

// Only the part before the tab is parsed, so the result is the same whether or not a text hook
// trimmed the field.
int TCommPortPicker::PortNumber() const { return PortNumberFromText(PortEntryName(text())); }

QString TCommPortPicker::ItemText(int index) const
{
    const auto &items = _ComboBox().Items();
    // An index outside the items gives an empty string.
    return index >= 0 && index < items.Count() ? items[index] : QString();
}

TCOMM_DEVICE *TCommPortPicker::ItemChannel(int index) const
{
    return index >= 0 && index < FChannels.size() ? FChannels[index] : nullptr;
}

void TCommPortPicker::SetItemChannel(int index, TCOMM_DEVICE *channel)
{
    if (index < 0)
        return;
    // Grows the list with nulls, e.g. index 5 on two items makes it six long.
    if (index >= FChannels.size())
        FChannels.resize(index + 1, nullptr);
    FChannels[index] = channel;
    _DialogButton().SetVisible(true);
    // An OnDialog the owner has already set is kept.
    if (!OnDialog)
        OnDialog = [this](Tkiv_Custom_Edit *) { CommCfg().OnDialog(this); };
}

} // namespace kiv
