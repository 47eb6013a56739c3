#pragma once
// Text variables: "[$#$" + NAME + "$#$]" placeholders inside user-visible texts, replaced by
// the values registered in a variable list. A list holds entries variable + "=" + value.
// Every list argument may be null, which means the process-wide default list.

#include <QString>
#include <QStringList>

namespace kiv {

// The process-wide default list (the script engine's global variables register here).
QStringList &DefaultTextVariables();

// "[$#$" + trimmed, upper-cased name + "$#$]".
QString GenerateTextVariable(const QString &name);

// Adds the entry of the variable called name with value; an earlier entry of the same
// variable is replaced.
void RegisterTextVariable(const QString &name, const QString &value, QStringList *list = nullptr);

// Removes the entry of the variable called name.
void DeleteTextVariable(const QString &name, QStringList *list = nullptr);

// For every entry in list order, replaces every occurrence of its variable in s by its value.
void ReplaceTextVariables(QString &s, const QStringList *list = nullptr);

} // namespace kiv
