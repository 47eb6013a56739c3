/*
 * Builds the About box and the hidden logo window it takes its picture from. GetLogotype makes the
 * logo window on first call and keeps it in a guarded pointer until DoneLogotype deletes it.
 * TForm_About places fixed-size labels and buttons in its constructor and wires three actions,
 * which the shortcuts, the context menu, the copy button and the two links all trigger. FormCreate
 * then fills the texts, and the translator reruns UpdateContact on a language change. ShowAbout
 * creates, shows and frees the box through the shared modal helper.
 */
#include "app/ui/about_box.h"
#include "app/ui/desktop_page.h"

#include "services/app_info.h"
#include "services/help_and_mail.h"
#include "services/message_box.h"
#include "services/op_abort.h"
#include "services/report_errors.h"
#include "services/shell_exec.h"
#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QPushButton>

// The resource of a static library is registered by hand (outside any namespace).
static void InitFlashwrightUiResources() { Q_INIT_RESOURCE(flashwright_ui); }

namespace flashwright {

using namespace kiv;

namespace {

// Sizes at 96 dpi; Qt scales them by the screen's factor.
constexpr int ClientWidth = 502;
constexpr int ClientHeight = 275;
constexpr int LogoWidth = 157;
constexpr int LogoHeight = 41;
constexpr int LogoWindowWidth = 384;
constexpr int LogoWindowHeight = 49;
// Background colour of the About box.
const QColor Cream(0xFF, 0xFB, 0xF0);

// The QPointer turns null when the window is deleted, so after DoneLogotype a later GetLogotype
// builds a new window instead of using a dangling one.
QPointer<TFrmLogoType> LogoWindow;

// Sizes are set in pixels to match the pixel geometry of the layout.
QFont PixelFont(const QString &family, int pixels, bool bold = false)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// "Tahoma" and "Arial" fall back to the metric-compatible Liberation fonts.
QFont Tahoma(int pixels, bool bold = false)
{
    return PixelFont(QStringLiteral("Liberation Sans"), pixels, bold);
}
// Both font helpers give the same family; only the name at the call site differs.
QFont Arial(int pixels, bool bold = false)
{
    return PixelFont(QStringLiteral("Liberation Sans"), pixels, bold);
}

// The label spans the whole client width, so AlignCenter centres its text across the box; top and
// height place it vertically.
QLabel *CentredLabel(QWidget *parent, const char *name, const QFont &font, int top, int height)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    l->setGeometry(0, top, ClientWidth, height);
    return l;
}

QString Link(const QString &target, const QString &text)
{
    // Only the visible text is escaped. The targets passed are fixed tags, since activating a link
    // runs an action and the href is never opened.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target, text.toHtmlEscaped());
}

} // namespace

// ---------------------------------------------------------------- logo window

TFrmLogoType::TFrmLogoType(QWidget *parent) : QWidget(parent)
{
    // The resource is registered here, before ":/flashwright/logo.png" is loaded from it.
    InitFlashwrightUiResources();
    setObjectName(QStringLiteral("FrmLogoType"));
    setWindowTitle(QStringLiteral("FrmLogoType"));
    FLogo = new QLabel(this);
    FLogo->setObjectName(QStringLiteral("Logo"));
    // A translucent background keeps the picture's transparent parts transparent.
    FLogo->setAttribute(Qt::WA_TranslucentBackground);
    FLogo->setPixmap(QPixmap(QStringLiteral(":/flashwright/logo.png")));
    FLogo->setGeometry(0, 0, LogoWindowWidth, LogoWindowHeight);
    setFixedSize(LogoWindowWidth, LogoWindowHeight);
}

QPixmap GetLogotype()
{
    if (!LogoWindow)
        LogoWindow = new TFrmLogoType();
    return LogoWindow->Logo()->pixmap();
}

void DoneLogotype() { delete LogoWindow.data(); }

// ---------------------------------------------------------------- the About box

