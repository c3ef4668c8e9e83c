#pragma once

#include "foundation/String.h"

#include <memory>

namespace Orvex {

class ProxyApp;

// The platform's notification service; it shows nothing on this desktop.
class NotificationManagerImp {
public:
    void Notify(String productName, String text);
};

// Shows system notifications for the application. UI thread.
class NotificationManager {
public:
    explicit NotificationManager(ProxyApp* app);
    ~NotificationManager();

    void DisplayNotifications(String text);

private:
    std::unique_ptr<NotificationManagerImp> m_imp;
    ProxyApp* m_app;
};

} // namespace Orvex
