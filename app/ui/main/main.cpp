// flashwright: the updater's window.

#include "app/sensor/app_startup.h"
#include "app/ui/about_box.h"
#include "app/ui/main_window.h"
#include "comm/hotplug_watcher.h"
#include "comm/ui/port_config_dialog.h"
#include "script/ui/script_ui_qt.h"
#include "services/help_and_mail.h"
#include "services/history_list.h"
#include "services/ui/input_box_window.h"
#include "services/ui/kiv_application.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/std_form.h"
#include "services/ui/ui_hooks.h"
#include "services/ui/widget_map.h"

#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {

bool HasOption(int argc, char *argv[], const char *option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

// FLASHWRIGHT_TIMING shortens the device pauses for benches and tests, in the form of the
// command-line front end's --timing ("step=50,start=200,..."); unset, the device's own values
// hold. A value of another form is named on the error stream and changes nothing.
flashwright::TUpdaterTiming WindowTiming()
{
    flashwright::TUpdaterTiming timing;
    const QString text = qEnvironmentVariable("FLASHWRIGHT_TIMING");
    if (!text.isEmpty() && !timing.Parse(text))
        std::fprintf(stderr,
                     "FLASHWRIGHT_TIMING ignored: use step=MS,start=MS,retry=MS,attempts=N,openattempts=N,"
                     "openpause=MS\n");
    return timing;
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version answer without a display.
    if (HasOption(argc, argv, "--help") || HasOption(argc, argv, "-h")) {
        std::fputs(flashwright::WindowUsage().toUtf8().constData(), stdout);
        return 0;
    }
    if (HasOption(argc, argv, "--version")) {
        std::printf("%s\n",
                    flashwright::ProgramVersionLine(QStringLiteral("flashwright")).toUtf8().constData());
        return 0;
    }
    const bool check = HasOption(argc, argv, "--check");
    kiv::TKivApplication app(argc, argv);
    // Tests that drive the window from outside find its controls in this file.
    if (const QString map = qEnvironmentVariable("FLASHWRIGHT_WIDGET_MAP"); !map.isEmpty())
        kiv::StartWidgetMap(map);
    flashwright::StartUnits();
    kiv::InstallUiHooks();
    kiv::InstallScriptUi();
    kiv::InstallInputBoxWindows();
    kiv::InstallDesktopHistory();
    kiv::InstallCommConfigDialog();
    kiv::InitHelpDir();
    int rc = 0;
    {
        flashwright::LoadLanguage();
        QStringList parameters = QCoreApplication::arguments().mid(1);
        parameters.removeAll(QStringLiteral("--check"));
        flashwright::ui::TFlashwright_Main window(parameters, WindowTiming());
        kiv::SetApplicationMainForm(&window);
        if (window.RestoreDesktop())
            kiv::RestoreDesktopOnStart();
        kiv::TSerialHotplugWatcher watcher;
        window.AttachHotplugWatcher(&watcher);
        window.show();
        if (check) {
            // The window is up: report what it found of the shipped files and end.
            QTimer::singleShot(0, &app, [&app] {
                bool allFound = false;
                for (const QString &line : flashwright::ShippedFilesReport(allFound))
                    std::printf("%s\n", line.toUtf8().constData());
                std::fflush(stdout);
                app.exit(allFound ? 0 : 1);
            });
        }
        rc = app.exec();
        kiv::SetApplicationMainForm(nullptr);
    }
    flashwright::DoneLogotype();
    kiv::DoneEditControls();
    kiv::RemoveScriptUi();
    kiv::RemoveUiHooks();
    kiv::RemoveDesktopHistory();
    flashwright::StopUnits();
    return rc;
}
