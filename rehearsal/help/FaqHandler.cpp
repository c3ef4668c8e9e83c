#include "rehearsal/help/FaqHandler.h"

#include "rehearsal/LimelitApp.h"

using namespace Orvex;

FaqHandler::FaqHandler(LimelitApp* app)
    : WebFormHandler(L"faqhandler_placeholder.htm", L"usagefaq.htm")
    , m_app(app)
{
}

ErrorInfo* FaqHandler::HandleQuery(const Params& goodValues)
{
    int number = 1;
    if (goodValues.Contains(L"Page"))
        LimelitApp::ValueOf(goodValues, L"Page") >> number;
    m_app->Help().GotoFAQ(number);
    return nullptr;
}
