/*
 * Keeps one production's names, characters, personnel (with crew flags and acting assignments) and
 * scenes, and reads and writes them as a strict stored text. A commit copies the state into a
 * Draft, which keeps maps keyed by name and indexes each acting assignment both ways. The Draft
 * applies every field in the commit's order and hands back name-sorted vectors only if no field is
 * refused. FromStoredText accepts only the exact text ToStoredText writes for a name-sorted state.
 * The remaining methods write a reply document or work out which members record which roles.
 */
#include "server/production/ProductionState.h"

#include "server/text/Text.h"

#include "foundation/String.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace CuemoraServer {

namespace {

    // The count limits are enforced twice: by the Draft while a commit is applied, and by
    // FromStoredText when it reads counts. That keeps a stored state within the same bounds as one
    // built by commits. The byte limit on items is checked only during commits.
    constexpr std::size_t kMaxCharacters = 1000;
    constexpr std::size_t kMaxMembers = 1000;
    constexpr std::size_t kMaxScenes = 1000;
    constexpr std::size_t kMaxActingRoles = 10000;
    constexpr std::size_t kMaxItemBytes = 1000;
    // A refusal quotes at most this much of the item it refuses.
    constexpr std::size_t kQuotedBytes = 80;

    // Read back with Literal, so a text whose first line differs in any byte is refused as a
    // whole.
    constexpr const char* kStoredHeader = "CuemoraProductionState 1\n";

    using Refusal = std::optional<std::string>;

    // Every piece between separators, trimmed, empty pieces included.
    std::vector<std::string_view> Split(std::string_view text, char separator)
    {
        // Example: "a,,b" gives "a", "", "b". An empty text gives one empty piece.
        std::vector<std::string_view> pieces;
        for (;;) {
            const std::size_t at = text.find(separator);
            pieces.push_back(Trimmed(text.substr(0, at)));
            // When no separator is left, substr(0, npos) takes the whole rest, so the last piece
            // is pushed before returning.
            if (at == std::string_view::npos)
                return pieces;
            text.remove_prefix(at + 1);
        }
    }

    // The items of a list: an empty value, and empty places such as a trailing separator,
    // hold no item.
    std::vector<std::string_view> Items(std::string_view text, char separator)
    {
        // Example: "x,,y," splits into "x", "", "y", "" and leaves "x", "y". An empty value leaves
        // no items.
        std::vector<std::string_view> items = Split(text, separator);
        std::erase_if(items, [](std::string_view item) { return item.empty(); });
        return items;
    }

    // Items up to 80 bytes are quoted whole. Longer ones are cut near byte 80 and marked with
    // "...".
    std::string Quoted(std::string_view item)
    {
        if (item.size() <= kQuotedBytes)
            return "\"" + std::string(item) + "\"";
        // item[cut] exists here because the item is longer than kQuotedBytes. If it is a
        // continuation byte, the cut lies inside a sequence and moves back to that sequence's lead
        // byte, which is then left out. Example: a two-byte character at bytes 79 and 80 gives a
        // 79-byte quote.
        std::size_t cut = kQuotedBytes;
        // Never cut a UTF-8 sequence in two: step back over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(item[cut]) & 0xC0) == 0x80)
            --cut;
        return "\"" + std::string(item.substr(0, cut)) + "...\"";
    }

    // Exactly 1000 bytes is accepted and 1001 is refused. The refusal names the field so the
    // client can tell which part of the commit failed.
    Refusal CheckLength(std::string_view field, std::string_view item)
    {
        if (item.size() <= kMaxItemBytes)
            return std::nullopt;
        return std::string(field) + ": " + Quoted(item) + " is longer than " + std::to_string(kMaxItemBytes)
            + " bytes.";
    }

    // The application orders names as Orvex::String does (UTF-32 code units). Two
    // different byte strings can decode alike when they are not valid UTF-8, so the bytes
    // break the tie and the order stays strict.
    struct NameKey {
        Orvex::String text;
        // Points at the caller's string, which must outlive the key.
        const std::string* bytes;
    };

    bool KeyLess(const NameKey& a, const NameKey& b)
    {
        // OrderOf is a friend of Orvex::String, found through its arguments.
        const int order = OrderOf(a.text, b.text);
        // Equal decoded text falls back to plain byte comparison, so two keys compare equal only
        // when their bytes are equal.
        return order != 0 ? order < 0 : *a.bytes < *b.bytes;
    }

