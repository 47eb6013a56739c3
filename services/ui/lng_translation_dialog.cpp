/*
 * Lists the texts a window's translator would store in a two-column table and writes back only the
 * rows the user changed. The constructor builds the table and the Save and Close buttons, then
 * calls Fill. Fill gets the texts from the translator's CollectTexts, prefers any value already in
 * the language file, and records each row's shown text in FOriginal. Save compares every row with
 * FOriginal, writes the changed ones into the window's section, saves the file and retranslates
 * the window.
 */
#include "services/ui/lng_translation_dialog.h"

#include "services/ini_file.h"
#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kiv {

namespace {

// Section of the language file that holds this dialog's own labels.
const QString secDialog = QStringLiteral("TranslationDialog");

// Reads one of the dialog's labels from that section, with def as the default text.
QString DialogText(const QString &key, const QString &def) { return RdStrEx(secDialog, key, def); }

} // namespace

TLngTranslationDialog::TLngTranslationDialog(TLngTranslator &translator, QWidget *parent)
        : QDialog(parent), FTranslator(translator)
{
    setObjectName(QStringLiteral("LngTranslationDialog"));
    // The caption is the title of the loaded language, with an empty default.
    setWindowTitle(RdStrEx(QStringLiteral("LngTranslation"), QStringLiteral("Title"), QString()));
    auto *layout = new QVBoxLayout(this);
    // Starts with no rows; Fill sets the row count once it knows how many texts there are.
    FTable = new QTableWidget(0, 2, this);
    FTable->setHorizontalHeaderLabels({DialogText(QStringLiteral("ColKey"), QStringLiteral("Key")),
                                       DialogText(QStringLiteral("ColText"), QStringLiteral("Text"))});
    FTable->horizontalHeader()->setStretchLastSection(true);
    FTable->verticalHeader()->hide();
    layout->addWidget(FTable);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(DialogText(QStringLiteral("bSave"), QStringLiteral("Save")),
                                           QDialogButtonBox::AcceptRole);
    QPushButton *close = buttons->addButton(DialogText(QStringLiteral("bClose"), QStringLiteral("Close")),
                                            QDialogButtonBox::RejectRole);
    save->setObjectName(QStringLiteral("bSave"));
    close->setObjectName(QStringLiteral("bClose"));
    // Save runs before accept, so the texts are written before exec returns.
    connect(save, &QPushButton::clicked, this, [this] {
        Save();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 420);
    // Runs last because it needs the table built above.
    Fill();
}

void TLngTranslationDialog::Fill()
{
    const QList<TLngComponentText> texts = FTranslator.CollectTexts();
    FTable->setRowCount(int(texts.size()));
    FOriginal.clear();
    for (int row = 0; row < texts.size(); ++row) {
        const TLngComponentText &t = texts.at(row);
        QString shown = t.Text;
        // What the language file holds wins over what the window shows now.
        QString stored;
        if (LngReadComponentString(FTranslator.FormAlias(), t.ComponentName, t.PropertyKey, stored))
            shown = stored;
        // The key column joins the component name and the property key with '_' and is read-only,
        // because Save splits this text back into those two parts.
        auto *key = new QTableWidgetItem(t.ComponentName + u'_' + t.PropertyKey);
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        FTable->setItem(row, 0, key);
        FTable->setItem(row, 1, new QTableWidgetItem(shown));
        // FOriginal's index matches the table row, so Save can compare row by row.
        FOriginal << shown;
    }
    FTable->resizeColumnToContents(0);
}

int TLngTranslationDialog::Save()
{
    // With no language file loaded nothing is written and the edited rows stay as they are.
    if (!LanguageFile)
        return 0;
    int written = 0;
    for (int row = 0; row < FTable->rowCount(); ++row) {
        const QString text = FTable->item(row, 1)->text();
        if (text == FOriginal.value(row))
            continue;
        const QString key = FTable->item(row, 0)->text();
        // Splits at the last '_' because no property key contains one: "btnUpdate_Cap" gives
        // "btnUpdate" and "Cap", and any '_' inside an object name stays with the name.
        const qsizetype cut = key.lastIndexOf(u'_');
        LngWriteComponentString(FTranslator.FormAlias(), key.left(cut), key.mid(cut + 1), text);
        // Marks the row as stored, so a second Save in the same dialog does not write it again.
        FOriginal[row] = text;
        ++written;
    }
    // The file is saved and the window retranslated only when at least one text changed.
    if (written > 0) {
        LanguageFile->UpdateFile();
        FTranslator.ReadControls();
    }
    return written;
}

int ShowLngTranslationDialog(TLngTranslator &translator, QWidget *parent)
{
    TLngTranslationDialog dialog(translator, parent);
    // exec runs the modal loop and returns Accepted after Save, or Rejected for Close.
    return dialog.exec();
}

} // namespace kiv
