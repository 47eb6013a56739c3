#pragma once
// TDisplayWin: the stay-on-top window in which a running script shows a status text
// ("QDKSC-Display"). A read-only text area takes the whole text of each DISPLAY; its tool bar
// button "Script beenden..." asks "Script Beenden?" and on OK sets the abort flag
// (services/op_abort.h), so the script stops at its next abort test; the text area's popup item
// "Script beenden" (Ctrl+F2) sets the flag without asking.
//
// Closing the window only hides it (the next UpdateText shows it again); its placement is
// stored then by the standard-form mechanism (services/ui/std_form.h). It never keeps the
// application running on its own.
//
// Colours are given in the BGR form of script/script_ui.h; the system window colour stands
// for the palette's Base colour.
//
// Ownership: whoever creates it (the installed script UI). Main thread only; nothing raises.

#include "services/ui/std_form.h"

#include <QColor>
#include <cstdint>

class QAction;
class QMenu;
class QPalette;
class QTextEdit;
class QToolBar;

namespace kiv {

// A colour of the BGR form (0x00BBGGRR). System colours (top byte 0xFF) come from pal: the
// window text colour (0xFF000008) is its Text colour, any other (SystemWindowColor among them)
// its Base colour.
QColor ColorFromBgr(std::uint32_t Value, const QPalette &pal);

class TDisplayWin : public TstForm {
    Q_OBJECT
public:
    static constexpr int DesignClientWidth = 503;
    static constexpr int DesignClientHeight = 229;
    static constexpr int MinimumWidth = 280;
    static constexpr int MinimumHeight = 100;
    static constexpr int FontPixelHeight = 11;

    explicit TDisplayWin(QWidget *parent = nullptr);
    ~TDisplayWin() override;

    // The whole text of the text area := S; the window is shown, raised and messages pumped.
    void UpdateText(const QString &S);
    // Text and background colour of the text area (BGR form).
    void UpdateFgColor(std::uint32_t Value);
    void UpdateBkColor(std::uint32_t Value);

    // The popup item: sets the abort flag, pumps messages.
    void Beenden1Click();
    // The tool bar button: asks "Script Beenden?"; OK sets the abort flag and pumps messages.
    void dxBarButton1Click();

    QMenu *PopupMenu1 = nullptr;
    QAction *Beenden1 = nullptr;
    QToolBar *dxBarManager1Bar1 = nullptr;
    QAction *dxBarButton1 = nullptr;
    QTextEdit *Editor = nullptr;
};

} // namespace kiv
