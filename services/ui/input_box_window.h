#pragma once
// The input box window: the message box's layout (CalcMsgBoxGeometry with the input line's
// height + 10 as extra height, services/message_box.h) with an input line 5 pixels below the
// text area, as wide as it. Title, colours, text, button captions and results follow the
// message box rules; Escape and the close icon give mbrs_Cancel. The message box's one-shot
// settings (MsgBoxSettings) apply to the next input box as well: the auto-close interval (the
// box then closes with mbrs_Cancel) is consumed when the box is made, and a help document adds
// the Help button, which opens the document and keeps the box, and is cleared when the box goes.
//
// InstallInputBoxWindows() makes InputBox and InputBoxN (services/input_box.h) show it.
// Main thread only.

#include "services/input_box.h"

#include <QDialog>
#include <QList>

class QPushButton;
class QTextEdit;

namespace kiv {

class Tkiv_Custom_Edit;
class Tkiv_Edit;
class Tkiv_IntListImage;

class TInputBoxWindow : public QDialog {
    Q_OBJECT
public:
    // The edit is created by the caller's choice: text (Tkiv_Edit "StrEditor") or number
    // (Tkiv_IntListImage "NumEditor").
    enum TKind { ikText, ikNumber };
    TInputBoxWindow(const QString &text, std::uint32_t flags, TKind kind, QWidget *parent = nullptr);
    ~TInputBoxWindow() override;

    TMsgBoxResult Result() const { return FResult; }
    Tkiv_Custom_Edit *Editor() const { return FEditor; }
    Tkiv_Edit *TextEditor() const;
    Tkiv_IntListImage *NumberEditor() const;
    const QList<QPushButton *> &Buttons() const { return FButtons; }
    QTextEdit *TextArea() const { return FTextArea; }
    // Sizes and places the parts (after the editor got its settings).
    void Arrange();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    std::uint32_t FFlags;
    TMsgBoxResult FResult = mbrs_Cancel;
    QTextEdit *FTextArea = nullptr;
    Tkiv_Custom_Edit *FEditor = nullptr;
    QList<QPushButton *> FButtons;
    TMsgBoxText FText;
    bool FFormatted = false;
    QList<TMsgBoxButtonDef> FDefs;
    int FAutoCloseMs = 0;
};

// The window procedures behind InputBox and InputBoxN.
TMsgBoxResult ShowInputBoxWindow(const QString &text, std::uint32_t flags, QString &value, int historyID,
                                 int maxLength, const QStringList &items);
TMsgBoxResult ShowInputBoxNWindow(const QString &text, std::uint32_t flags, long double &value, int historyID,
                                  const QList<TIntChoice> &items);
void InstallInputBoxWindows();

} // namespace kiv
