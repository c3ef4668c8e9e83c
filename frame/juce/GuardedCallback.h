#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/ErrorLog.h"
#include "foundation/String.h"

#include <exception>

// Runs one callback from JUCE or the web view and logs whatever it throws, so that no
// exception unwinds into the framework's event loop. `where` names the callback in the
// log. Any thread.
template <typename Callback>
void GuardedCallback(const wchar_t* where, Callback&& callback) noexcept
{
    try {
        callback();
    } catch (const std::exception& exception) {
        Orvex::ErrorInfo* error = Orvex::MakeError(Orvex::String(where), Orvex::FromUTF8(exception.what()));
        Orvex::LogAndResetError(error);
    } catch (...) {
        Orvex::ErrorInfo* error = Orvex::MakeError(Orvex::String(where), Orvex::String(L"unknown exception"));
        Orvex::LogAndResetError(error);
    }
}