    bool NameLess(const std::string& a, const std::string& b)
    {
        // Decodes both names on every call. Only the linear check in StrictlySortedByName uses it,
        // so each name is decoded at most twice.
        return KeyLess({ Orvex::FromUTF8(a), &a }, { Orvex::FromUTF8(b), &b });
    }

    // Sorts (key, index) pairs, then moves the elements into a new vector in that order. The keys
    // point into `items`, and they are not read once the moves begin.
    template <typename T, typename NameOf>
    void SortByName(std::vector<T>& items, NameOf nameOf)
    {
        // Each name is decoded once, not at every comparison.
        std::vector<std::pair<NameKey, std::size_t>> keyed;
        keyed.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string& name = nameOf(items[i]);
            keyed.push_back({ { Orvex::FromUTF8(name), &name }, i });
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return KeyLess(a.first, b.first); });
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (const auto& entry : keyed)
            sorted.push_back(std::move(items[entry.second]));
        items = std::move(sorted);
    }

    template <typename T, typename NameOf>
    bool StrictlySortedByName(const std::vector<T>& items, NameOf nameOf)
    {
        // Each neighbour must be strictly less than the next, so a duplicate name fails the check.
        // Empty and one-element vectors pass.
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (!NameLess(nameOf(items[i - 1]), nameOf(items[i])))
                return false;
        }
        return true;
    }

    // Linear search by exact byte equality of the character name.
    const ActingRole* FindActing(const ProductionMember& member, std::string_view character)
    {
        const auto found = std::find_if(member.acting.begin(), member.acting.end(),
            [&](const ActingRole& role) { return role.character == character; });
        return found == member.acting.end() ? nullptr : &*found;
    }

    // A member records the stage manager's role by being stage manager, checked first. Any other
    // role must be a character of the production that the member plays as principal. An assignment
    // to a name missing from `characters` records nothing.
    bool RecordsRole(const ProductionMember& member, std::string_view role, const std::vector<std::string>& characters)
    {
        if (role == ProductionState::kStageManagerRole && member.stageManager)
            return true;
        if (std::find(characters.begin(), characters.end(), role) == characters.end())
            return false;
        const ActingRole* acting = FindActing(member, role);
        return acting && acting->principal;
    }

    const char* YesNo(bool value) { return value ? "yes" : "no"; }

    // The state while one commit is applied: keyed by name for quick look-up, with every
    // acting assignment indexed by member and by character so that removing a character
    // or revoking a member costs only the assignments it removes.
    class Draft {
    public:
        // The name is left out because it is the key of m_personnel.
        struct Member {
            std::string email;
            bool stageManager = false;
            bool assistantStageManager = false;
            bool lights = false;
            bool sound = false;
            bool props = false;
        };
        struct Roles {
            bool principal = false;
            bool understudy = false;
        };

        // m_removedMembers starts empty, so only removals made within this commit count as earlier
        // removals.
        explicit Draft(const ProductionState& state)
            : m_characters(state.Characters().begin(), state.Characters().end())
            , m_scenes(state.Scenes())
        {
            // SetActing fills both indexes, so they agree from the start.
            for (const ProductionMember& member : state.Personnel()) {
                m_personnel[member.name] = { member.email, member.stageManager, member.assistantStageManager,
                    member.lights, member.sound, member.props };
                for (const ActingRole& role : member.acting)
                    SetActing(member.name, role.character, { role.principal, role.understudy });
            }
        }

        // Fields not named here are accepted and ignored. Name, Writer and Book are handled by
        // ApplyCommit before a field reaches the Draft.
        Refusal Apply(std::string_view field, std::string_view value)
        {
            if (field == "AddedCharacters")
                return AddCharacters(field, value);
            if (field == "RemovedCharacters")
                return RemoveCharacters(field, value);
            if (field == "UpdatedPersonnel")
                return UpdatePersonnel(field, value);
            if (field == "RemovedPersonnel")
                return RemovePersonnel(field, value);
            if (field == "UpdatedCrewRoles")
                return UpdateCrewRoles(field, value);
            if (field == "RemovedCrewNames")
                return RemoveCrewNames(field, value);
            if (field == "UpdatedActingRoles")
                return UpdateActingRoles(field, value);
            if (field == "AllActingRevoked")
                return RevokeAllActing(field, value);
            if (field == "RemovedActingRoles")
                return RemoveActingRoles(field, value);
            if (field == "UpdatedScenes")
                return UpdateScenes(field, value);
            return std::nullopt;
        }

        // The set holds byte order, so the names are re-sorted into the application's name order,
        // the order FromStoredText requires.
        std::vector<std::string> TakeCharacters()
        {
            std::vector<std::string> characters(m_characters.begin(), m_characters.end());
            SortByName(characters, [](const std::string& name) -> const std::string& { return name; });
            return characters;
        }

        // Moves each e-mail out of the draft, so this is called once, after every field is
        // applied.
        std::vector<ProductionMember> TakePersonnel()
        {
            std::vector<ProductionMember> personnel;
            personnel.reserve(m_personnel.size());
            for (auto& [name, draft] : m_personnel) {
                ProductionMember member;
                member.name = name;
                member.email = std::move(draft.email);
                member.stageManager = draft.stageManager;
                member.assistantStageManager = draft.assistantStageManager;
                member.lights = draft.lights;
                member.sound = draft.sound;
                member.props = draft.props;
                // The empty string is the smallest character name, so lower_bound lands on this
                // member's first assignment. The loop stops at the first pair with another member.
                for (auto at = m_byMember.lower_bound({ name, {} }); at != m_byMember.end() && at->first.first == name;
                     ++at)
                    member.acting.push_back({ at->first.second, at->second.principal, at->second.understudy });
                // Map order is byte order, so the assignments are re-sorted by name as the stored
                // text requires.
                SortByName(member.acting, [](const ActingRole& role) -> const std::string& { return role.character; });
                personnel.push_back(std::move(member));
            }
            SortByName(personnel, [](const ProductionMember& member) -> const std::string& { return member.name; });
            return personnel;
        }

        std::vector<std::string> TakeScenes() { return std::move(m_scenes); }

    private:
        using Pair = std::pair<std::string, std::string>;

        // Adding a name already present changes nothing. The limit is checked after insertion.
        // Example: with 1000 characters, re-adding one passes, but a new name makes 1001 and is
        // refused.
        Refusal AddCharacters(std::string_view field, std::string_view value)
        {
            for (std::string_view name : Items(value, ',')) {
                if (auto refusal = CheckLength(field, name))
                    return refusal;
                m_characters.emplace(name);
                if (m_characters.size() > kMaxCharacters)
                    return std::string(field) + ": a production has at most " + std::to_string(kMaxCharacters)
                        + " characters.";
            }
            return std::nullopt;
        }

        // Removing a name that is not in the list is not refused.
        Refusal RemoveCharacters(std::string_view field, std::string_view value)
        {
            for (std::string_view name : Items(value, ',')) {
                if (auto refusal = CheckLength(field, name))
                    return refusal;
                const std::string character(name);
                m_characters.erase(character);
                // Assignments go with the character even when it was not in the list, so
                // a character added again later starts with no cast.
                auto at = m_byCharacter.lower_bound({ character, {} });
                while (at != m_byCharacter.end() && at->first == character) {
                    // Keeps the member index in step with the character index.
                    m_byMember.erase({ at->second, character });
                    at = m_byCharacter.erase(at);
                }
            }
            return std::nullopt;
        }

        // Entries end with ']' and hold "name,e-mail", e.g. "Ann,a@x]Bob,b@y]". An unknown name
        // becomes a member with no crew flags. A known one keeps its flags and assignments and
        // gets the new e-mail. An empty e-mail part is not refused.
        Refusal UpdatePersonnel(std::string_view field, std::string_view value)
        {
            for (std::string_view entry : Items(value, ']')) {
                const std::vector<std::string_view> parts = Split(entry, ',');
                if (parts.size() != 2 || parts[0].empty())
                    return std::string(field) + ": " + Quoted(entry) + " is not \"name,e-mail\".";
                for (std::string_view part : parts) {
                    if (auto refusal = CheckLength(field, part))
                        return refusal;
                }
                std::string email = NormaliseEmail(parts[1]);
                // The e-mail is checked again after NormaliseEmail, because the stored form is
                // what must fit.
                if (auto refusal = CheckLength(field, email))
                    return refusal;
                m_personnel[std::string(parts[0])].email = std::move(email);
                // Checked after insertion, so re-naming an existing member never hits the limit.
                if (m_personnel.size() > kMaxMembers)
                    return std::string(field) + ": a production has at most " + std::to_string(kMaxMembers)
                        + " members.";
            }
            return std::nullopt;
        }

        // Unknown names are skipped. A removed member loses every acting assignment, and the name
        // is remembered so later fields in the same commit may still name him.
        Refusal RemovePersonnel(std::string_view field, std::string_view value)
        {
            for (std::string_view name : Items(value, ',')) {
                if (auto refusal = CheckLength(field, name))
                    return refusal;
                const std::string member(name);
                if (m_personnel.erase(member) == 0)
                    continue;
                RevokeActing(member);
                m_removedMembers.insert(member);
            }
            return std::nullopt;
        }

        // Example: "Ann,yes,no,no,yes,no]" makes Ann stage manager and sound and clears her other
        // three flags. The name must already be in the personnel.
        Refusal UpdateCrewRoles(std::string_view field, std::string_view value)
        {
            for (std::string_view entry : Items(value, ']')) {
                const std::vector<std::string_view> parts = Split(entry, ',');
                if (parts.size() != 6)
                    return std::string(field) + ": " + Quoted(entry)
                        + " is not \"name,stage manager,assistant stage manager,lights,sound,props\".";
                bool flags[5];
                // All five words are checked before any flag is set. A refused entry therefore
                // changes nothing before the whole commit is dropped.
                for (std::size_t i = 0; i < 5; ++i) {
                    if (parts[i + 1] != "yes" && parts[i + 1] != "no")
                        return std::string(field) + ": " + Quoted(entry) + " has a role that is neither yes nor no.";
                    flags[i] = parts[i + 1] == "yes";
                }
                Member* member = nullptr;
                if (auto refusal = FindMember(field, parts[0], member))
                    return refusal;
                member->stageManager = flags[0];
                member->assistantStageManager = flags[1];
                member->lights = flags[2];
                member->sound = flags[3];
                member->props = flags[4];
            }
            return std::nullopt;
        }

        // Clears all five crew flags. A name removed earlier in the commit is passed over without
        // a refusal.
        Refusal RemoveCrewNames(std::string_view field, std::string_view value)
        {
            for (std::string_view name : Items(value, ',')) {
                Member* member = nullptr;
                if (auto refusal = FindMemberToClear(field, name, member))
                    return refusal;
                if (member) {
                    member->stageManager = false;
                    member->assistantStageManager = false;
                    member->lights = false;
                    member->sound = false;
                    member->props = false;
                }
            }
            return std::nullopt;
        }

        // Entries look like "Ann,Juliet,p]". p means principal, u means understudy, and a stores
        // an assignment that is neither. The character need not be in the character list. Such
        // assignments are kept but are left out of documents and record nothing.
        Refusal UpdateActingRoles(std::string_view field, std::string_view value)
        {
            for (std::string_view entry : Items(value, ']')) {
                const std::vector<std::string_view> parts = Split(entry, ',');
                if (parts.size() != 3 || parts[1].empty())
                    return std::string(field) + ": " + Quoted(entry) + " is not \"name,character,code\".";
                Roles roles;
                if (parts[2] == "p")
                    roles.principal = true;
                else if (parts[2] == "u")
                    roles.understudy = true;
                else if (parts[2] != "a")
                    return std::string(field) + ": " + Quoted(entry) + " has a code other than p, u or a.";
                if (auto refusal = CheckLength(field, parts[1]))
                    return refusal;
                Member* member = nullptr;
                if (auto refusal = FindMember(field, parts[0], member))
                    return refusal;
                // An existing assignment for the pair is overwritten. The character index already
                // holds the pair, and inserting it again changes nothing.
                SetActing(std::string(parts[0]), std::string(parts[1]), roles);
                if (m_byMember.size() > kMaxActingRoles)
                    return std::string(field) + ": a production has at most " + std::to_string(kMaxActingRoles)
                        + " acting assignments.";
            }
            return std::nullopt;
        }

        // A member removed earlier in the commit already lost his assignments in RemovePersonnel,
        // so he is only passed over.
        Refusal RevokeAllActing(std::string_view field, std::string_view value)
        {
            for (std::string_view name : Items(value, ',')) {
                Member* member = nullptr;
                if (auto refusal = FindMemberToClear(field, name, member))
                    return refusal;
                if (member)
                    RevokeActing(std::string(name));
            }
            return std::nullopt;
        }

        // Removing an assignment that does not exist is not refused.
        Refusal RemoveActingRoles(std::string_view field, std::string_view value)
        {
            for (std::string_view entry : Items(value, ']')) {
                std::vector<std::string_view> parts = Split(entry, ',');
                // Each entry ends with a comma; one without it is taken as well.
                if (parts.size() == 3 && parts[2].empty())
                    parts.pop_back();
                if (parts.size() != 2 || parts[1].empty())
                    return std::string(field) + ": " + Quoted(entry) + " is not \"name,character,\".";
                if (auto refusal = CheckLength(field, parts[1]))
                    return refusal;
                Member* member = nullptr;
                if (auto refusal = FindMemberToClear(field, parts[0], member))
                    return refusal;
                const std::string name(parts[0]);
                const std::string character(parts[1]);
                // The character index is touched only when the pair was there, so the two indexes
                // stay in step.
                if (m_byMember.erase({ name, character }) > 0)
                    m_byCharacter.erase({ character, name });
            }
            return std::nullopt;
        }

        // Replaces the whole scene list in the given order, duplicates included. An empty value
        // leaves no scenes. The count is checked before any item length.
        Refusal UpdateScenes(std::string_view field, std::string_view value)
        {
            const std::vector<std::string_view> items = Items(value, ',');
            if (items.size() > kMaxScenes)
                return std::string(field) + ": a production has at most " + std::to_string(kMaxScenes) + " scenes.";
            std::vector<std::string> scenes;
            scenes.reserve(items.size());
            for (std::string_view scene : items) {
                if (auto refusal = CheckLength(field, scene))
                    return refusal;
                scenes.emplace_back(scene);
            }
            m_scenes = std::move(scenes);
            return std::nullopt;
        }

        // On success, `member` points into m_personnel and stays valid until that entry is erased.
        Refusal FindMember(std::string_view field, std::string_view name, Member*& member)
        {
            if (auto refusal = CheckLength(field, name))
                return refusal;
            const auto found = m_personnel.find(std::string(name));
            if (found == m_personnel.end())
                return std::string(field) + ": " + Quoted(name) + " is not in the personnel.";
            member = &found->second;
            return std::nullopt;
        }

        // As FindMember, but a member removed earlier in this commit may still be named:
        // there is nothing left of him to clear, so `member` stays null.
        Refusal FindMemberToClear(std::string_view field, std::string_view name, Member*& member)
        {
            // The first two conditions match CheckLength's limit and the empty name, so such names
            // still reach FindMember and get its refusal. A name removed and then added back
            // within the commit is found normally.
            member = nullptr;
            if (!name.empty() && name.size() <= kMaxItemBytes && m_removedMembers.contains(std::string(name))
                && !m_personnel.contains(std::string(name)))
                return std::nullopt;
            return FindMember(field, name, member);
        }

        // Every assignment passes through here, which keeps both indexes holding the same pairs.
        void SetActing(const std::string& member, const std::string& character, Roles roles)
        {
            m_byMember[{ member, character }] = roles;
            m_byCharacter.insert({ character, member });
        }

        void RevokeActing(const std::string& member)
        {
            // Same lower_bound scan as in TakePersonnel: an empty character name starts at the
            // member's first pair.
            auto at = m_byMember.lower_bound({ member, {} });
            while (at != m_byMember.end() && at->first.first == member) {
                m_byCharacter.erase({ at->first.second, member });
                at = m_byMember.erase(at);
            }
        }

        // A set, so characters are unique. Byte order is replaced by name order in TakeCharacters.
        std::set<std::string> m_characters;
        std::map<std::string, Member> m_personnel;
        // (member, character) and (character, member) for every assignment.
        std::map<Pair, Roles> m_byMember;
        std::set<Pair> m_byCharacter;
        // Names removed during this commit. They stay here even if the name is added back.
        std::set<std::string> m_removedMembers;
        std::vector<std::string> m_scenes;
    };

    // The stored text: a header line, then every value as "<byte count>:<bytes>" and every
    // count or flag set as a decimal number, each followed by a line feed, in one fixed
    // order. Byte counts make any value safe to store; numbers have no leading zeros, so
    // a text is read only if it is exactly what ToStoredText writes.
    void PutText(std::string& out, std::string_view value)
    {
        // Example: "Ann" is written as "3:Ann\n" and an empty value as "0:\n". A value containing
        // line feeds is still read back exactly, because the count says where it ends.
        out += std::to_string(value.size());
        out += ':';
        out += value;
        out += '\n';
    }

    void PutNumber(std::string& out, std::size_t value)
    {
        out += std::to_string(value);
        out += '\n';
    }

    // Reads the stored text front to back. Callers give up at the first false return, because a
    // failed Text may already have consumed its count.
    class StoredTextReader {
    public:
        explicit StoredTextReader(std::string_view text)
            : m_text(text)
        {
        }

        // Consumes the expected bytes only if all of them are present.
        bool Literal(std::string_view expected)
        {
            if (m_text.substr(0, expected.size()) != expected)
                return false;
            m_text.remove_prefix(expected.size());
            return true;
        }

        // Example: "12\n" gives 12 and consumes three bytes. "012\n", "12" at the end of the text,
        // "12x", or a value above `largest` are refused and consume nothing.
        bool Number(std::size_t& value, std::size_t largest, char terminator = '\n')
        {
            std::size_t digits = 0;
            while (digits < m_text.size() && m_text[digits] >= '0' && m_text[digits] <= '9')
                ++digits;
            // digits >= size means there is no terminator left to match.
            if (digits == 0 || (digits > 1 && m_text[0] == '0') || digits >= m_text.size()
                || m_text[digits] != terminator)
                return false;
            const auto [end, error] = std::from_chars(m_text.data(), m_text.data() + digits, value);
            // from_chars reports an error for a value that does not fit in size_t. The bound on
            // `largest` caps counts before any vector is resized to them.
            if (error != std::errc() || end != m_text.data() + digits || value > largest)
                return false;
            m_text.remove_prefix(digits + 1);
            return true;
        }

        // Example: "3:Ann\n" gives "Ann". After the count, the rest must hold three bytes and then
        // a line feed at index 3.
        bool Text(std::string& value)
        {
            std::size_t size = 0;
            // Bounding the count by the remaining length and then checking index `size` ensures
            // the value and its line feed both lie inside the text.
            if (!Number(size, m_text.size(), ':') || size >= m_text.size() || m_text[size] != '\n')
                return false;
            value.assign(m_text.substr(0, size));
            m_text.remove_prefix(size + 1);
            return true;
        }

        bool AtEnd() const { return m_text.empty(); }

    private:
        std::string_view m_text;
    };

    // Crew flags combine into one number from 0 to 31, acting flags into one from 0 to 3.
    // FromStoredText refuses anything above those.
    constexpr std::size_t kStageManagerFlag = 1;
    constexpr std::size_t kAssistantStageManagerFlag = 2;
    constexpr std::size_t kLightsFlag = 4;
    constexpr std::size_t kSoundFlag = 8;
    constexpr std::size_t kPropsFlag = 16;
    constexpr std::size_t kPrincipalFlag = 1;
    constexpr std::size_t kUnderstudyFlag = 2;

} // namespace

