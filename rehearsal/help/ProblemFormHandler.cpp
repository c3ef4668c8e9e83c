/*
 * Handles the submitted problem report form. The report button disables the submit, sends the
 * comments through ReportProblem and thanks the user. Any other decision, or a report that went
 * through, leads to the customise screen.
 */
#include "rehearsal/help/ProblemFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"

using namespace Orvex;

ProblemFormHandler::ProblemFormHandler(AppServices& app)
    : WebFormHandler(L"action_placeholder.htm", L"problem.htm")
    , m_app(app)
{
}

ErrorInfo* ProblemFormHandler::HandleQuery(const Params& goodValues)
{
    // The decision is compared with the translated button label, so it matches only in the current
    // native language; any other value skips the report.
    if (ValueOf(goodValues, L"Decision") == NATIVE(L"Report To Cuemora")) {
        // Shown before the send, so the button is already disabled while ReportProblem runs.
        DisplayDisabledSubmit(goodValues, String(), String());
        if (ErrorInfo* error = ReportProblem(m_app.Exchanges(), m_app.Profile().Identity(),
                ValueOf(goodValues, L"Comments"), NATIVE(L"Your recent Cuemora problem report"),
                NATIVE(L"Thank you for your recent report, which will help us make improvements in future updates "
                       L"to the Cuemora app, for the benefit of all our customers."))) {
            // The detailed error is logged and released; the user gets only a translated hint
            // about the connection, and the customise screen is not shown.
            LogAndResetError(error);
            return MakeError(NATIVE(L"Problem sending the feedback. Check your Internet connection."));
        }
        // A negative result from the message box returns here without moving to the customise
        // screen.
        if (m_app.MsgBox(NATIVE(L"Thank you for your feedback!")) < 0)
            return nullptr;
    }
    m_app.ShowCustomiseScreen();
    return nullptr;
}
