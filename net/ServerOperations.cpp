/*
 * Implements the server exchanges declared alongside. Each builds a SimpleSoap through Exchange
 * with its fields in the script's order, runs it blocking through the SoapQueue, then reads reply
 * elements with Child and ChildValue. Uploads go through UploadInParts, which reads transfer.dat
 * whole and posts it as pieces of kTransferPartBytes, one exchange per piece. Downloads go through
 * DownloadInParts, which asks for numbered files until the reply's file count is reached and
 * writes the joined data once at the end. Lookups search nested tags from the reply's root, so a
 * missing element reads as empty or null rather than failing.
 */
#include "net/ServerOperations.h"

#include "net/SoapQueue.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "storage/DiscDirectory.h"
#include "storage/FileBytes.h"
#include "storage/WriteableFile.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace Orvex {

namespace {

    // Sent as the "str1" field of the registration request.
    const wchar_t* const kProductName = L"Cuemora";
    // Both the whole package and each written piece carry this name, one folder apart.
    const wchar_t* const kTransferFile = L"transfer.dat";

    using Fields = std::initializer_list<std::pair<const wchar_t*, String>>;

    // Adds the parameters in the listed order, and a repeated name is added again. The constructor
    // keeps the 0 and "0" for the caller only.
    SafeItem<SimpleSoap> Exchange(const wchar_t* script, Fields fields)
    {
        SafeItem<SimpleSoap> soap(new SimpleSoap(script, 0, L"0"));
        for (const auto& [name, value] : fields)
            soap->AddParameter(name, value);
        return soap;
    }

    // Runs an exchange whose reply carries nothing but its status.
    [[nodiscard]] ErrorInfo* Run(SoapQueue& queue, const wchar_t* script, Fields fields)
    {
        return queue.AddBlockingSoap(Exchange(script, fields));
    }

    // Searches nested tags from the reply's root. It gives null when the reply has no root or no
    // such tag, so callers test the result before using it.
    XMLTag* Child(const SimpleSoap& soap, const wchar_t* name)
    {
        XMLTag* root = soap.GetRoot();
        return root ? root->FindNestedTag(name) : nullptr;
    }

    // A missing tag gives an empty string, which ReadUserName and AllocateProductionCode test for.
    String ChildValue(const SimpleSoap& soap, const wchar_t* name)
    {
        XMLTag* tag = Child(soap, name);
        return tag ? tag->GetValue() : String();
    }

    // Decimal text for the size, count, label and file number fields.
    String Decimal(std::uint64_t number)
    {
        String text;
        text << static_cast<unsigned long>(number);
        return text;
    }

    String InFolder(const String& folder, const String& name) { return folder + BaseFile::GetDirSeparator() + name; }

    // Writes `size` bytes and closes the file. With zero bytes no write call is made, and the file
    // is only opened and closed.
    [[nodiscard]] ErrorInfo* WriteWhole(const String& path, const char* bytes, std::size_t size)
    {
        WriteableFile file(path, nullptr);
        ORVEX_TRY(file.Open(false));
        if (size > 0)
            ORVEX_TRY(file.WritePrecise(bytes, static_cast<unsigned long>(size)));
        return file.Close();
    }

    // The four fields every part of an upload carries, as the script orders them.
    struct PartFields {
        String datSize;
        String datName;
        String totalDats;
        String datLabel;
    };
    using PartExchange = std::function<SafeItem<SimpleSoap>(const PartFields&)>;

