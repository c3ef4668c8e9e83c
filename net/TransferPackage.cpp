#include "net/TransferPackage.h"

#include "storage/Archives.h"
#include "storage/Directory.h"
#include "storage/FileBytes.h"
#include "storage/ReadableFile.h"
#include "storage/WriteableFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

namespace Orvex {

namespace {

    const wchar_t* const kPackageName = L"transfer.tmp";
    const wchar_t* const kZipName = L"transfer.zip";
    const wchar_t* const kDatName = L"transfer.dat";
    // Names the private folder a received archive is unpacked into, before the stem.
    const wchar_t* const kUnpackingPrefix = L".unpacking-";

    constexpr std::size_t kLengthBytes = 4;
    constexpr std::uint64_t kLargestLength = 0xFFFFFFFFu;
    // The smallest entry that can still be read: a name length, the name's zero byte and
    // a data length. An entry count is checked against it before any entry is read.
    constexpr std::size_t kSmallestEntryBytes = kLengthBytes + 1 + kLengthBytes;
    // The longest file name most Linux file systems take, in bytes.
    constexpr std::size_t kLongestFileName = 255;
    // An unsafe name is shown in an error at most this long, so that a hostile package
    // cannot flood the log.
    constexpr unsigned long kLongestShownName = 80;
    // Entry files are copied into the package in pieces of this many bytes.
    constexpr std::size_t kCopyPiece = 64 * 1024;

    void AppendLength(std::string& bytes, std::uint32_t length)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    }

    bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

    // The name as an error may show it: control characters become '?' and a long name is
    // cut short.
    String Shown(const String& name)
    {
        String shown;
        const unsigned long length = std::min(name.Len(), kLongestShownName);
        for (unsigned long i = 0; i < length; ++i)
            shown << (IsControl(static_cast<std::uint32_t>(name[i])) ? L'?' : name[i]);
        if (name.Len() > length)
            shown << L"...";
        return shown;
    }

    [[nodiscard]] ErrorInfo* UnsafeName(const String& name)
    {
        return MakeError(L"Unsafe entry name in transfer package:", Shown(name));
    }

    [[nodiscard]] ErrorInfo* Damaged(const wchar_t* reason)
    {
        return MakeError(L"Damaged transfer package:", String(reason));
    }

    [[nodiscard]] ErrorInfo* CheckStem(const String& stem)
    {
        // The stem comes from the server's reply, so it is held to the entry-name rules;
        // its longest derived name without an entry is the unpacking folder's.
        if (!IsSafeTransferName(stem) || ToUTF8(kUnpackingPrefix + stem).size() > kLongestFileName)
            return MakeError(L"Unsafe transfer package stem:", Shown(stem));
        return nullptr;
    }

    // Names are checked on the sending side too, so that a package the receiver would
    // refuse is never sent.
    template <typename Entry>
    [[nodiscard]] ErrorInfo* CheckEntryNames(const std::vector<Entry>& entries)
    {
        std::set<std::string> seen;
        for (const Entry& entry : entries) {
            if (!IsSafeTransferName(entry.name))
                return UnsafeName(entry.name);
            if (!seen.insert(ToUTF8(entry.name)).second)
                return MakeError(L"Duplicate entry name in transfer package:", Shown(entry.name));
        }
        return nullptr;
    }

    [[nodiscard]] ErrorInfo* WriteBytes(WriteableFile& file, const void* bytes, std::size_t size)
    {
        if (size == 0)
            return nullptr;
        return file.WritePrecise(bytes, static_cast<unsigned long>(size));
    }

    // Writes an entry's name length, name and data length.
    [[nodiscard]] ErrorInfo* WriteEntryHeader(WriteableFile& file, const String& name, std::uint64_t dataSize)
    {
        const std::string utf8 = ToUTF8(name);
        if (utf8.size() + 1 > kLargestLength || dataSize > kLargestLength)
            return MakeError(L"Entry too large for a transfer package:", Shown(name));
        std::string header;
        AppendLength(header, static_cast<std::uint32_t>(utf8.size() + 1));
        header.append(utf8.data(), utf8.size() + 1);
        AppendLength(header, static_cast<std::uint32_t>(dataSize));
        return WriteBytes(file, header.data(), header.size());
    }

