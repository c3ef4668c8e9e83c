// The road of a form submission, the parameter checks and their markup, the page
// fill-in and the questions, through the headless UI binding.
#include "webforms/WebFormHandler.h"

#include "foundation/ParsableText.h"
#include "foundation/testing/EventWaits.h"
#include "frame/testing/AppHarness.h"
#include "frame/testing/TestApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;
using Params = WebFormHandler::Params;

namespace {

// A future that is not ready within this bound counts as a hang, so the ask box test fails instead
// of blocking forever.
constexpr auto kWait = std::chrono::milliseconds(kFailureTimeoutMs);

// A handler that records each submission; HandleQuery answers the error it is given.
class RecordingHandler : public WebFormHandler {
public:
    RecordingHandler(const wchar_t* target, const wchar_t* source)
        : WebFormHandler(target, source)
    {
    }
    // Counts the threads inside the call so MaxInside reveals any overlap between submissions,
    // records a copy of the parameters under the mutex, optionally sleeps to widen the window for
    // overlap, and answers with an error built from m_error.
    ErrorInfo* HandleQuery(const Params& good) override
    {
        // Incremented before taking the lock, so the count covers the whole call, sleep included.
        const int now = ++m_inside;
        {
            std::lock_guard lock(m_mutex);
            m_maxInside = std::max(m_maxInside, now);
            m_calls.push_back(good);
        }
        if (m_delayMs)
            MS_Sleep(m_delayMs);
        // Decremented before handled is set, so a test that wakes on handled reads Inside as zero.
        --m_inside;
        // An empty m_error means success: null is returned and no error markup is expected on the
        // page.
        ErrorInfo* error = m_error.IsEmpty() ? nullptr : MakeError(m_error);
        // The last touch of this object: a test may destroy it as soon as it is told.
        handled.Set();
        return error;
    }
    // Returns a copy taken under the lock, so a test can index it while the queue thread keeps
    // appending.
    std::vector<Params> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Read without the mutex because the counter is atomic; used from queued work running on
    // another thread.
    int Inside() const { return m_inside; }
    int MaxInside()
    {
        std::lock_guard lock(m_mutex);
        return m_maxInside;
    }
    Event handled { false };
    // Set by a test before it submits; the error test shows that text before a colon names the
    // field the message is placed under.
    String m_error;
    unsigned m_delayMs = 0;

private:
    std::mutex m_mutex;
    std::vector<Params> m_calls;
    std::atomic<int> m_inside { 0 };
    int m_maxInside = 0;
};

// Bound to the problem page's action and source; its EmptyCheck on Comments makes the engine
// reject a blank Comments box before HandleQuery is reached.
class CheckedHandler final : public RecordingHandler {
public:
    CheckedHandler()
        : RecordingHandler(L"action_placeholder.htm", L"problem.htm")
    {
    }
    // The empty-field test shows that a value of only spaces counts as empty for this check.
    EmptyCheck comments { this, L"Comments" };
};

// Written into the local web folder by SetUp. The hidden src field names this page as the source,
// and the two Decision buttons are what the disabled-submit test inspects. The CRLF endings matter
// because tests search for "\r\n" sequences and split the page into lines.
const char* const kProblemPage
    = "<html>\r\n<body>\r\n"
      "<form method=\"get\" action=\"http://action_placeholder.htm\">\r\n"
      "<input type=\"hidden\" name=\"src\" value=\"problem.htm\" />\r\n"
      "<input type=\"text\" name=\"Email\" />\r\n"
      "<textarea name=\"Comments\" rows=\"4\"></textarea>\r\n"
      "<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"Send\" />\r\n"
      "<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"Back\" />\r\n"
      "</form>\r\n</body>\r\n</html>\r\n";

// Stops the queue thread when it goes, so that declared after a test's handlers it
// stops the queue before they are destroyed.
struct QueueStopper {
    // TearDown calls ClearFormHandlers again afterwards, so each test relies on a second call
    // doing no harm.
    ~QueueStopper() { WebFormHandler::ClearFormHandlers(); }
};

// The application with its form engine running and one page template on display.
class FormEngine : public ::testing::Test {
protected:
    // Handling starts only once the app reports it is initialised. The error colour is set so that
    // markup checks can look for "Fuschia", and the displayed path points the engine at the
    // template to refill when it reports an error.
    void SetUp() override
    {
        m_harness.Start();
        ASSERT_TRUE(WaitFor(m_harness.app().initialised));
        ASSERT_EQ(WebFormHandler::StartHandling(), nullptr);
        m_harness.app().SetErrorColour(L"Fuschia");
        // Binary mode keeps the "\r\n" endings exactly as written in kProblemPage.
        std::ofstream(m_harness.LocalWeb() / "problem.htm", std::ios::binary) << kProblemPage;
        WebFormHandler::SetDisplayedHtmlPath(FromUTF8((m_harness.LocalWeb() / "problem.htm").string()));
    }
    void TearDown() override
    {
        // Clears the handlers before the harness stops, so no queued submission runs against a
        // stopped app.
        WebFormHandler::ClearFormHandlers();
        m_harness.Stop();
    }
    HeadlessProxyAppImp& ui() { return m_harness.ui(); }
    TestApp& app() { return m_harness.app(); }
    // Goes through the headless UI's navigation, so the URL takes the same route a page submission
    // would, unlike tests that call HandleQueryString directly.
    void Submit(const wchar_t* target, const wchar_t* source, std::vector<std::pair<String, String>> fields)
    {
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(target, source, fields));
    }

