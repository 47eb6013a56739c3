#pragma once
// The About box: the application title, the version with build number, the build time and the
// program's logo, with three actions: copy the version to the clipboard (Ctrl+C, Ctrl+Ins),
// visit the maker's website and write an e-mail to the maker's support address. The website
// and the address are the contact data of the help-and-mail unit ([Contact] of the language
// file, with documented defaults). The window's texts come from section "AboutForm" of the
// language file through its translator.
//
// The logo is a picture compiled into the program (a Qt resource) and carried by one hidden
// logo window, TFrmLogoType, made on first use and freed by DoneLogotype.
//
// Main thread only.

#include "services/ui/std_form.h"
#include <QDialog>

#include <QPixmap>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace kiv {
class TLngTranslator;
}

namespace flashwright {

// The hidden window that carries the logo picture ("Logo", 384 x 49, transparent).
class TFrmLogoType : public QWidget {
    Q_OBJECT
public:
    explicit TFrmLogoType(QWidget *parent = nullptr);
    QLabel *Logo() const { return FLogo; }

private:
    QLabel *FLogo = nullptr;
};

// The logo picture of the logo window (made on first use; needs the application object).
QPixmap GetLogotype();
// Frees the logo window (at the end of the program, before the application object goes).
void DoneLogotype();

class TForm_About : public kiv::TstForm {
    Q_OBJECT
public:
    // Modal results: Ok gives QDialog::Accepted (1); Escape and the close icon give
    // CancelResult (2), as every dialog of the system does.
    static constexpr int CancelResult = 2;

    explicit TForm_About(QWidget *parent = nullptr);

    QAction *actCopyVersionToClipboard = nullptr;
    QAction *actVisitWebsite = nullptr;
    QAction *actWriteAnEMail = nullptr;
    QPushButton *btn_Ok = nullptr;
    QPushButton *bCopyVersion = nullptr;
    QLabel *lAppTitle = nullptr;
    QLabel *lAppVersion = nullptr;
    QLabel *lBuildTime = nullptr;
    QLabel *lCompany = nullptr;
    QLabel *lWebsiteCaption = nullptr;
    QLabel *lWebsite = nullptr;
    QLabel *lEMailCaption = nullptr;
    QLabel *lEMail = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QLabel *ImgLogo = nullptr;
    kiv::TLngTranslator *LngTranslator1 = nullptr;

    void FormCreate();
    void btn_OkClick();
    void actCopyVersionToClipboardExecute();
    // True when the website was handed to the desktop.
    bool actVisitWebsiteExecute();
    // The mail result (kiv::MailSuccess when the mail program was started).
    int actWriteAnEMailExecute();

protected:
    void showEvent(QShowEvent *event) override; // FormShow

private:
    void UpdateContact();
};

// Clears the abort flag, shows the About box modally and frees it; the modal result, or 2 when
// an exception passes (it is reported).
int ShowAbout(QWidget *parent = nullptr);

} // namespace flashwright
