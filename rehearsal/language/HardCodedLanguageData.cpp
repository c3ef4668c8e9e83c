#include "rehearsal/language/HardCodedLanguageData.h"

#include "foundation/ParsableText.h"

using namespace Orvex;

// The texts below are UTF-8, as this file is.
struct HardCodedLanguageData::Texts {
    const char* englishName;
    // The names of Dutch, English, French, German, Italian and Spanish, in that order.
    std::array<const char*, 6> languageNames;
    const char* deviceCodeProblem;
    const char* internetProblem;
    const char* pleaseWait;
    std::array<const char*, 4> registration;
};

namespace {

constexpr std::array<const char*, 6> kEnglishLanguageNames
    = { "Dutch", "English", "French", "German", "Italian", "Spanish" };

// The choice "<language> lernen" names the language in the word before.
const wchar_t* const kLearnWord = L"lernen";

} // namespace

HardCodedLanguageData::HardCodedLanguageData(const Texts& texts)
    : m_deviceCodeProblemMsg(texts.deviceCodeProblem)
    , m_internetProblemMsg(texts.internetProblem)
    , m_pleaseWaitMsg(texts.pleaseWait)
    , m_registrationMessages(texts.registration)
{
    for (std::size_t i = 0; i < kEnglishLanguageNames.size(); ++i)
        m_englishNameMap.Add(DecodeFromUTF8(texts.languageNames[i]), DecodeFromUTF8(kEnglishLanguageNames[i]));
}

void HardCodedLanguageData::InitHardCodedLanguagesData(LanguagesMap& map)
{
    // German has a name in every table but no messages of its own: ForLanguage gives it
    // the English record.
    static const Texts kLanguages[] = {
        {
            "Dutch",
            { "Nederlands", "Engels", "Franse", "Duits", "Italiaans", "Spaans" },
            "Probleem met de ingevoerde code. Zorg ervoor dat u correct bent getypt.<br /> Controleer ook uw "
            "internetverbinding.",
            "Er was een probleem. Controleer uw internetverbinding. (6)",
            "Even geduld a.u.b. . . . ",
            { "", "", "", "" },
        },
        {
            "English",
            { "Dutch", "English", "French", "German", "Italian", "Spanish" },
            "Problem with the entered code. Please ensure typed correctly and check your Internet connection.",
            "There was a problem. Please check your Internet connection. (6)",
            "Please wait . . . ",
            {
                "Your recent registration for the app Cuemora.",
                "Here is the code to enter in the device code screen of the app: ",
                "Please ensure it is entered on the device for which you registered the app.",
                "If you did not request to register on Cuemora, then please delete and ignore this email.",
            },
        },
        {
            "French",
            { "Néerlandais", "Anglais", "Française", "Allemand", "Italien", "Espagnol" },
            "Problème avec le code saisi. Assurez-vous d'avoir tapé correctement.<br />Veuillez également vérifier "
            "votre connexion Internet.",
            "Il y avait un problème. Veuillez vérifier votre connexion Internet. (6)",
            "Veuillez patienter . . . ",
            { "", "", "", "" },
        },
        {
            "Italian",
            { "Olandese", "Inglese", "Francese", "Tedesco", "Italiano", "Spagnolo" },
            "Problema con il codice inserito. Assicurati di aver digitato correttamente.<br />Controlla anche la tua "
            "connessione Internet.",
            "C'era un problema. Controlla la tua connessione Internet. (6)",
            "Attendi prego . . . ",
            { "", "", "", "" },
        },
        {
            "Spanish",
            { "holandés", "inglés", "francés", "alemán", "italiano", "español" },
            // The markup and spelling are the message as it has always been shown.
            "Hubo un problema. Por favor, comprueba el código que<br / >escribiste y tu conexiñn a Internet.",
            "Hubo un problema. Por favor, comprueba tu conexión a Internet. (6)",
            "Por favor, espera . . . ",
            {
                "Su registro reciente para la aplicación Cuemora.",
                "Aquí está el código para ingresar en la pantalla de código del dispositivo de la aplicación : ",
                "Por favor, asegúrese de que se introduce en el dispositivo para el que registró la aplicación.",
                "Si no pidió registrarse en Cuemora, entonces por favor borre e ignore este correo electrónico.",
            },
        },
    };

    // A second call must not leave two records under one key.
    map.Clear();
    for (const Texts& texts : kLanguages)
        map.Add(DecodeFromUTF8(texts.englishName), HardCodedLanguageData(texts));
}

const HardCodedLanguageData& HardCodedLanguageData::ForLanguage(const LanguagesMap& map, const String& language)
{
    const long at = map.Find(language);
    if (at >= 0)
        return map.ValueAt(static_cast<unsigned long>(at));
    return map[kFallbackLanguage];
}

String HardCodedLanguageData::GetDeviceCodeProblemMsg() const { return DecodeFromUTF8(m_deviceCodeProblemMsg); }

String HardCodedLanguageData::GetInternetProblemMsg() const { return DecodeFromUTF8(m_internetProblemMsg); }

String HardCodedLanguageData::GetPleaseWaitMsg() const { return DecodeFromUTF8(m_pleaseWaitMsg); }

void HardCodedLanguageData::GetRegistrationMessages(String& first, String& second, String& third, String& fourth) const
{
    first = DecodeFromUTF8(m_registrationMessages[0]);
    second = DecodeFromUTF8(m_registrationMessages[1]);
    third = DecodeFromUTF8(m_registrationMessages[2]);
    fourth = DecodeFromUTF8(m_registrationMessages[3]);
}

String EnglishTranslationOfLanguageChoice(const HardCodedLanguageData::LanguagesMap& languages, String choice)
{
    ParsableText words(choice);
    const unsigned long count = words.CountElements();
    String word;
    if (count == 0 || !words.GetNextElem(&word, static_cast<int>(count - 1)))
        return String();
    // Having delivered the last word, the parser steps back two to the one before it;
    // "lernen" alone names no language.
    if (word == kLearnWord && !words.GetNextElem(&word, -2))
        return String();
    // Keys are unique within a table, so the first record that knows the word decides.
    for (const auto& record : languages) {
        const long at = record.second.EnglishNameMap().Find(word);
        if (at >= 0)
            return record.second.EnglishNameMap().ValueAt(static_cast<unsigned long>(at));
    }
    return String();
}

String LanguageChoiceTranslationOfEnglish(
    const HardCodedLanguageData::LanguagesMap& languages, String englishName, String language)
{
    // A native language without a record (German) would otherwise make the voice screen
    // throw; its names come from the English record, as its messages do.
    const HardCodedLanguageData& record = HardCodedLanguageData::ForLanguage(languages, language);
    for (const auto& entry : record.EnglishNameMap()) {
        if (entry.second == englishName)
            return entry.first;
    }
    return String();
}
