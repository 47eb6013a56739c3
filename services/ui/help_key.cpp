/*
 * Creates an F1 shortcut bound to one window and routes it to the help unit.
 */
#include "services/ui/help_key.h"

#include "services/help_and_mail.h"

#include <QShortcut>
#include <QWidget>

namespace kiv {

QShortcut *InstallHelpKey(QWidget *window, const QString &helpName)
{
    auto *key = new QShortcut(QKeySequence::HelpContents, window);
    key->setObjectName(QStringLiteral("HelpKey"));
    key->setContext(Qt::WindowShortcut);
    // The help name is captured by value; a named page opens only while HelpViewerEnabled is set.
    QObject::connect(key, &QShortcut::activated, window, [helpName] {
        if (helpName.isEmpty())
            RestartWinHelp();
        else if (HelpViewerEnabled)
            ShowHelpFile(helpName);
    });
    return key;
}

} // namespace kiv
