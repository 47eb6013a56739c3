// flashwright-cli: the updater's operations without a window, for service benches and
// production lines. Each command runs exactly the operation of the window's button.

#include "app/cli/cli_runner.h"
#include "app/line/line_database_thread.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The arguments as bytes too: a file name need not be valid UTF-8.
    QList<QByteArray> raw;
    for (int i = 1; i < argc; ++i)
        raw << QByteArray(argv[i]);
    const int status = flashwright::RunCli(QCoreApplication::arguments().mid(1), stdout, stderr, raw);
    // A call of the line database that a frozen server still holds: the program ends without it.
    if (flashwright::LineDatabaseLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