    // Sends folder/transfer.dat in parts. Pieces of a large file are written to a
    // folder of their own under the same name, so the whole file stays as it was and a
    // new attempt starts again from its first part.
    [[nodiscard]] ErrorInfo* UploadInParts(SoapQueue& queue, const String& folder, const String& datName,
        const PartExchange& exchange, const TransferProgress& progress)
    {
        const String whole = InFolder(folder, kTransferFile);
        std::string bytes;
        // The whole file is held in memory, since each piece is cut from this buffer.
        ORVEX_TRY(ReadFileBytes(whole, bytes));
        const std::uint64_t total = bytes.size();
        // Ceiling division: 10,000,000 bytes gives 9,999,999 / 4,194,304 + 1 = 3 parts. An empty
        // file, or one of exactly 4,194,304 bytes, gives 1 part.
        const std::uint64_t parts = total <= kTransferPartBytes ? 1 : (total - 1) / kTransferPartBytes + 1;
        const String partsFolder = InFolder(folder, L"parts");
        // The parts folder is made only when the file is split; a single part is posted straight
        // from the whole file.
        if (parts > 1) {
            DiscDirectory directory(partsFolder);
            ORVEX_TRY(directory.EnsureExists());
        }
        for (std::uint64_t k = 1; k <= parts; ++k) {
            const std::uint64_t offset = (k - 1) * kTransferPartBytes;
            // The min trims the last part: of 10,000,000 bytes, part 3 starts at 8,388,608 and
            // holds 1,611,392.
            const std::uint64_t size = std::min(kTransferPartBytes, total - offset);
            String upload = whole;
            if (parts > 1) {
                // Each piece overwrites the same parts/transfer.dat before its exchange, so only
                // one piece is on disc at a time.
                upload = InFolder(partsFolder, kTransferFile);
                ORVEX_TRY(WriteWhole(upload, bytes.data() + offset, static_cast<std::size_t>(size)));
            }
            SafeItem<SimpleSoap> soap = exchange({ Decimal(size), datName, Decimal(parts), Decimal(k) });
            soap->uploadFile = upload;
            if (progress) {
                // The observer counts the whole request body, which can run past the piece's
                // bytes. Clamping to `size` and adding `offset` turns it into progress over the
                // whole file. Capturing `progress` by reference relies on AddBlockingSoap not
                // returning until the exchange has run.
                soap->observer = [&progress, offset, size, total](std::uint64_t sent, std::uint64_t) {
                    progress(offset + std::min(sent, size), total);
                };
            }
            // An error ends the upload here, and the next call starts again from part 1.
            ORVEX_TRY(queue.AddBlockingSoap(soap));
            // Reports the piece as fully sent once its exchange has finished, whatever the
            // observer last saw.
            if (progress)
                progress(offset + size, total);
        }
        // Removes the last piece only; the whole file is left in place.
        if (parts > 1)
            DeleteFile(InFolder(partsFolder, kTransferFile));
        return nullptr;
    }

    // A name the server gave for a file of ours: a plain file name, never a path.
    bool SafeStem(const String& stem)
    {
        // A leading dot rejects ".", ".." and hidden names; together with the separator checks
        // this keeps the stem inside `folder`. For example, "../x" and "a/b" fail, while "take3"
        // passes.
        if (stem.IsEmpty() || stem[0] == L'.')
            return false;
        for (unsigned long i = 0; i < stem.Len(); ++i) {
            const wchar_t c = stem[i];
            if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7f)
                return false;
        }
        return true;
    }

    using NumberedExchange = std::function<SafeItem<SimpleSoap>(int fileNumber)>;

    // Requests file numbers 1, 2, … while the last reply's "Filecount" is higher, joins
    // the "Data" texts (found under `holder`, or the root) and writes them to
    // folder/stem + ".dat", the stem being the last "Filename". Nothing is written when
    // a request fails or no reply carried data.
    [[nodiscard]] ErrorInfo* DownloadInParts(SoapQueue& queue, const NumberedExchange& exchange, const wchar_t* holder,
        const String& folder, String& stem, bool& gotData, const TransferProgress& progress)
    {
        std::string joined;
        // The outputs are reset first, so a failed request leaves the stem empty and gotData
        // false.
        gotData = false;
        stem.SetEmpty();
        for (int number = 1;; ++number) {
            SafeItem<SimpleSoap> soap = exchange(number);
            ORVEX_TRY(queue.AddBlockingSoap(soap));
            int count = 0;
            // When no number is read, count stays 0, so the loop stops after request 1.
            ChildValue(*soap, L"Filecount") >> count;
            // With no holder the elements are searched from the root; GetMix passes "MixInfo".
            XMLTag* from = holder ? Child(*soap, holder) : soap->GetRoot();
            if (from) {
                // Each reply that has a Filename replaces the stem, so the last one given wins.
                if (XMLTag* name = from->FindNestedTag(L"Filename"))
                    stem = name->GetValue();
                if (XMLTag* data = from->FindNestedTag(L"Data")) {
                    // Data texts are appended as UTF-8 in request order and written together after
                    // the loop.
                    joined += ToUTF8(data->GetValue());
                    gotData = true;
                }
            }
            if (progress)
                progress(static_cast<std::uint64_t>(number), static_cast<std::uint64_t>(std::max(count, number)));
            // Stops once the number reaches the count given by the latest reply.
            if (number >= count)
                break;
        }
        // When no reply had Data, this returns success without writing, and the caller decides
        // whether that is an error.
        if (!gotData)
            return nullptr;
        // The stem is checked only when writing, since it becomes part of the path.
        if (!SafeStem(stem))
            return MakeError(L"The server gave an unusable file name:", stem);
        return WriteWhole(InFolder(folder, stem + L".dat"), joined.data(), joined.size());
    }

} // namespace

