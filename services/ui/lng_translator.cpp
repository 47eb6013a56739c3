/*
 * Reads and writes the texts of one window's objects through the loaded language file. A
 * TLngTranslator walks the window and its named objects (Components, Walk). For reading, each
 * object goes through the catalogue's translator chain, whose procedures here pick the right
 * widget property for each key. For writing, WriteComponentTexts and WriteControl store the
 * matching values through Writestring. The current object FC and the last text FSTR are shared
 * state: Readstring and Writestring act on whatever object ReadCaptions or WriteCaptions last set.
 * CollectTexts reuses the writing path but sends the texts to a list instead of the file.
 */
#include "services/ui/lng_translator.h"

#include "services/ini_file.h"
#include "services/num_and_strings.h"
#include "services/string_utils.h"
#include "services/ui/kiv_edit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>

namespace kiv {

namespace {

// The property keys that follow an object's key name, as in "btnUpdate_Cap".
const QString keyCap = QStringLiteral("Cap");
const QString keyHin = QStringLiteral("Hin");
const QString keyTxt = QStringLiteral("Txt");
const QString keyFtr = QStringLiteral("Ftr");
const QString keyTit = QStringLiteral("Tit");

// The key of item or tab number index, for example index 7 gives "I007".
QString ItemKey(int index) { return QStringLiteral("I") + ZeroStr(index, 3); }

// Objects with no name, and Qt's own objects, have no stable key, so the walk leaves them out.
bool IsInternal(const QObject *o)
{
    return o->objectName().isEmpty() || o->objectName().startsWith(QLatin1String("qt_"));
}

bool HasOwnTranslator(const QObject *o)
{
    // Only direct children count, which matches how a translator is created as a child of its
    // window.
    return o->findChild<TLngTranslator *>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

bool IsMemo(const QObject *o)
{
    return qobject_cast<const QTextEdit *>(o) || qobject_cast<const QPlainTextEdit *>(o);
}

// The tab widget that shows page as one of its tabs, or nullptr.
QTabWidget *TabWidgetOfPage(QWidget *page)
{
    // A QTabWidget keeps its pages in an internal QStackedWidget, so a page's parent is the stack
    // and the stack's parent is the tab widget; indexOf confirms the widget really is one of the
    // tabs.
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    if (!stack)
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

bool OnToolBar(const QAction *a)
{
    // associatedObjects lists the widgets the action was added to, such as menus and tool bars.
    for (QObject *o : a->associatedObjects())
        if (qobject_cast<QToolBar *>(o))
            return true;
    return false;
}

// The tool tip an action shows by itself: its text without the mnemonic marks.
QString ActionDefaultToolTip(const QAction *a)
{
    // Example: "Save &As..." first loses "..." and then the '&', giving "Save As"; "&&" gives one
    // '&', and a trailing '&' is kept.
    QString t = a->text();
    t.remove(QLatin1String("..."));
    QString out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == u'&' && i + 1 < t.size()) {
            out += t.at(++i);
            continue;
        }
        out += t.at(i);
    }
    return out;
}

// ---- reading ----

void ReadHint(TLngTranslator &t, QWidget *w)
{
    if (t.Readstring(keyHin))
        w->setToolTip(t.Str());
}

// Step 7: any visual control.
void ReadControl(TLngTranslator &t, QWidget *w)
{
    if (t.Readstring(keyCap)) {
        const QString text = t.Str();
        // Popup menus are windows too, so they are excluded here to keep the window-title branch
        // for real windows. The order of the checks decides which single property "Cap" sets.
        if (w == t.Window() || (w->isWindow() && !qobject_cast<QMenu *>(w)))
            w->setWindowTitle(text);
        else if (auto *label = qobject_cast<QLabel *>(w))
            label->setText(t.AddSuffixToLabels() ? text + LabelSuffix : text);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            button->setText(text);
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            group->setTitle(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->setPlaceholderText(text);
        else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // A non-editable drop-down list has no field to show a placeholder, so "Cap" is
            // ignored for it.
            if (combo->isEditable() && combo->lineEdit())
                combo->lineEdit()->setPlaceholderText(text);
        } else if (QTabWidget *tabs = TabWidgetOfPage(w))
            tabs->setTabText(tabs->indexOf(w), text);
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // Remembers the selection before renaming items so the same index is selected afterwards.
        const int selected = combo->currentIndex();
        for (int i = 0; i < combo->count(); ++i)
            if (t.Readstring(ItemKey(i)))
                combo->setItemText(i, t.Str());
        if (selected >= 0)
            combo->setCurrentIndex(selected);
    } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < bar->count(); ++i)
            if (t.Readstring(ItemKey(i)))
                bar->setTabText(i, t.Str());
    }
    ReadHint(t, w);
}

