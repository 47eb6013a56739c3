#include "services/ui/input_box_window.h"

#include "services/history_list.h"
#include "services/string_utils.h"
#include "services/text_catalogue.h"
#include "services/text_markup.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/number_edits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

QColor TextAreaColour(std::uint32_t flags)
{
    switch (flags & 0x70) {
    case 0x10:
        return QColor(0, 255, 0);
    case 0x20:
        return QColor(0, 0, 255);
    case 0x30:
        return QColor(0, 255, 255);
    case 0x40:
        return QColor(255, 0, 0);
    default:
        return QColor(255, 251, 240);
    }
}

QString BoxTitle(std::uint32_t flags)
{
    static const char *defaults[] = {"", "Error", "Information", "Confirmfation", "Warnung", "Network",
                                      "Invalid Input", "Invalid action"};
    const int kind = int(flags & 0x0F);
    const QString def = kind < 8 ? QString::fromLatin1(defaults[kind]) : QString();
    const QString t = RdStrEx(QStringLiteral("MessageBox"), QStringLiteral("MSG_CAP") + QString::number(kind), def);
    const QString app = QGuiApplication::applicationDisplayName();
    if (!StringIsEmpty(t))
        return app + QStringLiteral(": ") + t;
    return QStringLiteral("[ ") + app + QStringLiteral("]");
}

constexpr int Border = 10;

} // namespace

TInputBoxWindow::TInputBoxWindow(const QString &text, std::uint32_t flags, TKind kind, QWidget *parent)
    : QDialog(parent), FFlags(flags)
{
    setWindowTitle(BoxTitle(flags));
    if (flags & 0x80)
        setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    FTextArea = new QTextEdit(this);
    FTextArea->setReadOnly(true);
    FTextArea->setFrameShape(QFrame::NoFrame);
    FTextArea->setLineWrapMode(QTextEdit::NoWrap);
    FTextArea->setFocusPolicy(Qt::NoFocus);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(14);
    if (flags & 0x40000000) {
        f = QFont(QStringLiteral("Courier New"));
        f.setBold(true);
        f.setPointSize(14);
    }
    FTextArea->setFont(f);
    QPalette pal = FTextArea->palette();
    pal.setColor(QPalette::Base, TextAreaColour(flags));
    pal.setColor(QPalette::Text, (flags & 0x70) == 0x20 ? QColor(Qt::yellow) : QColor(Qt::black));
    FTextArea->setPalette(pal);
    FTextArea->document()->setDocumentMargin(Border);
    QString plain = DecompileStr_ToPlainText(text);
    while (plain.endsWith(u'\r') || plain.endsWith(u'\n'))
        plain.chop(1);
    plain.remove(u'\n');
    plain.replace(u'\r', u'\n');
    FTextArea->setPlainText(plain);
    const QFontMetrics fm(f);
    const QRect br = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::TextExpandTabs, plain);
    FTextSize = QSize(br.width() + 40 + fm.horizontalAdvance(u'W'), br.height() + 2 * Border);

    if (kind == ikText) {
        auto *e = new Tkiv_Edit(this);
        e->setObjectName(QStringLiteral("StrEditor"));
        FEditor = e;
    } else {
        auto *e = new Tkiv_IntListImage(this);
        e->setObjectName(QStringLiteral("NumEditor"));
        FEditor = e;
    }
    if (flags & InputBoxPassword)
        FEditor->setEchoMode(QLineEdit::Password);
    FEditor->setFont(QFont(QStringLiteral("Arial"), 11));

    QFont bf(QStringLiteral("Arial"));
    bf.setPixelSize(13);
    const QList<int> buttons = MsgBoxButtons(flags);
    for (int index : buttons) {
        const TMsgBoxButtonDef def = MsgBoxButton(index);
        const QString caption = RdStrEx(QStringLiteral("MessageBox"),
                                        QStringLiteral("MSG_BTN%1").arg(index, 2, 10, QLatin1Char('0')), def.Caption);
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QStringLiteral("MBTN%1").arg(index + 8));
        b->setFont(bf);
        b->setAutoDefault(false);
        const TMsgBoxResult cmd = def.Command;
        connect(b, &QPushButton::clicked, this, [this, cmd] {
            FResult = cmd;
            done(int(cmd));
        });
        FButtons.append(b);
    }
    if (!FButtons.isEmpty())
        FButtons.first()->setDefault(true);
    setTabOrder(FEditor, FButtons.isEmpty() ? FEditor : static_cast<QWidget *>(FButtons.first()));
}

