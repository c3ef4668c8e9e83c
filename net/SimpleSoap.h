#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "foundation/VArray.h"
#include "foundation/XML.h"
#include "net/HttpClient.h"

namespace Orvex {

// One exchange with the server: a request to a script with named text parameters and
// an optional file, whose reply becomes this document. Shared between the caller and
// the exchange queue through SafeItem; the caller does not touch it while it is queued.
class SimpleSoap : public XML {
public:
    static constexpr unsigned long kParameterIncrement = 12;

    // `number` and `text` are kept for the caller; the exchange does not use them.
    SimpleSoap(String script, unsigned int number, String text);
    ~SimpleSoap() override;

    // Appends one parameter; a repeated name is sent again.
    void AddParameter(String name, String value);
    // Posts the request on `client` and reads the reply into this document, or into the
    // reply file when one is set. Runs on the exchange queue's thread.
    [[nodiscard]] virtual ErrorInfo* RunQuery(HttpClient* client);

    const String& Script() const { return m_script; }
    unsigned int Number() const { return m_number; }
    const String& Text() const { return m_text; }
    const VArray<String, String>& ParameterNames() const { return m_names; }
    const VArray<String, String>& ParameterValues() const { return m_values; }
    // The file sent as the request's "userfile" part; empty for none.
    String uploadFile;
    // When set, the reply text is written to this file instead of being parsed.
    String replyFile;
    // Told of the bytes of the request sent, on the queue's thread, while it runs.
    HttpClient::TransferObserver observer;

private:
    unsigned int m_number;
    String m_text;
    VArray<String, String> m_names;
    VArray<String, String> m_values;
    String m_script;
};

} // namespace Orvex
