/*
 * Adds a fixed table of family-to-substitute pairs to the application's font substitution lists.
 */
#include "services/ui/font_substitutes.h"

#include <QFont>
#include <QStringList>

namespace kiv {

void InstallFontSubstitutes()
{
    static const struct {
        const char *Family;
        const char *Substitute;
    } table[] = {
        {"Tahoma", "Liberation Sans"},
        {"Arial", "Liberation Sans"},
        {"Courier New", "Liberation Mono"},
        {"Times New Roman", "Liberation Serif"},
    };
    // The contains check keeps a repeated call from appending the same substitute a second time.
    for (const auto &entry : table)
        if (!QFont::substitutes(QString::fromLatin1(entry.Family))
                 .contains(QString::fromLatin1(entry.Substitute)))
            QFont::insertSubstitution(QString::fromLatin1(entry.Family),
                                      QString::fromLatin1(entry.Substitute));
}

} // namespace kiv
