#pragma once
// The translation dialog: shows the texts of one window as its translator stores them
// (<object>_<property key> and the text), lets a translator edit them, and writes the edited
// ones into the window's section of the loaded language file. The caption is the loaded
// language's title ([LngTranslation] Title). The window is retranslated after saving.
// Main thread only.

#include <QDialog>

class QTableWidget;

namespace kiv {

class TLngTranslator;

class TLngTranslationDialog : public QDialog {
    Q_OBJECT
public:
    explicit TLngTranslationDialog(TLngTranslator &translator, QWidget *parent = nullptr);

    QTableWidget *Table() const { return FTable; }
    // Writes the rows whose text changed, writes the file and retranslates the window.
    // Returns how many texts were written.
    int Save();

private:
    void Fill();

    TLngTranslator &FTranslator;
    QTableWidget *FTable = nullptr;
    QStringList FOriginal;
};

// Shows the dialog modally for a window's translator; returns the dialog's result.
int ShowLngTranslationDialog(TLngTranslator &translator, QWidget *parent = nullptr);

} // namespace kiv
