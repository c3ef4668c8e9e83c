/*
 * Dispatches each button this form receives, by its Decision value, to the production, job,
 * player, help, voice, audio and registration objects it holds. Most branches show a screen and
 * return no error; only accepting an invitation returns one for the form to display. Changing job
 * or production loads it through DataManager and then asks the app for the best screen for the
 * current project, whatever the outcome of the load.
 */
#include "rehearsal/start/ActionFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/jobs/JobScreens.h"
#include "rehearsal/player/PlayerScreens.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "rehearsal/registration/Registration.h"
#include "rehearsal/voices/VoiceManager.h"
#include "storage/BaseFile.h"
#include "webforms/TemporaryPages.h"

#include <filesystem>
#include <system_error>

using namespace Orvex;

ActionFormHandler::ActionFormHandler(AppServices& app, HelpManager& help, VoiceManager& voices,
    Registration& registration, DataManager& data, ProductionScreens& productions, JobScreens& jobs,
    PlayerScreens& player)
    : WebFormHandler(L"action_placeholder.htm", L"anysource_placeholder.htm")
    , m_app(app)
    , m_help(help)
    , m_voices(voices)
    , m_registration(registration)
    , m_data(data)
    , m_productions(productions)
    , m_jobs(jobs)
    , m_player(player)
{
}

// Removes hyphens, then spaces, so "P12-345 678" becomes "P12345678"; all other characters keep
// their case and order.
String ActionFormHandler::CleanJobRegistrationCode(String code)
{
    String clean;
    for (unsigned long at = 0; at < code.Len(); ++at) {
        if (code[at] != L'-')
            clean << code[at];
    }
    String result;
    for (unsigned long at = 0; at < clean.Len(); ++at) {
        if (clean[at] != L' ')
            result << clean[at];
    }
    return result;
}

// Runs only for Accept Invitation and checks the codes after the same cleaning AcceptInvitation
// applies, so hyphens and spaces the user types do not count towards the length.
void ActionFormHandler::DoSpecialParameterChecks(const Params& params, Params& badMessages)
{
    if (ValueOf(params, L"Decision") != NATIVE(L"Accept Invitation"))
        return;
    const String production = CleanJobRegistrationCode(ValueOf(params, L"ProductionCode"));
    // Each code gets at most one message: either it is empty, or it is shorter than 9 characters
    // after cleaning or does not start with an upper-case P. For example, "p12345678" fails on the
    // lower-case letter.
    if (production.IsEmpty())
        badMessages.Add(
            L"ProductionCode", NATIVE(L"You must add the production code for the show you have been invited to join"));
    else if (production.Len() < 9 || production[0] != L'P')
        badMessages.Add(L"ProductionCode",
            NATIVE(L"Check that the production code includes all 9-digts you were sent in the production invitation "
                   L"email and begins with a letter P"));
    // The crew code is checked on its own, so both fields can carry a message at once; it needs at
    // least 10 characters and a leading upper-case C.
    const String crew = CleanJobRegistrationCode(ValueOf(params, L"CrewCode"));
    if (crew.IsEmpty())
        badMessages.Add(L"CrewCode", NATIVE(L"You must add the crew code for the show you invited to join"));
    else if (crew.Len() < 10 || crew[0] != L'C')
        badMessages.Add(L"CrewCode",
            NATIVE(L"Check that the crew code includes all digts you were sent in the production invitation email "
                   L"and begins with a letter C"));
}

ErrorInfo* ActionFormHandler::AcceptInvitation(const Params& values)
{
    DisplayDisabledSubmit(values, ValueOf(values, L"Decision"), String());
    // The codes are cleaned again here because goodValues carries them as typed.
    ErrorInfo* error = m_data.AcceptCurrentJobInvitation(CleanJobRegistrationCode(ValueOf(values, L"ProductionCode")),
        CleanJobRegistrationCode(ValueOf(values, L"CrewCode")));
    if (!error) {
        m_app.ShowBestScreenForCurrentProject();
        return nullptr;
    }
    // The text is copied before LogAndResetError resets the error and is then matched against two
    // server phrases; any other failure gets the general message about the codes and the
    // connection.
    const String text = error->Text();
    LogAndResetError(error);
    // The server's two refusals that a member can act on are said as they are.
    if (text.Find(L"already been accepted from another account") >= 0)
        return MakeError(NATIVE(L"This invitation has already been accepted from another account. Please ask the "
                                L"director to invite you again."));
    if (text.Find(L"Too many attempts") >= 0)
        return MakeError(NATIVE(L"Too many wrong codes have been tried from here. Please wait a while and try again."));
    return MakeError(L"There was a problem. Please check your you have entered the P and C code numbers correctly. If "
                     L"you have, then please also check your internet connection");
}

