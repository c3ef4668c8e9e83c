/*
 * Maps a language's English name to a fixed table of its regional variants, each pairing the
 * region name the user sees with the language code searched for voices. The tables are constexpr
 * arrays at namespace scope, so the spans handed out stay valid for the whole program. Lookup is a
 * linear scan of the six language rows with an exact, case-sensitive comparison, and any other
 * name gives an empty span.
 */
#include "speech/VoiceRegions.h"

namespace Orvex {

namespace {

    constexpr VoiceRegion kDutch[] = {
        { L"Netherlands", L"nl-NL" },
        { L"Belgium", L"nl-BE" },
    };

    constexpr VoiceRegion kEnglish[] = {
        { L"USA", L"en-US" },
        { L"UK", L"en-GB" },
        { L"Australia", L"en-AU" },
        { L"Canada", L"en-CA" },
        { L"New Zealand", L"en-NZ" },
        { L"Ireland", L"en-IE" },
        { L"South Africa", L"en-ZA" },
        { L"Jamaica", L"en-JM" },
    };

    // The row order is the search order. The "Modern" row repeats Spain's es-ES, so the same
    // voices are offered a second time under another region name. Because a key is region plus
    // display name, these repeated voices do not collide.
    constexpr VoiceRegion kSpanish[] = {
        { L"Spain", L"es-ES" },
        { L"Mexico", L"es-MX" },
        { L"Modern", L"es-ES" },
        { L"Guatemala", L"es-GT" },
        { L"Costa Rica", L"es-CR" },
        { L"Panama", L"es-PA" },
        { L"Dominican Republic", L"es-DO" },
        { L"Venezuela", L"es-VE" },
        { L"Colombia", L"es-CO" },
        { L"Peru", L"es-PE" },
        { L"Argentina", L"es-AR" },
        { L"Ecuador", L"es-EC" },
        { L"Chile", L"es-CL" },
        { L"Uruguay", L"es-UY" },
        { L"Paraguay", L"es-PY" },
        { L"Bolivia", L"es-BO" },
        { L"El Salvador", L"es-SV" },
        { L"Honduras", L"es-HN" },
        { L"Nicaragua", L"es-NI" },
        { L"Puerto Rico", L"es-PR" },
    };

    constexpr VoiceRegion kItalian[] = {
        { L"Italian (Standard)", L"it-IT" },
        { L"Italian (Swiss)", L"it-CH" },
    };

    constexpr VoiceRegion kFrench[] = {
        { L"France", L"fr-FR" },
        { L"French (Belgian)", L"fr-BE" },
        { L"French (Canadian)", L"fr-CA" },
        { L"French (Luxemborg)", L"fr-LU" },
        { L"French (Swiss)", L"fr-CH" },
    };

    constexpr VoiceRegion kGerman[] = {
        { L"German", L"de-DE" },
        { L"German (Swiss)", L"de-CH" },
        { L"German (Austrian)", L"de-AT" },
        { L"German (Luxemborg)", L"de-LU" },
        { L"German (Liechtenstein)", L"de-LI" },
    };

    // Pairs a language's name with a span over one of the arrays above; no ownership is involved.
    struct LanguageRegions {
        const wchar_t* language;
        std::span<const VoiceRegion> regions;
    };

    constexpr LanguageRegions kLanguages[] = {
        { L"Dutch", kDutch },
        { L"English", kEnglish },
        { L"Spanish", kSpanish },
        { L"Italian", kItalian },
        { L"French", kFrench },
        { L"German", kGerman },
    };

} // namespace

std::span<const VoiceRegion> VoiceRegionsOf(const String& language)
{
    for (const LanguageRegions& each : kLanguages) {
        // The whole wide name is compared and case matters, so "english" matches no row and falls
        // through to the empty span.
        if (language == each.language)
            return each.regions;
    }
    return {};
}

} // namespace Orvex