ErrorInfo* RegisterUser(
    SoapQueue& queue, String email, String native, String message2, String message3, String message4)
{
    return Run(queue, L"php/register.php",
        { { L"Email", email }, { L"Native", native }, { L"str1", kProductName }, { L"str2", message2 },
            { L"str3", message3 }, { L"str4", message4 } });
}

ErrorInfo* VerifyDeviceCode(SoapQueue& queue, String email, String deviceCode, String deviceId2)
{
    return Run(queue, L"php/verifycode.php",
        { { L"Email", email }, { L"DeviceID", deviceCode }, { L"DeviceID2", deviceId2 } });
}

ErrorInfo* ReadUserName(SoapQueue& queue, const ServerIdentity& who, String& name, String& optIn)
{
    SafeItem<SimpleSoap> soap
        = Exchange(L"php/read_username.php", { { L"Email", who.email }, { L"DeviceID", who.deviceId } });
    ORVEX_TRY(queue.AddBlockingSoap(soap));
    name = ChildValue(*soap, L"Name");
    optIn = ChildValue(*soap, L"OptIn");
    if (optIn.IsEmpty())
        optIn = L"n";
    return nullptr;
}

ErrorInfo* StorePersonalDetails(SoapQueue& queue, const ServerIdentity& who, String name, bool optIn)
{
    return Run(queue, L"php/personal.php",
        { { L"Email", who.email }, { L"DeviceID", who.deviceId }, { L"Name", name },
            { L"OptIn", optIn ? L"y" : L"n" } });
}

ErrorInfo* ReportProblem(SoapQueue& queue, const ServerIdentity& who, String comments, String message1, String message2)
{
    return Run(queue, L"php/problemreport.php",
        { { L"Email", who.email }, { L"DeviceID", who.deviceId }, { L"Comments", comments }, { L"Msg1", message1 },
            { L"Msg2", message2 } });
}

ErrorInfo* GetTranslations(SoapQueue& queue, const ServerIdentity& who, String language, String& fileName, String& data)
{
    SafeItem<SimpleSoap> soap = Exchange(
        L"php/gettranslations.php", { { L"Rg", who.email }, { L"DeviceID", who.deviceId }, { L"Language", language } });
    ORVEX_TRY(queue.AddBlockingSoap(soap));
    XMLTag* info = Child(*soap, L"TranslationsInfo");
    XMLTag* name = info ? info->FindNestedTag(L"Filename") : nullptr;
    XMLTag* text = info ? info->FindNestedTag(L"Data") : nullptr;
    // TranslationsInfo must hold exactly two children, Filename and Data. Anything else is an
    // error, and the outputs are left untouched.
    if (!info || info->GetNestedCount() != 2 || !name || !text)
        return MakeError(L"Missing translations tag");
    fileName = name->GetValue();
    data = text->GetValue();
    return nullptr;
}