    AppHarness<TestApp> m_harness;
};

// Repeated names are joined with "/", as a=1 and a=2 become "1/2". Percent escapes are decoded and
// the result trimmed, so "%20x%20" becomes "x". '+' decodes to a space, a name with no '=' such as
// "Last" is dropped while "Empty=" keeps an empty value, and a URL with no query gives no
// parameters.
TEST(WebFormHandlerParsing, QueryStringsDecodeTrimAndCollectRepeatedNames)
{
    const struct {
        const wchar_t* url;
        std::vector<std::pair<const wchar_t*, const wchar_t*>> expected;
    } cases[] = {
        { L"http://x.htm?a=1&b=%20x%20&a=2", { { L"a", L"1/2" }, { L"b", L"x" } } },
        { L"http://x.htm/?src=title.htm&Name=Ann+Lee&Note=%3Cb%3E",
            { { L"Name", L"Ann Lee" }, { L"Note", L"<b>" }, { L"src", L"title.htm" } } },
        { L"http://x.htm?Empty=&Last", { { L"Empty", L"" } } },
        { L"http://x.htm", {} },
    };
    for (const auto& c : cases) {
        Params params("params");
        WebFormHandler::ParseQueryString(c.url, params);
        // The count is checked first, so a parameter that should not exist fails the case even
        // when every expected one is present.
        ASSERT_EQ(params.Count(), c.expected.size()) << c.url;
        for (const auto& [name, value] : c.expected)
            EXPECT_EQ(params[name], value) << c.url << " " << name;
    }
}

// The plain form, the form with a slash before '?', and the "local_" prefixed host all route to
// the same target and source pair.
TEST_F(FormEngine, SubmissionReachesTheHandlerForItsTargetAndSource)
{
    RecordingHandler handler(L"register1.htm", L"title.htm");
    const QueueStopper stopper;
    for (const wchar_t* url :
        { L"http://register1.htm?src=title.htm&Decision=Next", L"http://register1.htm/?src=title.htm&Decision=Next",
            L"http://local_register1.htm/?src=title.htm&Decision=Next" }) {
        // False means the engine takes the navigation over instead of loading it; the handler then
        // runs on the queue thread, so the test waits on handled.
        EXPECT_FALSE(WebFormHandler::HandleQueryString(url)) << url;
        ASSERT_TRUE(WaitFor(handler.handled)) << url;
        EXPECT_EQ(handler.Calls().back()[L"Decision"], L"Next");
    }
    // Whatever the user typed arrives as typed, however it was encoded.
    EXPECT_FALSE(WebFormHandler::HandleQueryString(HeadlessProxyAppImp::SubmissionUrl(
        L"register1.htm", L"title.htm", { { L"Name", L"Romeo & Juliet=2 %41" }, { L"Decision", L"Next" } })));
    ASSERT_TRUE(WaitFor(handler.handled));
    // The value contains '&', '=' and "%41", which must come through undecoded past the one level
    // of encoding SubmissionUrl adds.
    EXPECT_EQ(handler.Calls().back()[L"Name"], L"Romeo & Juliet=2 %41");
    EXPECT_EQ(handler.Calls().back()[L"Decision"], L"Next");
}