    [[nodiscard]] ErrorInfo* WriteEntry(WriteableFile& file, const TransferEntry& entry)
    {
        ORVEX_TRY(WriteEntryHeader(file, entry.name, entry.data.size()));
        return WriteBytes(file, entry.data.data(), entry.data.size());
    }

    [[nodiscard]] ErrorInfo* WriteEntry(WriteableFile& file, const TransferEntryFile& entry)
    {
        ReadableFile source(entry.path, nullptr);
        ORVEX_TRY(source.Open());
        const FileSize size = source.GetFileSize();
        ORVEX_TRY(WriteEntryHeader(file, entry.name, size));
        std::vector<unsigned char> piece(static_cast<std::size_t>(std::min<FileSize>(size, kCopyPiece)));
        for (FileSize copied = 0; copied < size;) {
            const auto count = static_cast<std::size_t>(std::min<FileSize>(size - copied, piece.size()));
            ORVEX_TRY(source.ReadFile(piece.data(), static_cast<unsigned long>(count)));
            ORVEX_TRY(WriteBytes(file, piece.data(), count));
            copied += count;
        }
        return source.Close();
    }

    template <typename Entry>
    [[nodiscard]] ErrorInfo* WritePackage(
        const String& packagePath, const String& xmlText, const std::vector<Entry>& entries)
    {
        ORVEX_TRY(CheckEntryNames(entries));
        const std::string xml = ToUTF8(xmlText);
        if (xml.size() + 1 > kLargestLength || entries.size() > kLargestLength)
            return MakeError(L"Too large for a transfer package:", packagePath);

        // Left without Close on an error, the file abandons its rewrite and any older
        // package stays as it was.
        WriteableFile file(packagePath, nullptr);
        ORVEX_TRY(file.Open(false));
        std::string header;
        AppendLength(header, static_cast<std::uint32_t>(xml.size() + 1));
        header.append(xml.data(), xml.size() + 1);
        AppendLength(header, static_cast<std::uint32_t>(entries.size()));
        ORVEX_TRY(WriteBytes(file, header.data(), header.size()));
        for (const Entry& entry : entries)
            ORVEX_TRY(WriteEntry(file, entry));
        return file.Close();
    }

    // A part of the package's bytes, by position.
    struct Span {
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    struct CheckedEntry {
        String name;
        Span data;
    };

    // Reads the package's fields in order. Every read is checked against the bytes left,
    // so a lying length can never reach past the end.
    class PackageReader {
    public:
        explicit PackageReader(const std::vector<unsigned char>& bytes)
            : m_bytes(bytes)
        {
        }

        std::size_t Remaining() const { return m_bytes.size() - m_position; }

        bool ReadLength(std::uint32_t& length)
        {
            if (Remaining() < kLengthBytes)
                return false;
            length = 0;
            for (std::size_t i = 0; i < kLengthBytes; ++i)
                length |= static_cast<std::uint32_t>(m_bytes[m_position + i]) << (8 * i);
            m_position += kLengthBytes;
            return true;
        }

        bool Take(std::uint32_t length, Span& span)
        {
            if (length > Remaining())
                return false;
            span = { m_position, length };
            m_position += length;
            return true;
        }

        const unsigned char* At(const Span& span) const { return m_bytes.data() + span.offset; }

        // Whether the span ends with a zero byte and has no other.
        bool IsTerminated(const Span& span) const
        {
            return span.size > 0 && At(span)[span.size - 1] == 0 && std::memchr(At(span), 0, span.size - 1) == nullptr;
        }

    private:
        const std::vector<unsigned char>& m_bytes;
        std::size_t m_position = 0;
    };

