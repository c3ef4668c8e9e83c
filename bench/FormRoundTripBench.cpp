// The local form round trip: from the web view's navigation to a form's placeholder
// address, through the queue thread and the handler composing the next page from its
// template, to that page loaded, on the headless UI binding (no server, no rendering).
#include "foundation/testing/EventWaits.h"
#include "frame/testing/AppHarness.h"
#include "frame/testing/TestApp.h"
#include "webforms/WebFormHandler.h"

#include <benchmark/benchmark.h>

#include <fstream>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// Fills the next page's template with the submitted values and shows it.
class NextPageHandler final : public WebFormHandler {
public:
    explicit NextPageHandler(String templatePath)
        : WebFormHandler(L"next.htm", L"first.htm")
        , m_template(templatePath)
    {
    }
    ErrorInfo* HandleQuery(const Params& good) override
    {
        RequestDisplayTemporaryWebpage(L"tmp", good, m_template);
        return nullptr;
    }

private:
    String m_template;
};

void BM_LocalFormRoundTrip(benchmark::State& state)
{
    AppHarness<TestApp> harness;
    harness.Start();
    WaitFor(harness.app().initialised);
    const auto page = harness.LocalWeb() / "next_English.htm";
    {
        std::ofstream out(page, std::ios::binary);
        out << "<!DOCTYPE html>\r\n<html>\r\n<head><link rel=\"stylesheet\" href=\"styles.css\" "
               "/></head>\r\n<body>\r\n";
        for (int i = 0; i < 40; ++i)
            out << "<p>Line " << i << " of the next page, with some text to fill it.</p>\r\n";
        out << "<form method=\"get\" action=\"http://next.htm\">\r\n<input type=\"hidden\" name=\"src\" "
               "value=\"first.htm\" />\r\n"
               "<input type=\"text\" name=\"Name\" />\r\n<textarea name=\"Notes\"></textarea>\r\n"
               "<input type=\"submit\" name=\"Decision\" value=\"Next\" />\r\n</form>\r\n</body>\r\n</html>\r\n";
    }
    NextPageHandler handler(FromUTF8(page.string()));
    if (ErrorInfo* error = WebFormHandler::StartHandling()) {
        state.SkipWithError("the form queue did not start");
        delete error;
        return;
    }
    const String url = HeadlessProxyAppImp::SubmissionUrl(
        L"next.htm", L"first.htm", { { L"Name", L"Ann Lee" }, { L"Notes", L"Enter left" }, { L"Decision", L"Next" } });
    for (auto _ : state) {
        const std::size_t shown = harness.ui().PageCount();
        harness.ui().Navigate(url);
        if (!harness.ui().WaitForPage(L"value=\"Ann Lee\"", shown)) {
            state.SkipWithError("the next page did not come");
            break;
        }
    }
    WebFormHandler::ClearFormHandlers();
}
BENCHMARK(BM_LocalFormRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
