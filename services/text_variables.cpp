/*
 * Keeps lists of "[$#$NAME$#$]=value" entries and substitutes them into texts. A null list
 * argument selects one process-wide list, which starts empty on first use. Entries are found by
 * matching the variable plus "=" at the start of each entry, so registering a name twice replaces
 * its entry.
 */
#include "services/text_variables.h"

#include "services/string_utils.h"

namespace kiv {

namespace {

const QLatin1String VarHead("[$#$");
const QLatin1String VarTail("$#$]");

// Splits an entry into variable and value. The variable ends with its tail mark, so a name
// that itself holds "=" still parts correctly.
bool SplitEntry(const QString &entry, QString &variable, QString &value)
{
    // Example: in "[$#$O$#$]=x" the mark is found at 5, so the "=" is at 9, giving the variable
    // "[$#$O$#$]" and the value "x". Without the mark the first "=" splits the entry; no "=", or
    // one at the start, gives false.
    const QString mark = VarTail + QLatin1Char('=');
    qsizetype p = entry.indexOf(mark);
    qsizetype eq = p >= 0 ? p + VarTail.size() : entry.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    variable = entry.left(eq);
    value = entry.mid(eq + 1);
    return true;
}

qsizetype FindEntry(const QStringList &list, const QString &variable)
{
    const QString head = variable + QLatin1Char('=');
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).startsWith(head))
            return i;
    }
    return -1;
}

} // namespace

QStringList &DefaultTextVariables()
{
    static QStringList list;
    return list;
}

QString GenerateTextVariable(const QString &name) { return VarHead + TrimStr(name).toUpper() + VarTail; }

void RegisterTextVariable(const QString &name, const QString &value, QStringList *list)
{
    QStringList &l = list ? *list : DefaultTextVariables();
    const QString variable = GenerateTextVariable(name);
    const QString entry = variable + QLatin1Char('=') + value;
    const qsizetype i = FindEntry(l, variable);
    if (i >= 0)
        l[i] = entry;
    else
        l.append(entry);
}

void DeleteTextVariable(const QString &name, QStringList *list)
{
    QStringList &l = list ? *list : DefaultTextVariables();
    const qsizetype i = FindEntry(l, GenerateTextVariable(name));
    if (i >= 0)
        l.removeAt(i);
}

void ReplaceTextVariables(QString &s, const QStringList *list)
{
    const QStringList &l = list ? *list : DefaultTextVariables();
    QString variable;
    QString value;
    // Entries are applied in list order, so a value that holds a later entry's variable is
    // replaced again by that entry.
    for (const QString &entry : l) {
        if (SplitEntry(entry, variable, value))
            s.replace(variable, value);
    }
}

} // namespace kiv