// None of these URLs is a submission the engine routes: a blank page, HTTPS, a foreign host, a
// local file, a start page, and a target with no handler even though it carries src. Each must be
// loaded, and the handler never runs.
TEST_F(FormEngine, NavigationsThatAreNotSubmissionsLoad)
{
    RecordingHandler handler(L"register1.htm", L"title.htm");
    const QueueStopper stopper;
    for (const wchar_t* url :
        { L"about:blank", L"https://cuemora.app/help?src=title.htm", L"http://www.example.org/?src=title.htm",
            L"file:///data/Local%20Web/tmp3.htm", L"http://start_English.htm", L"http://unknown.htm/?src=title.htm" })
        EXPECT_TRUE(WebFormHandler::HandleQueryString(url)) << url;
    // Checked without waiting, which relies on HandleQueryString returning true only for URLs it
    // never queues.
    EXPECT_EQ(handler.Calls().size(), 0u);
}

// Temporary pages are ordered by number. Once tmp7 has loaded, tmp4 is refused, while tmp7 again
// and tmp12 still load; 12 counts as higher than 7, so the comparison is by number, not text.
TEST_F(FormEngine, AnOlderTemporaryPageIsNeverShownAgain)
{
    EXPECT_TRUE(WebFormHandler::HandleQueryString(L"file:///w/Local Web/tmp7.htm"));
    EXPECT_FALSE(WebFormHandler::HandleQueryString(L"file:///w/Local Web/tmp4.htm"));
    EXPECT_TRUE(WebFormHandler::HandleQueryString(L"file:///w/Local Web/tmp7.htm"));
    EXPECT_TRUE(WebFormHandler::HandleQueryString(L"file:///w/Local Web/tmp12.htm"));
}

TEST_F(FormEngine, FirstRegistrationOfAPairWins)
{
    RecordingHandler first(L"home.htm", L"tandc.htm");
    RecordingHandler second(L"home.htm", L"tandc.htm");
    const QueueStopper stopper;
    // The counts below show that second kept no key from its constructor, because the pair was
    // already taken, and gained exactly one from this call.
    second.KeyHandlerWith(L"home.htm", L"startlearning.htm");
    EXPECT_EQ(first.Keys().Count(), 1u);
    EXPECT_EQ(second.Keys().Count(), 1u);
    Submit(L"home.htm", L"tandc.htm", { { L"Decision", L"Agree" } });
    Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } });
    ASSERT_TRUE(WaitFor(first.handled));
    ASSERT_TRUE(WaitFor(second.handled));
    // first received only the Agree submission; the Start submission for the second key went to
    // second.
    EXPECT_EQ(first.Calls().size(), 1u);
    EXPECT_EQ(second.Calls().front()[L"Decision"], L"Start");
}

TEST_F(FormEngine, SubmissionsAreHandledOneAtATimeInArrivalOrder)
{
    RecordingHandler handler(L"action_placeholder.htm", L"anysource_placeholder.htm");
    const QueueStopper stopper;
    // With a 20 ms sleep in every call, any two submissions handled at once would push MaxInside
    // above 1.
    handler.m_delayMs = 20;
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i) {
        String n;
        n << i;
        Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"N", n } });
    }
    // Polls until all eight calls are recorded, instead of waiting on handled, which would say
    // nothing about how many calls have run.
    ASSERT_TRUE(ui().WaitUntil([&] { return handler.Calls().size() == kCount; }));
    EXPECT_EQ(handler.MaxInside(), 1);
    const auto calls = handler.Calls();
    for (int i = 0; i < kCount; ++i) {
        // Starts at -1, so a value that fails to parse cannot match any index.
        int n = -1;
        calls[i][L"N"] >> n;
        EXPECT_EQ(n, i);
    }
}

