/*
 * Keeps one TTS object per language in a locked map, made on first request, and ties each one to
 * the voice key stored in the settings under language + "Voice". GetSpeakerForLanguage repairs a
 * missing or uninstalled choice by storing the first available voice, and
 * StoreVoiceChoiceForLanguage passes a new key to a speaker that already exists. The voice page
 * and the voices-needed page are built line by line from HTML templates, with options, a hidden
 * language field or a language name spliced in. The speech service is started in the constructor
 * and ended in the destructor once the map is emptied.
 */
#include "rehearsal/voices/VoiceManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/ParsableText.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "speech/TTS.h"
#include "webforms/DisplayWaitTask.h"

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

// For example, "English" gives the settings key "EnglishVoice".
String VoiceKey(const String& language) { return language + L"Voice"; }

// The lines of a page; none when it is empty.
ParsableText LinesOf(const String& html)
{
    ParsableText lines(html);
    lines.lineMode = true;
    return lines;
}

} // namespace

VoiceManager::VoiceManager(AppServices& app, const Languages& languages)
    : m_app(app)
    , m_languages(languages)
{
    // Started here and ended in the destructor, so the service brackets every TTS this object
    // makes in the map.
    InitialiseSpeech();
}

VoiceManager::~VoiceManager()
{
    {
        CritSectionLock lock(&m_section);
        // The map's speakers are released under the lock before the speech service ends.
        m_speakers.Clear();
    }
    TerminateSpeech();
}

String VoiceManager::TestPhrase(const String& language)
{
    static constexpr const wchar_t* kPhrases[][2] = {
        { L"Spanish", L"Hablo tu idioma." },
        { L"English", L"I speak your language." },
        { L"French", L"Je parle votre langue." },
        { L"Dutch", L"Ik spreek uw taal." },
        { L"Italian", L"Parlo la tua lingua." },
        { L"German", L"Ich spreche Ihre Sprache." },
    };
    for (const auto& phrase : kPhrases) {
        if (language == phrase[0])
            return phrase[1];
    }
    // A language missing from the table gets empty text, which callers pass to Speak unchanged.
    return String();
}

TTS* VoiceManager::GetSpeakerForLanguage(String language)
{
    // The shared_ptr keeps the speaker alive after the lock is released, so the voice lookup below
    // runs without holding the lock.
    std::shared_ptr<TTS> speaker;
    {
        CritSectionLock lock(&m_section);
        const long at = m_speakers.Find(language);
        if (at >= 0) {
            speaker = m_speakers.ValueAt(static_cast<unsigned long>(at));
        } else {
            speaker = std::make_shared<TTS>(language);
            m_speakers.Add(language, speaker);
        }
    }
    // The voice is chosen again on every call, not only when the speaker is made.
    String key = GetChoiceForLanguage(language);
    const TTS::VoiceList voices = speaker->GetAvailableVoices(language);
    bool installed = false;
    // Counts as installed only if some available voice has exactly the stored key.
    for (const TTS::VoiceInfo& voice : voices)
        installed = installed || voice.Key() == key;
    // With no voices at all, the stored key is passed to SetVoice unchanged and any error from it
    // is only logged.
    if (!installed && !voices.IsEmpty()) {
        // The choice is missing or its voice was uninstalled: the first voice stands in.
        key = voices[0].Key();
        // This also calls SetVoice on this same speaker, because it is already in the map; the
        // SetVoice call below repeats it.
        StoreVoiceChoiceForLanguage(key, language);
    }
    ErrorInfo* error = speaker->SetVoice(key);
    LogAndResetError(error);
    // Both limits are 100, the same numbers that callers here pass to Speak.
    speaker->SetSpeakingTimeLimits(100, 100);
    // The raw pointer stays valid while the map holds the speaker; the map removes entries only in
    // the destructor.
    return speaker.get();
}

String VoiceManager::GetChoiceForLanguage(String language)
{
    return m_app.AppSettings().Get(Settings::kApplication, VoiceKey(language), String());
}

void VoiceManager::StoreVoiceChoiceForLanguage(String key, String language)
{
    // An empty key is ignored, so a blank selection never overwrites a stored choice.
    if (key.IsEmpty())
        return;
    m_app.AppSettings().Write(Settings::kApplication, VoiceKey(language), key);
    std::shared_ptr<TTS> speaker;
    {
        CritSectionLock lock(&m_section);
        const long at = m_speakers.Find(language);
        if (at >= 0)
            speaker = m_speakers.ValueAt(static_cast<unsigned long>(at));
    }
    // Only a speaker that already exists is updated; a language not yet spoken gets its voice on
    // its first GetSpeakerForLanguage.
    if (speaker) {
        ErrorInfo* error = speaker->SetVoice(key);
        LogAndResetError(error);
    }
}

void VoiceManager::PlayVoiceChoiceTestPhrase(String language)
{
    GetSpeakerForLanguage(language)->Speak(TestPhrase(language), 100, 100);
}

void VoiceManager::SpeakVoiceChoiceCharacterName(String name, String language)
{
    GetSpeakerForLanguage(language)->Speak(name, 100, 100);
}

