#include "rehearsal/registration/TitleFormHandler.h"

#include "rehearsal/LimelitApp.h"

using namespace Orvex;

TitleFormHandler::TitleFormHandler(LimelitApp* app)
    : WebFormHandler(L"register1.htm", L"title.htm")
    , m_app(app)
{
}

ErrorInfo* TitleFormHandler::HandleQuery(const Params& goodValues)
{
    if (LimelitApp::ValueOf(goodValues, L"Decision") == L"Continue") {
        m_app->SetOpeningScreen(LimelitApp::kStageEmail);
        Params values("values");
        values.Add(L"Email", m_app->UserEmail());
        m_app->ShowOpeningPage(m_app->PageName(L"register1"), &values);
        return nullptr;
    }
    m_app->SetOpeningScreen(LimelitApp::kStageTitle);
    m_app->ShowOpeningPage(L"native.htm", nullptr);
    return nullptr;
}