ErrorInfo* GetProductions(SoapQueue& queue, const ServerIdentity& who, VArray<String>& productions)
{
    SafeItem<SimpleSoap> soap
        = Exchange(L"php/getproductions.php", { { L"Rg", who.email }, { L"DeviceID", who.deviceId } });
    ORVEX_TRY(queue.AddBlockingSoap(soap));
    XMLTag* list = Child(*soap, L"Productions");
    if (!list)
        return MakeError(L"Missing names tag");
    // The list is emptied only after the reply proves usable, so an error leaves the caller's list
    // as it was. Each child's text becomes one entry.
    productions.Truncate(0);
    for (unsigned long i = 0; i < list->GetNestedCount(); ++i)
        productions.Add(list->GetNestedTag(i)->GetValue());
    return nullptr;
}

ErrorInfo* GetProduction(SoapQueue& queue, const ServerIdentity& who, String originalName, SafeItem<SimpleSoap>& reply)
{
    // The reply is assigned before the run, so the caller holds the document even when the
    // exchange fails.
    reply = Exchange(L"php/getproduction.php",
        { { L"Rg", who.email }, { L"DeviceID", who.deviceId }, { L"OriginalName", originalName } });
    return queue.AddBlockingSoap(reply);
}

ErrorInfo* AllocateProductionCode(
    SoapQueue& queue, const ServerIdentity& who, String originalName, String name, String& productionCode)
{
    SafeItem<SimpleSoap> soap = Exchange(L"php/newproductioncode.php",
        { { L"Rg", who.email }, { L"DeviceID", who.deviceId }, { L"OriginalName", originalName }, { L"Name", name } });
    ORVEX_TRY(queue.AddBlockingSoap(soap));
    productionCode = ChildValue(*soap, L"ProductionCode");
    if (productionCode.IsEmpty())
        return MakeError(L"Missing production code tag");
    return nullptr;
}

ErrorInfo* CommitProduction(SoapQueue& queue, const ServerIdentity& who, String originalName, String name,
    String productionCode, const NamedValues& changes, NamedValues& crewCodes)
{
    SafeItem<SimpleSoap> soap = Exchange(L"php/commitproduction.php",
        { { L"Rg", who.email }, { L"DeviceID", who.deviceId }, { L"OriginalName", originalName }, { L"Name", name },
            { L"ProductionCode", productionCode } });
    // The change fields follow the five fixed ones, in the given order, and duplicates are sent as
    // they are.
    for (const auto& [field, value] : changes)
        soap->AddParameter(field, value);
    ORVEX_TRY(queue.AddBlockingSoap(soap));
    // Cleared only after a successful exchange. When there is no CrewCodes element the list stays
    // empty without error, and members with fewer than two attributes are skipped.
    crewCodes.clear();
    if (XMLTag* codes = Child(*soap, L"CrewCodes")) {
        for (unsigned long i = 0; i < codes->GetNestedCount(); ++i) {
            XMLTag* member = codes->GetNestedTag(i);
            if (member->GetAttrCount() >= 2)
                crewCodes.emplace_back(member->GetAttrValue(0), member->GetAttrValue(1));
        }
    }
    return nullptr;
}

ErrorInfo* SendNotification(SoapQueue& queue, const ServerIdentity& who, String memberName, String message1,
    String message2, String message3, String productionName)
{
    return Run(queue, L"php/sendnotification.php",
        { { L"Rg", who.email }, { L"DeviceID", who.deviceId }, { L"Name", memberName }, { L"Msg1", message1 },
            { L"Msg2", message2 }, { L"Msg3", message3 }, { L"ProductionName", productionName } });
}

ErrorInfo* AcceptInvitation(
    SoapQueue& queue, const ServerIdentity& who, String productionCode, String crewCode, SafeItem<SimpleSoap>& reply)
{
    reply = Exchange(L"php/acceptinvite.php",
        { { L"Rg", who.email }, { L"DeviceID", who.deviceId }, { L"ProductionCode", productionCode },
            { L"CrewCode", crewCode } });
    return queue.AddBlockingSoap(reply);
}

