#pragma once
// Opening a page (a help page beside the program, or a web address) with the desktop's opener
// (kiv::ShellOpener, xdg-open unless set otherwise), watched to its end.
//
// The opener is a program that can fail after it started: xdg-open ends with a failure when no
// browser can be started. A page the opener could not start, or that it ended without opening,
// is named in a box in the chosen language (texts of the loaded language file): a local page
// with the offer to open its folder, a web address with the offer to copy it to the clipboard.
// When the folder cannot be opened either, its path goes to the clipboard and a second box says
// so. Nothing waits: the opener runs while the window goes on, and an opener that still runs
// when the program ends (one that shows the browser itself) is left running.
//
// Main thread only. Raises nothing; the boxes are the failure's only report besides the report
// log.

#include <QString>

class QWidget;

namespace flashwright::ui {

// Hands page (a file path or a web address) to the opener. False when the opener could not be
// started at all (its box was shown then); a later failure of the opener shows the box when the
// opener ends.
bool OpenPageWatched(const QString &page);

// The page of a help name (kiv::HelpFile, "" for the window's help file) through
// OpenPageWatched; a blank name or no help file does nothing.
bool OpenHelpPageWatched(const QString &helpName);

// The box for a page that could not be opened, with reason the opener's failure; offers the
// folder or the copy as above. Public for the tests of the texts.
void PageNotOpened(const QString &page, const QString &reason);

} // namespace flashwright::ui
