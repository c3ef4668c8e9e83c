/*
 * Works on whole files in memory: ReadWholeFile loads a file into a buffer, juce's zip classes or
 * the Base64 helpers transform the bytes, and WriteWholeFile stores the result. Unzip checks the
 * archive's end record and every entry name before it creates any folder or file. Errors travel as
 * ErrorInfo chains, while the bool helpers delete theirs and report only success.
 */
#include "storage/Archives.h"

#include "foundation/Base64.h"
#include "foundation/PathUtilities.h"
#include "storage/DiscDirectory.h"
#include "storage/ReadableFile.h"
#include "storage/WriteableFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace Orvex {

namespace {

    constexpr int kBestCompression = 9;

    // The whole content of a file.
    [[nodiscard]] ErrorInfo* ReadWholeFile(const String& path, std::vector<char>& bytes)
    {
        ReadableFile file(path, nullptr);
        ORVEX_TRY(file.Open());
        // The buffer takes the size reported by the opened file; an empty file skips the read.
        bytes.resize(static_cast<std::size_t>(file.GetFileSize()));
        ErrorInfo* error
            = bytes.empty() ? nullptr : file.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size()));
        // The close error is joined to any read error, so the caller sees both.
        return SafeConcat(error, file.Close());
    }

    // Replaces the file with the bytes; the old file stays until the new one is whole.
    [[nodiscard]] ErrorInfo* WriteWholeFile(const String& path, const void* bytes, std::size_t size)
    {
        WriteableFile file(path, nullptr);
        ORVEX_TRY(file.Open(false));
        ErrorInfo* error = size == 0 ? nullptr : file.WritePrecise(bytes, static_cast<unsigned long>(size));
        // On a write error the close error is dropped, so the write error is the one returned.
        if (error) {
            delete file.Close();
            return error;
        }
        return file.Close();
    }

    // The name of an entry inside `folder`, or empty when the entry would land outside
    // it: backslashes count as separators, the ".\" prefix and "." components are
    // dropped, and absolute names, drive names and ".." are refused.
    String SafeEntryName(const String& entryName)
    {
        String name;
        String component;
        const auto finish = [&]() -> bool {
            if (component == L"..")
                return false;
            if (!component.IsEmpty() && component != L".") {
                if (!name.IsEmpty())
                    name << L"/";
                name << component;
            }
            component.SetEmpty();
            return true;
        };
        // For example ".\sub\a.txt" gives "sub/a.txt", "dir/" gives "dir", and "a/../b" gives
        // empty.
        if (entryName.IsEmpty() || entryName[0] == L'/' || entryName[0] == L'\\')
            return String();
        // Each separator ends a component; finish refuses "..", drops "." and empty ones, and
        // joins the rest with '/'.
        for (unsigned long i = 0; i < entryName.Len(); ++i) {
            const wchar_t c = entryName[i];
            if (c == L':' || c == 0)
                return String(); // A drive ("C:") or a stream name.
            if (c == L'/' || c == L'\\') {
                if (!finish())
                    return String();
            } else {
                component << c;
            }
        }
        // The last component has no separator after it and is finished here.
        return finish() ? name : String();
    }

    // Every zip archive, an empty one too, ends with this record (within its last
    // 65,557 bytes, the record and the longest comment).
    bool HasEndOfCentralDirectory(const std::vector<char>& bytes)
    {
        constexpr std::size_t kRecord = 22;
        constexpr std::size_t kLongestComment = 65535;
        if (bytes.size() < kRecord)
            return false;
        // Searches backwards from the last place the 22-byte record can start, so at + 3 stays
        // inside the buffer.
        const std::size_t last = bytes.size() - kRecord;
        const std::size_t first = last > kLongestComment ? last - kLongestComment : 0;
        // The record's signature is 'P', 'K', 5, 6; a bare 22-byte empty archive is checked only
        // at index 0.
        for (std::size_t at = last + 1; at-- > first;) {
            if (bytes[at] == 'P' && bytes[at + 1] == 'K' && bytes[at + 2] == 5 && bytes[at + 3] == 6)
                return true;
        }
        return false;
    }

} // namespace

bool CopyFile(String source, String destination, int failIfExists)
{
    // Existence is tested by opening for reading, so a destination that cannot be opened counts as
    // absent.
    if (failIfExists != 0) {
        ReadableFile existing(destination, nullptr);
        ErrorInfo* error = existing.Open();
        if (!error) {
            delete existing.Close();
            return false;
        }
        delete error;
    }
    std::vector<char> bytes;
    if (ErrorInfo* error = ReadWholeFile(source, bytes)) {
        delete error;
        return false;
    }
    ErrorInfo* error = WriteWholeFile(destination, bytes.data(), bytes.size());
    delete error;
    return error == nullptr;
}

bool DeleteFile(String path)
{
    const std::string bytes = ToUTF8(path);
    struct stat status { };
    // lstat fails on a missing path, which counts as success; on a symbolic link, unlink removes
    // the link itself.
    if (::lstat(bytes.c_str(), &status) != 0)
        return true;
    return ::unlink(bytes.c_str()) == 0;
}

