/*
 * Sets up the application's folders, settings, optional server link and local web files on a
 * worker thread, then tells the subclass how that went. Initialise resets the start-up event and
 * starts a self-deleting LocalThread; that thread calls GenericInitialise, then OnInitialised with
 * its result, then sets the event. AwaitStartUpEnded blocks on that event, which is already set if
 * Initialise never ran. Subclasses can plug in through OnBeforeInstall, OnAfterInstall,
 * OnAfterClear and CreateServerLink, whose defaults do nothing or create no link.
 * GenericInitialise fixes m_userDataDir and m_localWebDir, which the config-list and
 * temporary-page methods use afterwards.
 */
#include "frame/BasicApplication.h"

#include "foundation/ErrorLog.h"
#include "foundation/Event.h"
#include "foundation/PathUtilities.h"
#include "foundation/PortableTime.h"
#include "foundation/Thread.h"
#include "frame/ServerLink.h"
#include "frame/StartUpTrace.h"
#include "storage/AppConfig.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "storage/ConfigList.h"
#include "storage/DiscDirectory.h"
#include "storage/PlatformFolders.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cwctype>
#include <vector>

namespace Orvex {

namespace {

    // Runs the start-up once and ends; it deletes itself through the thread deleter.
    class LocalThread final : public Thread {
    public:
        LocalThread(BasicApplication* app, Event* ended)
            : Thread("LocalThread", new Event(true), false)
            , m_app(app)
            , m_ended(ended)
        {
        }

    protected:
        // Does the whole start-up in one call and sets stop, so the thread runs it only once;
        // OnInitialised also runs after a failure, with ok false.
        ErrorInfo* OnSignalled(bool& stop) override
        {
            StartUpTrace::Mark("start-up worker running");
            const bool ok = m_app->GenericInitialise();
            StartUpTrace::Mark("folders, settings and web files ready");
            m_app->OnInitialised(ok);
            StartUpTrace::Mark("application started");
            // The last touch of the application: from here it may be deleted.
            m_ended->Set();
            stop = true;
            return nullptr;
        }

    private:
        BasicApplication* m_app;
        Event* m_ended;
    };

    // For example, the user data folder plus the separator plus "ErrLogs".
    String InFolder(const String& folder, const wchar_t* name) { return folder + BaseFile::GetDirSeparator() + name; }

    // Makes the folder exist; the error says which folder could not be made.
    [[nodiscard]] ErrorInfo* MakeFolder(const String& path)
    {
        // The error is wrapped with the path, so the log shows which folder failed.
        DiscDirectory directory(path, Directory::kFiles, L"*.*");
        if (ErrorInfo* error = directory.EnsureExists())
            return SafeConcat(MakeError(L"Couldn't create the folder", path), error);
        return nullptr;
    }

    // Bundle resources, the maker's and product's own folders and the application
    // skeleton sit beside the web files in some installations and are not web files.
    bool IsInstalledWebFile(const String& full)
    {
        // Any path that contains one of these anywhere is skipped, for example a path ending in
        // ".car".
        static constexpr std::array kContained { L"AppIcon", L".car", L"Info.plist", L"PkgInfo", L"embedded" };
        static constexpr std::array kEndings { L"Brookvane", L"Cuemora", L"SkeletonApp" };
        for (const wchar_t* part : kContained) {
            if (full.Find(part) >= 0)
                return false;
        }
        for (const wchar_t* ending : kEndings) {
            const String end(ending);
            // The length check keeps Right from being asked for more characters than the path has.
            if (full.Len() >= end.Len() && full.Right(end.Len()) == end)
                return false;
        }
        return true;
    }

    void LogError(ErrorInfo* error) { LogAndResetError(error); }

