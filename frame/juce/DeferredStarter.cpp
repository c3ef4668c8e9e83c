/*
 * Once triggered, Initialise runs on a later message-loop turn with any exception logged; the
 * destructor cancels a pending turn so none reaches a deleted starter.
 */
#include "frame/juce/DeferredStarter.h"

#include "frame/ProxyApp.h"
#include "frame/juce/GuardedCallback.h"

DeferredStarter::DeferredStarter(Orvex::ProxyApp* app)
    : m_app(app)
{
}

DeferredStarter::~DeferredStarter() { cancelPendingUpdate(); }

void DeferredStarter::handleAsyncUpdate()
{
    GuardedCallback(L"DeferredStarter::handleAsyncUpdate", [this] { m_app->Initialise(); });
}
