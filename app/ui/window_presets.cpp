/*
 * Turns program arguments into presets. Each argument is trimmed, loses one leading slash or
 * backslash, and is split at the first '=' (else the first '|') into name and value. An existing
 * file whose name part is none of the known names becomes FILE with the whole trimmed argument.
 * The upper-cased name goes to ParseCmdParam. Every argument with a non-empty name is reported
 * with ermask::Dn, as processed or not, showing the name as typed and '=' for either separator.
 */
#include "app/ui/window_presets.h"
#include "app/sensor/updater_operations.h"
#include "services/num_and_strings.h"
#include "services/report_errors.h"
#include "services/string_utils.h"

#include <QFileInfo>

using namespace kiv;

namespace flashwright {

namespace {

void PresetNote(TError_Class c, const QString &text) { ERROR_Report_Proc(c, ErrUnit_Main, ermask::Dn, text); }

} // namespace

void ParseCmdLine(TUpdaterOperations &ops, const QStringList &args, TWindowPresets &presets)
{
    for (const QString &arg : args) {
        QString S = TrimStr(arg);
        if (S.startsWith(QLatin1Char('/')) || S.startsWith(QLatin1Char('\\')))
            S.remove(0, 1);
        // '=' wins over '|', so "a|b=c" gives the name "a|b" and the value "c".
        qsizetype P = S.indexOf(QLatin1Char('='));
        if (P < 0)
            P = S.indexOf(QLatin1Char('|'));
        QString Name = S, Value;
        bool hasSeparator = P >= 0;
        if (hasSeparator) {
            Name = S.left(P);
            Value = S.mid(P + 1);
        }
        // A file given as it stands (a file manager's "Open with", the menu entry's %f) is the
        // firmware file, unless the argument is one of the names.
        if (IsPlainFileArgument(arg, Name)) {
            Name = QStringLiteral("FILE");
            // Uses the raw trimmed argument, not S. For "/srv/fw.gbl", S has lost the leading
            // slash that the path needs.
            Value = TrimStr(arg);
            hasSeparator = true;
        }
        // An argument such as "=5", or one that trims to nothing, is skipped with no note.
        if (Name.isEmpty())
            continue;
        // The name is matched in upper case but shown as typed, so "/com=5" is noted as "com=5".
        const bool notDone = ParseCmdParam(ops, Name.toUpper(), Value, presets);
        const QString shown = Name + (hasSeparator ? QStringLiteral("=") + Value : QString());
        if (notDone)
            PresetNote(ercl_Warning, QStringLiteral("Unverarbeitet.ParamStr \"") + shown + QStringLiteral("\""));
        else
            PresetNote(ercl_Message, QStringLiteral("Verarbeitet.ParamStr \"") + shown + QStringLiteral("\""));
    }
}

bool IsPlainFileArgument(const QString &arg, const QString &name)
{
    static const QStringList names{QStringLiteral("RD"), QStringLiteral("T!BG"), QStringLiteral("FILE"),
                                   QStringLiteral("COM"), QStringLiteral("WRSN")};
    const QString path = TrimStr(arg);
    // A name part equal to a known name in any case keeps the argument a parameter, even when a
    // file of that name exists.
    return !path.isEmpty() && !names.contains(name.toUpper()) && QFileInfo(path).isFile();
}

bool ParseCmdParam(TUpdaterOperations &ops, const QString &Name, const QString &Value, TWindowPresets &presets)
{
    // Only FILE and COM use Value, so "WRSN=0" still shows the panel.
    if (Name == QLatin1String("RD"))
        presets.RestoreDesktop = true;
    else if (Name == QLatin1String("T!BG"))
        ops.SetDebugMode(true);
    else if (Name == QLatin1String("FILE"))
        ops.View().SetFileName(Value);
    else if (Name == QLatin1String("COM"))
        ops.View().SetPortText(QStringLiteral("COM") + NumFilter09(Value));
    else if (Name == QLatin1String("WRSN"))
        ops.View().SetSerialPanelVisible(true);
    else
        return true;
    // False means the name was handled. Any other name takes the else branch above and returns
    // true.
    return false;
}

} // namespace flashwright