// Work from another thread (the end of a playback) waits for the submission before it and
// holds back the one after it.
TEST_F(FormEngine, QueuedWorkRunsInItsTurnAndNeverBesideAHandler)
{
    RecordingHandler handler(L"action_placeholder.htm", L"anysource_placeholder.htm");
    const QueueStopper stopper;
    // The 50 ms sleep keeps the first call running while the work is queued.
    handler.m_delayMs = 50;
    // Calls made and handlers running, as the work sees them when it starts and ends.
    std::vector<std::pair<std::size_t, int>> seenByWork;
    Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"N", L"0" } });
    // Queued while the first submission is being handled.
    ASSERT_TRUE(ui().WaitUntil([&] { return handler.Calls().size() == 1; }));
    // QueueWork is called from a thread other than the test's, and the wait makes sure it has
    // returned before the second submission is made, so the work is queued ahead of that
    // submission.
    std::async(std::launch::async, [&] {
        WebFormHandler::QueueWork([&] {
            seenByWork.emplace_back(handler.Calls().size(), handler.Inside());
            MS_Sleep(50);
            seenByWork.emplace_back(handler.Calls().size(), handler.Inside());
        });
    }).wait();
    Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"N", L"1" } });
    ASSERT_TRUE(ui().WaitUntil([&] { return handler.Calls().size() == 2; }));
    ASSERT_TRUE(WaitFor(handler.handled));
    // Both snapshots are one call made and no handler inside. The work started only after the
    // first call returned, and the second submission was still held back when the work finished 50
    // ms later.
    EXPECT_EQ(seenByWork, (std::vector<std::pair<std::size_t, int>> { { 1, 0 }, { 1, 0 } }));
    EXPECT_EQ(handler.MaxInside(), 1);
}

TEST_F(FormEngine, EmptyFieldIsMarkedBelowItAndTheHandlerIsNotCalled)
{
    CheckedHandler handler;
    const QueueStopper stopper;
    // Taking the page count first makes WaitForPage ignore pages that were shown before this
    // submission.
    const std::size_t shown = ui().PageCount();
    Submit(L"action_placeholder.htm", L"problem.htm",
        { { L"Email", L"ann@example.org" }, { L"Comments", L"   " }, { L"Decision", L"Send" } });
    const auto page = ui().WaitForPage(L"Box cannot be empty", shown);
    ASSERT_TRUE(page);
    // The message goes directly below the textarea it concerns, in the error colour set by SetUp.
    EXPECT_NE(page->content.Find(L"<textarea name=\"Comments\" rows=\"4\"></textarea>\r\n<p><font color=\"Fuschia\">"
                                 L"Box cannot be empty. Please enter information. </font ><br /><br /></p>"),
        -1);
    // The typed address is written back into its field. The double space comes from the value
    // attribute being inserted straight after "<input".
    EXPECT_NE(page->content.Find(L"<input  value=\"ann@example.org\" type=\"text\" name=\"Email\" />"), -1)
        << ToUTF8(page->content);
    EXPECT_EQ(handler.Calls().size(), 0u);
}

// An error of the form "Field:message" is placed after the line naming that field, with '<' and
// '>' escaped. An error without a colon goes after the line holding "</form>".
TEST_F(FormEngine, HandlerErrorIsShownUnderItsFieldOrUnderTheForm)
{
    const struct {
        const wchar_t* error;
        const wchar_t* after;
        const wchar_t* shown;
    } cases[] = {
        { L"Email:Not a valid address <here>", L"name=\"Email\"", L"Not a valid address &lt;here&gt;" },
        { L"Problem sending the feedback. Check your Internet connection.", L"</form>",
            L"Problem sending the feedback. Check your Internet connection." },
    };
    CheckedHandler handler;
    const QueueStopper stopper;
    for (const auto& c : cases) {
        handler.m_error = c.error;
        const std::size_t shown = ui().PageCount();
        // A non-blank Comments value passes the EmptyCheck, so HandleQuery runs and returns the
        // case's error.
        Submit(L"action_placeholder.htm", L"problem.htm", { { L"Email", L"x" }, { L"Comments", L"Hi" } });
        const auto page = ui().WaitForPage(L"webformerror", shown);
        ASSERT_TRUE(page) << c.error;
        // Walks the page one line at a time, keeping the line before the first one that mentions
        // webformerror; that preceding line must be the case's anchor.
        ParsableText lines(page->content);
        lines.lineMode = true;
        String line;
        String previous;
        while (lines.GetNextElem(&line) && line.Find(L"webformerror") < 0)
            previous = line;
        EXPECT_NE(previous.Find(c.after), -1) << c.error;
        EXPECT_EQ(ToUTF8(line),
            ToUTF8(String(L"<br /><div id=\"webformerror\"><p style=\"color:Fuschia;\">") + c.shown + L"</p></div>"));
    }
}

