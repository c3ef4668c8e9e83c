#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <functional>

namespace Orvex {

class Event;
class ParsableText;

// The base of every page's form handler, and the engine that carries a form submission
// from the web view to it. A page's form "submits" to a made-up address; the web view's
// attempt to go there is offered to HandleQueryString on the UI thread, which picks the
// handler registered for (target, source page), queues the submission and cancels the
// navigation. One queue thread ("WebFormHandler :: QueueQueryThread") then checks the
// parameters and either shows the page again with inline error markup or calls
// HandleQuery, one submission at a time in arrival order, so handlers may block.
//
// Handlers are members of the application and register themselves on construction; the
// registry does not own them. A handler is destroyed only after ClearFormHandlers has
// stopped the queue thread, which may be running it. Values that came from the user are escaped wherever they
// go back into a page.
class WebFormHandler {
public:
    // A parameter that failed its check: the message to show beside the field and the
    // value the user gave, shown again for correction.
    struct BadParamInfo {
        String name;
        String message;
        String badValue;
    };

    using Params = Map<String, String>;
    using BadParams = Map<BadParamInfo, String>;

    // One check of one named parameter. Checks are members of the concrete handler and
    // enter themselves in its check map.
    class ParamCheck {
    public:
        ParamCheck(WebFormHandler* handler, const wchar_t* name);
        virtual ~ParamCheck() = default;
        // Adds name -> value to `good`, or name -> BadParamInfo to `bad`.
        virtual void Check(String value, Params& good, BadParams& bad) = 0;
        const String& Name() const { return m_name; }

    private:
        String m_name;
    };

    // Refuses a value that is empty once trimmed; passes the trimmed value on.
    class EmptyCheck final : public ParamCheck {
    public:
        EmptyCheck(WebFormHandler* handler, const wchar_t* name);
        void Check(String value, Params& good, BadParams& bad) override;
    };

    // Registers the handler under target + "*" + source.
    WebFormHandler(String target, String source);
    virtual ~WebFormHandler();

    WebFormHandler(const WebFormHandler&) = delete;
    WebFormHandler& operator=(const WebFormHandler&) = delete;

    // Registers the handler under one more key; a key already taken keeps its first
    // handler.
    void KeyHandlerWith(String target, String source);

    // Queue thread. Adds parameter name -> message pairs for errors that involve several
    // fields.
    virtual void DoSpecialParameterChecks(const Params& params, Params& badMessages);
    // Queue thread. Does the work of a submission whose parameters passed their checks;
    // an error is shown under the form (or under the field named before a ':' in it).
    [[nodiscard]] virtual ErrorInfo* HandleQuery(const Params& goodValues) = 0;

    void DoSimpleParameterChecks(const Params& params, Params& good, BadParams& bad);
    // Queue thread, at the start of HandleQuery: shows the form again with the values
    // filled in, the pressed button (or the first, when `pressedLabel` is empty) showing
    // `replacement` (or "Please wait . . .") and the other buttons disabled.
    void DisplayDisabledSubmit(const Params& values, String pressedLabel, String replacement);
    // The good values of the last submission processed.
    const Params& StoredParams() const { return m_storedParams; }
    const VArray<String>& Keys() const { return m_keys; }

    // Starts the queue thread unless it runs.
    [[nodiscard]] static ErrorInfo* StartHandling();
    // Any thread: runs `work` on the queue thread after the submissions queued before it,
    // so that work coming from elsewhere (the end of a playback, say) never runs beside a
    // handler. Dropped, unrun, by ClearFormHandlers.
    static void QueueWork(std::function<void()> work);
    // Stops the queue thread, drops what is still queued and empties the registry.
    static void ClearFormHandlers();
    // UI thread: whether the web view may load `url`. Submissions to registered
    // handlers are queued and answer false.
    static bool HandleQueryString(String url);
    // Adds each name=value of the URL's query, decoded and trimmed; a repeated name
    // collects its values joined by "/".
    static void ParseQueryString(String url, Params& params);
    // The text after the last '/' or '\'.
    static String RemovePreceedingUrlpath(String url);
    // Queue thread: waits for one submission and processes it; false once `stop` is set.
    static bool ProcessQueuedQuery(Event* stop);

    // Page rewriting, one line at a time. AdjustForGoodParams may take the lines of a
    // selection list from `rest`; it answers whether it changed the line.
    static bool AdjustForGoodParams(const Params& good, String& line, ParsableText& rest);
    static bool AdjustForBadParams(const BadParams& bad, String& line);
    static void AdjustForBadMessages(Params& badMessages, String& line);
    // Writes a copy of the page without the marks of an earlier submission (disabled
    // buttons, selections, ticks, error lines) on the fields in `names`, and points
    // `pagePath` at it.
    static void RemoveAllCustomisations(String& pagePath, const Params& names);

    // Writes html as a new temporary page and shows it; answers its path.
    static String RequestDisplayTemporaryWebpage(String prefix, String html, bool makeCurrent);
    static String RequestDisplayTemporaryWebpage(String prefix, const Params& values, String templatePath);
    static void SetDisplayedHtmlPath(String path);

    // The page file as text; an unreadable file is logged and gives an empty text.
    static String ReadHtmlFromAbsolutePath(String path);
    // The page with `values` filled into the inputs, ticks, radio buttons, lists and text
    // areas they name. Values are escaped as they go in.
    static String MakeUpWebPageFromHtml(String html, const Params& values);
    static String MakeUpWebPage(const Params& values, String path);
    // Inserts the options, escaped, before the first "</select>" after `marker`, and
    // when `selectId` is given sets that list's size to the number of options.
    static String AddSelectOptionsToWebpage(String html, String marker, VArray<String> options, bool selectFirst,
        const String* selectId, const int* selectedIndex);

private:
    friend class ParamCheck;

    Map<ParamCheck*, String> m_parameterChecks { "parameterChecks" };
    Params m_storedParams { "storedParams" };
    VArray<String> m_keys;
};

} // namespace Orvex
