#pragma once
// The form translator: one per window, it reads the texts of the window and of every named
// object below it from the loaded language file, and writes them there.
//
// Texts live in the window's section (the form alias) under <object name>_<property key>, with
// [Common_FORMS] as the fallback for reading; objects are known by their QObject::objectName
// (the names the windows give their controls, "btnUpdate"), cut before a "__" after the first character (bOk__2 reads as
// bOk). Objects without a name and Qt's internal objects ("qt_...") are skipped.
//
// Property keys: "Cap" caption or text, "Hin" hint (tool tip), "Txt" the text of a memo,
// "Ftr"/"Tit" filter and title of a file dialog, "I" + three digits ("I000") the items of a
// drop-down list or the tabs of a tab bar. A text replaces the object's text only when the
// language file holds a non-empty one; otherwise the object keeps what it shows.
//
// The walk hands every object to the translator chain of the text catalogue
// (TranslatorProc). InstallFormTranslators puts two procedures at its head, in this order:
// the standard widgets (Translate_VCL: menus, memos, list views, file dialogs, actions, any
// widget), then tool-bar actions (Translate_ToolBarItem: "Cap" sets text and tool tip, "Hin"
// the tool tip again), then the library's own edit controls (Translate_kivComponents), so an
// own edit control is seen first, a tool-bar action next, and anything unknown goes on to the
// procedure that was the head before. Widget classes of other parts put their own procedure
// in front the same way.
//
// Every translator registers with the catalogue's language-changed listeners, so loading a
// language (SetLanguage) retranslates every open window at once.
//
// Main thread only. The translator is a child of its window and dies with it.

#include "services/text_catalogue.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

namespace kiv {

class TKIV_CustomIniFile;

// One text that WriteControls would write: the object's key name, property key and text.
struct TLngComponentText {
    QString ComponentName;
    QString PropertyKey;
    QString Text;
    bool operator==(const TLngComponentText &) const = default;
};

class TLngTranslator : public QObject {
    Q_OBJECT
public:
    // window owns the translator. An empty alias takes the window's object name.
    explicit TLngTranslator(QWidget *window, const QString &formAlias = QString());
    ~TLngTranslator() override;

    QWidget *Window() const { return FWindow; }
    QString FormAlias() const { return FFormAlias; }
    void SetFormAlias(const QString &alias);
    bool AddSuffixToLabels() const { return FAddSuffixToLabel; }
    void SetAddSuffixToLabels(bool value) { FAddSuffixToLabel = value; }

    int LangID() const { return CurrentLangID; }
    QString FileNameMask() const { return TranslationFile.Prefix; }
    TKIV_CustomIniFile *FileContainer() const { return LanguageFile.get(); }
    QString GetFileName() const;

    // The object being translated now (FC) and the text of the last Readstring (FSTR).
    QObject *Current() const { return FC; }
    const QString &Str() const { return FSTR; }
    // True once any Readstring found a non-empty text (FR).
    bool AnythingRead() const { return FR; }
    // While set, Writestring and WriteInt write nothing (FW).
    bool WriteDisabled() const { return FW; }
    void SetWriteDisabled(bool value) { FW = value; }

    // Objects the walk leaves alone (a message log whose "Txt" must never be replaced).
    void Exclude(QObject *object);
    bool IsExcluded(QObject *object) const;

    // Reads <name>_<key> of the current object into Str(); true when it is not empty.
    bool Readstring(const QString &propertyKey);
    // The integer at <name>_<key> in the window's section; -1 when missing.
    int ReadInt(const QString &propertyKey) const;
    // Writes the stored form of value (nothing while WriteDisabled or for a blank value).
    void Writestring(const QString &propertyKey, const QString &value);
    void WriteInt(const QString &propertyKey, int value);

    // Hands object (or the current one) to the translator chain.
    bool ReadCaptions(QObject *object);
    bool ReadCaptions();
    // Writes the texts of object (or the current one) that the chain would read.
    bool WriteCaptions(QObject *object);
    bool WriteCaptions();

