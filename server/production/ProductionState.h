#pragma once

#include "server/ScriptReply.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CuemoraServer {

// One acting assignment of a member: principal, understudy, or neither (an alternate).
struct ActingRole {
    std::string character;
    bool principal = false;
    bool understudy = false;
};

// One member of cast or crew as the server knows him from the director's commits.
struct ProductionMember {
    std::string name;
    std::string email;
    bool stageManager = false;
    bool assistantStageManager = false;
    bool lights = false;
    bool sound = false;
    bool props = false;
    // Kept in the order of the application's string ordering of the character names.
    std::vector<ActingRole> acting;
};

// The committed state of one production, rebuilt on the server from the change lists the
// director's commits send, stored between commits as text, and written back as the
// "Production" element of the application's production file. A plain value; not shared
// between threads.
class ProductionState {
public:
    // The role name under which a stage manager records the stage business.
    static constexpr const char* kStageManagerRole = "Stage Manager";

    ProductionState() = default;
    ProductionState(std::string originalName, std::string name);

    // The state as stored; a text that is not a stored state gives nullopt.
    static std::optional<ProductionState> FromStoredText(std::string_view text);
    std::string ToStoredText() const;

    // Applies one commit's fields (the whole request's fields, in order; fields that are
    // not change lists are passed over, "Name" renames). On malformed or oversized input
    // answers a reason and leaves the state as it was; nullopt on success.
    std::optional<std::string> ApplyCommit(const std::vector<std::pair<std::string, std::string>>& fields);

    // Fills `production` (an element named "Production") with the production file's
    // elements. `productionCode` is written when not empty; with `onlyMember`, "Personnel"
    // holds that member alone.
    void WriteDocument(ReplyElement& production, std::string_view productionCode,
        const std::string* onlyMember = nullptr) const;

    const std::string& OriginalName() const { return m_originalName; }
    const std::string& Name() const { return m_name; }
    const std::string& Writer() const { return m_writer; }
    const std::string& Book() const { return m_book; }
    const std::vector<std::string>& Characters() const { return m_characters; }
    const std::vector<ProductionMember>& Personnel() const { return m_personnel; }
    const std::vector<std::string>& Scenes() const { return m_scenes; }

    const ProductionMember* FindMember(std::string_view name) const;
    // The roles someone records: every character that has a principal, in character-list
    // order, then kStageManagerRole when any member is stage manager.
    std::vector<std::string> RecordingRoles() const;
    // Whether the member records `role`: principal of that character, or stage manager for
    // kStageManagerRole.
    bool Records(std::string_view memberName, std::string_view role) const;
    // The members who record `role`, in personnel order.
    std::vector<const ProductionMember*> RecordersOf(std::string_view role) const;

private:
    std::string m_originalName;
    std::string m_name;
    std::string m_writer;
    std::string m_book;
    std::vector<std::string> m_characters;
    std::vector<ProductionMember> m_personnel;
    std::vector<std::string> m_scenes;
};

} // namespace CuemoraServer
