/*
 * Creates heap errors for the three MakeError forms, and SafeConcat merges two errors by appending
 * the second's text to the first.
 */
#include "foundation/ErrorInfo.h"

namespace Orvex {

ErrorInfo* MakeError(String text) { return new ErrorInfo(text); }

ErrorInfo* MakeError(String text, String detail) { return new ErrorInfo(text + L" " + detail); }

ErrorInfo* MakeError(String text, int number)
{
    String message = text;
    message << L" " << number;
    return new ErrorInfo(message);
}

ErrorInfo* SafeConcat(ErrorInfo* first, ErrorInfo* second)
{
    // If either error is null, the other is returned unchanged; if both are null, the result is
    // null.
    if (!second)
        return first;
    if (!first)
        return second;
    first->m_message << L" " << second->m_message;
    delete second;
    return first;
}

} // namespace Orvex
