#pragma once
// The system's message box. The core decides buttons and results; the ui library installs the
// window. Headless, the box answers its default button and writes its text to the report log.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace kiv {

enum TMsgBoxResult : std::uint8_t {
    mbrs_ERROR = 0,
    mbrs_Ok,
    mbrs_Abort,
    mbrs_Retry,
    mbrs_Ignore,
    mbrs_Yes,
    mbrs_No,
    mbrs_Close,
    mbrs_TryAgain,
    mbrs_Continue,
    mbrs_YesForAll,
    mbrs_Execute,
    mbrs_Cancel,
    mbrs_CancelForAll,
    mbrs_Help,
    mbrs_DoNothing,
};

struct TMsgBoxButtonDef {
    QString Caption;
    TMsgBoxResult Command;
    QString Kind;
};

// Entry i belongs to flag bit i + 8.
const TMsgBoxButtonDef &MsgBoxButton(int index);
// The buttons a flag word selects, in table order (an OK button when none is selected).
QList<int> MsgBoxButtons(std::uint32_t flags);

// Shows the box: text is a format pattern ("%s", "%d", ... in order) with markup.
// defaultButton is the index among the shown buttons that has the focus.
TMsgBoxResult MessageBox(const QString &text, const QStringList &args = {},
                         std::uint32_t flags = 0x100, int defaultButton = 0);

// Fills "%s"/"%d"/"%x"... in order with args; "%%" stays a single "%".
QString FormatPattern(const QString &pattern, const QStringList &args);

using TMessageBoxProc =
    std::function<TMsgBoxResult(const QString &text, std::uint32_t flags, int defaultButton)>;
// Installs the window side; an empty function restores the headless default.
void SetMessageBoxProc(TMessageBoxProc proc = {});

} // namespace kiv
