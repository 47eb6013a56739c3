#pragma once
// The message box window behind SetMessageBoxProc (services/message_box.h): the title from the
// flag word, the coloured read-only text area with centred, left, right and bullet paragraphs,
// one button per flag bit (captions from [MessageBox] MSG_BTNnn), sized to its text within
// fractions of the screen.
//
// Results: a button gives its command (through its modal result); Escape (in the box, its text
// or on a button), the close icon, Ctrl+F2 "send cancel" (which also sets the abort flag) and
// the auto-close timer give mbrs_Cancel. A flag word without button bits gives a box without
// buttons that these still close. A negative or too large default button focuses the first.
// Main thread only: QtMessageBox is called through the core, which hands calls over.

#include "services/message_box.h"
#include "services/ui/std_form.h"

#include <QList>

class QPushButton;
class QTextEdit;
class QTimer;

namespace kiv {

class TMsgBx : public TsForm_01 {
    Q_OBJECT
public:
    // text: the formatted text (after FormatMsgBoxText), with markup.
    TMsgBx(const QString &text, std::uint32_t flags, int defaultButton, QWidget *parent = nullptr);
    ~TMsgBx() override;

    // Shows the box modally; the result of the button, or mbrs_Cancel.
    TMsgBoxResult Execute();

    // For tests and screenshots.
    const QList<QPushButton *> &Buttons() const { return FButtons; }
    QPushButton *FocusButton() const { return FFB; }
    QTextEdit *TextArea() const { return TextDisp; }
    const QString &PlainText() const { return FText; }
    const QString &FormattedText() const { return FFMText; }
    std::uint32_t Options() const { return FOptions; }
    const TMsgBoxGeometry &Geometry() const { return FGeometry; }
    QTimer *CloseTimer() const { return TimerToClose; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void CreateView(const QString &text, std::uint32_t flags, int defaultButton);
    void FormActivate();
    void SendCancel();

    QTextEdit *TextDisp = nullptr;
    QTimer *TimerToClose = nullptr;
    QList<QPushButton *> FButtons;
    QPushButton *FFB = nullptr;
    QString FText;
    QString FFMText;
    std::uint32_t FOptions = 0;
    bool FFormIsActivated = false;
    bool FMousePosUsed = false;
    QPoint FMousePos;
    TMsgBoxGeometry FGeometry;
};

// The window procedure installed with SetMessageBoxProc.
TMsgBoxResult QtMessageBox(const QString &text, std::uint32_t flags, int defaultButton);

} // namespace kiv