// ---- writing ----

void WriteControl(TLngTranslator &t, QWidget *w)
{
    // Mirrors ReadControl's choice of property, so the key that gets written is the one that will
    // be read back.
    QString cap;
    if (w == t.Window() || (w->isWindow() && !qobject_cast<QMenu *>(w)))
        cap = w->windowTitle();
    else if (auto *label = qobject_cast<QLabel *>(w)) {
        cap = label->text();
        // Removes the suffix that ReadControl appends, so reading the label again does not add the
        // suffix twice.
        if (t.AddSuffixToLabels() && !LabelSuffix.isEmpty() && cap.endsWith(LabelSuffix))
            cap.chop(LabelSuffix.size());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w))
        cap = button->text();
    else if (auto *group = qobject_cast<QGroupBox *>(w))
        cap = group->title();
    else if (auto *edit = qobject_cast<QLineEdit *>(w))
        cap = edit->placeholderText();
    else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        if (combo->isEditable() && combo->lineEdit())
            cap = combo->lineEdit()->placeholderText();
    } else if (QTabWidget *tabs = TabWidgetOfPage(w))
        cap = tabs->tabText(tabs->indexOf(w));
    // A blank caption, such as a non-editable drop-down list's, is dropped by Writestring.
    t.Writestring(keyCap, cap);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < combo->count(); ++i)
            t.Writestring(ItemKey(i), combo->itemText(i));
    } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < bar->count(); ++i)
            t.Writestring(ItemKey(i), bar->tabText(i));
    }
    t.Writestring(keyHin, w->toolTip());
}

// Example: "Images (*.png *.jpg)" gives "Images (*.png *.jpg)|*.png;*.jpg"; without parentheses
// the whole filter text is used as its pattern. FilterToNameFilters turns this form back into the
// name filter.
QString NameFiltersToFilter(const QStringList &filters)
{
    QStringList parts;
    for (const QString &f : filters) {
        QString patterns = f;
        const qsizetype open = f.lastIndexOf(u'(');
        const qsizetype close = f.lastIndexOf(u')');
        if (open >= 0 && close > open)
            patterns = f.mid(open + 1, close - open - 1);
        parts << f << patterns.simplified().replace(u' ', u';');
    }
    return parts.join(u'|');
}

} // namespace

// ---------------------------------------------------------------- the translator

TLngTranslator::TLngTranslator(QWidget *window, const QString &formAlias)
        : QObject(window), FWindow(window), FFormAlias(formAlias)
{
    setObjectName(QStringLiteral("LngTranslator1"));
    // An empty alias falls back to the window's object name, which becomes the section the texts
    // are stored in.
    if (FFormAlias.isEmpty() && window)
        FFormAlias = window->objectName();
    // Every translator follows language changes; the destructor removes the listener so the
    // callback does not outlive the translator.
    FListener = AddLanguageChangedListener([this] { LanguageChanged(); });
}

TLngTranslator::~TLngTranslator() { RemoveLanguageChangedListener(FListener); }

void TLngTranslator::SetFormAlias(const QString &alias)
{
    FFormAlias = alias;
    if (FFormAlias.isEmpty() && FWindow)
        FFormAlias = FWindow->objectName();
}

QString TLngTranslator::GetFileName() const { return GetTranslationFileName(CurrentLangID); }

void TLngTranslator::Exclude(QObject *object)
{
    if (object)
        FExcluded.insert(object);
}

