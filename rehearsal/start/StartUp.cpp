/*
 * Loads the application behind the please-wait page. RunLoadingTask queues Load on the pool. Load
 * branches on the registration stage: beyond DeviceCode it first loads the native-language
 * translations and quits if that fails. A registered user then goes through DoAllEssentialStartup,
 * the Personal stage gets the personal details page, and any other stage gets the page PageOfStage
 * names. DoAllEssentialStartup sets the wait page's message before each step, and stops the wait
 * page and awaits its stop before showing the start page or the voices page.
 */
#include "rehearsal/start/StartUp.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "foundation/ThreadPool.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/collection/MixUpdateList.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/registration/Registration.h"
#include "rehearsal/voices/VoiceManager.h"
#include "webforms/DisplayWaitTask.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

StartUp::StartUp(AppServices& app, Registration& registration, Languages& languages, HelpManager& help,
    VoiceManager& voices, MixUpdateList& mixUpdates, DataManager& data)
    : m_app(app)
    , m_registration(registration)
    , m_languages(languages)
    , m_help(help)
    , m_voices(voices)
    , m_mixUpdates(mixUpdates)
    , m_data(data)
{
}

bool StartUp::RunLoadingTask()
{
    // False means the task could not be started; the error is logged and Load never runs.
    if (ErrorInfo* error = m_app.Pool().RunTask(L"AppLoadingTaskTask", &StartUp::LoadingTask, this, nullptr)) {
        LogAndResetError(error);
        return false;
    }
    return true;
}

void StartUp::LoadingTask(void* self, Event*) { static_cast<StartUp*>(self)->Load(); }

void StartUp::Load()
{
    DisplayWaitTask& waitPage = m_app.WaitPage();
    UserProfile& profile = m_app.Profile();
    const RegistrationStage stage = m_registration.Stage();
    waitPage.StartRunningCountdown(L"Cuemora");
    // At DeviceCode or an earlier stage no translations are loaded.
    if (stage > RegistrationStage::DeviceCode) {
        if (ErrorInfo* error = m_languages.LoadNativeLanguageTranslations(profile.NativeLanguage())) {
            // The countdown is stopped before the box is shown; after it the error is logged and
            // the application quits instead of going on.
            waitPage.ForceStopRunning();
            m_app.MsgBox(error->Text());
            LogAndResetError(error);
            m_app.Quit();
            return;
        }
    }
    if (stage == RegistrationStage::Registered) {
        DoAllEssentialStartup(StartUpChecks::Run);
        return;
    }
    if (stage == RegistrationStage::Personal) {
        waitPage.StopRunningCountdown();
        if (ErrorInfo* error = m_registration.ShowPersonalDetailsScreen(false)) {
            // The server cannot be reached: the page shows what this machine knows, and
            // its form tries the server again.
            LogAndResetError(error);
            Pages::Values values("values");
            values.Add(L"Email", profile.Email());
            values.Add(L"Name", profile.UserName());
            values.Add(L"Customising", L"no");
            m_registration.ShowOpeningPage(m_app.AppPages().PageName(L"personal"), &values);
        }
        return;
    }
    // Any other stage: PageOfStage fills the values and names the page, which is composed from its
    // template path and given to the wait page to display in its place.
    Pages::Values values("values");
    const String page = m_registration.PageOfStage(stage, values);
    waitPage.StopAndDisplayScreen(WebFormHandler::MakeUpWebPage(values, m_app.AppPages().PathOf(page)));
    waitPage.AwaitStoppedRunning();
}

void StartUp::DoAllEssentialStartup(StartUpChecks checks)
{
    // Only Run lets the microphone and audio device checks end start-up early; with any other
    // value both checks are skipped.
    const bool runChecks = checks == StartUpChecks::Run;
    bool flag = false;
    if (runChecks && !PreemptiveMicrophonePermissionGranted(flag))
        return;
    DisplayWaitTask& waitPage = m_app.WaitPage();
    waitPage.SetOverridableMsge(NATIVE(L"Loading help"));
    m_help.LoadFaqPages();
    // The help screen number is set once the FAQ pages are loaded; ReopenLastViewed changes it to
    // "7" when a job reopens.
    m_help.SetHelpScreenNumber(L"11");
    waitPage.SetOverridableMsge(NATIVE(L"Starting audio devices"));
    AudioManager& audio = m_app.Audio();
    // When the device test fails, start-up stops here, before any production or job is loaded.
    if (runChecks && !audio.TestForAudioDevices(DeviceCheckOrigin::StartUp))
        return;
    waitPage.SetOverridableMsge(NATIVE(L"Loading productions and jobs"));
    // The lists are loaded before ReopenLastViewed, which may take the first entry of the
    // productions list.
    m_data.EnsureProductionsList();
    m_data.LoadJobsList();
    ReopenLastViewed();
    audio.SetRecordingTheScript(m_app.AppSettings().IsYes(Settings::kApplication, L"RecordingScript", L"no"));
    m_mixUpdates.Load();
    // With voices skipped, the countdown ends normally and the start screen follows without the
    // voice check.
    if (m_voices.SkippingVoices()) {
        waitPage.StopRunningCountdown();
        waitPage.AwaitStoppedRunning();
        m_app.ShowStartScreen();
        return;
    }
    waitPage.SetOverridableMsge(NATIVE(L"Loading voices"));
    String page;
    const bool installed = m_voices.TestForInstalledVoices(m_app.Profile().NativeLanguage(), page);
    // The wait page is stopped and its stop awaited before either page below is shown.
    waitPage.ForceStopRunning();
    waitPage.AwaitStoppedRunning();
    if (installed)
        m_app.ShowStartScreen();
    else
        m_app.AppPages().ShowHtml(L"tmp", page);
}

bool StartUp::PreemptiveMicrophonePermissionGranted(bool& flag)
{
    Settings& settings = m_app.AppSettings();
    // Any stored value but "no" counts as granted, and the audio manager is not asked again.
    if (settings.Get(Settings::kApplication, L"MicPermissionGranted", L"no") != L"no")
        return true;
    m_app.Audio().PreemptiveMicrophonePermissionGranted(flag);
    // The setting is written "yes" after the request, whatever flag came back, so the request is
    // made only on the first start.
    settings.WriteYesNo(Settings::kApplication, L"MicPermissionGranted", true);
    return true;
}

void StartUp::ReopenLastViewed()
{
    Settings& settings = m_app.AppSettings();
    // Job case: the job named in the "Job" setting is loaded; the help screen number changes only
    // when that load succeeds.
    if (settings.Get(Settings::kApplication, L"LastViewed", L"Production") == L"Job") {
        if (ErrorInfo* error = m_data.LoadJob(settings.Get(Settings::kApplication, L"Job", String())))
            LogAndResetError(error);
        else
            m_help.SetHelpScreenNumber(L"7");
        return;
    }
    String original = settings.Get(Settings::kApplication, L"OriginalProduction", String());
    // With no production remembered, the first list entry's original name is taken and stored, so
    // later starts load the same one; an empty list leaves nothing loaded.
    if (original.IsEmpty()) {
        const VArray<String> productions = m_data.ProductionsList();
        if (productions.IsEmpty())
            return;
        original = DataManager::OriginalNameOfEntry(productions[0]);
        settings.Write(Settings::kApplication, L"OriginalProduction", original);
    }
    if (ErrorInfo* error = m_data.LoadProduction(original))
        LogAndResetError(error);
}