    // The entry's name, if its bytes are a zero-terminated, valid UTF-8 name that is
    // safe as part of a file name beside `stem`.
    [[nodiscard]] ErrorInfo* CheckName(const PackageReader& reader, const Span& span, const String& stem, String& name)
    {
        if (span.size == 0 || reader.At(span)[span.size - 1] != 0)
            return Damaged(L"an entry name does not end with its zero byte");
        const std::string raw(reinterpret_cast<const char*>(reader.At(span)), span.size - 1);
        name = FromUTF8(raw);
        if (raw.find('\0') != std::string::npos) {
            std::string shown = raw;
            std::replace(shown.begin(), shown.end(), '\0', '?');
            return UnsafeName(FromUTF8(shown));
        }
        // Decoding stops at the first invalid sequence; a name that does not survive the
        // round trip was not UTF-8 and might mean something else to another reader.
        if (ToUTF8(name) != raw || !IsSafeTransferName(name))
            return UnsafeName(name);
        if (ToUTF8(stem).size() + 1 + raw.size() + 4 > kLongestFileName)
            return MakeError(L"Entry name too long in transfer package:", Shown(name));
        return nullptr;
    }

    [[nodiscard]] ErrorInfo* CheckPackage(
        const std::vector<unsigned char>& bytes, const String& stem, Span& xml, std::vector<CheckedEntry>& entries)
    {
        PackageReader reader(bytes);
        std::uint32_t length = 0;
        if (!reader.ReadLength(length))
            return Damaged(L"no XML length");
        if (!reader.Take(length, xml))
            return Damaged(L"the XML is longer than the package");
        if (!reader.IsTerminated(xml))
            return Damaged(L"the XML does not end with its only zero byte");
        xml.size -= 1;

        std::uint32_t count = 0;
        if (!reader.ReadLength(count))
            return Damaged(L"no entry count");
        if (count > reader.Remaining() / kSmallestEntryBytes)
            return Damaged(L"more entries counted than the package holds");

        std::set<std::string> seen;
        for (std::uint32_t i = 0; i < count; ++i) {
            Span name;
            if (!reader.ReadLength(length) || !reader.Take(length, name))
                return Damaged(L"an entry name is longer than the package");
            CheckedEntry entry;
            ORVEX_TRY(CheckName(reader, name, stem, entry.name));
            if (!seen.insert(ToUTF8(entry.name)).second)
                return MakeError(L"Duplicate entry name in transfer package:", Shown(entry.name));
            if (!reader.ReadLength(length) || !reader.Take(length, entry.data))
                return Damaged(L"an entry's data is longer than the package");
            entries.push_back(std::move(entry));
        }
        if (reader.Remaining() != 0)
            return Damaged(L"bytes after the last entry");
        return nullptr;
    }

    [[nodiscard]] ErrorInfo* WriteWholeFile(const String& path, const unsigned char* bytes, std::size_t size)
    {
        WriteableFile file(path, nullptr);
        ORVEX_TRY(file.Open(false));
        ORVEX_TRY(WriteBytes(file, bytes, size));
        return file.Close();
    }

    std::filesystem::path NativePath(const String& path) { return std::filesystem::path(ToUTF8(path)); }

    // After a hostile or failed unzip the private folder may hold anything, nested
    // folders included, which the system's Directory does not remove.
    void RemoveUnpackingFolder(const String& path)
    {
        std::error_code ignored;
        std::filesystem::remove_all(NativePath(path), ignored);
    }

    // The unpacking folder must hold "transfer.tmp" as a plain file and nothing else.
    [[nodiscard]] ErrorInfo* CheckUnpacked(const String& unpacking)
    {
        std::error_code error;
        int count = 0;
        bool found = false;
        for (const auto& item : std::filesystem::directory_iterator(NativePath(unpacking), error)) {
            ++count;
            found = found
                || (item.path().filename() == ToUTF8(String(kPackageName))
                    && item.symlink_status().type() == std::filesystem::file_type::regular);
        }
        if (error)
            return MakeError(L"Unable to list unpacked transfer archive:", String(FromUTF8(error.message())));
        if (count != 1 || !found)
            return MakeError(L"Transfer archive does not hold the transfer package alone");
        return nullptr;
    }

    [[nodiscard]] ErrorInfo* MoveFile(const String& from, const String& to)
    {
        std::error_code error;
        std::filesystem::rename(NativePath(from), NativePath(to), error);
        if (error)
            return MakeError(L"Unable to move the transfer package:", FromUTF8(error.message()));
        return nullptr;
    }

