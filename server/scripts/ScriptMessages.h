/*
 * Fixed failure texts that scripts pass to Refuse or return in a failure reply. Each is a constant
 * C string with static storage. The texts that begin with a form field's name and ":" must keep
 * that prefix exactly as the application names the field, or the application will not place them
 * at that field. kMissingField and kBadField are incomplete: ScriptSupport appends the field's
 * name and "." to them.
 */
#pragma once

// The texts of the server's failure replies, as the application shows them. A text that
// starts with a form field's name and ":" is placed by the application at that field.

namespace CuemoraServer::Messages {

// A required field is missing or empty; the field's name follows.
inline constexpr const char* kMissingField = "The request lacks the field ";
// A field holds something no application sends (too long, malformed, unsafe name).
inline constexpr const char* kBadField = "The request has an unusable value in the field ";

// The "Email:" prefix places this text at the e-mail field.
inline constexpr const char* kBadEmail = "Email: That is not an e-mail address the server can write to.";
// Authenticate answers this when no verified device matches the address and code, after it has
// counted the failed check.
inline constexpr const char* kNotRegistered
    = "This device is not registered for that e-mail address. Please register again.";
// The "DeviceID:" prefix places this text at the device code field.
inline constexpr const char* kBadDeviceCode = "DeviceID: The code was not accepted.";
// Shared by RefuseWhileGuessing, CountRegistration and Authenticate whenever one of their limiters
// refuses.
inline constexpr const char* kTooManyAttempts = "Too many attempts. Please wait a minute and try again.";
// SendMail answers this when the transport does not take the mail. The transport's detail goes
// only to the log.
inline constexpr const char* kMailFailed = "The server could not send the e-mail. Please try again later.";
// QueueNotices refuses with this only under OverQuota::kRefuse. Under kDrop the request goes on
// and the dropped count is logged.
inline constexpr const char* kTooManyNotices
    = "The server has sent as many e-mails for you or this production as it may this hour. Please try again later.";

inline constexpr const char* kNoSuchProduction = "You direct no production of that name.";
inline constexpr const char* kProductionExists = "A production of that name has already been committed.";
// The "ProductionCode:" prefix places this text at the production code field.
inline constexpr const char* kWrongProductionCode
    = "ProductionCode: The production code does not belong to that production.";
inline constexpr const char* kBadChanges = "The production changes could not be read.";
inline constexpr const char* kNoSuchMember = "The production has no member of that name.";
// The "ProductionCode:" prefix places this text at the production code field, even though the crew
// code may be the one at fault.
inline constexpr const char* kBadInvitation = "ProductionCode: The production code or the crew code is not valid.";
// The two adjacent literals join into one string at compile time.
inline constexpr const char* kInvitationTaken = "This invitation has already been accepted from another account. "
                                                "Please ask the director to invite you again.";
inline constexpr const char* kTooManyMembers = "The production has more members than this server accepts.";
inline constexpr const char* kTooManyRoles = "The production has more characters than this server accepts.";
inline constexpr const char* kTooManyProductions = "You direct as many productions as this server accepts for one "
                                                   "account.";
inline constexpr const char* kAccountFull = "Your recordings and mixes take all the room this server keeps for one "
                                            "account.";
inline constexpr const char* kNotMember = "You hold no job in that production.";
inline constexpr const char* kNotPrincipal = "You are not the principal for that role in the production.";

inline constexpr const char* kNoRecording = "No recording has been received for that role.";
inline constexpr const char* kBadFileNumber = "There is no part of that number.";
inline constexpr const char* kDownloadNotBegun
    = "The download was interrupted or the file has changed since. Please fetch it again from the start.";
inline constexpr const char* kUploadTooLarge = "The upload is larger than this server accepts.";
inline constexpr const char* kPartIncomplete = "The part arrived incomplete. Please send it again.";
inline constexpr const char* kUploadNotStarted = "The upload was interrupted. Please send it again from the start.";
inline constexpr const char* kNoUpload = "The request carries no file.";

inline constexpr const char* kNoTranslations = "Translations not found for that language.";
inline constexpr const char* kServerError = "The server could not complete the request. Please try again later.";
// RegisterServiceScript answers this for a DatabaseError of kind Full, after logging the error's
// text.
inline constexpr const char* kStorageFull = "The server has no room to store this just now. Please try again later.";

} // namespace CuemoraServer::Messages