void ActionFormHandler::ChangeToJob(const String& name)
{
    // The job is loaded only when a name was chosen and it differs from the current job, and a
    // failed load is only logged. In every case the best screen follows.
    if (!name.IsEmpty() && name != m_data.GetCurrJobName()) {
        if (ErrorInfo* error = m_data.LoadJob(name)) {
            LogAndResetError(error);
        } else {
            m_help.SetHelpScreenNumber(L"11");
            // A mix of the production on this machine means its lines have been recorded
            // and mixed already.
            const std::optional<Production> job = m_data.CurrentJob();
            const String separator = BaseFile::GetDirSeparator();
            // With production code "P12345678" the path is the user data directory, then Mixings,
            // then "P12345678_mix.xml"; without a job the code part is empty.
            const String mix = m_app.AppSettings().UserDataDir() + separator + L"Mixings" + separator
                + (job ? job->ProductionCode() : String()) + L"_mix.xml";
            // The error_code overload keeps a missing directory or a file-system error from
            // throwing; any such error counts as not mixed.
            std::error_code ignored;
            const bool mixed = job && std::filesystem::is_regular_file(ToUTF8(mix), ignored);
            // Recording is turned on only for the job's principal when no mix is on this machine;
            // in every other case it is turned off.
            m_app.Audio().SetRecordingTheScript(m_data.UserIsJobPrincipal() && !mixed);
        }
    }
    m_app.ShowBestScreenForCurrentProject();
}

void ActionFormHandler::UpdateJob(const String& name)
{
    // An empty name skips the update. If the update fails, a message box is shown, and when it
    // returns -1 the method ends without showing the best screen.
    if (!name.IsEmpty()) {
        if (ErrorInfo* error = m_data.UpdateJob(name)) {
            LogAndResetError(error);
            if (m_app.MsgBox(HtmlEscape(
                    NATIVE(L"Problem updating selected jobs. Please check connection to the internet and try again")))
                == -1)
                return;
        }
    }
    m_app.ShowBestScreenForCurrentProject();
}

// Shows the wait page as the temporary "tmp" page, so something is on screen while a production
// loads.
void ActionFormHandler::DisplayPleaseWait() { TemporaryPages::Show(L"tmp", TemporaryPages::WaitPage(), true); }

void ActionFormHandler::ChangeToProduction(const String& name)
{
    DisplayPleaseWait();
    if (!name.IsEmpty() && (!m_data.HasCurrentProduction() || m_data.GetCurrProductionName() != name)) {
        const String original = m_data.OriginalFromCurrentName(name);
        Settings& settings = m_app.AppSettings();
        // The settings are written before loading, so they name the chosen production, with no
        // job, even when the load fails.
        settings.Write(Settings::kApplication, L"Production", original);
        settings.Write(Settings::kApplication, L"Job", String());
        if (ErrorInfo* error = m_data.LoadProduction(original))
            LogAndResetError(error);
        m_help.SetHelpScreenNumber(L"11");
    }
    m_app.ShowBestScreenForCurrentProject();
}

