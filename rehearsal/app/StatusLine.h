#pragma once

#include "foundation/String.h"

#include <mutex>

// The status line of an audio page: where the user is, and a message of what happened
// last, which shows once, on the next page drawn. Any thread.
class StatusLine {
public:
    // A message (markup) for the next page drawn.
    void SetMessage(Orvex::String message)
    {
        std::lock_guard lock(m_lock);
        m_message = message;
    }

    // The page's status paragraph: `status` (markup), then the message set since the
    // last paragraph, if any.
    Orvex::String TakeParagraph(const Orvex::String& status)
    {
        Orvex::String message;
        {
            std::lock_guard lock(m_lock);
            message = m_message;
            m_message = Orvex::String();
        }
        Orvex::String paragraph = L"<p class=\"status\">" + status;
        if (!message.IsEmpty())
            paragraph << L"<br />" << message;
        paragraph << L"</p>";
        return paragraph;
    }

private:
    std::mutex m_lock;
    Orvex::String m_message;
};