bool TLngTranslator::IsExcluded(QObject *object) const { return FExcluded.contains(object); }

bool TLngTranslator::Readstring(const QString &propertyKey)
{
    // Cleared first, so Str() is empty after a miss; FR stays true once any read succeeds.
    FSTR.clear();
    if (!FC)
        return false;
    const bool found = LngReadComponentString(FFormAlias, FC->objectName(), propertyKey, FSTR);
    FR = FR || found;
    return found;
}

int TLngTranslator::ReadInt(const QString &propertyKey) const
{
    return FC ? LngReadComponentInt(FFormAlias, FC->objectName(), propertyKey) : -1;
}

void TLngTranslator::Writestring(const QString &propertyKey, const QString &value)
{
    // The checks run in this order: blank values first, then keys already written in this walk,
    // then collecting. Collecting happens even while WriteDisabled is set, so CollectTexts still
    // sees every text.
    if (!FC || OptimizeStr(value).isEmpty())
        return;
    const QString name = LngComponentKeyName(FC->objectName());
    // The key uses LngComponentKeyName, so objects that share a key name (bOk, bOk__2) meet the
    // same key and only the first one is written.
    const QString key = name + u'_' + propertyKey;
    if (FWrittenKeys.contains(key))
        return;
    FWrittenKeys.insert(key);
    if (FCollect) {
        FCollect->append({name, propertyKey, value});
        return;
    }
    if (FW)
        return;
    LngWriteComponentString(FFormAlias, name, propertyKey, value);
}

void TLngTranslator::WriteInt(const QString &propertyKey, int value)
{
    // Unlike Writestring, this has no duplicate check and adds nothing to a collected list.
    if (!FC || FW || FCollect)
        return;
    LngWriteComponentInt(FFormAlias, LngComponentKeyName(FC->objectName()), propertyKey, value);
}

bool TLngTranslator::ReadCaptions(QObject *object)
{
    if (!object)
        return false;
    FC = object;
    return ReadCaptions();
}

bool TLngTranslator::ReadCaptions()
{
    if (!FC)
        return false;
    // The record pairs this translator with the object; the chain's procedures read it through
    // Readstring and Str.
    return CallTranslatorProc({this, FC});
}

bool TLngTranslator::WriteCaptions(QObject *object)
{
    if (!object)
        return false;
    FC = object;
    return WriteCaptions();
}

bool TLngTranslator::WriteCaptions()
{
    if (!FC)
        return false;
    WriteComponentTexts(*this, FC);
    return true;
}

QList<QObject *> TLngTranslator::Components() const
{
    QList<QObject *> list;
    if (!FWindow)
        return list;
    // A depth-first walk that lists each object before its children. Objects that are unnamed,
    // internal or excluded are not listed, but their children still are.
    const std::function<void(QObject *)> below = [&](QObject *parent) {
        for (QObject *child : parent->children()) {
            if (qobject_cast<TLngTranslator *>(child))
                continue;
            // A window below this one with a translator of its own is its translator's work.
            if (auto *w = qobject_cast<QWidget *>(child); w && w->isWindow() && HasOwnTranslator(w))
                continue;
            if (!IsInternal(child) && !FExcluded.contains(child))
                list.append(child);
            below(child);
        }
    };
    if (!IsInternal(FWindow) && !FExcluded.contains(FWindow.data()))
        list.append(FWindow.data());
    below(FWindow.data());
    return list;
}

void TLngTranslator::Walk(const std::function<void(QObject *)> &visit)
{
    // Clearing the keys limits the duplicate check to this one walk.
    FWrittenKeys.clear();
    const QList<QObject *> objects = Components();
    // QPointer skips objects that an earlier visit in the same walk deleted.
    for (const QPointer<QObject> o : objects)
        if (o)
            visit(o.data());
    // Clearing FC afterwards makes Readstring and Writestring do nothing outside a walk.
    FC = nullptr;
}

void TLngTranslator::ReadControls()
{
    if (!LanguageFile)
        return;
    Walk([this](QObject *o) { ReadCaptions(o); });
}

