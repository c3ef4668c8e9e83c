#include "server/mail/OutboxTransport.h"

#include "server/security/Codes.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Path.h>
#include <Poco/Timestamp.h>

#include <cerrno>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace CuemoraServer {

using Orvex::ErrorInfo;
using Orvex::FromUTF8;
using Orvex::MakeError;

namespace {

    // Enough that two messages of one millisecond never share a name.
    constexpr std::size_t kNameRandomCharacters = kMinimumRandomCharacters;

    // The messages carry codes: only the server's own user may read them.
    constexpr mode_t kFileMode = 0600;

    ErrorInfo* OutboxError(const std::string& folder, const std::string& cause)
    {
        return MakeError(FromUTF8("Could not write the message to the outbox " + folder + ": " + cause));
    }

    std::string SystemCause(int error) { return std::error_code(error, std::generic_category()).message(); }

    // Writes all of `bytes` to a new file and flushes it to disc; a file it made and could
    // not finish is removed.
    int WriteNewFile(const std::string& path, const std::string& bytes)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
        if (fd < 0)
            return errno;
        std::size_t written = 0;
        int error = 0;
        while (written < bytes.size()) {
            const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (result < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            written += static_cast<std::size_t>(result);
        }
        if (error == 0 && ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0)
            ::unlink(path.c_str());
        return error;
    }

    // The rename survives a crash only once the folder itself is on disc.
    void SyncFolder(const std::string& folder)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }

} // namespace

OutboxTransport::OutboxTransport(std::string folder)
    : m_folder(std::move(folder))
{
}

ErrorInfo* OutboxTransport::Make(const std::string& folder, std::unique_ptr<MailTransport>& transport)
{
    if (folder.empty())
        return MakeError(L"No outbox folder is configured for mail.");
    try {
        Poco::File file(folder);
        file.createDirectories();
        if (!file.isDirectory())
            return OutboxError(folder, "it is not a folder");
    } catch (const Poco::Exception& exception) {
        return OutboxError(folder, exception.displayText());
    }
    transport.reset(new OutboxTransport(Poco::Path(folder).makeAbsolute().toString()));
    return nullptr;
}

ErrorInfo* OutboxTransport::Deliver(const Poco::Net::MailMessage& message)
{
    std::ostringstream text;
    try {
        message.write(text);
    } catch (const Poco::Exception& exception) {
        return OutboxError(m_folder, exception.displayText());
    }
    const std::string name = Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y%m%dT%H%M%S%iZ") + "-"
        + NewCode("", kNameRandomCharacters) + ".eml";
    const std::string finalPath = Poco::Path(m_folder, name).toString();
    // A leading dot and no ".eml" at the end: readers of the outbox skip it.
    const std::string temporaryPath = Poco::Path(m_folder, "." + name + ".part").toString();
    if (const int error = WriteNewFile(temporaryPath, text.str()))
        return OutboxError(m_folder, SystemCause(error));
    if (::rename(temporaryPath.c_str(), finalPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.c_str());
        return OutboxError(m_folder, SystemCause(error));
    }
    SyncFolder(m_folder);
    return nullptr;
}

} // namespace CuemoraServer
