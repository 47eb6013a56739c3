// The real program `flashwright` on a desktop of its own (a virtual X server with a window
// manager), against the simulated sensor, driven as a user drives it: keys, clicks and the
// window manager's close request (app/ui/tests/test_desktop.h). Screenshots of every step go to
// the build folder's screenshots/.

#include "app/tests/test_sensor.h"
#include "app/ui/tests/test_desktop.h"
#include "services/tests/test_qstring_print.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using flashwright::testing::Sensor;
using flashwright::testing::TDesktop;
using flashwright::testing::TProgram;

namespace {

const QString MainWindow = QStringLiteral("Flashwright_Main");
const QString MainTitle = QStringLiteral("ZR315 Wireless Sensor Updater \\(for SL Gecko\\)\\.");

void App()
{
    static int argc = 1;
    static char name[] = "window_desktop_e2e_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = new QCoreApplication(argc, argv);
    (void)app;
}

class Desktop : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        App();
        desktop = new TDesktop();
    }
    static void TearDownTestSuite()
    {
        delete desktop;
        desktop = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(desktop->Ready()) << desktop->Error().toStdString(); }

    static TDesktop *desktop;
};
TDesktop *Desktop::desktop = nullptr;

TEST_F(Desktop, TheWindowOpensOnThePortAndClosesThroughTheWindowManager)
{
    Sensor sensor({});
    ASSERT_TRUE(sensor.Ready());
    TProgram program(*desktop, {QStringLiteral("COM=200")});
    ASSERT_TRUE(program.Started());
    const QString id = desktop->WaitForWindow(MainTitle);
    ASSERT_FALSE(id.isEmpty()) << program.Output().toStdString();
    EXPECT_EQ(program.WaitForWindow(MainWindow), id);
    EXPECT_TRUE(program.WaitForText(MainWindow, QStringLiteral("eSelCom"), QStringLiteral("COM200")));
    EXPECT_FALSE(desktop->Screenshot(QStringLiteral("desktop_main_window.png")).isEmpty());

    ASSERT_TRUE(desktop->Close(id));
    EXPECT_EQ(program.WaitForExit(), 0) << program.Output().toStdString();
    EXPECT_TRUE(desktop->WaitForNoWindow(MainTitle));
}

} // namespace