ProductionState::ProductionState(std::string originalName, std::string name)
    : m_originalName(std::move(originalName))
    , m_name(std::move(name))
{
}

// Returns nullopt on any departure from ToStoredText's layout: wrong header, bad number,
// out-of-range count, trailing bytes or unsorted names. Item byte lengths are not checked here.
std::optional<ProductionState> ProductionState::FromStoredText(std::string_view text)
{
    StoredTextReader reader(text);
    ProductionState state;
    if (!reader.Literal(kStoredHeader) || !reader.Text(state.m_originalName) || !reader.Text(state.m_name)
        || !reader.Text(state.m_writer) || !reader.Text(state.m_book))
        return std::nullopt;

    std::size_t count = 0;
    // The count is bounded before resize, so a corrupt count cannot cause a large allocation.
    if (!reader.Number(count, kMaxCharacters))
        return std::nullopt;
    state.m_characters.resize(count);
    for (std::string& character : state.m_characters) {
        if (!reader.Text(character))
            return std::nullopt;
    }

    if (!reader.Number(count, kMaxMembers))
        return std::nullopt;
    state.m_personnel.resize(count);
    // The total number of assignments across all members is bounded. Example: after one member
    // with 9990 assignments, each later member may have at most 10.
    std::size_t actingLeft = kMaxActingRoles;
    for (ProductionMember& member : state.m_personnel) {
        std::size_t crew = 0;
        std::size_t acting = 0;
        if (!reader.Text(member.name) || !reader.Text(member.email)
            || !reader.Number(
                crew, kStageManagerFlag | kAssistantStageManagerFlag | kLightsFlag | kSoundFlag | kPropsFlag)
            || !reader.Number(acting, actingLeft))
            return std::nullopt;
        // Each bit test converts to bool, so a member's flags come back exactly as written.
        member.stageManager = crew & kStageManagerFlag;
        member.assistantStageManager = crew & kAssistantStageManagerFlag;
        member.lights = crew & kLightsFlag;
        member.sound = crew & kSoundFlag;
        member.props = crew & kPropsFlag;
        actingLeft -= acting;
        member.acting.resize(acting);
        for (ActingRole& role : member.acting) {
            std::size_t roles = 0;
            if (!reader.Text(role.character) || !reader.Number(roles, kPrincipalFlag | kUnderstudyFlag))
                return std::nullopt;
            role.principal = roles & kPrincipalFlag;
            role.understudy = roles & kUnderstudyFlag;
        }
        // Each member's assignments must be strictly name-sorted, as TakePersonnel leaves them, so
        // a character appears at most once per member.
        if (!StrictlySortedByName(
                member.acting, [](const ActingRole& role) -> const std::string& { return role.character; }))
            return std::nullopt;
    }

    if (!reader.Number(count, kMaxScenes))
        return std::nullopt;
    state.m_scenes.resize(count);
    for (std::string& scene : state.m_scenes) {
        if (!reader.Text(scene))
            return std::nullopt;
    }

    // Characters and members must be strictly name-sorted, matching the Draft's output, so no name
    // appears twice. Scenes keep any order.
    if (!reader.AtEnd()
        || !StrictlySortedByName(state.m_characters, [](const std::string& name) -> const std::string& { return name; })
        || !StrictlySortedByName(
            state.m_personnel, [](const ProductionMember& member) -> const std::string& { return member.name; }))
        return std::nullopt;
    return state;
}

