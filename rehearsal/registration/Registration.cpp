/*
 * Keeps the first-run registration stage in the application settings and shows each stage's page,
 * filled from the profile or, for the personal details, from the server. ShowStage stores a stage
 * and shows its page together. ContinueToPersonalDetails loads the native language's texts before
 * storing the Personal stage, so a failed load leaves the earlier stage stored.
 */
#include "rehearsal/registration/Registration.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

namespace {

const wchar_t* const kStageKey = L"Opening Screen";

} // namespace

Registration::Registration(AppServices& app, Languages& languages)
    : m_app(app)
    , m_languages(languages)
{
}

RegistrationStage Registration::Stage() const
{
    int stage = 0;
    // An unset key reads as the default text "0".
    m_app.AppSettings().Get(Settings::kApplication, kStageKey, L"0") >> stage;
    // Stored values are clamped to the enum's range: -3 gives Language and 99 gives Registered.
    if (stage < 0)
        return RegistrationStage::Language;
    if (stage > static_cast<int>(RegistrationStage::Registered))
        return RegistrationStage::Registered;
    return static_cast<RegistrationStage>(stage);
}

void Registration::SetStage(RegistrationStage stage)
{
    String value;
    value << static_cast<int>(stage);
    m_app.AppSettings().Write(Settings::kApplication, kStageKey, value);
}

String Registration::PageOfStage(RegistrationStage stage, Pages::Values& values) const
{
    const Pages& pages = m_app.AppPages();
    switch (stage) {
    case RegistrationStage::Language:
        return L"native.htm";
    case RegistrationStage::Title:
        return pages.PageName(L"title");
    case RegistrationStage::Email:
        // Prefills the e-mail field with the stored address, so returning to this page, for
        // example through "Request Another", shows what was entered before.
        values.Add(L"Email", m_app.Profile().Email());
        return pages.PageName(L"register1");
    case RegistrationStage::DeviceCode:
        return pages.PageName(L"devicecode");
    case RegistrationStage::Terms:
        return pages.PageName(L"tandc");
    // Personal and Registered have no fixed page here; the personal page needs the server's
    // details and is built by GetPersonalDetailsHtml.
    case RegistrationStage::Personal:
    case RegistrationStage::Registered:
        break;
    }
    return String();
}

void Registration::ShowStage(RegistrationStage stage)
{
    Pages::Values values("values");
    const String page = PageOfStage(stage, values);
    SetStage(stage);
    ShowOpeningPage(page, &values);
}

void Registration::ShowOpeningPage(const String& pageName, const Pages::Values* values)
{
    m_app.AppPages().ShowFilledLocal(L"opening", pageName, values);
}

ErrorInfo* Registration::GetPersonalDetailsHtml(String& html, bool customising)
{
    String name;
    String optIn;
    UserProfile& profile = m_app.Profile();
    ORVEX_TRY(ReadUserName(m_app.Exchanges(), profile.Identity(), name, optIn));
    Pages::Values values("values");
    values.Add(L"Email", profile.Email());
    values.Add(L"Name", name);
    // A missing opt-in answer from the server is shown as "n".
    values.Add(L"OptIn", optIn.IsEmpty() ? String(L"n") : optIn);
    // PersonalFormHandler reads this hidden value back to choose between the start screen and the
    // terms.
    values.Add(L"Customising", customising ? L"yes" : L"no");
    Pages& pages = m_app.AppPages();
    html = WebFormHandler::MakeUpWebPage(values, pages.PathOf(pages.PageName(L"personal")));
    return nullptr;
}

ErrorInfo* Registration::ShowPersonalDetailsScreen(bool customising)
{
    String html;
    ORVEX_TRY(GetPersonalDetailsHtml(html, customising));
    // The Account Details path shows the page as the temporary "tmp" page rather than as the
    // registration's opening page.
    m_app.AppPages().ShowHtml(L"tmp", html);
    return nullptr;
}

ErrorInfo* Registration::ShowPersonalDetailsOpening()
{
    String html;
    if (ErrorInfo* error = GetPersonalDetailsHtml(html, false)) {
        LogAndResetError(error);
        return MakeError(NATIVE(L"Problem obtaining personal details"));
    }
    m_app.AppPages().ShowHtml(L"opening", html);
    return nullptr;
}

ErrorInfo* Registration::ContinueToPersonalDetails()
{
    if (ErrorInfo* error = m_languages.LoadNativeLanguageTranslations(m_app.Profile().NativeLanguage())) {
        LogAndResetError(error);
        return MakeError(m_languages.BuiltInMessages().GetInternetProblemMsg());
    }
    SetStage(RegistrationStage::Personal);
    return ShowPersonalDetailsOpening();
}
