#pragma once
// The program's own language files, copied into a temporary folder for a widget test, with
// the form translators installed. Load("Deutsch") switches every open window.

#include "services/text_catalogue.h"
#include "services/ui/lng_translator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace flashwright::test_support {

class TShippedLanguages {
public:
    TShippedLanguages()
    {
        EXPECT_TRUE(FDir.isValid());
        const QDir lang(QStringLiteral(FW_SOURCE_DIR "/lang"));
        for (const QString &name : lang.entryList({QStringLiteral("*.lng")}, QDir::Files))
            EXPECT_TRUE(QFile::copy(lang.filePath(name), FDir.filePath(name)));
        kiv::_InitTranslation();
        kiv::TranslationFile.Path = FDir.path() + u'/';
        kiv::TranslationFile.Prefix = QStringLiteral("flashwright_");
        kiv::InstallFormTranslators();
        kiv::GetValidLanguages();
    }
    ~TShippedLanguages() { kiv::_DoneTranslation(); }
    void Load(const QString &title) { kiv::SetLanguage(title); }
    QString Path() const { return FDir.path(); }

private:
    QTemporaryDir FDir;
};

} // namespace flashwright::test_support
