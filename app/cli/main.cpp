// flashwright-cli: the updater's operations without a window, for service benches and
// production lines. Each command runs exactly the operation of the window's button.

#include "app/flashwright_main.h"
#include "app/updater_timing.h"
#include "app/updater_view.h"
#include "app/cli_runner.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return flashwright::RunCli(QCoreApplication::arguments().mid(1));
}
