#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/Event.h"
#include "foundation/String.h"
#include "foundation/ThreadDeleter.h"
#include "foundation/VArray.h"

#include <memory>

namespace Orvex {

class AppConfig;
class ServerLink;
class Thread;

// The base of every application of the foundation library: it brings up the user's
// folders, the settings, the error log and the installed web files on a worker thread
// ("LocalThread") while the UI thread stays free, and holds what lives as long as the
// application. Created and deleted on the UI thread; the start-up steps run on the
// worker and end in OnInitialised there.
class BasicApplication {
public:
    BasicApplication(String productName, String configName, String serverHost, bool secure);
    virtual ~BasicApplication();

    BasicApplication(const BasicApplication&) = delete;
    BasicApplication& operator=(const BasicApplication&) = delete;

    // Starts the start-up worker and returns at once; the worker calls GenericInitialise
    // and then OnInitialised with its result.
    virtual void Initialise();
    virtual void OnBeforeInstall(String productName);
    virtual void OnAfterInstall();
    virtual void CreateGUISkeleton() = 0;
    // Start-up worker thread. False ends the program.
    virtual void OnInitialised(bool ok) = 0;
    // Start-up worker thread: folders, settings, error log, millisecond counter, the
    // single-copy check and the web files. Logs the failing step and answers false.
    virtual bool GenericInitialise();
    virtual void ClearTemporaryPages() = 0;
    virtual void OnAfterClear();
    // Start-up worker, when there is a server host: the link to the server, which this
    // object owns, starts and stops. Null: none.
    virtual std::unique_ptr<ServerLink> CreateServerLink(String productName, String serverHost, bool secure);
    virtual bool InstanceAlreadyRunning() = 0;
    // Copies the installed web files into the local web folder; failures are logged per
    // file and tolerated.
    virtual void InstalledFilesToWebDir();
    virtual bool InstalledFromAssets(String webDir) = 0;

    // Named lists in the user data folder; any thread once start-up has made it.
    void GetConfigList(String name, VArray<String>& list);
    [[nodiscard]] ErrorInfo* WriteConfigList(String name, VArray<String> list);
    // Deletes the temporary pages prefix + number + extension in the local web folder:
    // all of them when keep is 0, else all but the `keep` highest numbers.
    void ClearCachedTemporaries(String prefix, String extension, int keep);
    void StopTimer();
    // Stops the link to the server and deletes it.
    void DestroySoap();
    // Blocks until the start-up worker has ended (at once when it never started). The
    // application object must not go while the worker still calls into it.
    void AwaitStartUpEnded();

    const String& ProductName() const { return m_productName; }
    const String& ConfigName() const { return m_configName; }
    const String& UserDataDir() const { return m_userDataDir; }
    const String& SnapshotsDir() const { return m_snapshotsDir; }
    const String& LocalWebDir() const { return m_localWebDir; }
    const String& ServerHost() const { return m_serverHost; }
    bool SecureConnection() const { return m_secure; }
    // Null until start-up has opened the settings.
    AppConfig* Config() const { return m_config.get(); }
    // Null without a server host, or before start-up has made it.
    ServerLink* Link() const { return m_serverLink.get(); }

protected:
    // A periodic worker an application may start; StopTimer stops it and the
    // application's destructor calls StopTimer.
    std::unique_ptr<Thread> m_timer;

private:
    ThreadDeleter m_threadDeleter;
    Event m_startUpEnded { true };
    String m_productName;
    String m_configName;
    String m_userDataDir;
    String m_snapshotsDir;
    String m_localWebDir;
    String m_serverHost;
    bool m_secure;
    std::unique_ptr<AppConfig> m_config;
    std::unique_ptr<ServerLink> m_serverLink;
};

} // namespace Orvex
