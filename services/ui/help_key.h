#pragma once
// The help key of a window: F1 opens the window's help page through the help unit
// (services/help_and_mail.h), the way the help button in a window's caption did: a window
// with its own help name opens that page, one without opens the application's help file.
// Main thread only.

#include <QString>

class QShortcut;
class QWidget;

namespace kiv {

// F1 anywhere in window opens HelpFile(helpName) (an empty name: the application's help
// file, through RestartWinHelp). The shortcut is a child of the window.
QShortcut *InstallHelpKey(QWidget *window, const QString &helpName = QString());

} // namespace kiv
