#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/SafeItem.h"
#include "foundation/String.h"
#include "foundation/VArray.h"
#include "net/SimpleSoap.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Orvex {

class SoapQueue;

// The exchanges the application makes with the Cuemora server, one function per server
// script: each builds the request with its parameters in the server's order, runs it
// through the exchange queue (the calling thread waits) and reads the reply elements it
// needs. Errors are the transport's or the reply's; the caller decides what the user
// sees. Any thread but the queue's own.

// Who is asking: the registered e-mail address and the device code the server accepted.
struct ServerIdentity {
    String email;
    String deviceId;
};

using NamedValues = std::vector<std::pair<String, String>>;
// Bytes moved so far of a transfer, and its total.
using TransferProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Parts of a transfer package travel in pieces of this many bytes.
constexpr std::uint64_t kTransferPartBytes = 4194304;

[[nodiscard]] ErrorInfo* RegisterUser(
    SoapQueue& queue, String email, String native, String message2, String message3, String message4);
[[nodiscard]] ErrorInfo* VerifyDeviceCode(SoapQueue& queue, String email, String deviceCode, String deviceId2);
// "OptIn" missing or empty reads as "n".
[[nodiscard]] ErrorInfo* ReadUserName(SoapQueue& queue, const ServerIdentity& who, String& name, String& optIn);
[[nodiscard]] ErrorInfo* StorePersonalDetails(SoapQueue& queue, const ServerIdentity& who, String name, bool optIn);
// The acknowledgement mail's subject and text come in the user's language.
[[nodiscard]] ErrorInfo* ReportProblem(
    SoapQueue& queue, const ServerIdentity& who, String comments, String message1, String message2);
// The translation archive of a language: its file name and its Base64 text.
[[nodiscard]] ErrorInfo* GetTranslations(
    SoapQueue& queue, const ServerIdentity& who, String language, String& fileName, String& data);
// The user's productions, each "current name+original name".
[[nodiscard]] ErrorInfo* GetProductions(SoapQueue& queue, const ServerIdentity& who, VArray<String>& productions);
// The last committed state of a production: the reply document, whose first child is
// the production.
[[nodiscard]] ErrorInfo* GetProduction(
    SoapQueue& queue, const ServerIdentity& who, String originalName, SafeItem<SimpleSoap>& reply);
// A new production code for a production that has none.
[[nodiscard]] ErrorInfo* AllocateProductionCode(
    SoapQueue& queue, const ServerIdentity& who, String originalName, String name, String& productionCode);
// Commits the production with its change parameters (in order); answers each invited
// member's name and crew code.
[[nodiscard]] ErrorInfo* CommitProduction(SoapQueue& queue, const ServerIdentity& who, String originalName, String name,
    String productionCode, const NamedValues& changes, NamedValues& crewCodes);
[[nodiscard]] ErrorInfo* SendNotification(SoapQueue& queue, const ServerIdentity& who, String memberName,
    String message1, String message2, String message3, String productionName);
// The job of an invited member: the reply document, whose first child is the
// production with that member alone in its personnel.
[[nodiscard]] ErrorInfo* AcceptInvitation(
    SoapQueue& queue, const ServerIdentity& who, String productionCode, String crewCode, SafeItem<SimpleSoap>& reply);
// Each recording role with its status: "0" outstanding, "n" collected, else an update.
[[nodiscard]] ErrorInfo* QueryRecordings(
    SoapQueue& queue, const ServerIdentity& who, String originalName, NamedValues& statuses);

// Sends folder/"transfer.dat" in parts of kTransferPartBytes; `datName` is the stem the
// receiver stores it under. The file itself is left as it was.
[[nodiscard]] ErrorInfo* SendRecordings(SoapQueue& queue, const ServerIdentity& who, String folder, String datName,
    String productionName, String productionCode, String character, String message1, String message2,
    const TransferProgress& progress);
[[nodiscard]] ErrorInfo* SendMix(SoapQueue& queue, const ServerIdentity& who, String folder, String datName,
    String productionName, String productionCode, String message1, String message2, const TransferProgress& progress);
// Downloads the latest package uploaded for the character into folder/stem + ".dat";
// answers the stem.
[[nodiscard]] ErrorInfo* GetRecordings(SoapQueue& queue, const ServerIdentity& who, String originalName,
    String character, String folder, String& stem, const TransferProgress& progress);
// Downloads the latest mix into folder/stem + ".dat"; `ready` is false (and nothing is
// written) when the server has no mix yet.
[[nodiscard]] ErrorInfo* GetMix(SoapQueue& queue, const ServerIdentity& who, String productionCode, String folder,
    String& stem, bool& ready, const TransferProgress& progress);

} // namespace Orvex
