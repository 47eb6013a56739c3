#pragma once
// The window's presets from the program's arguments: "COM=n" (or "COM|n", "/COM=n"), "FILE=path"
// or a plain path of an existing file, "RD" (restore the kept desktop), "T!BG" (debug mode),
// "WRSN" (the serial panel). Each argument is reported as processed ("Verarbeitet.ParamStr") or
// not ("Unverarbeitet.ParamStr"). Main thread, while the window is built.

#include <QString>
#include <QStringList>

namespace flashwright {

class TUpdaterOperations;

// What the presets leave for the window itself.
struct TWindowPresets {
    bool RestoreDesktop = false; // "RD"
};

// Applies args in their order to the operations and their view.
void ParseCmdLine(TUpdaterOperations &ops, const QStringList &args, TWindowPresets &presets);
// One argument, its name upper case; true when nothing was done with it.
bool ParseCmdParam(TUpdaterOperations &ops, const QString &Name, const QString &Value, TWindowPresets &presets);

// A program argument that is the path of an existing file and not one of the parameter names
// (name: the argument's name part): taken as "FILE=" + the argument.
bool IsPlainFileArgument(const QString &arg, const QString &name);

} // namespace flashwright
