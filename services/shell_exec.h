#pragma once
// Opening documents, folders, web addresses and programs with the desktop.
// Documents, folders and addresses go to the opener program (xdg-open unless set otherwise);
// an executable file is started directly, its parameters split into an argument list.
// No command line is ever passed through a shell.

#include <QString>
#include <QStringList>

namespace kiv {

// Shell results: above 32 is success; 32 and below are the error codes CheckForShellError
// explains (2 file not found, 3 folder not found, 5 access denied, 11 invalid program,
// 31 no application associated ...).
constexpr int ShellResultOk = 42;

// Opens file ("open": a document, folder, address or program with params, in folder) or
// shows a folder ("explore"). Returns the shell result.
int ShellExecute(const QString &verb, const QString &file, const QString &params, const QString &folder);

// Opens file with the desktop; true on failure. A blank name shows "Keine Dateiname definiert".
// On failure with showErrors, except for web addresses (http:, https:, ftp:), a box gives
// the reason and offers to show the file's folder.
bool ShellExec(const QString &file, const QString &params, const QString &folder, bool showErrors);

// True for a result above 32 (reason untouched); otherwise sets reason and returns false.
bool CheckForShellError(int result, QString &reason);

// "HTTP:", "HTTPS:" or "FTP:" at the start, letters compared without regard to case.
bool IsWebAddress(const QString &file);

// The opener program and arguments put before the target; an empty program restores
// "xdg-open".
void SetShellOpener(const QString &program, const QStringList &leadingArgs = {});
QString ShellOpener();

} // namespace kiv