void TLngTranslator::WriteControls()
{
    if (!LanguageFile)
        return;
    Walk([this](QObject *o) { WriteCaptions(o); });
}

QList<TLngComponentText> TLngTranslator::CollectTexts()
{
    QList<TLngComponentText> texts;
    // FCollect points at the local list only while the walk runs, so Writestring appends to it
    // instead of writing to the file.
    FCollect = &texts;
    Walk([this](QObject *o) { WriteCaptions(o); });
    FCollect = nullptr;
    return texts;
}

void TLngTranslator::LanguageChanged()
{
    ReadControls();
    if (FONLngChanged)
        FONLngChanged(this);
    emit languageChanged(this);
}

// ---------------------------------------------------------------- chain procedures

bool Translate_VCL(const TTranslatorRec &rec, const TTranslatorProc &next)
{
    TLngTranslator *t = rec.Translator;
    QObject *o = rec.aControl;
    if (!t || !o)
        return next ? next(rec) : true;
    // QMenu, memos and QFileDialog are widgets, so they are tested before the generic widget case;
    // QAction is not a widget and has its own branch.
    if (auto *menu = qobject_cast<QMenu *>(o)) {
        if (t->Readstring(keyCap))
            menu->setTitle(t->Str());
        ReadHint(*t, menu);
        return true;
    }
    if (IsMemo(o)) {
        // IsMemo has already matched one of the two widget classes, so the casts below match the
        // object.
        auto *w = static_cast<QWidget *>(o);
        if (t->Readstring(keyTxt)) {
            if (auto *te = qobject_cast<QTextEdit *>(o))
                te->setPlainText(t->Str());
            else
                static_cast<QPlainTextEdit *>(o)->setPlainText(t->Str());
        }
        ReadHint(*t, w);
        return true;
    }
    // Only the view's own caption and hint are set; its items are not touched.
    if (auto *list = qobject_cast<QAbstractItemView *>(o)) {
        ReadControl(*t, list);
        return true;
    }
    if (auto *dialog = qobject_cast<QFileDialog *>(o)) {
        if (t->Readstring(keyFtr))
            dialog->setNameFilters(FilterToNameFilters(t->Str()));
        if (t->Readstring(keyTit))
            dialog->setWindowTitle(t->Str());
        return true;
    }
    if (auto *action = qobject_cast<QAction *>(o)) {
        if (t->Readstring(keyCap))
            action->setText(t->Str());
        if (t->Readstring(keyHin))
            action->setToolTip(t->Str());
        return true;
    }
    if (auto *w = qobject_cast<QWidget *>(o)) {
        ReadControl(*t, w);
        return true;
    }
    return next ? next(rec) : true;
}

bool Translate_ToolBarItem(const TTranslatorRec &rec, const TTranslatorProc &next)
{
    TLngTranslator *t = rec.Translator;
    auto *action = qobject_cast<QAction *>(rec.aControl);
    if (!t || !action || !OnToolBar(action))
        return next ? next(rec) : true;
    // "Cap" sets both text and tool tip, so a "Hin" read after it overrides the tool tip.
    if (t->Readstring(keyCap)) {
        action->setText(t->Str());
        action->setToolTip(t->Str());
    }
    if (t->Readstring(keyHin))
        action->setToolTip(t->Str());
    return false;
}

void WriteComponentTexts(TLngTranslator &t, QObject *o)
{
    if (auto *menu = qobject_cast<QMenu *>(o)) {
        t.Writestring(keyCap, menu->title());
        t.Writestring(keyHin, menu->toolTip());
    } else if (IsMemo(o)) {
        // The memo's text is what it holds (a log, a note), not a caption: never stored.
        t.Writestring(keyHin, static_cast<QWidget *>(o)->toolTip());
    } else if (auto *dialog = qobject_cast<QFileDialog *>(o)) {
        t.Writestring(keyFtr, NameFiltersToFilter(dialog->nameFilters()));
        t.Writestring(keyTit, dialog->windowTitle());
    } else if (auto *action = qobject_cast<QAction *>(o)) {
        t.Writestring(keyCap, action->text());
        const QString tip = action->toolTip();
        // Example: text "&Open..." with tool tip "Open" matches the default tip and is not stored;
        // only a tool tip set on purpose is written.
        if (tip != ActionDefaultToolTip(action) && tip != action->text())
            t.Writestring(keyHin, tip);
    } else if (auto *w = qobject_cast<QWidget *>(o)) {
        WriteControl(t, w);
    }
}

