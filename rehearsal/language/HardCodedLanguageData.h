#pragma once

#include "foundation/Map.h"
#include "foundation/String.h"

#include <array>

// The messages that must speak the user's language before the translation files can be
// loaded (during registration, or when the network fails), built into the program for
// Dutch, English, French, Italian and Spanish, with each language's table of language
// names. The application object owns the map of records ("hardCodedLanguagesDataMap",
// keyed by English language name); it is filled once at start-up and only read after
// that, so any thread may read it then.
class HardCodedLanguageData {
public:
    using LanguagesMap = Orvex::Map<HardCodedLanguageData, Orvex::String>;
    using NameMap = Orvex::Map<Orvex::String, Orvex::String>;

    // The language whose record stands in for a language that has none.
    static constexpr const wchar_t* kFallbackLanguage = L"English";

    // Replaces the content of `map` with the five built-in records.
    static void InitHardCodedLanguagesData(LanguagesMap& map);

    // The record of `language`; a language without a record (German) gets the English
    // one. `map` must have been filled by InitHardCodedLanguagesData.
    static const HardCodedLanguageData& ForLanguage(const LanguagesMap& map, const Orvex::String& language);

    Orvex::String GetDeviceCodeProblemMsg() const;
    Orvex::String GetInternetProblemMsg() const;
    Orvex::String GetPleaseWaitMsg() const;
    // The four texts of the registration e-mail; empty for the languages that have none.
    void GetRegistrationMessages(
        Orvex::String& first, Orvex::String& second, Orvex::String& third, Orvex::String& fourth) const;

    // "englishNameMap": the name of a language as written in this record's language →
    // that language's English name, in the order of the former.
    const NameMap& EnglishNameMap() const { return m_englishNameMap; }

private:
    struct Texts;

    explicit HardCodedLanguageData(const Texts& texts);

    NameMap m_englishNameMap { "englishNameMap" };
    // UTF-8 texts of static storage, decoded when read.
    const char* m_deviceCodeProblemMsg;
    const char* m_internetProblemMsg;
    const char* m_pleaseWaitMsg;
    std::array<const char*, 4> m_registrationMessages;
};

// The English name of the language that the native-language form's pressed button
// names: its last word, or the word before a last "lernen", looked up (case counts) in
// the name tables of the records in the order of their English names. Empty when no
// table knows the word.
Orvex::String EnglishTranslationOfLanguageChoice(
    const HardCodedLanguageData::LanguagesMap& languages, Orvex::String choice);

// The name of the language `englishName` as written in `language` (in the English
// record's words for a language without a record); empty when the table has no such
// language.
Orvex::String LanguageChoiceTranslationOfEnglish(
    const HardCodedLanguageData::LanguagesMap& languages, Orvex::String englishName, Orvex::String language);
