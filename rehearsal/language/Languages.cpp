/*
 * Keeps the native-language state: the built-in message records and the table of translated
 * strings that NATIVE reads. Loading a language other than English first makes sure its files are
 * in the user data folder. It unpacks the downloaded archive, and if that fails it fetches the
 * archive from the server and tries again. It then reads the resource string files into the table
 * and refreshes the tab names. The table is unhooked while it is refilled, and the destructor
 * unhooks it if it is still in use.
 */
#include "rehearsal/language/Languages.h"

#include "foundation/Base64.h"
#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/TextComposite.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "storage/WriteableFile.h"
#include "webforms/DisplayWaitTask.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Orvex;

namespace {

// Writes `size` bytes as the whole new content of `path`: the old content stays until
// the new one is complete on disc.
ErrorInfo* WriteWholeFile(const String& path, const void* bytes, unsigned long size)
{
    WriteableFile file(path, nullptr);
    // Each step's error returns at once; otherwise the result of Close is the result.
    ORVEX_TRY(file.Open(false));
    ORVEX_TRY(file.WritePrecise(bytes, size));
    return file.Close();
}

} // namespace

Languages::Languages(AppServices& app)
    : m_app(app)
{
}

Languages::~Languages()
{
    // Only the table this object installed is unhooked, so no one reads it after this object is
    // gone.
    if (NativeStrings() == &m_nativeStrings)
        SetNativeStrings(nullptr);
}

// Must run before any lookup, since ForLanguage indexes the English record, which only this call
// adds.
void Languages::Initialise() { HardCodedLanguageData::InitHardCodedLanguagesData(m_hardCodedLanguages); }

const HardCodedLanguageData& Languages::BuiltInMessages() const
{
    return HardCodedLanguageData::ForLanguage(m_hardCodedLanguages, m_app.Profile().NativeLanguage());
}

String Languages::EnglishTranslationOfLanguageChoice(String choice) const
{
    return ::EnglishTranslationOfLanguageChoice(m_hardCodedLanguages, choice);
}

String Languages::LanguageChoiceTranslationOfEnglish(String englishName, String language) const
{
    return ::LanguageChoiceTranslationOfEnglish(m_hardCodedLanguages, englishName, language);
}

ErrorInfo* Languages::LoadNativeLanguageTranslations(String language)
{
    // English has no translation files to fetch; it ends with an empty strings table.
    if (language != L"English") {
        if (ErrorInfo* error = FetchTranslations(language)) {
            LogAndResetError(error);
            // The message comes from the built-in record, since the translations are what failed
            // to load.
            return MakeError(BuiltInMessages().GetInternetProblemMsg());
        }
    }
    LoadResourceStrings(language);
    m_app.RefreshTabNames();
    return nullptr;
}

ErrorInfo* Languages::FetchTranslations(String language)
{
    const String dataDir = m_app.AppSettings().UserDataDir();
    const String downloads = dataDir + BaseFile::GetDirSeparator() + L"Downloads";
    const String zip = downloads + BaseFile::GetDirSeparator() + language + L".zip";
    const String text = downloads + BaseFile::GetDirSeparator() + language + L".txt";
    ErrorInfo* error = nullptr;
    // At most two passes. The first tries the archive already on disc; after a failure the archive
    // is fetched, and the second pass's error, if any, is returned.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        error = Unzip(zip, downloads);
        if (!error)
            error = ExtractFilesFromComposite(text, dataDir);
        if (!error || attempt == 2)
            break;
        // The archive is not here yet, or damaged: the server has it. It stays in the
        // downloads folder, so later starts unpack it without asking again.
        LogAndResetError(error);
        m_app.WaitPage().SetOverridableMsge(NATIVE(L"Loading Translations"));
        String fileName;
        String data;
        // A failed request returns at once, with no second pass.
        ORVEX_TRY(GetTranslations(m_app.Exchanges(), m_app.Profile().Identity(), language, fileName, data));
        // The name comes from the server: it may only name a file of the downloads folder.
        if (fileName.IsEmpty() || fileName.Find(L"/") >= 0 || fileName.Find(L"\\") >= 0 || fileName.Find(L"..") >= 0)
            return MakeError(L"Translations not found");
        // The reply is base64 text. It is kept under the server's file name as received, then
        // decoded into the archive that the next pass unzips.
        const std::string encoded = ToUTF8(data);
        ORVEX_TRY(WriteWholeFile(downloads + BaseFile::GetDirSeparator() + fileName, encoded.data(),
            static_cast<unsigned long>(encoded.size())));
        // One byte more than the computed size; length tells how many bytes were actually decoded
        // and are written.
        std::vector<char> bytes(CalculateRequiredDecodeOutputBufferSize(encoded.c_str()) + 1);
        const unsigned long length = Base64DecodeBuffer(encoded.c_str(), bytes.data());
        ORVEX_TRY(WriteWholeFile(zip, bytes.data(), length));
    }
    return error;
}

void Languages::LoadResourceStrings(String language)
{
    // The table is replaced while no one reads it: NATIVE reads no table meanwhile.
    SetNativeStrings(nullptr);
    m_nativeStrings.Clear();
    if (language != L"English") {
        String folder = m_app.AppSettings().UserDataDir();
        // The folder part is capped at 260 characters before the subfolder and file names are
        // added.
        folder.Truncate(std::min<unsigned long>(folder.Len(), 260));
        folder += BaseFile::GetDirSeparator() + String(L"ResStrings") + BaseFile::GetDirSeparator();
        // Both files are read into the same table, the _html one first.
        ReadNativeStrings(folder + language + L"_html.txt", m_nativeStrings);
        ReadNativeStrings(folder + language + L".txt", m_nativeStrings);
    }
    // Installed again for English too, where it stays empty.
    SetNativeStrings(&m_nativeStrings);
}