bool VoiceManager::TestForInstalledVoices(String language, String& page)
{
    // Uses a local TTS rather than the map's, so the check adds no cached speaker;
    // RefreshAvailableVoices is called before the list is read.
    TTS speaker(language);
    speaker.RefreshAvailableVoices(language);
    if (!speaker.GetAvailableVoices(language).IsEmpty()) {
        // Finding voices ends skipping both for this run and in the saved settings.
        m_skippingVoices = false;
        m_app.AppSettings().Write(Settings::kApplication, L"Skipping Voices", L"no");
        return true;
    }
    const String marker = NATIVE(L"You need to install text-to-speech voices");
    // Each language has its own template, voicesneeded_<language>.htm; an empty template gives an
    // empty page.
    ParsableText lines = LinesOf(m_app.AppPages().ReadTemplate(String(L"voicesneeded_") + language + L".htm"));
    String line;
    while (lines.GetNextElem(&line)) {
        // The marker line gets ": <language>." inserted right after the marker, e.g. "You need to
        // install text-to-speech voices: English." followed by the rest of the line.
        const long at = line.Find(marker);
        if (at >= 0)
            line = line.Left(static_cast<unsigned long>(at) + marker.Len()) + L": " + NATIVE(language) + L"."
                + line.Mid(static_cast<unsigned long>(at) + marker.Len());
        page << line << kCrLf;
    }
    return false;
}

void VoiceManager::ShowVoiceChoiceScreen(String language)
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::None);
    // Getting the speaker also repairs the choice, so when any voice exists, chosen below names an
    // installed voice.
    TTS* speaker = GetSpeakerForLanguage(language);
    const TTS::VoiceList voices = speaker->GetAvailableVoices(language);
    const String chosen = GetChoiceForLanguage(language);
    ParsableText lines = LinesOf(pages.ReadTemplate(pages.PageName(L"voices")));
    String page;
    page.SetBufferIncrementSize(4096);
    String line;
    if (!voices.IsEmpty()) {
        while (lines.GetNextElem(&line)) {
            // Options are written just before the line that holds </select>, so they land inside
            // the template's select element.
            if (line.Find(L"</select>") >= 0) {
                for (const TTS::VoiceInfo& voice : voices) {
                    page << L"<option value=\"" << HtmlEscape(voice.Key()) << L"\"";
                    if (voice.Key() == chosen)
                        page << L" selected";
                    page << L">" << HtmlEscape(voice.displayName);
                    if (!voice.regionName.IsEmpty())
                        page << L" (" << HtmlEscape(NATIVE(voice.regionName)) << L")";
                    page << L"</option>" << kCrLf;
                }
            }
            page << line << kCrLf;
            // The language field follows each hidden-input line, so the posted form carries the
            // language that the form handler reads.
            if (line.Find(L"<input type=\"hidden\"") >= 0)
                page << L"<input type=\"hidden\" name=\"language\" value=\"" << HtmlEscape(language) << L"\" />"
                     << kCrLf;
        }
    } else {
        // Without voices, the template is kept only up to the content div; the message, buttons,
        // form close and tail are written here.
        while (lines.GetNextElem(&line)) {
            page << line << kCrLf;
            if (line.Find(L"<div class=\"content\">") >= 0)
                break;
        }
        page << L"<p>"
             << HtmlEscape(m_languages.LanguageChoiceTranslationOfEnglish(language, m_app.Profile().NativeLanguage()))
             << NATIVE(L". Voices not installed.") << L"</p>" << kCrLf << L"<p>"
             << NATIVE(L"Refer to device manual for speech installation instructions.") << L"<br />"
             << NATIVE(L"Afterwards, press Try Again.") << L"</p>" << kCrLf << L"</div>" << kCrLf
             << L"<div class=\"form\">" << kCrLf << L"\t<br /><br /><input class=\"standardbutton\" type=\"submit\" "
             << L"name=\"Decision\" value=\"" << NATIVE(L"Try Again") << L"\" />" << kCrLf
             << L"\t<br /><br /><input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\""
             << NATIVE(L"Quit App") << L"\" />" << kCrLf << L"</div>" << kCrLf << L"</form>" << kCrLf
             << L"\t<p>&nbsp; </p>" << kCrLf << L"\t<p>&nbsp; </p>" << kCrLf << Pages::Tail();
    }
    pages.ShowHtml(L"tmp", page);
}

bool VoiceManager::VoicesInstalled()
{
    String page;
    const String language = m_app.Profile().NativeLanguage();
    // There are three outcomes: voices and a stored choice give true and nothing is shown; voices
    // without a choice show the voice page; no voices show the voices-needed page.
    if (TestForInstalledVoices(language, page)) {
        if (!GetChoiceForLanguage(language).IsEmpty())
            return true;
        ShowVoiceChoiceScreen(language);
        return false;
    }
    // The waiting display is stopped before the voices-needed page replaces it.
    m_app.WaitPage().ForceStopRunning();
    m_app.AppPages().ShowHtml(L"tmp", page);
    return false;
}