    // With a language loaded: the window, then every named object below it, in creation order.
    void ReadControls();
    // The same walk, writing each object's present texts into the window's section (objects
    // that share a key name, bOk and bOk__2, store the first one's text). The
    // language file is written to disk when its automatic saving is on, else by the caller
    // (UpdateFile).
    void WriteControls();
    // The texts WriteControls would write, without writing them.
    QList<TLngComponentText> CollectTexts();

    // ReadControls, then the OnLanguageChanged callback and the signal.
    void LanguageChanged();
    void SetOnLanguageChanged(std::function<void(TLngTranslator *)> handler)
    {
        FONLngChanged = std::move(handler);
    }

    // The objects the walk visits, in its order.
    QList<QObject *> Components() const;

signals:
    void languageChanged(kiv::TLngTranslator *translator);

private:
    void Walk(const std::function<void(QObject *)> &visit);

    QPointer<QWidget> FWindow;
    QString FFormAlias;
    std::function<void(TLngTranslator *)> FONLngChanged;
    bool FAddSuffixToLabel = false;
    QObject *FC = nullptr;
    QString FSTR;
    bool FW = false;
    bool FR = false;
    int FListener = 0;
    QSet<QObject *> FExcluded;
    QList<TLngComponentText> *FCollect = nullptr; // set while CollectTexts runs
    QSet<QString> FWrittenKeys; // keys written in this walk: objects sharing a name (bOk__2)
                                // keep the first object's text
};

// The standard widgets: QMenu ("Cap" title), memos (QTextEdit, QPlainTextEdit: "Txt"), list
// views (as a widget; their items stay), QFileDialog ("Ftr" name filters in the "text|pattern"
// form of BuildFilter, "Tit" title), QAction ("Cap", "Hin"), and any widget: "Cap" is the window
// title of a window, the text of a label (with LabelSuffix when the translator asks for it), of
// a button, of a check box, the title of a group box, the tab text of a tab page, the
// placeholder of a line edit or of an editable drop-down list; "I000"... the items of a
// drop-down list (the selected item stays selected) and the tabs of a tab bar; "Hin" the tool
// tip. Anything else goes on to next.
bool Translate_VCL(const TTranslatorRec &rec, const TTranslatorProc &next);
// A QAction shown on a QToolBar: "Cap" sets text and tool tip, then "Hin" the tool tip. False.
bool Translate_ToolBarItem(const TTranslatorRec &rec, const TTranslatorProc &next);
// The library's own edit controls (Tkiv_Custom_Edit and its descendants, services/ui/kiv_edit.h):
// the control as any widget ("Cap", "Hin"), then "ChHin" the hint of its check box, "BHin00",
// "BHin01"... the hints of its buttons, "CmHin" the hint of its drop-down list, "I000"... the
// texts of the list's items (their numbers and order stay; a selected item stays selected and
// the field shows its new text) and "HiHin" the hint of its history button. False. Anything
// else goes on to next.
bool Translate_kivComponents(const TTranslatorRec &rec, const TTranslatorProc &next);
// Writes what Translate_VCL / Translate_ToolBarItem would read for one object. A memo's text
// is content, not a caption, and is never written.
void WriteComponentTexts(TLngTranslator &translator, QObject *object);

// Puts Translate_VCL and then Translate_ToolBarItem at the head of the chain; nothing when
// the tool-bar procedure is the head already. Call it at start-up before the translators of
// other widget parts, and again after DoneTranslation.
void InstallFormTranslators();
// Restores the text catalogue's chain (DoneTranslation).
void DoneFormTranslators();

// "Text|*.a|Other|*.b" (BuildFilter's form) as file-dialog name filters "Text (*.a)".
QStringList FilterToNameFilters(const QString &filter);

} // namespace kiv
