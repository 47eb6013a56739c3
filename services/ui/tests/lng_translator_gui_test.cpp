/*
 * Checks the per-window translator that sets widget texts from an ini-style language file and
 * writes them back. The fixture points the language-file lookup at a temporary directory, and Load
 * rescans it, picks a language by its Title entry and switches to it, which makes every live
 * TLngTranslator reread its window. Keys are an object name plus a kind suffix such as _Cap, _Hin,
 * _Txt or _I000, read from the section named by the translator's alias; entries missing there come
 * from [Common_FORMS]. _InitTranslation comes first, then the file settings and
 * InstallFormTranslators; _DoneTranslation takes the translator chain away, so a restart repeats
 * all three.
 */
#include "services/ini_file.h"
#include "services/report_errors.h"
#include "services/tests/test_qstring_print.h"
#include "services/text_catalogue.h"
#include "services/ui/kiv_edit.h"
#include "services/ui/lng_translation_dialog.h"
#include "services/ui/lng_translator.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace kiv;


namespace {

// A window with one widget of every kind the translator knows, named as a designer names them.
struct TTestWindow {
    // Owns the window; every widget and action below is parented to it, directly or through the
    // tab widget.
    std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
    QLabel *label;
    QPushButton *button;
    QPushButton *button2; // shares the texts of "bOk"
    QLineEdit *edit;
    QComboBox *combo;
    QGroupBox *group;
    QTabWidget *tabs;
    // Created without a parent; addTab reparents it into the tab widget, whose tab text is then
    // keyed tsFirst_Cap.
    QWidget *page;
    QToolBar *toolbar;
    QAction *toolAction;
    QAction *menuAction;
    QMenu *menu;
    QTextEdit *memo;
    QPlainTextEdit *log;
    // Built last, once every child exists, for the window and the section alias given to the
    // constructor.
    TLngTranslator *translator;

    // name is the window's object name and alias the language-file section; with "MainWin" and
    // "TestForm" the window title is read from the key MainWin_Cap in [TestForm].
    explicit TTestWindow(const QString &name, const QString &alias)
    {
        w->setObjectName(name);
        w->setWindowTitle(QStringLiteral("Design title"));
        auto *layout = new QVBoxLayout(w.get());
        label = new QLabel(QStringLiteral("Port"), w.get());
        label->setObjectName(QStringLiteral("labelCOM"));
        button = new QPushButton(QStringLiteral("Update"), w.get());
        button->setObjectName(QStringLiteral("bOk"));
        button->setToolTip(QStringLiteral("Starts the update"));
        button2 = new QPushButton(QStringLiteral("Update 2"), w.get());
        button2->setObjectName(QStringLiteral("bOk__2"));
        edit = new QLineEdit(w.get());
        edit->setObjectName(QStringLiteral("Edit_Filename"));
        edit->setPlaceholderText(QStringLiteral("Firmware file"));
        // Text as if typed by the user, to show that translation leaves a line edit's contents
        // alone.
        edit->setText(QStringLiteral("/tmp/typed-by-user.gbl"));
        combo = new QComboBox(w.get());
        combo->setObjectName(QStringLiteral("cbMode"));
        combo->addItems({QStringLiteral("Fast"), QStringLiteral("Safe"), QStringLiteral("Slow")});
        // Item 1 is selected so the tests can show it stays selected once the items are renamed.
        combo->setCurrentIndex(1);
        group = new QGroupBox(QStringLiteral("Serial"), w.get());
        group->setObjectName(QStringLiteral("gbSerial"));
        tabs = new QTabWidget(w.get());
        tabs->setObjectName(QStringLiteral("pcPages"));
        page = new QWidget;
        page->setObjectName(QStringLiteral("tsFirst"));
        tabs->addTab(page, QStringLiteral("First"));
        toolbar = new QToolBar(w.get());
        toolbar->setObjectName(QStringLiteral("tbMain"));
        // Parented to the window rather than the tool bar; addAction only shows it there.
        toolAction = new QAction(QStringLiteral("Open"), w.get());
        toolAction->setObjectName(QStringLiteral("actOpen"));
        toolbar->addAction(toolAction);
        menu = new QMenu(QStringLiteral("File"), w.get());
        menu->setObjectName(QStringLiteral("miFile"));
        menuAction = new QAction(QStringLiteral("Exit"), w.get());
        menuAction->setObjectName(QStringLiteral("actExit"));
        menu->addAction(menuAction);
        memo = new QTextEdit(w.get());
        memo->setObjectName(QStringLiteral("mNotes"));
        memo->setPlainText(QStringLiteral("design notes"));
        log = new QPlainTextEdit(w.get());
        log->setObjectName(QStringLiteral("Memo_Msg"));
        log->setPlainText(QStringLiteral("line 1 of the log"));
        for (QWidget *c : std::initializer_list<QWidget *>{label, button, button2, edit, combo, group, tabs,
                                                           toolbar, memo, log})
            layout->addWidget(c);
        translator = new TLngTranslator(w.get(), alias);
    }
};

class Translator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Started before the file settings are set, the same order the round-trip test repeats
        // when it restarts.
        _InitTranslation();
        // Language files are looked for in the temporary directory under the "app_" prefix, which
        // is why the tests write app_de.lng and app_en.lng; the path carries its own trailing
        // slash.
        TranslationFile.Path = dir.path() + u'/';
        TranslationFile.Prefix = QStringLiteral("app_");
        // Puts the form translators into the translator chain; the round-trip test shows
        // _DoneTranslation takes them out again.
        InstallFormTranslators();
    }
    void TearDown() override { _DoneTranslation(); }
    // Truncates, so writing a file a second time replaces its text; returns the full path.
    QString Write(const QString &name, const QByteArray &text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }
    QByteArray Read(const QString &name)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Rescans the directory so files written after SetUp are found, then selects the language
    // whose Title entry matches; a missing title or a failed load stops the test here.
    void Load(const QString &title)
    {
        GetValidLanguages();
        const int i = TraslationsFiles_TitleList->IndexOf(title);
        ASSERT_GE(i, 0);
        SetLanguage(TraslationsFiles_TitleList->Objects(i), false);
        ASSERT_NE(LanguageFile, nullptr);
    }
    QTemporaryDir dir;
};