// Every submit button is disabled, and the pressed one shows "Please wait . . ." in place of its
// label, so with Back pressed, Send keeps its label. With an empty name, a "Please wait . . ."
// button and an empty paragraph still appear.
TEST_F(FormEngine, DisabledSubmitShowsPleaseWaitOnThePressedButton)
{
    const struct {
        const wchar_t* pressed;
        std::vector<const wchar_t*> expected;
    } cases[] = {
        { L"Back",
            { L"type=\"submit\"\tdisabled=\"disabled\"  name=\"Decision\" value=\"Send\"",
                L"type=\"submit\"\tdisabled=\"disabled\"  name=\"Decision\" value=\"Please wait . . .\"" } },
        { L"",
            { L"type=\"submit\"\tdisabled=\"disabled\"  name=\"Decision\" value=\"Please wait . . .\"",
                L"\r\n<p></p>\r\n" } },
    };
    for (const auto& c : cases) {
        // Defined inside the loop, so each case registers a new handler, which is destroyed after
        // that case's stopper has stopped the queue.
        class Disabling final : public WebFormHandler {
        public:
            explicit Disabling(const wchar_t* pressed)
                : WebFormHandler(L"action_placeholder.htm", L"problem.htm")
                , m_pressed(pressed)
            {
            }
            ErrorInfo* HandleQuery(const Params& good) override
            {
                DisplayDisabledSubmit(good, m_pressed, String());
                done.Set();
                return nullptr;
            }
            Event done { true };

        private:
            String m_pressed;
        } handler(c.pressed);
        const QueueStopper stopper;
        // The previous case's stopper stopped the queue, so handling is restarted for each case.
        ASSERT_EQ(WebFormHandler::StartHandling(), nullptr);
        // Saved so the displayed page can be restored at the end of the case, because showing the
        // disabled page changes the last local page.
        const String displayed = app().GetLastLocalHtmlPath();
        const std::size_t shown = ui().PageCount();
        Submit(L"action_placeholder.htm", L"problem.htm", { { L"Email", L"ann@example.org" }, { L"Comments", L"Hi" } });
        ASSERT_TRUE(WaitFor(handler.done));
        const auto page = ui().WaitForPage(L"Please wait . . .", shown);
        ASSERT_TRUE(page);
        for (const wchar_t* text : c.expected)
            EXPECT_NE(page->content.Find(text), -1) << ToUTF8(text) << "\n" << ToUTF8(page->content);
        // The page that later re-displays start from is filled in but not disabled.
        const String current = WebFormHandler::ReadHtmlFromAbsolutePath(app().GetLastLocalHtmlPath());
        EXPECT_NE(current.Find(L"value=\"ann@example.org\""), -1);
        EXPECT_EQ(current.Find(L"disabled"), -1);
        // Restoring the template path makes the next case fill in the original problem page.
        WebFormHandler::SetDisplayedHtmlPath(displayed);
    }
}

// AskBox blocks a worker thread until the headless UI presses a button: Yes gives 1, No gives 0,
// and OK on an OK-only box gives 1.
TEST_F(FormEngine, AskBoxFromAWorkerGetsTheAnswerAndRestoresTheTabs)
{
    const struct {
        bool okOnly;
        const wchar_t* pressed;
        short answer;
    } cases[] = { { false, L"Yes", 1 }, { false, L"No", 0 }, { true, L"OK", 1 } };
    for (const auto& c : cases) {
        app().DisableTab(3);
        const std::size_t shown = ui().PageCount();
        // The lambda captures c by reference, which holds because the future is waited on before
        // the iteration ends.
        auto answer = std::async(std::launch::async, [&] { return app().AskBox(L"Delete the scene?", c.okOnly); });
        ASSERT_TRUE(ui().AnswerAskBox(c.pressed, shown));
        ASSERT_EQ(answer.wait_for(kWait), std::future_status::ready);
        EXPECT_EQ(answer.get(), c.answer) << ToUTF8(c.pressed);
        const auto question = ui().WaitForPage(L"askbox_placeholder.htm", shown);
        ASSERT_TRUE(question);
        EXPECT_NE(question->content.Find(L"<p><br />Delete the scene?</p>"), -1);
        // Only the two-button box offers a No button.
        EXPECT_EQ(question->content.Find(L"value=\"No\"") >= 0, !c.okOnly);
        // Lets pending UI work finish before the recorded tab states are read.
        ASSERT_TRUE(ui().Drain());
        const std::vector<int> tabs = ui().DisabledTabs();
        ASSERT_GE(tabs.size(), 3u);
        // The last three recorded states must be 3, 0, 3, ending back on the tab disabled before
        // the question was asked.
        EXPECT_EQ(std::vector<int>(tabs.end() - 3, tabs.end()), (std::vector<int> { 3, 0, 3 }));
        EXPECT_TRUE(ui().WaitForPage(L"Please wait . . .", shown + 1));
    }
}