// Writes the fields in the order FromStoredText reads them. A state produced by ApplyCommit or
// FromStoredText reads back to an equal state.
std::string ProductionState::ToStoredText() const
{
    std::string out = kStoredHeader;
    PutText(out, m_originalName);
    PutText(out, m_name);
    PutText(out, m_writer);
    PutText(out, m_book);
    PutNumber(out, m_characters.size());
    for (const std::string& character : m_characters)
        PutText(out, character);
    PutNumber(out, m_personnel.size());
    for (const ProductionMember& member : m_personnel) {
        PutText(out, member.name);
        PutText(out, member.email);
        // Example: a stage manager who also does sound is written as 1 | 8 = 9.
        PutNumber(out,
            (member.stageManager ? kStageManagerFlag : 0)
                | (member.assistantStageManager ? kAssistantStageManagerFlag : 0) | (member.lights ? kLightsFlag : 0)
                | (member.sound ? kSoundFlag : 0) | (member.props ? kPropsFlag : 0));
        PutNumber(out, member.acting.size());
        for (const ActingRole& role : member.acting) {
            PutText(out, role.character);
            PutNumber(out, (role.principal ? kPrincipalFlag : 0) | (role.understudy ? kUnderstudyFlag : 0));
        }
    }
    PutNumber(out, m_scenes.size());
    for (const std::string& scene : m_scenes)
        PutText(out, scene);
    return out;
}

