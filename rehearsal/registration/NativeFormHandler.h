#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The language page's form: the pressed button names the user's language, which
// becomes the native language; the title page follows. Runs on the form queue thread.
class NativeFormHandler final : public Orvex::WebFormHandler {
public:
    explicit NativeFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