ErrorInfo* QueryRecordings(SoapQueue& queue, const ServerIdentity& who, String originalName, NamedValues& statuses)
{
    SafeItem<SimpleSoap> soap = Exchange(L"php/queryrecordings.php",
        { { L"Rg", who.email }, { L"ID", who.deviceId }, { L"OriginalName", originalName } });
    ORVEX_TRY(queue.AddBlockingSoap(soap));
    XMLTag* list = Child(*soap, L"Statuses");
    if (!list)
        return MakeError(L"Missing statuses tag");
    statuses.clear();
    for (unsigned long i = 0; i < list->GetNestedCount(); ++i) {
        XMLTag* role = list->GetNestedTag(i);
        // Each child's text is the role, and its first attribute is the status, which is empty
        // when the child has none.
        statuses.emplace_back(role->GetValue(), role->GetAttrCount() > 0 ? role->GetAttrValue(0) : String());
    }
    return nullptr;
}

ErrorInfo* SendRecordings(SoapQueue& queue, const ServerIdentity& who, String folder, String datName,
    String productionName, String productionCode, String character, String message1, String message2,
    const TransferProgress& progress)
{
    // The lambda captures by reference and runs only inside UploadInParts, while these parameters
    // are alive.
    return UploadInParts(
        queue, folder, datName,
        [&](const PartFields& part) {
            return Exchange(L"php/recordings.php",
                { { L"Rg", who.email }, { L"ID", who.deviceId }, { L"DatSize", part.datSize },
                    { L"DatName", part.datName }, { L"TotalDats", part.totalDats }, { L"DatLabel", part.datLabel },
                    { L"ProductionName", productionName }, { L"ProductionCode", productionCode },
                    { L"Character", character }, { L"Msg1", message1 }, { L"Msg2", message2 } });
        },
        progress);
}

ErrorInfo* SendMix(SoapQueue& queue, const ServerIdentity& who, String folder, String datName, String productionName,
    String productionCode, String message1, String message2, const TransferProgress& progress)
{
    return UploadInParts(
        queue, folder, datName,
        [&](const PartFields& part) {
            // The same part fields as recordings, with the identity after them, in this script's
            // order.
            return Exchange(L"php/mixes.php",
                { { L"DatSize", part.datSize }, { L"DatName", part.datName }, { L"TotalDats", part.totalDats },
                    { L"DatLabel", part.datLabel }, { L"ProductionName", productionName },
                    { L"ProductionCode", productionCode }, { L"Rg", who.email }, { L"ID", who.deviceId },
                    { L"Msg1", message1 }, { L"Msg2", message2 } });
        },
        progress);
}

ErrorInfo* GetRecordings(SoapQueue& queue, const ServerIdentity& who, String originalName, String character,
    String folder, String& stem, const TransferProgress& progress)
{
    bool gotData = false;
    // Passing no holder searches from the reply's root. Unlike GetMix, no data in any reply
    // becomes an error here.
    ORVEX_TRY(DownloadInParts(
        queue,
        [&](int number) {
            return Exchange(L"php/getrecordings.php",
                { { L"Rg", who.email }, { L"ID", who.deviceId }, { L"OriginalName", originalName },
                    { L"Character", character }, { L"Filenumber", Decimal(static_cast<std::uint64_t>(number)) } });
        },
        nullptr, folder, stem, gotData, progress));
    if (!gotData)
        return MakeError(L"Missing data tag");
    return nullptr;
}

ErrorInfo* GetMix(SoapQueue& queue, const ServerIdentity& who, String productionCode, String folder, String& stem,
    bool& ready, const TransferProgress& progress)
{
    // `ready` receives gotData, so a reply without Data ends in success with ready false and
    // nothing written.
    return DownloadInParts(
        queue,
        [&](int number) {
            return Exchange(L"php/getmix.php",
                { { L"Rg", who.email }, { L"ID", who.deviceId }, { L"ProductionCode", productionCode },
                    { L"Filenumber", Decimal(static_cast<std::uint64_t>(number)) } });
        },
        L"MixInfo", folder, stem, ready, progress);
}

} // namespace Orvex
