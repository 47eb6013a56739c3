#pragma once
// The main window's rules that need no widget: which buttons are usable, what a picked port
// entry leaves in the port field, how device events and rescans move the port field, which
// firmware file is found at start, and the window's height. The window (app/ui) applies them;
// the tests check them without a display.
//
// Main thread only. Nothing here raises; FindFirstFile reports what it found.

#include <QString>
#include <QStringList>

namespace flashwright {

// The design sizes of the window's parts in pixels (at 96 dpi).
namespace mainsize {
constexpr int ClientWidth = 693;
// The narrowest the window gets (a small screen, a large scale factor): below the design width
// the port and file fields give up room and the buttons right of them move left, down to this.
// Wider, the separators and the Exit button follow the right edge; the message log takes the
// height.
constexpr int MinClientWidth = 590;
constexpr int MainPanelHeight = 176;
constexpr int SerialPanelHeight = 175;
constexpr int ButtonPanelHeight = 36;
constexpr int HeightReserve = 24;
constexpr int DebugExtraHeight = 100;
} // namespace mainsize

// The client height the window takes when shown.
int MainClientHeight(int tabHeight, int statusBarHeight, bool serialPanelVisible, bool debugMode);

struct TButtonStates {
    bool Update = false;
    bool Numbers = false; // bSN_Read, bSN_Write, bID_Read, bID_Write
    bool operator==(const TButtonStates &) const = default;
};
// CheckButtons: a port enables the number buttons; a port and a file enable Update.
TButtonStates CheckButtons(const QString &portText, const QString &fileName);

// The ports that came and went last (the port list's unit state).
struct TPortRefresh {
    QString LastArrivedPort;
    QString LastRemovedPort;
};

// A device event: arrival or removal of the port named name (trimmed, upper-cased here).
// Returns the name as the window compares it with its channel's port.
QString NoteDeviceEvent(TPortRefresh &state, bool arrival, const QString &name, bool windowVisible);

struct TScanOutcome {
    QString PortText; // the port field after the rescan
    bool DropDownEnabled = false;
};
// UMScanComms after the list was refilled with entries. The port that arrived last is put into
// the field once and then forgotten, so a later rescan never brings back a port the user changed
// away from; a field naming the port removed last is cleared.
TScanOutcome ApplyScan(TPortRefresh &state, const QString &portText, const QStringList &entries);

// The full path of the first entry of folder matching mask (wildcards, letter case ignored),
// names in sorted order; empty when none. Reports what it found or missed.
QString FindFirstFile(const QString &mask, const QString &folder);

// The paths of a drop: the first that exists as a file; empty when none.
QString FirstExistingFile(const QStringList &paths);

// What the window shows of the picked firmware file: the facts in one line for the status bar
// ("GBL, application 1.2.0.3, 68,097 bytes, checksum correct") and the file field's hint (the
// facts, or the full sentence of what is wrong with the file). Reads the file once; empty texts
// for an empty field.
struct TImageFacts {
    QString Summary;
    QString Hint;
};
TImageFacts DescribeFirmwareFile(const QString &fileName);

// An edit of a field whose text goes to the sensor between double quotes (the identification):
// what was typed, pasted or dropped, reduced to what can be sent. Each line end (CR LF, LF or CR)
// of the inserted text becomes one blank, double quotes and other control characters are left
// out, and the inserted text is cut to the room left by maxChars characters (code points).
struct TSendableEdit {
    QString Text;
    int Cursor = 0;
    bool LineBreaks = false; // line ends became blanks
    bool Removed = false;    // double quotes or control characters were left out
    bool Cut = false;        // the inserted text was cut
    bool Changed() const { return LineBreaks || Removed || Cut; }
};
// before: the field's text before the edit; after and cursor: as the edit left them. The
// inserted part is what lies between the common start and the common end of both texts.
TSendableEdit SendableFieldEdit(const QString &before, const QString &after, int cursor, int maxChars);

// "YYMM0001" for the given date's year and month text ("2512").
QString StartSerialText(const QString &yymm);

} // namespace flashwright
