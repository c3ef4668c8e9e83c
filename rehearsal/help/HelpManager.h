#pragma once

#include "foundation/CritSection.h"
#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

class AppServices;

// The help pages (cut from the help text of the native language, read on first use) and
// the FAQ pages (one text file each, read during start-up), and the screens that show
// them. Owned by the application; the screens are shown from the form queue thread and
// the UI thread, so the pages and numbers are kept under one lock.
class HelpManager {
public:
    explicit HelpManager(AppServices& app);

    HelpManager(const HelpManager&) = delete;
    HelpManager& operator=(const HelpManager&) = delete;

    // Reads the help screen number from `text`.
    void SetHelpScreenNumber(const Orvex::String& text);
    int HelpScreenNumber() const;
    // The help page of the current number, with the Help tab current.
    void ShowHelp();
    // Reads the FAQ files of the native language ("faq*.txt").
    void LoadFaqPages();
    unsigned long FaqCount() const;
    int CurrentFaq() const;
    void ShowFAQIndex();
    // The problem report's page.
    void ShowProblemReport();
    void GotoFAQ(int number);
    // Moves `step` FAQs on (within the FAQs there are) and shows that one.
    void ShowFAQPage(int step);

private:
    AppServices& m_app;
    mutable Orvex::CritSection m_section { "HelpManager :: section" };
    int m_helpScreenNumber = -1;
    bool m_helpRead = false;
    Orvex::NonSortableVArray<Orvex::String> m_helpPages;
    Orvex::Map<Orvex::String, Orvex::String> m_faqPages { "faqPages" };
    int m_currentFaq = 1;
};