    template <typename Entry>
    [[nodiscard]] ErrorInfo* PackFiles(
        const String& folder, const String& xmlText, const std::vector<Entry>& entries, unsigned long& datSize)
    {
        datSize = 0;
        const String base = Directory::EnsureSeparator(folder);
        ORVEX_TRY(WritePackage(base + kPackageName, xmlText, entries));
        ORVEX_TRY(ZipSingleFile(base + kPackageName, base + kZipName));
        return ZipToDat(base + kZipName, base + kDatName, datSize);
    }

} // namespace

bool IsSafeTransferName(const String& name)
{
    if (name.IsEmpty() || name[0] == L'.' || name.Find(L"..") >= 0)
        return false;
    for (unsigned long i = 0; i < name.Len(); ++i) {
        const auto c = static_cast<std::uint32_t>(name[i]);
        if (c == L'/' || c == L'\\' || IsControl(c) || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            return false;
    }
    return true;
}

ErrorInfo* BuildTransferPackage(String packagePath, String xmlText, const std::vector<TransferEntry>& entries)
{
    return WritePackage(packagePath, xmlText, entries);
}

ErrorInfo* BuildTransferPackage(String packagePath, String xmlText, const std::vector<TransferEntryFile>& entries)
{
    return WritePackage(packagePath, xmlText, entries);
}

ErrorInfo* SplitTransferPackage(String packagePath, String folder, String stem)
{
    ORVEX_TRY(CheckStem(stem));
    // The whole package is read and checked before the first file is written. Its size
    // is what the disc holds, never what the package claims.
    std::vector<unsigned char> bytes;
    ORVEX_TRY(ReadFileBytes(packagePath, bytes));
    Span xml;
    std::vector<CheckedEntry> entries;
    ORVEX_TRY(CheckPackage(bytes, stem, xml, entries));

    const String base = Directory::EnsureSeparator(folder) + stem;
    std::vector<String> written;
    const auto write = [&](const String& path, const Span& span) -> ErrorInfo* {
        ErrorInfo* error = WriteWholeFile(path, bytes.data() + span.offset, span.size);
        if (!error) {
            written.push_back(path);
            return nullptr;
        }
        // A package is used whole or not at all.
        for (const String& done : written)
            DeleteFile(done);
        return error;
    };
    ORVEX_TRY(write(base + L".xml", xml));
    for (const CheckedEntry& entry : entries)
        ORVEX_TRY(write(base + L"_" + entry.name + L".wav", entry.data));
    return nullptr;
}

ErrorInfo* PackTransferFiles(
    String folder, String xmlText, const std::vector<TransferEntry>& entries, unsigned long& datSize)
{
    return PackFiles(folder, xmlText, entries, datSize);
}

ErrorInfo* PackTransferFiles(
    String folder, String xmlText, const std::vector<TransferEntryFile>& entries, unsigned long& datSize)
{
    return PackFiles(folder, xmlText, entries, datSize);
}

ErrorInfo* UnpackTransferDat(String folder, String stem)
{
    ORVEX_TRY(CheckStem(stem));
    const String base = Directory::EnsureSeparator(folder);
    const String zipPath = base + stem + L".zip";
    ORVEX_TRY(DatToZip(base + stem + L".dat", zipPath));

    // The archive came from the network: it is unpacked where nothing else lives, and
    // only a lone "transfer.tmp" that splits cleanly is let into the folder.
    const String unpacking = base + kUnpackingPrefix + stem;
    RemoveUnpackingFolder(unpacking);
    std::error_code created;
    if (!std::filesystem::create_directory(NativePath(unpacking), created)) {
        DeleteFile(zipPath);
        return MakeError(L"Unable to create folder", unpacking);
    }
    const String unpacked = Directory::EnsureSeparator(unpacking) + kPackageName;
    ErrorInfo* error = Unzip(zipPath, unpacking);
    if (!error)
        error = CheckUnpacked(unpacking);
    if (!error)
        error = SplitTransferPackage(unpacked, folder, stem);
    if (!error)
        error = MoveFile(unpacked, base + kPackageName);
    RemoveUnpackingFolder(unpacking);
    if (error)
        DeleteFile(zipPath);
    return error;
}

} // namespace Orvex
