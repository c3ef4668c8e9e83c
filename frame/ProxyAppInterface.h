#pragma once

#include "frame/BasicApplication.h"

namespace Orvex {

// An application with a row of tab buttons over its web view: one button per entry of
// the tab-name list.
class ProxyAppInterface : public BasicApplication {
public:
    using BasicApplication::BasicApplication;

    // UI thread, or before the window is made.
    const VArray<String>& TabNames() const { return m_tabNames; }

protected:
    VArray<String> m_tabNames;
};

} // namespace Orvex
