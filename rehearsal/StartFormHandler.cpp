#include "rehearsal/StartFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

StartFormHandler::StartFormHandler(LimelitApp* app)
    : WebFormHandler(L"home.htm", L"startlearning.htm")
    , m_app(app)
{
}

ErrorInfo* StartFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    int width = 0;
    int height = 0;
    m_app->GetBrowserSize(width, height);
    m_app->SetTextWidths(LimelitApp::kCharacterWidth, width);

    // The production and job screens take over from here as they are built; until
    // then the page confirms the road from the web view to this handler.
    String text = NATIVE(L"Your form reached its handler.");
    text << L"<br />" << NATIVE(L"The page area is") << L" " << width << L" × " << height << L" " << NATIVE(L"pixels.");
    if (m_app->MsgBox(text) < 0)
        return nullptr;
    m_app->ShowStartScreen();
    return nullptr;
}