// Fields are applied in the order given, so a later field sees the effect of earlier ones. Only
// Name is length-checked; Writer and Book are taken as they are. The first refusal is returned,
// and the state stays as it was.
std::optional<std::string> ProductionState::ApplyCommit(const std::vector<std::pair<std::string, std::string>>& fields)
{
    // Everything is applied to a draft and taken over only when the whole commit is
    // accepted, so a refusal leaves this state exactly as it was.
    Draft draft(*this);
    // Copies, so a refusal part-way through the commit leaves the names untouched.
    std::string name = m_name;
    std::string writer = m_writer;
    std::string book = m_book;
    for (const auto& [field, value] : fields) {
        if (field == "Name") {
            if (auto refusal = CheckLength(field, value))
                return refusal;
            name = value;
        } else if (field == "Writer") {
            writer = value;
        } else if (field == "Book") {
            book = value;
        } else if (auto refusal = draft.Apply(field, value)) {
            return refusal;
        }
    }
    // Everything is taken only after the loop, so this point is reached only when every field was
    // accepted.
    std::vector<std::string> characters = draft.TakeCharacters();
    std::vector<ProductionMember> personnel = draft.TakePersonnel();
    std::vector<std::string> scenes = draft.TakeScenes();
    m_name = std::move(name);
    m_writer = std::move(writer);
    m_book = std::move(book);
    m_characters = std::move(characters);
    m_personnel = std::move(personnel);
    m_scenes = std::move(scenes);
    return std::nullopt;
}