Tkiv_Edit *TInputBoxWindow::TextEditor() const
{
    return qobject_cast<Tkiv_Edit *>(FEditor);
}

Tkiv_IntListImage *TInputBoxWindow::NumberEditor() const
{
    return qobject_cast<Tkiv_IntListImage *>(FEditor);
}

void TInputBoxWindow::Arrange()
{
    QScreen *scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = scr ? scr->availableGeometry().size() : QSize(1024, 768);
    const int allowed = screenSize.width() / 5 * 4;
    int textW = std::min(FTextSize.width(), screenSize.width() - 10);
    if (textW > allowed) {
        textW = allowed;
        FTextArea->setLineWrapMode(QTextEdit::WidgetWidth);
    }
    const int textH = std::min({FTextSize.height(), screenSize.height() - 80, screenSize.height() / 3 * 2});
    const int editH = FEditor->sizeHint().height();
    const int e = editH + 10;

    const QFontMetrics bfm(FButtons.isEmpty() ? font() : FButtons.first()->font());
    int x = Border;
    QList<int> widths;
    for (auto *b : FButtons) {
        const int w = std::max(8, 0) + bfm.horizontalAdvance(b->text()) + 8 + 16;
        widths.append(w);
        x += w + 10;
    }
    int clientW = std::max(textW + 2 * Border, 320);
    if (x > clientW)
        clientW = x;
    const int clientH = textH + e + 60;
    setFixedSize(clientW, clientH);

    FTextArea->setGeometry(Border, Border, clientW - 2 * Border, textH);
    FEditor->setGeometry(Border, Border + textH + 5, clientW - 2 * Border, editH);
    const int top = Border + textH + e + 10;
    const int height = clientH - top - 5;
    const int shift = x < clientW ? (clientW - x) / 2 : 0;
    int bx = Border + shift;
    for (int i = 0; i < FButtons.size(); ++i) {
        FButtons[i]->setGeometry(bx, top, widths[i], height);
        bx += widths[i] + 10;
    }
}

void TInputBoxWindow::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        FResult = mbrs_Cancel;
        done(int(mbrs_Cancel));
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !FButtons.isEmpty()) {
        FButtons.first()->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TInputBoxWindow::closeEvent(QCloseEvent *e)
{
    FResult = mbrs_Cancel;
    QDialog::closeEvent(e);
}

void TInputBoxWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    FEditor->setFocus(Qt::OtherFocusReason);
}

TMsgBoxResult ShowInputBoxWindow(const QString &text, std::uint32_t flags, QString &value, int historyID,
                                 int maxLength, const QStringList &items)
{
    TInputBoxWindow box(text, flags, TInputBoxWindow::ikText, QApplication::activeWindow());
    Tkiv_Edit *ed = box.TextEditor();
    ed->SetMaxLength(maxLength);
    ed->_History().SetHistoryID(InputBoxHistoryID(flags, historyID));
    ed->_ComboBox().SetItems(items);
    ed->_ComboBox().SetVisible(!items.isEmpty());
    ed->setText(value);
    ed->selectAll();
    box.Arrange();
    box.exec();
    const TMsgBoxResult r = box.Result();
    if (r == mbrs_Ok || r == mbrs_Yes) {
        if (!(flags & InputBoxPassword))
            RecordHistory(box);
        value = ed->text();
    }
    return r;
}

TMsgBoxResult ShowInputBoxNWindow(const QString &text, std::uint32_t flags, long double &value, int historyID,
                                  const QList<TIntChoice> &items)
{
    TInputBoxWindow box(text, flags, TInputBoxWindow::ikNumber, QApplication::activeWindow());
    Tkiv_IntListImage *ed = box.NumberEditor();
    ed->_History().SetHistoryID(InputBoxHistoryID(flags, historyID));
    for (const auto &c : items)
        ed->Items().Add(c.Text, c.Object);
    ed->_ComboBox().SetVisible(!items.isEmpty());
    const auto rounded = RoundHalfEven(value);
    ed->SetValue(rounded ? *rounded : 0);
    ed->selectAll();
    box.Arrange();
    QApplication::beep();
    box.exec();
    const TMsgBoxResult r = box.Result();
    if (r == mbrs_Ok || r == mbrs_Yes) {
        if (!(flags & InputBoxPassword))
            RecordHistory(box);
        value = static_cast<long double>(ed->Value());
    }
    return r;
}

void InstallInputBoxWindows()
{
    SetInputBoxProc(ShowInputBoxWindow);
    SetInputBoxNProc(ShowInputBoxNWindow);
}

} // namespace kiv
