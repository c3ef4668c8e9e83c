#include "rehearsal/start/ActionFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "rehearsal/registration/Registration.h"
#include "rehearsal/voices/VoiceManager.h"
#include "webforms/TemporaryPages.h"

using namespace Orvex;

ActionFormHandler::ActionFormHandler(AppServices& app, HelpManager& help, VoiceManager& voices,
    Registration& registration, DataManager& data, ProductionScreens& productions)
    : WebFormHandler(L"action_placeholder.htm", L"anysource_placeholder.htm")
    , m_app(app)
    , m_help(help)
    , m_voices(voices)
    , m_registration(registration)
    , m_data(data)
    , m_productions(productions)
{
}

void ActionFormHandler::DisplayPleaseWait() { TemporaryPages::Show(L"tmp", TemporaryPages::WaitPage(), true); }

void ActionFormHandler::ChangeToProduction(const String& name)
{
    DisplayPleaseWait();
    if (!name.IsEmpty() && (!m_data.HasCurrentProduction() || m_data.GetCurrProductionName() != name)) {
        const String original = m_data.OriginalFromCurrentName(name);
        Settings& settings = m_app.AppSettings();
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
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };

    if (is(L"Create Production") || is(L"Add Production")) {
        m_app.AppPages().MakeTabCurrent(Tab::Office);
        m_productions.ShowCreateProductionScreen(is(L"Create Production"), nullptr);
    } else if (is(L"Go To Productions") || is(L"Change Production")) {
        m_productions.ShowProductionsListScreen();
    } else if (is(L"Change To Production")) {
        ChangeToProduction(ValueOf(goodValues, L"ProductionsList"));
    } else if (is(L"Go Back")) {
        m_app.ShowCustomiseScreen();
    } else if (is(L"Accept Later") || is(L"Back to Instructions")) {
        m_app.ShowWhatToDoNextScreen(WhatToDoRole::Choice);
    } else if (is(L"Account Details")) {
        if (ErrorInfo* error = m_registration.ShowPersonalDetailsScreen(true)) {
            LogAndResetError(error);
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
    } else if (is(L"Progress Report") || is(L"Email Personnel")) {
        // Both need a production with its cast; without one, the Office tab's screen
        // says what to do first.
        const std::optional<Production> production = m_data.CurrentProduction();
        if (!production || (is(L"Email Personnel") && production->Personnel().empty()))
            m_app.ShowBestScreenForCurrentProject();
        else if (is(L"Progress Report"))
            m_productions.ShowOfficeReportScreen();
        else
            m_productions.ShowPersonnelEmailScreen(String());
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
