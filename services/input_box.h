#pragma once
// The input boxes: a message box with an input line, for text (InputBox, with the field's
// history and optional choices) and for integers (InputBoxN). The core decides what is kept;
// the ui library installs the window. Headless, a box answers its default button and leaves
// Value as it was.
//
// Flag bit 31 (InputBoxPassword) hides what is typed: the line shows "*" for each character,
// and nothing typed is recorded in the history or offered from it.
//
// A box asked for from a worker thread is shown by the main thread; the caller waits.

#include "services/int_image_logic.h"
#include "services/message_box.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace kiv {

constexpr std::uint32_t InputBoxPassword = 0x80000000u;

// On mbrs_Ok or mbrs_Yes the text typed is recorded in history HistoryID (unless password) and
// returned in Value. MaxLength 0: no limit. Items: choices of the drop-down list (none: no list).
TMsgBoxResult InputBox(const QString &Text, const QStringList &Args, std::uint32_t Flags, QString &Value,
                       int HistoryID, int MaxLength, const QStringList &Items = {});
// The same for an integer (Value rounded to an integer for the line); Items: named numbers.
TMsgBoxResult InputBoxN(const QString &Text, const QStringList &Args, std::uint32_t Flags, long double &Value,
                        int HistoryID, const QList<TIntChoice> &Items = {});

// The window side. text is already formatted; the window records the history itself.
using TInputBoxProc = std::function<TMsgBoxResult(const QString &text, std::uint32_t flags, QString &value,
                                                  int historyID, int maxLength, const QStringList &items)>;
using TInputBoxNProc =
    std::function<TMsgBoxResult(const QString &text, std::uint32_t flags, long double &value, int historyID,
                                const QList<TIntChoice> &items)>;
void SetInputBoxProc(TInputBoxProc proc = {});
void SetInputBoxNProc(TInputBoxNProc proc = {});

// The history number an input box's field uses: 0 (no history) with the password flag.
int InputBoxHistoryID(std::uint32_t flags, int historyID);

} // namespace kiv