ErrorInfo* ActionFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = ValueOf(goodValues, L"Decision");
    // Each button label is compared in its NATIVE form. A Decision that matches no label changes
    // nothing and returns no error.
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };

    if (is(L"Create Production") || is(L"Add Production")) {
        // Both buttons open the create screen on the Office tab; the flag is true only for Create
        // Production.
        m_app.AppPages().MakeTabCurrent(Tab::Office);
        m_productions.ShowCreateProductionScreen(is(L"Create Production"), nullptr);
    } else if (is(L"Go To Productions") || is(L"Change Production")) {
        m_productions.ShowProductionsListScreen();
    } else if (is(L"Go To Jobs") || is(L"Change Job") || is(L"Get Jobs")) {
        m_jobs.ShowJobsListScreen();
    } else if (is(L"Register For Job")) {
        m_jobs.ShowAcceptInvitationScreen();
    } else if (is(L"Change To Job")) {
        ChangeToJob(ValueOf(goodValues, L"JobsList"));
    } else if (is(L"Update Job")) {
        UpdateJob(ValueOf(goodValues, L"JobsList"));
    } else if (is(L"Change To Production")) {
        ChangeToProduction(ValueOf(goodValues, L"ProductionsList"));
    } else if (is(L"Go Back")) {
        m_app.ShowCustomiseScreen();
    } else if (is(L"Accept Invitation")) {
        return AcceptInvitation(goodValues);
    } else if (is(L"Accept Later") || is(L"Back to Instructions")) {
        m_app.ShowWhatToDoNextScreen(WhatToDoRole::Choice);
    } else if (is(L"Account Details")) {
        // Passing true marks the page as customising, so its submit returns to the start screen
        // instead of going on to the terms.
        if (ErrorInfo* error = m_registration.ShowPersonalDetailsScreen(true)) {
            LogAndResetError(error);
            // On failure a message box is shown, and unless it returns -1 the customise screen
            // follows.
            if (m_app.MsgBox(
                    NATIVE(L"Problem finding personal details. Please check connection to the internet and try again"))
                != -1)
                m_app.ShowCustomiseScreen();
        }
    } else if (is(L"Audio Devices")) {
        m_app.Audio().ShowAudioDeviceScreen(DeviceCheckOrigin::MoreTab);
    } else if (is(L"Change Prompt Voice")) {
        if (m_voices.VoicesInstalled())
            m_voices.ShowVoiceChoiceScreen(m_app.Profile().NativeLanguage());
    } else if (is(L"Report Problems")) {
        m_help.ShowProblemReport();
    } else if (is(L"Progress Report")) {
        m_app.ShowOfficeReport();
    } else if (is(L"Email Personnel")) {
        // The page needs a production with its cast; without one, the Office tab's screen
        // says what to do first.
        const std::optional<Production> production = m_data.CurrentProduction();
        if (production && !production->Personnel().empty())
            m_productions.ShowPersonnelEmailScreen(String());
        else
            m_app.ShowBestScreenForCurrentProject();
    } else if (is(L"Update Recordings And Reminders")) {
        m_data.DoRecordingUpdatesAndReminders(goodValues);
    } else if (is(L"Get Recordings And Send Reminders")) {
        m_app.ShowRecordingsProgressReportScreen();
    } else if (is(L"Play Production Mix") || is(L"Get Job Mixed Audio")) {
        // Rehearsing with the mix here, downloaded anew when asked (a failed download
        // leaves the mix obtained before); "Play Production Mix" never downloads.
        const bool obtained = is(L"Get Job Mixed Audio") && m_data.GetFinalMixUpdate();
        if (obtained || m_data.IsLocalMixForJob()) {
            // Recording is switched off before the tab is shown, so the Audio tab opens for
            // playing rather than recording.
            m_app.Audio().SetRecordingTheScript(false);
            m_app.ShowTab(Tab::Audio);
        } else {
            m_player.ShowMissingFullMixScreen();
        }
    } else if (is(L"Record Roles")) {
        m_app.Audio().SetRecordingTheScript(true);
        m_app.ShowTab(Tab::Audio);
    } else if (is(L"More") || is(L"Cancel Report")) {
        m_app.ShowCustomiseScreen();
    } else if (is(L"FAQs")) {
        m_help.ShowFAQIndex();
    } else if (is(L"Previous FAQ")) {
        m_help.ShowFAQPage(-1);
    } else if (is(L"Next FAQ")) {
        m_help.ShowFAQPage(1);
    } else if (is(L"I am the Director")) {
        m_app.ShowWhatToDoNextScreen(WhatToDoRole::Director);
    } else if (is(L"I am an Actor")) {
        m_app.ShowWhatToDoNextScreen(WhatToDoRole::Actor);
    } else if (is(L"I am both Actor and Director")) {
        m_app.ShowWhatToDoNextScreen(WhatToDoRole::Both);
    } else if (is(L"I am Backstage Crew")) {
        m_app.ShowWhatToDoNextScreen(WhatToDoRole::Crew);
    } else if (is(L"Audio")) {
        m_app.ShowTab(Tab::Audio);
    } else if (is(L"Help")) {
        m_app.ShowTab(Tab::Help);
    } else if (is(L"Office")) {
        m_app.ShowTab(Tab::Office);
    }
    return nullptr;
}