bool Translate_kivComponents(const TTranslatorRec &rec, const TTranslatorProc &next)
{
    TLngTranslator *t = rec.Translator;
    auto *edit = qobject_cast<Tkiv_Custom_Edit *>(rec.aControl);
    if (!t || !edit)
        return next ? next(rec) : true;
    // Applies the generic widget handling first; the empty next means nothing after it in the
    // chain runs.
    Translate_VCL(rec, {});
    if (t->Readstring(QStringLiteral("ChHin")))
        edit->_CheckBox().SetHint(t->Str());
    TInButtons &buttons = edit->_Buttons();
    QStringList hints = buttons.Hints();
    for (int i = 0; i < buttons.ButtonCount(); ++i)
        if (t->Readstring(QStringLiteral("BHin") + ZeroStr(i, 2))) {
            // Pads the hint list with empty strings up to index i. Example: with one stored hint
            // and "BHin02" found, two blanks are added and the text goes into slot 2.
            while (hints.size() <= i)
                hints << QString();
            hints[i] = t->Str();
        }
    buttons.SetHints(hints);
    TInComboBox &list = edit->_ComboBox();
    if (t->Readstring(QStringLiteral("CmHin")))
        list.SetHint(t->Str());
    const int selected = list.ItemIndex();
    bool renamed = false;
    for (int i = 0; i < list.Items().Count(); ++i)
        if (t->Readstring(QStringLiteral("I") + ZeroStr(i, 3))) {
            list.Items().SetString(i, t->Str());
            renamed = true;
        }
    // The selection is set again without events, and only when an item was renamed, so the field
    // shows the new text.
    if (renamed && selected >= 0)
        list.UpdateItemIndex_WithoutEvents(selected);
    if (t->Readstring(QStringLiteral("HiHin")))
        edit->_History().SetHint(t->Str());
    return false;
}

namespace {

// Each of these procedures keeps the head of the chain as it was before it was installed and
// passes unhandled records on to it.
struct TVclProc {
    TTranslatorProc Previous;
    bool operator()(const TTranslatorRec &rec) const { return Translate_VCL(rec, Previous); }
};
struct TToolBarProc {
    TTranslatorProc Previous;
    bool operator()(const TTranslatorRec &rec) const { return Translate_ToolBarItem(rec, Previous); }
};
struct TEditProc {
    TTranslatorProc Previous;
    bool operator()(const TTranslatorRec &rec) const { return Translate_kivComponents(rec, Previous); }
};

} // namespace

void InstallFormTranslators()
{
    // std::function::target gives a pointer only when the stored callable is a TEditProc, so this
    // detects that the last installed procedure is already the head.
    if (TranslatorProc().target<TEditProc>())
        return;
    SetTranslatorProc(TVclProc{TranslatorProc()});
    SetTranslatorProc(TToolBarProc{TranslatorProc()});
    // Each procedure wraps the one installed before it, so at call time the order is edit
    // controls, then tool-bar actions, then standard widgets, then the earlier head.
    SetTranslatorProc(TEditProc{TranslatorProc()});
}

void DoneFormTranslators() { DoneTranslation(); }

QStringList FilterToNameFilters(const QString &filter)
{
    QStringList result;
    const QStringList parts = filter.split(u'|');
    // Takes text and pattern in pairs; an unpaired last part is dropped. Example: "Text|*.a;*.b"
    // gives "Text (*.a *.b)", and text that already contains '(' is kept as it is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts.at(i).trimmed();
        const QString patterns = QString(parts.at(i + 1)).replace(u';', u' ').simplified();
        result << (text.contains(u'(') ? text : text + QStringLiteral(" (") + patterns + u')');
    }
    return result;
}

} // namespace kiv
