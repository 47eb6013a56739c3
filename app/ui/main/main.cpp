// flashwright: the updater's window.

#include "app/app_startup.h"
#include "app/ui/main_window.h"
#include "comm/hotplug_watcher.h"
#include "services/app_info.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    flashwright::StartUnits();
    int rc = 0;
    {
        flashwright::LoadLanguage();
        flashwright::ui::TFlashwright_Main window(QCoreApplication::arguments().mid(1));
        kiv::TSerialHotplugWatcher watcher;
        window.AttachHotplugWatcher(&watcher);
        window.show();
        rc = app.exec();
    }
    flashwright::StopUnits();
    return rc;
}
