#pragma once
// Putting text on the clipboard. The core only calls the hook; the ui library installs the
// system clipboard. Headless, the default keeps the last text, which ClipboardText returns.

#include <QString>
#include <functional>

namespace kiv {

using TClipboardProc = std::function<void(const QString &text)>;

// Installs the clipboard; an empty function restores the headless default.
void SetClipboardProc(TClipboardProc proc = {});

// Puts text on the clipboard through the installed hook.
void SetClipboardText(const QString &text);

// The last text the headless default received.
QString ClipboardText();

} // namespace kiv