    // Calls `use` with the name of each entry the directory lists; answers the listing
    // error, if any, after the entries read before it.
    template <typename Use>
    [[nodiscard]] ErrorInfo* ForEachEntry(Directory& directory, Use use)
    {
        String name;
        DirectoryFileTime time;
        FileSize size = 0;
        ErrorInfo* error = nullptr;
        // The loop ends when FirstFile or NextFile answers false; any error they reported comes
        // back after the entries read before it have been used.
        for (bool more = directory.FirstFile(name, time, size, error); more;
             more = directory.NextFile(name, time, size, error))
            use(name);
        return error;
    }

} // namespace

BasicApplication::BasicApplication(String productName, String configName, String serverHost, bool secure)
    : m_productName(productName)
    , m_configName(configName)
    , m_serverHost(serverHost)
    , m_secure(secure)
{
    PortableTime::InitialiseZone();
    // Starts set, so AwaitStartUpEnded returns at once if Initialise is never called.
    m_startUpEnded.Set();
}

BasicApplication::~BasicApplication()
{
    PortableTime::Terminate();
    DestroySoap();
    m_config.reset();
    // The thread deleter's own destructor blocks until every self-deleting thread has
    // ended, the start-up worker included.
}

void BasicApplication::Initialise()
{
    // Cleared before the worker exists, so a waiter blocks until the worker sets it at its end.
    m_startUpEnded.Reset();
    auto* thread = new LocalThread(this, &m_startUpEnded);
    thread->RegisterSelfDeletes();
    if (ErrorInfo* error = thread->StartRunning()) {
        // Set again on failure so that AwaitStartUpEnded does not wait forever.
        m_startUpEnded.Set();
        // Nothing else starts: the window stays empty. Start-up has not named the log's
        // folder yet, so the reason goes to the program's output as well. The worker was
        // never handed to the deleter, so it is ours to delete.
        ErrorInfo* failure = SafeConcat(MakeError(L"Couldn't start the start-up worker"), error);
        LogToIDE(failure->Text());
        LogError(failure);
        delete thread;
    }
}

void BasicApplication::OnBeforeInstall(String) { }

void BasicApplication::OnAfterInstall() { }

void BasicApplication::OnAfterClear() { }

// With no link, GenericInitialise carries on without one.
std::unique_ptr<ServerLink> BasicApplication::CreateServerLink(String, String, bool) { return nullptr; }

void BasicApplication::DestroySoap()
{
    // After the first call the pointer is null, so later calls return at once.
    if (!m_serverLink)
        return;
    m_serverLink->Stop();
    m_serverLink.reset();
}

bool BasicApplication::GenericInitialise()
{
    // The config and every folder below hang off this user data folder.
    m_userDataDir = GetUserDataDir(m_productName);
    m_config = std::make_unique<AppConfig>(m_configName, m_productName, m_userDataDir, false);

    const String errLogs = InFolder(m_userDataDir, L"ErrLogs");
    // The error-log folder comes first; SetErrLogPath then points later errors there. Any failure
    // from here on is logged and makes start-up return false.
    if (ErrorInfo* error = MakeFolder(errLogs)) {
        LogError(error);
        return false;
    }
    SetErrLogPath(errLogs);

    m_snapshotsDir = InFolder(m_userDataDir, L"Snapshots");
    m_localWebDir = InFolder(m_userDataDir, L"Local Web");
    for (const String& folder : { m_snapshotsDir, m_localWebDir, InFolder(m_userDataDir, L"Downloads") }) {
        if (ErrorInfo* error = MakeFolder(folder)) {
            LogError(error);
            return false;
        }
    }

    // A counter failure is only logged; start-up goes on.
    if (!StartMillisecsCount())
        LogError(MakeError(L"Can't start millisecs counter"));

    if (ErrorInfo* error = m_config->CheckExists(false)) {
        LogError(error);
        return false;
    }
    // A second instance stops start-up without logging anything here.
    if (InstanceAlreadyRunning())
        return false;

    // Temporary pages are cleared before the subclass's OnAfterClear runs.
    ClearTemporaryPages();
    OnAfterClear();

    // An empty host or a null link means no server link; only a link that fails to start ends
    // start-up.
    if (!m_serverHost.IsEmpty()) {
        m_serverLink = CreateServerLink(m_productName, m_serverHost, m_secure);
        if (m_serverLink) {
            if (ErrorInfo* error = m_serverLink->Start()) {
                LogError(error);
                return false;
            }
        }
    }

    // The subclass hooks run on either side of the copy, on the worker thread.
    OnBeforeInstall(m_productName);
    InstalledFilesToWebDir();
    OnAfterInstall();
    return true;
}

void BasicApplication::InstalledFilesToWebDir()
{
    // When the files came from assets, or the install folder is the local web folder itself, there
    // is nothing to copy.
    if (InstalledFromAssets(m_localWebDir))
        return;
    const String separator = BaseFile::GetDirSeparator();
    String source = FilterPathReversals(GetInstallDataDir(m_productName));
    const String subdirectory = GetInstallationWebSubdirectory();
    if (!subdirectory.IsEmpty())
        source = source + separator + subdirectory;
    if (source == m_localWebDir)
        return;

    DiscDirectory directory(source, Directory::kFiles, L"*.*");
    if (ErrorInfo* error = directory.DoesNotExist()) {
        LogError(error);
        return;
    }
    ErrorInfo* error = ForEachEntry(directory, [&](const String& name) {
        const String full = source + separator + name;
        if (!IsInstalledWebFile(full))
            return;
        const String destination = m_localWebDir + separator + name;
        // A failed copy is logged and the destination is made writeable; the copy is not tried
        // again here.
        if (!CopyFile(full, destination, 0)) {
            LogError(MakeError(L"Copy failed for", destination));
            if (!EnsureWriteable(destination))
                LogError(MakeError(L"Couldn't set file attributes normal for", destination));
        }
    });
    if (error)
        LogError(error);
}

void BasicApplication::GetConfigList(String name, VArray<String>& list)
{
    Orvex::GetConfigList(m_userDataDir, name, list);
}

ErrorInfo* BasicApplication::WriteConfigList(String name, VArray<String> list)
{
    return Orvex::WriteConfigList(m_userDataDir, name, list);
}

// Example with prefix "page", extension ".htm" and keep 3: page1.htm, page2.htm and page5.htm give
// 1, 2 and 5, while pagex.htm is skipped. Since 5 - 1 = 4 is not below 3, numbers up to 5 - 3 = 2
// are deleted, which leaves only page5.htm. With keep 0 every numbered page is deleted.
void BasicApplication::ClearCachedTemporaries(String prefix, String extension, int keep)
{
    // Only numbered names are temporary pages: the web files share the folder, and some
    // begin with a prefix too ("help_English.htm").
    DiscDirectory directory(m_localWebDir, Directory::kFiles, L"*");
    if (ErrorInfo* error = directory.RefreshList(Directory::kFiles, prefix + L"*" + extension)) {
        LogError(error);
        return;
    }
    std::vector<std::pair<long, String>> numbered;
    ErrorInfo* error = ForEachEntry(directory, [&](const String& name) {
        // At least one character must lie between the prefix and the extension.
        if (name.Len() <= prefix.Len() + extension.Len())
            return;
        const String digits = name.Mid(prefix.Len(), name.Len() - prefix.Len() - extension.Len());
        wchar_t* end = nullptr;
        const long number = std::wcstol(digits.c_str(), &end, 10);
        // The middle must be all digits: wcstol must use all of it, and the leading-digit test
        // rejects forms like "+3" or " 3".
        if (end == digits.c_str() || *end != L'\0' || number < 0 || !std::iswdigit(digits[0]))
            return;
        numbered.emplace_back(number, name);
    });
    if (error) {
        LogError(error);
        return;
    }
    if (numbered.empty())
        return;
    // Pairs compare on the number first, so lo and hi hold the lowest and highest page numbers.
    const auto [lo, hi] = std::minmax_element(numbered.begin(), numbered.end());
    // If the numbers span less than keep, for example 3 to 5 with keep 3, nothing is deleted.
    if (keep > 0 && hi->first - lo->first < keep)
        return;
    const String folder = m_localWebDir + BaseFile::GetDirSeparator();
    for (const auto& [number, name] : numbered) {
        if (keep == 0 || number <= hi->first - keep)
            DeleteFile(folder + name);
    }
}

void BasicApplication::AwaitStartUpEnded()
{
    SVArray<Event*> events;
    events.Add(&m_startUpEnded);
    // The event is set by the worker at its end, by a failed Initialise, or by the constructor.
    WaitOnEvents(events, -1);
}

void BasicApplication::StopTimer()
{
    // Only a running timer is stopped, and the call blocks until it has stopped.
    if (m_timer && m_timer->Running())
        m_timer->BlockingStopRunning();
}

} // namespace Orvex