TForm_About::TForm_About(QWidget *parent) : kiv::TstForm(QStringLiteral("Form_About"), parent)
{
    CentredOnScreen = true;
    setWindowTitle(QStringLiteral("About"));
    // Adds the fixed-size hint and removes the context-help button from the title bar.
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    setFont(Tahoma(11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Cream);
    setPalette(pal);
    setAutoFillBackground(true);

    actCopyVersionToClipboard = new QAction(QStringLiteral("Copy Version to clipboard"), this);
    actCopyVersionToClipboard->setObjectName(QStringLiteral("actCopyVersionToClipboard"));
    actCopyVersionToClipboard->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(QStringLiteral("Ctrl+Ins"))});
    actVisitWebsite = new QAction(QStringLiteral("Visit website"), this);
    actVisitWebsite->setObjectName(QStringLiteral("actVisitWebsite"));
    actWriteAnEMail = new QAction(QStringLiteral("Write an e-mail"), this);
    actWriteAnEMail->setObjectName(QStringLiteral("actWriteAnEMail"));
    for (QAction *a : {actCopyVersionToClipboard, actVisitWebsite, actWriteAnEMail}) {
        // With WindowShortcut the shortcuts fire only while this window is active; addAction is
        // what lets a widget's shortcuts fire at all.
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    connect(actCopyVersionToClipboard, &QAction::triggered, this,
            [this] { actCopyVersionToClipboardExecute(); });
    connect(actVisitWebsite, &QAction::triggered, this, [this] { actVisitWebsiteExecute(); });
    connect(actWriteAnEMail, &QAction::triggered, this, [this] { actWriteAnEMailExecute(); });

    ImgLogo = new QLabel(this);
    ImgLogo->setObjectName(QStringLiteral("ImgLogo"));
    // The logo box is centred horizontally: (502 - 157) / 2 = 172.
    ImgLogo->setGeometry((ClientWidth - LogoWidth) / 2, 12, LogoWidth, LogoHeight);
    ImgLogo->setAlignment(Qt::AlignCenter);

    // This title is replaced by ApplicationTitle() in FormCreate.
    lAppTitle = CentredLabel(this, "lAppTitle", Arial(16, true), 62, 26);
    lAppTitle->setText(QStringLiteral("Flashwright"));
    lAppVersion = CentredLabel(this, "lAppVersion", Tahoma(15), 92, 22);
    lBuildTime = CentredLabel(this, "lBuildTime", Tahoma(15), 116, 22);

    lCompany = CentredLabel(this, "lCompany", Tahoma(11, true), 150, 18);
    lWebsiteCaption = new QLabel(QStringLiteral("Website:"), this);
    lWebsiteCaption->setObjectName(QStringLiteral("lWebsiteCaption"));
    lWebsiteCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Captions fill x 20 to 170, right-aligned; values fill 176 to 482, leaving a 20 px margin on
    // the right as on the left.
    lWebsiteCaption->setGeometry(20, 172, 150, 18);
    lWebsite = new QLabel(this);
    lWebsite->setObjectName(QStringLiteral("lWebsite"));
    lWebsite->setGeometry(176, 172, 306, 18);
    lEMailCaption = new QLabel(QStringLiteral("E-mail:"), this);
    lEMailCaption->setObjectName(QStringLiteral("lEMailCaption"));
    lEMailCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lEMailCaption->setGeometry(20, 192, 150, 18);
    lEMail = new QLabel(this);
    lEMail->setObjectName(QStringLiteral("lEMail"));
    lEMail->setGeometry(176, 192, 306, 18);
    for (QLabel *l : {lWebsite, lEMail}) {
        l->setTextFormat(Qt::RichText);
        // With external opening off, a click only emits linkActivated, which the connections below
        // turn into the actions.
        l->setOpenExternalLinks(false);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    }
    // The links run the actions, so the opening goes through the system's own paths.
    connect(lWebsite, &QLabel::linkActivated, actVisitWebsite, &QAction::trigger);
    connect(lEMail, &QLabel::linkActivated, actWriteAnEMail, &QAction::trigger);

    bCopyVersion = new QPushButton(this);
    bCopyVersion->setObjectName(QStringLiteral("bCopyVersion"));
    // Both buttons sit 40 px above the bottom (top 235). Ok's x of 502 - 12 - 90 = 400 mirrors the
    // copy button's 12 px left margin.
    bCopyVersion->setGeometry(12, ClientHeight - 40, 250, 28);
    // Auto-default is off so that Enter goes to Ok, the default button.
    bCopyVersion->setAutoDefault(false);
    // The button shows its action's caption and hint.
    const auto follow = [this] {
        bCopyVersion->setText(actCopyVersionToClipboard->text());
        bCopyVersion->setToolTip(actCopyVersionToClipboard->toolTip());
    };
    follow();
    // When the action's text or hint changes, for instance by the translator, the button follows.
    connect(actCopyVersionToClipboard, &QAction::changed, this, follow);
    connect(bCopyVersion, &QPushButton::clicked, actCopyVersionToClipboard, &QAction::trigger);

    btn_Ok = new QPushButton(QStringLiteral("Ok"), this);
    btn_Ok->setObjectName(QStringLiteral("btn_Ok"));
    btn_Ok->setGeometry(ClientWidth - 12 - 90, ClientHeight - 40, 90, 28);
    btn_Ok->setDefault(true);
    connect(btn_Ok, &QPushButton::clicked, this, [this] { btn_OkClick(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({actCopyVersionToClipboard, actVisitWebsite, actWriteAnEMail});
    setContextMenuPolicy(Qt::CustomContextMenu);
    // pos comes in widget coordinates, so it is mapped to the screen before the menu pops up.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    LngTranslator1 = new TLngTranslator(this, QStringLiteral("AboutForm"));
    // A language switch while the box shows also renews the contact lines.
    LngTranslator1->SetOnLanguageChanged([this](TLngTranslator *) { UpdateContact(); });
    // Runs last, once every widget it fills exists.
    FormCreate();
}

void TForm_About::FormCreate()
{
    lAppTitle->setText(ApplicationTitle());
    const TAppInfo &info = GetAppInfo();
    lAppVersion->setText(info.FileVersionWithBuild());
    lBuildTime->setText(info.FileBuildTime());
    ImgLogo->setPixmap(
        GetLogotype().scaled(LogoWidth, LogoHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    UpdateContact();
}

void TForm_About::UpdateContact()
{
    lCompany->setText(MakerCompany());
    // The href targets are tags only; the website and address shown come from the contact data
    // each time.
    lWebsite->setText(Link(QStringLiteral("website"), MakerWebsite()));
    lEMail->setText(Link(QStringLiteral("mail"), MakerEMail()));
}

void TForm_About::showEvent(QShowEvent *event)
{
    TstForm::showEvent(event);
    // Runs after the base class's show handling, on every show of the box.
    LngTranslator1->ReadControls();
}

void TForm_About::btn_OkClick() { accept(); }

void TForm_About::actCopyVersionToClipboardExecute() { CopyAppVesionToClipboard(); }

bool TForm_About::actVisitWebsiteExecute() { return ui::OpenPageWatched(MakerWebsite()); }

int TForm_About::actWriteAnEMailExecute()
{
    const QString address = MakerEMail();
    // Any result other than MailSuccess shows the address in a message so that the user can write
    // by hand; the result is returned either way.
    const int result = MailTo(address, QString());
    if (result != MailSuccess)
        MessageBox(RdStrEx(QStringLiteral("AboutForm"), QStringLiteral("MailFailed"),
                           QStringLiteral("No e-mail program could be started. Please write to %s.")),
                   {address}, 0x101);
    return result;
}

int ShowAbout(QWidget *parent)
{
    // The factory lambda lets the helper construct the box itself, within the lifetime it manages.
    return kiv::CreateShowModalAndFree([parent] { return new TForm_About(parent); }, true);
}

} // namespace flashwright
