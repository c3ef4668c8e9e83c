#pragma once

#include "webforms/WebFormHandler.h"

// The base of the form handlers whose screens are not built yet. They hold their page
// keys from the start, so that every form of the program has its handler registered; no
// page of this version submits to them, and a submission that reaches one anyway (a
// typed address) is logged and changes nothing. Made and deleted on the UI thread.
class LaterScreenFormHandler : public Orvex::WebFormHandler {
public:
    ~LaterScreenFormHandler() override;

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

    // The keys (target + "*" + source) held by the handlers of this kind that exist now.
    static Orvex::VArray<Orvex::String> NotBuiltKeys();

protected:
    LaterScreenFormHandler(const wchar_t* name, Orvex::String target, Orvex::String source);

private:
    const wchar_t* m_name;
};