// [TestForm] lacks bOk_Hin and gbSerial_Cap, so those two show that absent entries come from
// [Common_FORMS]; Memo_Msg_Txt is there only to show the excluded log is left alone.
const QByteArray German = "[LngTranslation]\n"
                          "Title=Deutsch\n"
                          "[Common_FORMS]\n"
                          "bOk_Hin=Gemeinsamer Hinweis\n"
                          "gbSerial_Cap=Aus Common\n"
                          "[TestForm]\n"
                          "MainWin_Cap=Hauptfenster\n"
                          "labelCOM_Cap=Schnittstelle\n"
                          "bOk_Cap=Aktualisieren\n"
                          "Edit_Filename_Cap=Firmware-Datei\n"
                          "cbMode_I000=Schnell\n"
                          "cbMode_I001=Sicher\n"
                          "cbMode_I002=Langsam\n"
                          "tsFirst_Cap=Erste\n"
                          "actOpen_Cap=Öffnen\n"
                          "actExit_Cap=Beenden\n"
                          "actExit_Hin=Beendet das Programm\n"
                          "miFile_Cap=Datei\n"
                          "mNotes_Txt=Notiz aus der Sprachdatei\n"
                          "Memo_Msg_Txt=overwritten log\n";

TEST_F(Translator, ReadsEveryKindOfWidgetFromTheWindowSectionAndTheCommonSection)
{
    Write(QStringLiteral("app_de.lng"), German);
    TTestWindow t(QStringLiteral("MainWin"), QStringLiteral("TestForm"));
    // Labels then get LabelSuffix after their text, so "Schnittstelle" shows as "Schnittstelle :";
    // buttons get none.
    t.translator->SetAddSuffixToLabels(true);
    // Excluded before the language loads, so Memo_Msg_Txt never reaches the log.
    t.translator->Exclude(t.log);
    Load(QStringLiteral("Deutsch")); // the listener retranslates the open window

    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Hauptfenster"));
    EXPECT_EQ(t.label->text(), QStringLiteral("Schnittstelle :"));
    EXPECT_EQ(t.button->text(), QStringLiteral("Aktualisieren")); // a button gets no suffix
    EXPECT_EQ(t.button->toolTip(), QStringLiteral("Gemeinsamer Hinweis"));
    EXPECT_EQ(t.button2->text(), QStringLiteral("Aktualisieren")); // bOk__2 reads as bOk
    // A line edit's _Cap entry goes to its placeholder, never to its text.
    EXPECT_EQ(t.edit->placeholderText(), QStringLiteral("Firmware-Datei"));
    EXPECT_EQ(t.edit->text(), QStringLiteral("/tmp/typed-by-user.gbl")); // what the user typed stays
    EXPECT_EQ(t.combo->itemText(0), QStringLiteral("Schnell"));
    EXPECT_EQ(t.combo->itemText(2), QStringLiteral("Langsam"));
    EXPECT_EQ(t.combo->currentIndex(), 1);
    EXPECT_EQ(t.group->title(), QStringLiteral("Aus Common"));
    EXPECT_EQ(t.tabs->tabText(0), QStringLiteral("Erste"));
    EXPECT_EQ(t.toolAction->text(), QStringLiteral("Öffnen"));
    EXPECT_EQ(t.toolAction->toolTip(), QStringLiteral("Öffnen")); // tool-bar item: caption as hint
    EXPECT_EQ(t.menuAction->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(t.menuAction->toolTip(), QStringLiteral("Beendet das Programm"));
    EXPECT_EQ(t.menu->title(), QStringLiteral("Datei"));
    EXPECT_EQ(t.memo->toPlainText(), QStringLiteral("Notiz aus der Sprachdatei")); // "Txt" replaces a memo
    EXPECT_EQ(t.log->toPlainText(), QStringLiteral("line 1 of the log"));          // excluded
    EXPECT_TRUE(t.translator->AnythingRead());
}

TEST_F(Translator, KeepsDesignTextsWithoutEntriesAndLeavesAnotherWindowsTranslatorAlone)
{
    Write(QStringLiteral("app_de.lng"),
          "[LngTranslation]\nTitle=Deutsch\n[TestForm]\nbOk_Cap=Los\n[Other]\nbOk_Cap=Anders\n");
    TTestWindow t(QStringLiteral("MainWin"), QStringLiteral("TestForm"));
    // A dialog window below the main window with a translator of its own.
    auto *dialog = new QWidget(t.w.get(), Qt::Dialog);
    dialog->setObjectName(QStringLiteral("Dlg"));
    auto *inner = new QPushButton(QStringLiteral("Inner"), dialog);
    inner->setObjectName(QStringLiteral("bOk"));
    // The dialog is a child of the main window but a separate Qt::Dialog window with its own
    // translator for [Other], so its bOk gets "Anders" and the main translator does not list it.
    new TLngTranslator(dialog, QStringLiteral("Other"));
    Load(QStringLiteral("Deutsch"));
    EXPECT_EQ(t.button->text(), QStringLiteral("Los"));
    EXPECT_EQ(inner->text(), QStringLiteral("Anders"));
    // No entries for these in [TestForm], so the design texts stay.
    EXPECT_EQ(t.label->text(), QStringLiteral("Port"));
    EXPECT_EQ(t.w->windowTitle(), QStringLiteral("Design title"));
    EXPECT_EQ(t.combo->itemText(1), QStringLiteral("Safe"));
    EXPECT_FALSE(t.translator->Components().contains(inner));
}

TEST_F(Translator, WriteThenReadRoundTripsTheTextsButNeverAMemoText)
{
    // Only the header: every text checked below comes from WriteControls.
    Write(QStringLiteral("app_en.lng"), "[LngTranslation]\nTitle=English\n");
    Load(QStringLiteral("English"));
    {
        TTestWindow t(QStringLiteral("MainWin"), QStringLiteral("MainForm"));
        t.translator->SetAddSuffixToLabels(true);
        // The label holds the suffix as shown on screen; the written entry is "labelCOM_Cap=Port"
        // without it.
        t.label->setText(QStringLiteral("Port") + LabelSuffix);
        // Characters with meaning in ini files and URLs, to show the hint survives writing and
        // reading unchanged.
        t.menuAction->setToolTip(QStringLiteral("Ends the program?&x=1"));
        // WriteControls fills the in-memory LanguageFile; UpdateFile puts it on disk, where Read
        // finds it below.
        t.translator->WriteControls();
        LanguageFile->UpdateFile();
    }
    // Line ends are made "\n" so the checks work whichever line end the file uses.
    const QString written = QString::fromUtf8(Read(QStringLiteral("app_en.lng")))
                                .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(written.contains(QStringLiteral("labelCOM_Cap=Port\n"))) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("bOk_Hin=Starts the update\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("cbMode_I002=Slow\n")));
    EXPECT_TRUE(written.contains(QStringLiteral("actOpen_Cap=Open\n")));
    EXPECT_FALSE(written.contains(QStringLiteral("actOpen_Hin"))); // the automatic hint is not stored
    EXPECT_FALSE(written.contains(QStringLiteral("_Txt=")));       // memo contents are never stored
    // The user's text in the line edit is never written as its caption.
    EXPECT_FALSE(written.contains(QStringLiteral("Edit_Filename_Cap=/tmp")));

    // A fresh window with other design texts reads what was written.
    _DoneTranslation();
    _InitTranslation();
    TranslationFile.Path = dir.path() + u'/';
    TranslationFile.Prefix = QStringLiteral("app_");
    InstallFormTranslators(); // the chain went with DoneTranslation
    TTestWindow fresh(QStringLiteral("MainWin"), QStringLiteral("MainForm"));
    fresh.translator->SetAddSuffixToLabels(true);
    // Every checked design text is set to "x", so the expected values can only come from the file;
    // the memo keeps "design notes" because no _Txt entry was written.
    fresh.w->setWindowTitle(QStringLiteral("x"));
    fresh.label->setText(QStringLiteral("x"));
    fresh.button->setText(QStringLiteral("x"));
    fresh.button->setToolTip(QString());
    fresh.combo->setItemText(2, QStringLiteral("x"));
    fresh.tabs->setTabText(0, QStringLiteral("x"));
    fresh.menuAction->setText(QStringLiteral("x"));
    Load(QStringLiteral("English"));
    EXPECT_EQ(fresh.w->windowTitle(), QStringLiteral("Design title"));
    EXPECT_EQ(fresh.label->text(), QStringLiteral("Port :"));
    EXPECT_EQ(fresh.button->text(), QStringLiteral("Update"));
    EXPECT_EQ(fresh.button->toolTip(), QStringLiteral("Starts the update"));
    EXPECT_EQ(fresh.combo->itemText(2), QStringLiteral("Slow"));
    EXPECT_EQ(fresh.tabs->tabText(0), QStringLiteral("First"));
    EXPECT_EQ(fresh.menuAction->text(), QStringLiteral("Exit"));
    EXPECT_EQ(fresh.menuAction->toolTip(), QStringLiteral("Ends the program?&x=1"));
    EXPECT_EQ(fresh.memo->toPlainText(), QStringLiteral("design notes"));
}

TEST_F(Translator, WriteDisabledWritesNothing)
{
    Write(QStringLiteral("app_en.lng"), "[LngTranslation]\nTitle=English\n");
    Load(QStringLiteral("English"));
    TTestWindow t(QStringLiteral("MainWin"), QStringLiteral("MainForm"));
    // With writing disabled, WriteControls does not even create the window's section.
    t.translator->SetWriteDisabled(true);
    t.translator->WriteControls();
    EXPECT_FALSE(LanguageFile->SectionExists(QStringLiteral("MainForm")));
}

TEST_F(Translator, SwitchingTheLanguageRetranslatesEveryOpenWindowAtOnce)
{
    // Each window has its own section, FormA and FormB, in both languages.
    Write(QStringLiteral("app_en.lng"),
          "[LngTranslation]\nTitle=English\n[FormA]\nbOk_Cap=Go\n[FormB]\nlabelCOM_Cap=Port B\n");
    Write(QStringLiteral("app_de.lng"),
          "[LngTranslation]\nTitle=Deutsch\n[FormA]\nbOk_Cap=Los\n[FormB]\nlabelCOM_Cap=Anschluss B\n");
    TTestWindow a(QStringLiteral("WinA"), QStringLiteral("FormA"));
    TTestWindow b(QStringLiteral("WinB"), QStringLiteral("FormB"));
    a.w->show();
    b.w->show();
    int signalled = 0;
    int called = 0;
    // The signal carries the translator whose window changed; it fires once per language switch.
    QObject::connect(a.translator, &TLngTranslator::languageChanged, [&](TLngTranslator *t) {
        EXPECT_EQ(t, a.translator);
        ++signalled;
    });
    b.translator->SetOnLanguageChanged([&](TLngTranslator *) {
        // The window is translated before its handler runs.
        EXPECT_EQ(b.label->text(), called == 0 ? QStringLiteral("Port B") : QStringLiteral("Anschluss B"));
        ++called;
    });
    Load(QStringLiteral("English"));
    EXPECT_EQ(a.button->text(), QStringLiteral("Go"));
    EXPECT_EQ(b.label->text(), QStringLiteral("Port B"));
    // Switched by title this time; both windows follow at once, and each listener has now run
    // twice, once per switch.
    SetLanguage(QStringLiteral("Deutsch"));
    EXPECT_EQ(a.button->text(), QStringLiteral("Los"));
    EXPECT_EQ(b.label->text(), QStringLiteral("Anschluss B"));
    EXPECT_EQ(signalled, 2);
    EXPECT_EQ(called, 2);

    // A closed window is no longer told.
    b.w.reset();
    // The window's translator went with b.w, so called stays at 2.
    SetLanguage(QStringLiteral("English"));
    EXPECT_EQ(a.button->text(), QStringLiteral("Go"));
    EXPECT_EQ(called, 2);
}

TEST_F(Translator, ChainPassesUnknownObjectsOnAndTakesAProcedureInFront)
{
    // plain_Cap targets a bare QObject with no text to set; the object is still passed along and
    // listed.
    Write(QStringLiteral("app_de.lng"), "[LngTranslation]\nTitle=Deutsch\n[F]\nplain_Cap=x\nbOk_Cap=Los\n");
    QWidget w;
    w.setObjectName(QStringLiteral("W"));
    auto *plain = new QObject(&w);
    plain->setObjectName(QStringLiteral("plain"));
    auto *button = new QPushButton(&w);
    button->setObjectName(QStringLiteral("bOk"));
    auto *t = new TLngTranslator(&w, QStringLiteral("F"));
    QList<QObject *> passedOn;
    // The previous procedure is kept so the one in front can hand every record on to it; without
    // that the button would stay untranslated.
    const TTranslatorProc before = TranslatorProc();
    // A widget part's own translator in front: it sees every object first.
    SetTranslatorProc([before, &passedOn](const TTranslatorRec &rec) {
        passedOn.append(rec.aControl);
        return before(rec);
    });
    Load(QStringLiteral("Deutsch"));
    EXPECT_EQ(button->text(), QStringLiteral("Los"));
    // The window comes first, then its children in creation order; the translator's own Components
    // list matches it.
    EXPECT_EQ(passedOn, (QList<QObject *>{&w, plain, button}));
    EXPECT_EQ(t->Components(), (QList<QObject *>{&w, plain, button}));
    // Restored so the wrapper, which refers to passedOn on this stack frame, does not outlive the
    // test.
    SetTranslatorProc(before);
}

// The library's own edit control: its parts' hints and its list's items come from the file, the
// items keep their numbers and the selected one stays selected, showing its new text.
TEST_F(Translator, OwnEditControlPartsAndItems)
{
    // Suffixes for the edit's parts: _Hin its own hint, _ChHin the check box, _BHin00 and _BHin01
    // the two buttons by number, _CmHin the list, _I000 upward the items and _HiHin the history.
    Write(QStringLiteral("app_de.lng"), "[LngTranslation]\nTitle=Deutsch\n[F]\n"
                                        "eRate_Hin=Baudrate\neRate_ChHin=Benutzen\neRate_BHin00=Erste Taste\n"
                                        "eRate_BHin01=Zweite Taste\neRate_CmHin=Liste\neRate_I000=Langsam\n"
                                        "eRate_I001=Schnell\neRate_HiHin=Verlauf\n");
    QWidget w;
    w.setObjectName(QStringLiteral("W"));
    auto *edit = new Tkiv_Edit(&w);
    edit->setObjectName(QStringLiteral("eRate"));
    edit->_Buttons().SetButtonCount(2);
    edit->_ComboBox().Items().Add(QStringLiteral("Slow"), 9600);
    edit->_ComboBox().Items().Add(QStringLiteral("Fast"), 115200);
    // No _I002 entry, so "Custom" keeps its text.
    edit->_ComboBox().Items().Add(QStringLiteral("Custom"), 0);
    // Selects "Fast" without raising events; after translation the index is still 1, its number
    // 115200, and the editor shows "Schnell".
    edit->_ComboBox().UpdateItemIndex_WithoutEvents(1);
    new TLngTranslator(&w, QStringLiteral("F"));
    Load(QStringLiteral("Deutsch"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Baudrate"));
    EXPECT_EQ(edit->_CheckBox().Hint(), QStringLiteral("Benutzen"));
    EXPECT_EQ(edit->_Buttons().Hints(),
              (QStringList{QStringLiteral("Erste Taste"), QStringLiteral("Zweite Taste")}));
    EXPECT_EQ(edit->_ComboBox().Hint(), QStringLiteral("Liste"));
    EXPECT_EQ(edit->_ComboBox().Items().Strings(),
              (QStringList{QStringLiteral("Langsam"), QStringLiteral("Schnell"), QStringLiteral("Custom")}));
    EXPECT_EQ(edit->_ComboBox().Items().Objects(1), 115200);
    EXPECT_EQ(edit->_ComboBox().ItemIndex(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("Schnell"));
    EXPECT_EQ(edit->_History().Hint(), QStringLiteral("Verlauf"));
}

TEST_F(Translator, FileDialogNameFiltersInBothDirections)
{
    // Description and pattern alternate between bars; a description that already ends with its
    // patterns in brackets is kept as it stands, giving two filters here.
    EXPECT_EQ(FilterToNameFilters(QStringLiteral("Firmware image  (*.gbl)|*.gbl|*.* - File  (*.*)|*.*")),
              (QStringList{QStringLiteral("Firmware image  (*.gbl)"), QStringLiteral("*.* - File  (*.*)")}));
    // A description without brackets gets its patterns appended in brackets, with ";" turned into
    // spaces: "Images (*.png *.jpg)".
    EXPECT_EQ(FilterToNameFilters(QStringLiteral("Images|*.png;*.jpg")),
              QStringList{QStringLiteral("Images (*.png *.jpg)")});
}

TEST_F(Translator, TranslationDialogShowsTheWindowsTextsAndSavesEditedOnes)
{
    Write(QStringLiteral("app_de.lng"), "[LngTranslation]\nTitle=Deutsch\n[TestForm]\nbOk_Cap=Los\n");
    TTestWindow t(QStringLiteral("MainWin"), QStringLiteral("TestForm"));
    Load(QStringLiteral("Deutsch"));
    // Built on an existing translator after the language loaded; its window title is the
    // language's Title.
    TLngTranslationDialog dialog(*t.translator);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Deutsch"));
    QTableWidget *table = dialog.Table();
    int row = -1;
    int labelRow = -1;
    // Column 0 holds the key and column 1 the text; memo _Txt keys never appear as rows.
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == QStringLiteral("bOk_Cap"))
            row = r;
        if (table->item(r, 0)->text() == QStringLiteral("labelCOM_Cap"))
            labelRow = r;
        EXPECT_FALSE(table->item(r, 0)->text().endsWith(QStringLiteral("_Txt")));
    }
    ASSERT_GE(row, 0);
    ASSERT_GE(labelRow, 0);
    EXPECT_EQ(table->item(row, 1)->text(), QStringLiteral("Los"));
    // Edits the label's row; this translator adds no suffix, so the label shows the text exactly.
    table->item(labelRow, 1)->setText(QStringLiteral("Schnittstelle"));
    // The test expects 1 from Save here; the edited text reaches the window at once and is written
    // to the file.
    EXPECT_EQ(dialog.Save(), 1);
    EXPECT_EQ(t.label->text(), QStringLiteral("Schnittstelle"));
    EXPECT_TRUE(QString::fromUtf8(Read(QStringLiteral("app_de.lng")))
                    .contains(QStringLiteral("labelCOM_Cap=Schnittstelle")));
}

} // namespace
