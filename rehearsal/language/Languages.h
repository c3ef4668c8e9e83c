#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/Map.h"
#include "foundation/String.h"
#include "rehearsal/language/HardCodedLanguageData.h"

class AppServices;

// The languages of the interface: the messages built into the program, the tables of
// language names, and the program texts of the native language, read from the tables its
// translation archive brings (fetched from the server the first time). Owned by the
// application; the built-in records are filled once on the start-up worker, before any
// other thread reads them.
class Languages {
public:
    explicit Languages(AppServices& app);
    ~Languages();

    Languages(const Languages&) = delete;
    Languages& operator=(const Languages&) = delete;

    // Fills the built-in records.
    void Initialise();

    // The messages built into the program for the native language (English for a
    // language without its own).
    const HardCodedLanguageData& BuiltInMessages() const;
    // The English name of the language the language page's pressed button names.
    Orvex::String EnglishTranslationOfLanguageChoice(Orvex::String choice) const;
    // The name of the language `englishName` as written in `language`.
    Orvex::String LanguageChoiceTranslationOfEnglish(Orvex::String englishName, Orvex::String language) const;

    // The translations of `language`'s program texts and the tab names in it; English has
    // none to load. The error carries the message the user sees.
    [[nodiscard]] Orvex::ErrorInfo* LoadNativeLanguageTranslations(Orvex::String language);
    // Empties the translation table and, unless the language is English, reads the
    // language's two tables from the "ResStrings" folder.
    void LoadResourceStrings(Orvex::String language);

private:
    // Puts the translated files of `language` in place from its archive in the downloads
    // folder, fetching the archive from the server first when it is missing or damaged.
    [[nodiscard]] Orvex::ErrorInfo* FetchTranslations(Orvex::String language);

    AppServices& m_app;
    Orvex::Map<Orvex::String, Orvex::String> m_nativeStrings { "nativeStringsMap" };
    HardCodedLanguageData::LanguagesMap m_hardCodedLanguages { "hardCodedLanguagesDataMap" };
};
