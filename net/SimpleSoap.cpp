/*
 * Turns an exchange's ordered name/value pairs into a request on an HttpClient and posts it. The
 * client's request is reset and refilled, and the observer is installed only for the call. The
 * reply text is then parsed into this document or saved to the reply file.
 */
#include "net/SimpleSoap.h"

#include "storage/FormatableTextFile.h"

#include <utility>

namespace Orvex {

SimpleSoap::SimpleSoap(String script, unsigned int number, String text)
    : m_number(number)
    , m_text(text)
    , m_script(script)
{
    m_names.SetIncrement(kParameterIncrement);
    m_values.SetIncrement(kParameterIncrement);
}

SimpleSoap::~SimpleSoap() = default;

void SimpleSoap::AddParameter(String name, String value)
{
    m_names.Add(name);
    m_values.Add(value);
}

ErrorInfo* SimpleSoap::RunQuery(HttpClient* client)
{
    // Clears the parameters and upload file left on the shared client by the previous exchange.
    client->ResetRequest();
    for (unsigned long i = 0; i < m_names.Count(); ++i) {
        client->parameterNames.Add(std::as_const(m_names)[i]);
        client->parameterValues.Add(std::as_const(m_values)[i]);
    }
    if (!uploadFile.IsEmpty()) {
        client->uploadFile = uploadFile;
        client->uploadField = L"userfile";
    }
    String reply;
    client->SetTransferObserver(observer);
    ErrorInfo* error = client->Retrieve(m_script, reply);
    // Cleared even on error, so later exchanges on this client do not reach this observer.
    client->SetTransferObserver(nullptr);
    if (error)
        return error;
    if (replyFile.IsEmpty())
        return ReadText(reply);

    FormatableTextFile file(replyFile);
    ORVEX_TRY(file.Open(false));
    file << reply;
    // Close runs even when the flush failed, and both results are returned through SafeConcat.
    error = file.FlushFile(true, BaseFile::kUTF8);
    return SafeConcat(error, file.Close());
}

} // namespace Orvex
