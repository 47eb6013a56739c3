// Pictures of the edit with its parts and open list, the port dialog and the port picker's
// list, saved as PNG in the build folder (screenshots/) to be looked at. Run under xvfb-run
// with QT_QPA_PLATFORM=xcb for real window decorations; offscreen draws the same widgets.

#include "comm/ui/port_config_dialog.h"
#include "comm/ui/port_picker.h"
#include "services/ui/input_box_window.h"
#include "services/ui/kiv_edit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Creates the screenshots folder under the build directory on every call (mkpath also succeeds
// when it already exists) and returns the full path for the name; FW_BINARY_DIR is pasted in as a
// string literal, so it must be defined when compiling.
QString ShotPath(const char *name)
{
    QDir().mkpath(QStringLiteral(FW_BINARY_DIR "/screenshots"));
    return QStringLiteral(FW_BINARY_DIR "/screenshots/") + QString::fromLatin1(name);
}

// The window with the open list painted where it stands on the screen.
QImage WithList(QWidget &window)
{
    // Both rectangles are in screen coordinates, so their union is the whole area the picture
    // covers, list included when it is open.
    QRect area = window.frameGeometry();
    TDropDownBox *box = DropDownBox();
    if (box && box->isVisible())
        area |= box->geometry();
    QImage img(area.size(), QImage::Format_ARGB32);
    // Parts covered by neither grab, such as the frame decorations that grab() leaves out, stay
    // dark gray.
    img.fill(Qt::darkGray);
    QPainter p(&img);
    // Each grab goes to its screen position minus the area's origin; e.g. window contents at (41,
    // 70) in an area starting at (40, 40) land at (1, 30).
    p.drawPixmap(window.geometry().topLeft() - area.topLeft(), window.grab());
    if (box && box->isVisible())
        p.drawPixmap(box->geometry().topLeft() - area.topLeft(), box->grab());
    return img;
}

} // namespace

TEST(Screenshots, EditWithPartsAndOpenList)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Edit"));
    auto *lay = new QVBoxLayout(&window);
    lay->addWidget(
        new QLabel(QStringLiteral("Field with check box, history, drop-down, dialog and two buttons:")));
    auto *edit = new Tkiv_Edit(&window);
    edit->_CheckBox().SetVisible(true);
    edit->_CheckBox().SetChecked(true);
    edit->_History().SetHistoryID(1);
    edit->_ComboBox().SetItems(
        {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma delta epsilon")});
    edit->_ComboBox().SetVisible(true);
    edit->OnDialog = [](Tkiv_Custom_Edit *) {};
    edit->_DialogButton().SetVisible(true);
    edit->_Buttons().SetVisible(true);
    edit->_Buttons().SetButtonCount(2);
    edit->setText(QStringLiteral("beta"));
    lay->addWidget(edit);
    lay->addStretch();
    window.resize(460, 200);
    window.move(40, 40);
    window.show();
    // Waiting for exposure and then running pending events lets layout and painting settle before
    // the widget is grabbed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_TRUE(window.grab().save(ShotPath("edit_parts.png")));

    // Opens the list as the drop-down part would; if ListVisible is false the assertion ends the
    // test before anything is grabbed.
    edit->ExecuteComboBox();
    QApplication::processEvents();
    ASSERT_TRUE(edit->ListVisible());
    // Highlights the second entry, "beta", the same one the edit's text holds.
    DropDownBox()->setCurrentRow(1);
    QApplication::processEvents();
    const QImage shot = WithList(window);
    EXPECT_TRUE(shot.save(ShotPath("edit_dropdown.png")));
    // The list must open below the edit: its top is at or under the edit's bottom edge mapped to
    // screen coordinates.
    EXPECT_GE(DropDownBox()->geometry().top(), edit->mapToGlobal(QPoint(0, edit->height())).y());
    // Closes the list before the window goes out of scope at the end of the test.
    edit->CloseUp(false);
    QApplication::processEvents();
}

TEST(Screenshots, PortDialog)
{
    TCommConfigRecord c;
    ClearCommConfig(c);
    c.dcb.BaudRate = 115200;
    SetDefCommDcb(c.dcb);
    TCommConfigDialog d(QStringLiteral("COM33"), c);
    d.StopBits()->setCurrentIndex(ONE5STOPBITS);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    QApplication::processEvents();
    EXPECT_TRUE(d.grab().save(ShotPath("port_dialog.png")));
}

TEST(Screenshots, PickerList)
{
    QWidget window;
    auto *lay = new QVBoxLayout(&window);
    auto *picker = new TCommPortPicker(&window);
    lay->addWidget(new QLabel(QStringLiteral("Port:")));
    lay->addWidget(picker);
    lay->addStretch();
    // Each entry is a port name, a tab and a comment; the third appends the text PermissionHint
    // returns for its device path.
    picker->SetItems({QStringLiteral("COM1\t // *"), QStringLiteral("COM33\t // Acme Probe (/dev/ttyUSB0)"),
                      QStringLiteral("COM66\t // Maker Modem (/dev/ttyACM1) -- ") +
                          PermissionHint(QStringLiteral("/dev/ttyACM1"))});
    picker->setText(QStringLiteral("COM33"));
    window.resize(260, 160);
    window.move(40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The list is opened only after the window is exposed, so its position is computed against the
    // shown window.
    picker->ExecuteComboBox();
    QApplication::processEvents();
    ASSERT_TRUE(picker->ListVisible());
    EXPECT_TRUE(WithList(window).save(ShotPath("picker_list.png")));
    picker->CloseUp(false);
    QApplication::processEvents();
}

TEST(Screenshots, InputBox)
{
    TInputBoxWindow box(QStringLiteral("^C|Name of the new device:"), 0x10000102, TInputBoxWindow::ikText);
    box.TextEditor()->_History().SetHistoryID(1);
    box.TextEditor()->_ComboBox().SetItems({QStringLiteral("Sensor A"), QStringLiteral("Sensor B")});
    box.TextEditor()->_ComboBox().SetVisible(true);
    box.TextEditor()->setText(QStringLiteral("Sensor A"));
    // Arrange is called once the editor's history and drop-down parts are configured, before the
    // window is shown and grabbed.
    box.Arrange();
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QApplication::processEvents();
    EXPECT_TRUE(box.grab().save(ShotPath("input_box.png")));
}
