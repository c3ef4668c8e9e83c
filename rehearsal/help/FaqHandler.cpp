/*
 * Opens the FAQ page whose number a question's form posts in "Page".
 */
#include "rehearsal/help/FaqHandler.h"

#include "rehearsal/app/Pages.h"
#include "rehearsal/help/HelpManager.h"

using namespace Orvex;

FaqHandler::FaqHandler(HelpManager& help)
    : WebFormHandler(L"faqhandler_placeholder.htm", L"usagefaq.htm")
    , m_help(help)
{
}

ErrorInfo* FaqHandler::HandleQuery(const Params& goodValues)
{
    // A form without "Page" opens FAQ 1.
    int number = 1;
    if (goodValues.Contains(L"Page"))
        ValueOf(goodValues, L"Page") >> number;
    m_help.GotoFAQ(number);
    return nullptr;
}
