#pragma once

#include "foundation/String.h"

namespace Orvex {

// An error value carrying one English message. Operations that can fail return an
// `ErrorInfo*`, null meaning success; the caller owns a returned error and hands it
// on, joins it with SafeConcat, shows its text or passes it to LogAndResetError.
// Errors are made on the heap by MakeError only.
class ErrorInfo {
public:
    explicit ErrorInfo(String message)
        : m_message(message)
    {
    }
    virtual ~ErrorInfo() = default;

    ErrorInfo(const ErrorInfo&) = delete;
    ErrorInfo& operator=(const ErrorInfo&) = delete;

    operator const String&() const { return m_message; }
    const String& Text() const { return m_message; }

private:
    friend ErrorInfo* SafeConcat(ErrorInfo* first, ErrorInfo* second);

    String m_message;
};

[[nodiscard]] ErrorInfo* MakeError(String text);
// text + " " + detail.
[[nodiscard]] ErrorInfo* MakeError(String text, String detail);
// text + " " + the number in decimal.
[[nodiscard]] ErrorInfo* MakeError(String text, int number);

// Joins two possibly-null errors into one: first's text, a space, second's text.
// Takes ownership of both and returns the survivor (the other is deleted).
[[nodiscard]] ErrorInfo* SafeConcat(ErrorInfo* first, ErrorInfo* second);

} // namespace Orvex

// Returns from the calling function with the error of an `ErrorInfo*` expression, if any.
#define ORVEX_TRY(expression)                                                                                          \
    do {                                                                                                               \
        if (::Orvex::ErrorInfo* orvexTryError_ = (expression))                                                         \
            return orvexTryError_;                                                                                     \
    } while (false)