// With onlyMember set, only that member's Person is written, or none if there is no such name. The
// other sections are written in full. An empty productionCode leaves out its element.
void ProductionState::WriteDocument(
    ReplyElement& production, std::string_view productionCode, const std::string* onlyMember) const
{
    production.AddChild("Name", m_name);
    production.AddChild("OriginalName", m_originalName);
    production.AddChild("Writer", m_writer);
    production.AddChild("Book", m_book);
    if (!productionCode.empty())
        production.AddChild("ProductionCode", std::string(productionCode));

    ReplyElement& characters = production.AddChild("Characters");
    // Keys view the strings in m_characters, which this const method leaves in place for the whole
    // call.
    std::unordered_map<std::string_view, std::size_t> characterIndex;
    for (std::size_t i = 0; i < m_characters.size(); ++i) {
        characters.AddChild("Character", m_characters[i]);
        characterIndex.emplace(m_characters[i], i);
    }

    ReplyElement& personnel = production.AddChild("Personnel");
    for (const ProductionMember& member : m_personnel) {
        if (onlyMember && member.name != *onlyMember)
            continue;
        ReplyElement& person = personnel.AddChild("Person");
        person.AddAttribute("Name", member.name);
        person.AddAttribute("Email", member.email);
        person.AddChild("SM", YesNo(member.stageManager));
        person.AddChild("ASM", YesNo(member.assistantStageManager));
        person.AddChild("Sound", YesNo(member.sound));
        person.AddChild("Lights", YesNo(member.lights));
        person.AddChild("Props", YesNo(member.props));

        // Only assignments to characters of the production are written, in the order of
        // its character list.
        std::vector<std::pair<std::size_t, const ActingRole*>> acting;
        for (const ActingRole& role : member.acting) {
            const auto found = characterIndex.find(role.character);
            if (found != characterIndex.end())
                acting.push_back({ found->second, &role });
        }
        // A member with no assignment to a listed character gets no Characters element.
        if (acting.empty())
            continue;
        // Indexes are distinct because a member's assignments name each character once, so the
        // order is fully determined.
        std::sort(acting.begin(), acting.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        ReplyElement& roles = person.AddChild("Characters");
        for (const auto& [index, role] : acting) {
            ReplyElement& character = roles.AddChild("Character", role->character);
            character.AddAttribute("Principal", YesNo(role->principal));
            character.AddAttribute("Understudy", YesNo(role->understudy));
        }
    }

    ReplyElement& scenes = production.AddChild("Scenes");
    for (const std::string& scene : m_scenes)
        scenes.AddChild("Scene", scene);
}

// Linear search by exact byte equality. The result points into m_personnel and lasts until the
// next commit.
const ProductionMember* ProductionState::FindMember(std::string_view name) const
{
    const auto found = std::find_if(
        m_personnel.begin(), m_personnel.end(), [&](const ProductionMember& member) { return member.name == name; });
    return found == m_personnel.end() ? nullptr : &*found;
}

// Returns each listed character that has at least one principal, in the character list's order.
// The stage manager's role is added last if any member is stage manager. Principals of characters
// not in the list count for nothing.
std::vector<std::string> ProductionState::RecordingRoles() const
{
    std::unordered_set<std::string_view> played;
    bool anyStageManager = false;
    for (const ProductionMember& member : m_personnel) {
        anyStageManager = anyStageManager || member.stageManager;
        for (const ActingRole& role : member.acting) {
            if (role.principal)
                played.insert(role.character);
        }
    }
    std::vector<std::string> roles;
    for (const std::string& character : m_characters) {
        if (played.contains(character))
            roles.push_back(character);
    }
    // A character that happens to be called like the stage manager's role is one role.
    if (anyStageManager && std::find(roles.begin(), roles.end(), kStageManagerRole) == roles.end())
        roles.emplace_back(kStageManagerRole);
    return roles;
}

bool ProductionState::Records(std::string_view memberName, std::string_view role) const
{
    const ProductionMember* member = FindMember(memberName);
    return member && RecordsRole(*member, role, m_characters);
}

// Members come in personnel order. A role nobody records gives an empty vector.
std::vector<const ProductionMember*> ProductionState::RecordersOf(std::string_view role) const
{
    std::vector<const ProductionMember*> recorders;
    for (const ProductionMember& member : m_personnel) {
        if (RecordsRole(member, role, m_characters))
            recorders.push_back(&member);
    }
    return recorders;
}

} // namespace CuemoraServer
