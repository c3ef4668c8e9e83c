/*
 * Passes each notification text from the application to the platform service, labelled with the
 * application's product name.
 */
#include "frame/NotificationManager.h"

#include "frame/ProxyApp.h"

namespace Orvex {

void NotificationManagerImp::Notify(String, String) { }

NotificationManager::NotificationManager(ProxyApp* app)
    : m_imp(std::make_unique<NotificationManagerImp>())
    , m_app(app)
{
}

NotificationManager::~NotificationManager() = default;

void NotificationManager::DisplayNotifications(String text) { m_imp->Notify(m_app->ProductName(), text); }

} // namespace Orvex