// Each template line is filled from values. Text, hidden and password values are HTML-escaped, and
// the password case shows "%41" decoded to "A". "y" checks a checkbox and "n" leaves it alone.
// Radios and options are selected only on an exact match, so "Anne" stays unchecked for "Ann".
// Lines without a named field pass through unchanged.
TEST(WebFormHandlerFillIn, ValuesGoIntoTheirFieldsEscaped)
{
    AppHarness<TestApp> harness;
    Params values("values");
    values.Add(L"Name", L"<script>alert(1)</script>");
    values.Add(L"Role", L"\"><b>Ann");
    values.Add(L"Agree", L"y");
    values.Add(L"Spam", L"n");
    values.Add(L"Part", L"Ann");
    values.Add(L"Who", L"Ann");
    values.Add(L"Notes", L"a < b & c");
    values.Add(L"Pass", L"p%41ss");
    const struct {
        const wchar_t* line;
        const wchar_t* expected;
    } cases[] = {
        { L"<input type=\"text\" name=\"Name\" value=\"\" />",
            L"<input type=\"text\" name=\"Name\" value=\"&lt;script&gt;alert(1)&lt;/script&gt;\" />" },
        { L"<input name=\"Role\" type=\"hidden\" />",
            L"<input name=\"Role\"  value=\"&quot;&gt;&lt;b&gt;Ann\" type=\"hidden\" />" },
        { L"<input name=\"Pass\" type=\"password\" value=\"x\" />",
            L"<input name=\"Pass\" type=\"password\" value=\"pAss\" />" },
        { L"<input name=\"Agree\" type=\"checkbox\" />", L"<input name=\"Agree\"  CHECKED type=\"checkbox\" />" },
        { L"<input name=\"Spam\" type=\"checkbox\" />", L"<input name=\"Spam\" type=\"checkbox\" />" },
        { L"<input name=\"Part\" type=\"radio\" value=\"Anne\" />",
            L"<input name=\"Part\" type=\"radio\" value=\"Anne\" />" },
        { L"<input name=\"Part\" type=\"radio\" value=\"Ann\" />",
            L"<input name=\"Part\"  CHECKED type=\"radio\" value=\"Ann\" />" },
        { L"<textarea name=\"Notes\">old</textarea>", L"<textarea name=\"Notes\">a &lt; b &amp; c</textarea>" },
        { L"<select name=\"Who\">\r\n<option>Anne</option>\r\n<option>Ann</option>\r\n</select>",
            L"<select name=\"Who\">\r\n<option>Anne</option>\r\n<option selected>Ann</option>\r\n</select>" },
        { L"<p>Name</p>", L"<p>Name</p>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WebFormHandler::MakeUpWebPageFromHtml(c.line, values), c.expected) << ToUTF8(c.line);
}

// Options are inserted after the select whose name matches, with their text escaped. Passing the
// id and index 1 selects the second option and changes size to the option count of 2. Without
// them, the first option is selected and size stays 1. A name not in the HTML leaves the HTML
// unchanged.
TEST(WebFormHandlerFillIn, OptionListsAreEscapedSelectedAndSized)
{
    AppHarness<TestApp> harness;
    const String html = L"<select id=\"chars\" size=\"1\" name=\"Character\">\r\n</select>";
    VArray<String> options;
    options.Add(L"Hamlet");
    options.Add(L"<b>Ophelia");
    const String id = L"chars";
    const int second = 1;
    EXPECT_EQ(WebFormHandler::AddSelectOptionsToWebpage(html, L"name=\"Character\"", options, true, &id, &second),
        L"<select id=\"chars\" size=\"2\" name=\"Character\">\r\n<option>Hamlet</option><option "
        L"selected>&lt;b&gt;Ophelia</option>\r\n</select>");
    EXPECT_EQ(WebFormHandler::AddSelectOptionsToWebpage(html, L"name=\"Character\"", options, true, nullptr, nullptr),
        L"<select id=\"chars\" size=\"1\" name=\"Character\">\r\n<option "
        L"selected>Hamlet</option><option>&lt;b&gt;Ophelia</option>\r\n</select>");
    EXPECT_EQ(
        WebFormHandler::AddSelectOptionsToWebpage(html, L"name=\"Scene\"", options, true, nullptr, nullptr), html);

    String out;
    // A line holding the id's comment marker fills out with one option per CRLF line, the first
    // selected; a line without the marker returns false.
    EXPECT_TRUE(harness.app().CheckForSelectionList(L"<!-- chars -->", L"chars", options, out, L""));
    EXPECT_EQ(out, L"<option selected>Hamlet</option>\r\n<option>&lt;b&gt;Ophelia</option>\r\n");
    EXPECT_FALSE(harness.app().CheckForSelectionList(L"<p>", L"chars", options, out, L""));
}

// An input's message goes after the tag and a select's message before it. A radio group's message
// goes before its first radio, with one more line break, and a later radio of the same group gets
// none, even in a separate call with the same messages.
TEST(WebFormHandlerFillIn, BadMessagesMarkTheirFieldsAndARadioGroupOnce)
{
    AppHarness<TestApp> harness;
    Params messages("bad_messages");
    messages.Add(L"Time", L"Too late");
    messages.Add(L"Role", L"Choose one");
    messages.Add(L"Who", L"Pick");
    const struct {
        const wchar_t* line;
        const wchar_t* expected;
    } cases[] = {
        { L"<input type=\"time\" name=\"Time\" />",
            L"<input type=\"time\" name=\"Time\" /><br /><font color=\"red\">Too late </font ><br /><br />" },
        { L"<select name=\"Who\">", L"<font color=\"red\">Pick </font ><br /><br /><select name=\"Who\">" },
        { L"<input type=\"radio\" name=\"Role\" value=\"a\" />",
            L"<font color=\"red\">Choose one </font ><br /><br /><br /><input type=\"radio\" name=\"Role\" value=\"a\" "
            L"/>" },
        { L"<input type=\"radio\" name=\"Role\" value=\"b\" />",
            L"<input type=\"radio\" name=\"Role\" value=\"b\" />" },
    };
    for (const auto& c : cases) {
        String line = c.line;
        WebFormHandler::AdjustForBadMessages(messages, line);
        EXPECT_EQ(line, c.expected) << ToUTF8(c.line);
    }
}

TEST(WebFormHandlerFillIn, CustomisationsOfTheNamedFieldsAreRemoved)
{
    AppHarness<TestApp> harness;
    // Started here, unlike the other fill-in tests, because this test writes and reads files in
    // the local web folder.
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    const std::filesystem::path page = harness.LocalWeb() / "customised.htm";
    std::ofstream(page, std::ios::binary)
        << "<select name=\"Who\">\r\n<option selected>Ann</option>\r\n</select>\r\n"
           "<select name=\"Other\">\r\n<option selected>Bo</option>\r\n</select>\r\n"
           "<input name=\"Agree\" CHECKED type=\"checkbox\" />\r\n"
           "<input type=\"submit\"\tdisabled=\"disabled\" name=\"Decision\" value=\"Go\" />\r\n"
           "<br /><div id=\"webformerror\"><p>Old error</p></div>\r\n";
    Params names("names");
    names.Add(L"Who", L"Ann");
    names.Add(L"Agree", L"y");
    names.Add(L"Decision", L"Go");
    String path = FromUTF8(page.string());
    // Writes the result to a new file and updates path to point at it. selected is removed only
    // for the named select, CHECKED and disabled are removed from the named inputs, and the
    // webformerror line is dropped, while the select named Other keeps its selection.
    WebFormHandler::RemoveAllCustomisations(path, names);
    EXPECT_NE(path, FromUTF8(page.string()));
    EXPECT_EQ(WebFormHandler::ReadHtmlFromAbsolutePath(path),
        L"<select name=\"Who\">\r\n<option>Ann</option>\r\n</select>\r\n"
        L"<select name=\"Other\">\r\n<option selected>Bo</option>\r\n</select>\r\n"
        L"<input name=\"Agree\"  type=\"checkbox\" />\r\n"
        L"<input type=\"submit\"\t name=\"Decision\" value=\"Go\" />\r\n");
}

} // namespace
