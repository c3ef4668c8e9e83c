/*
 * Builds the mail that carries a device code from a fixed table of texts, so the request supplies
 * only a language name and the code. The language is trimmed and lowercased, then compared with
 * each entry's name. Without a match, the first entry is used. The reply has the entry's subject
 * and three paragraphs, the first being the intro with the code appended.
 */
#include "server/scripts/RegistrationMail.h"

#include "server/text/Text.h"

namespace CuemoraServer {

namespace {

    // One language's mail. Every member points at a static literal, so the table needs no storage
    // of its own.
    struct Texts {
        // Lowercase, because it is compared exactly with the lowercased request language.
        const char* language;
        const char* subject;
        // Followed by the code.
        const char* codeIntro;
        const char* sameDevice;
        const char* notRequested;
    };

    // The languages whose translations the server serves, in the words the application
    // shows on its device-code page. UTF-8.
    constexpr Texts kTexts[] = {
        { "english", "Your recent registration for the app Cuemora.",
            "Here is the code to enter in the device code screen of the app: ",
            "Please ensure it is entered on the device for which you registered the app.",
            "If you did not request to register on Cuemora, then please delete and ignore this email." },
        { "spanish", "Su registro reciente para la aplicaci\xC3\xB3n Cuemora.",
            "Aqu\xC3\xAD est\xC3\xA1 el c\xC3\xB3"
            "digo para ingresar en la pantalla de c\xC3\xB3"
            "digo del dispositivo "
            "de la aplicaci\xC3\xB3n : ",
            "Por favor, aseg\xC3\xBArese de que se introduce en el dispositivo para el que registr\xC3\xB3 la "
            "aplicaci\xC3\xB3n.",
            "Si no pidi\xC3\xB3 registrarse en Cuemora, entonces por favor borre e ignore este correo "
            "electr\xC3\xB3nico." },
    };

} // namespace

RegistrationMail ComposeRegistrationMail(std::string_view language, const std::string& code)
{
    // Example: " Spanish " becomes "spanish" and selects the second entry.
    const std::string wanted = AsciiLowerCased(Trimmed(language));
    // The first entry is the fallback, so English must stay first in kTexts.
    const Texts* texts = &kTexts[0];
    // The loop never breaks, so if two entries had the same name the later one would win.
    for (const Texts& candidate : kTexts)
        if (wanted == candidate.language)
            texts = &candidate;
    // The code is appended directly to codeIntro, which is why every intro ends in a space.
    return { texts->subject, { texts->codeIntro + code, texts->sameDevice, texts->notRequested } };
}

} // namespace CuemoraServer