bool EnsureWriteable(String path)
{
    const std::string bytes = ToUTF8(path);
    struct stat status { };
    if (::stat(bytes.c_str(), &status) != 0)
        return false;
    // chmod runs only when the owner-write bit is missing; 07777 keeps the existing permission
    // bits and drops the file-type bits.
    return (status.st_mode & S_IWUSR) != 0 || ::chmod(bytes.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0;
}

ErrorInfo* ZipSingleFile(String source, String zipPath)
{
    // Any old archive is removed first; the result is not checked.
    DeleteFile(zipPath);
    std::vector<char> content;
    ORVEX_TRY(ReadWholeFile(source, content));

    juce::MemoryOutputStream archive;
    {
        juce::ZipFile::Builder builder;
        // Unzip strips this ".\" prefix again through SafeEntryName.
        const String entryName = String(L".\\") + RemoveLeadPath(source);
        // The stream reads content without copying it, so content must outlive the builder, which
        // the inner block ensures.
        builder.addEntry(new juce::MemoryInputStream(content.data(), content.size(), false), kBestCompression,
            juce::String::fromUTF8(ToUTF8(entryName).c_str()), juce::Time::getCurrentTime());
        if (!builder.writeToStream(archive, nullptr))
            return MakeError(L"Unable to write zip");
    }
    ErrorInfo* error = WriteWholeFile(zipPath, archive.getData(), archive.getDataSize());
    if (!error)
        return nullptr;
    // The generic message comes first, followed by the underlying write error.
    return SafeConcat(MakeError(L"Unable to write zip"), error);
}

ErrorInfo* Unzip(String zipPath, String folder)
{
    std::vector<char> bytes;
    ORVEX_TRY(ReadWholeFile(zipPath, bytes));
    // Checked before juce parses the bytes, so a file that is not an archive gets an error naming
    // it.
    if (!HasEndOfCentralDirectory(bytes))
        return MakeError(L"Not a zip archive:", zipPath);
    juce::MemoryInputStream source(bytes.data(), bytes.size(), false);
    juce::ZipFile zip(source);

    // Every name is checked before anything is written.
    std::vector<String> names;
    for (int i = 0; i < zip.getNumEntries(); ++i) {
        const juce::String entryName = zip.getEntry(i)->filename;
        const String name = SafeEntryName(FromUTF8(entryName.toStdString()));
        // An empty name is accepted only for an entry ending in '/', a folder entry such as "./".
        if (name.IsEmpty() && !entryName.endsWithChar('/'))
            return MakeError(L"Refused archive entry outside the target folder:", FromUTF8(entryName.toStdString()));
        names.push_back(name);
    }

    const String target = Directory::EnsureSeparator(folder);
    for (int i = 0; i < zip.getNumEntries(); ++i) {
        const String& name = names[static_cast<std::size_t>(i)];
        if (name.IsEmpty())
            continue; // A folder entry.
        const String path = target + name;
        // Each file's parent folders are created as needed; a folder entry gets only its parent
        // and nothing written.
        DiscDirectory parent(RemoveTrailName(path));
        ORVEX_TRY(parent.EnsureExists());
        if (zip.getEntry(i)->filename.endsWithChar('/'))
            continue;
        std::unique_ptr<juce::InputStream> entry(zip.createStreamForEntry(i));
        if (!entry)
            return MakeError(L"Unable to read zip entry", name);
        juce::MemoryBlock content;
        entry->readIntoMemoryBlock(content);
        ORVEX_TRY(WriteWholeFile(path, content.getData(), content.getSize()));
    }
    return nullptr;
}

ErrorInfo* ZipToDat(String zipPath, String datPath, unsigned long& size)
{
    size = 0;
    std::vector<char> archive;
    ORVEX_TRY(ReadWholeFile(zipPath, archive));
    std::vector<char> text(CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned int>(archive.size())));
    Base64EncodeBuffer(archive.data(), static_cast<unsigned int>(archive.size()), text.data());
    // The length runs to the first zero byte of the encoded buffer, so the written text and size
    // stop there.
    const std::size_t length = std::char_traits<char>::length(text.data());
    ORVEX_TRY(WriteWholeFile(datPath, text.data(), length));
    size = static_cast<unsigned long>(length);
    return nullptr;
}

ErrorInfo* DatToZip(String datPath, String zipPath)
{
    std::vector<char> text;
    ORVEX_TRY(ReadWholeFile(datPath, text));
    // A zero is appended so the decode helpers see terminated text.
    text.push_back('\0');
    std::vector<char> archive(CalculateRequiredDecodeOutputBufferSize(text.data()) + 1);
    // The decoded byte count, not the buffer size, decides how much is written.
    const auto bytes = static_cast<std::size_t>(Base64DecodeBuffer(text.data(), archive.data()));
    return WriteWholeFile(zipPath, archive.data(), bytes);
}

} // namespace Orvex
