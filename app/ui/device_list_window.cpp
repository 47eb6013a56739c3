/*
 * Builds a dialog that lists the serial devices from ListSerialDevices in a table, one row per
 * record, with a read-only hints pane below that names the cure for each device this user may not
 * open. Refill is the only filler; it runs at construction, on the Refresh button, on a language
 * change and, through ScheduleRefill, on hot-plug events. ScheduleRefill sets FRefillPosted and
 * posts one queued Refill, which clears the flag first, so a burst of events gives one refill. A
 * double-click or Enter on a row with a port number emits PortPicked. ShowDeviceListWindow keeps a
 * single instance in a guarded pointer that clears when the window deletes itself on close.
 */
#include "app/ui/device_list_window.h"
#include "app/ui/screen_fit.h"

#include "comm/hotplug_watcher.h"
#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace flashwright {

using namespace kiv;

namespace {

// Section of the language file for the column headers, the yes/no cells and the "no devices" hint.
const QString secForm = QStringLiteral("DeviceListForm");

// Looks up key in that section; def is the text when the loaded language file has no entry for it.
QString FormText(const char *key, const char *def)
{
    return RdStrEx(secForm, QLatin1String(key), QLatin1String(def));
}

// QPointer turns null when the window is deleted on close, so the next ShowDeviceListWindow makes
// a fresh one instead of touching a freed object.
QPointer<TDeviceListWindow> TheWindow;

// Background of every cell in a row whose device this user may not open (MayOpen false).
const QColor NoAccessColour(0xFF, 0xE4, 0xE1);

} // namespace

TDeviceListWindow::TDeviceListWindow(QWidget *parent, TSerialHotplugWatcher *watcher) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_DeviceList"));
    setWindowTitle(QStringLiteral("Serial devices"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(this);

    lHint = new QLabel(
        QStringLiteral(
            "The serial devices of this computer. The list follows devices that are plugged in and removed."),
        this);
    lHint->setObjectName(QStringLiteral("lHint"));
    lHint->setWordWrap(true);
    layout->addWidget(lHint);

    FTable = new QTableWidget(0, colCount, this);
    FTable->setObjectName(QStringLiteral("tvDevices"));
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->verticalHeader()->hide();
    FTable->setWordWrap(false);
    layout->addWidget(FTable, 3);

    mHints = new QPlainTextEdit(this);
    mHints->setObjectName(QStringLiteral("mHints"));
    mHints->setReadOnly(true);
    layout->addWidget(mHints, 1);

    auto *buttons = new QHBoxLayout;
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    buttons->addWidget(btnRefresh);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnRefresh, &QPushButton::clicked, this, &TDeviceListWindow::Refill);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    // Made after the controls it translates; ReadControls further down reads their texts once the
    // whole window exists.
    LngTranslator1 = new TLngTranslator(this, QStringLiteral("DeviceListForm"));
    // The hints are content: a "Txt" entry never replaces them.
    LngTranslator1->Exclude(mHints);
    // The headers, the yes/no cells and the hints are read from the language file only inside
    // Refill, so a language change must refill to show them in the new language.
    LngTranslator1->SetOnLanguageChanged([this](TLngTranslator *) { Refill(); });

    // A watcher passed in is only connected to, never deleted here; without one the window makes
    // its own as a child, which goes with the window.
    FWatcher = watcher ? watcher : new TSerialHotplugWatcher(this);
    connect(FWatcher, &TSerialHotplugWatcher::PortArrived, this, &TDeviceListWindow::ScheduleRefill);
    connect(FWatcher, &TSerialHotplugWatcher::PortRemoved, this, &TDeviceListWindow::ScheduleRefill);

    // Double-click and Enter both emit cellActivated. The row is checked against FRecords, which
    // Refill sets together with the row count, and a record with Com 0 or less has no port name to
    // offer, so nothing is emitted for it.
    connect(FTable, &QTableWidget::cellActivated, this, [this](int row, int) {
        if (row >= 0 && row < FRecords.size() && FRecords.at(row).Com > 0)
            emit PortPicked(PortNameOf(FRecords.at(row).Com));
    });

    // The wanted size; showEvent shrinks it to the screen's free area at the first showing.
    resize(1000, 400);
    LngTranslator1->ReadControls();
    // Filled before the first show, so the window never appears with an empty table.
    Refill();
}

TDeviceListWindow::~TDeviceListWindow() = default;

void TDeviceListWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing that the program itself asked for places the window; later shows and
    // those the window system causes keep the place the user left it at.
    if (FPlaced || event->spontaneous())
        return;
    FPlaced = true;
    ui::FitOnScreen(this, size(), true);
}

void TDeviceListWindow::SetHeaders()
{
    // Set on every Refill rather than once, so that the headers follow a language change.
    FTable->setHorizontalHeaderLabels({FormText("ColCom", "Port"), FormText("ColDevice", "Device"),
                                       FormText("ColVendor", "Vendor"), FormText("ColModel", "Model"),
                                       FormText("ColSerial", "Serial number"),
                                       FormText("ColDriver", "Driver"), FormText("ColGroup", "Group"),
                                       FormText("ColMayOpen", "Access"), FormText("ColById", "By-id link")});
}

void TDeviceListWindow::ScheduleRefill()
{
    // A refill is queued already and will read the devices anew when it runs: this request joins
    // it. Three hot-plug events in a row give one posted Refill.
    if (FRefillPosted)
        return;
    FRefillPosted = true;
    // Queued, so Refill runs from the event loop after the current handler returns instead of
    // inside the watcher's signal.
    QMetaObject::invokeMethod(
        this, [this] { Refill(); }, Qt::QueuedConnection);
}

void TDeviceListWindow::Refill()
{
    // Cleared before reading, so a device event that comes while this refill runs posts a new one
    // rather than being lost.
    FRefillPosted = false;
    ++FRefills;
    SetHeaders();
    // An empty optional means the list could not be read at all; an empty list means it was read
    // and holds no devices, and the two give different hints below.
    const std::optional<TSerialDeviceRecords> records = ListSerialDevices();
    FListFailed = !records;
    FRecords = records.value_or(TSerialDeviceRecords());
    // The row count follows the records; setItem replaces any item that an earlier fill left in
    // the same cell.
    FTable->setRowCount(int(FRecords.size()));
    const QString yes = FormText("MayOpenYes", "yes");
    const QString no = FormText("MayOpenNo", "no");
    QStringList hints;
    for (int row = 0; row < FRecords.size(); ++row) {
        const TSerialDeviceRecord &r = FRecords.at(row);
        // The order of the cells must match TColumn, colCom first and colById last; a device
        // without a port number shows "-" in the port column.
        const QStringList cells{r.Com > 0 ? PortNameOf(r.Com) : QStringLiteral("-"),
                                r.Device,
                                r.Vendor,
                                r.Model,
                                r.Serial,
                                r.Driver,
                                r.Group,
                                r.MayOpen ? yes : no,
                                r.ById};
        for (int col = 0; col < colCount; ++col) {
            auto *item = new QTableWidgetItem(cells.at(col));
            // Every cell of a device this user may not open gets the tint and the permission hint
            // as its tooltip, so hovering any column shows the cure.
            if (!r.MayOpen) {
                item->setBackground(NoAccessColour);
                item->setToolTip(r.PermissionHint);
            }
            FTable->setItem(row, col, item);
        }
        // Each such device also gets a line in the hints pane, led by its port name when it has
        // one, as "COM3: " followed by the permission hint.
        if (!r.MayOpen)
            hints << (r.Com > 0 ? PortNameOf(r.Com) + QStringLiteral(": ") : QString()) + r.PermissionHint;
    }
    // The failure of the list goes first, ahead of any device hints; the "no devices" line comes
    // only when the list was read and is empty.
    if (FListFailed)
        hints.prepend(RdStrEx(LngSection_Connectoins(), QStringLiteral("SerialListUnavailable"),
                              QStringLiteral("The list of serial devices is not available.")));
    else if (FRecords.isEmpty())
        hints << FormText("NoDevices", "No serial device found.");
    mHints->setPlainText(hints.join(u'\n'));
    FTable->resizeColumnsToContents();
    // Emitted once the table and the hints are complete.
    emit refilled();
}

TDeviceListWindow *ShowDeviceListWindow(QWidget *parent)
{
    // Made on the first call and again after the previous window was closed and freed.
    if (!TheWindow) {
        TheWindow = new TDeviceListWindow(parent);
        // Freed when closed, which also nulls TheWindow.
        TheWindow->setAttribute(Qt::WA_DeleteOnClose);
    }
    // Show, raise and activate also bring an already open window, possibly behind others, to the
    // front.
    TheWindow->show();
    TheWindow->raise();
    TheWindow->activateWindow();
    return TheWindow.data();
}

} // namespace flashwright
