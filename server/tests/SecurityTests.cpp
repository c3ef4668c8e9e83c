/*
 * Tests the server's security helpers. These cover random codes drawn from kCodeAlphabet and the
 * normalisation of typed codes, and code hashing with an optional pepper, compared with SameHash.
 * They also cover a RateLimiter counting attempts per key in a RateEventStore over a sliding
 * window, and the grouping of client addresses. ServerSecret is tested for sealing, opening and
 * loading from a file with permission checks, and SafeName and IsSafeName for cleaning file names.
 * Rate tests drive time with FakeClock, whose Function hands the limiter a lambda that reads the
 * clock's current now.
 */
#include "server/security/ClientGroup.h"
#include "server/security/CodeHash.h"
#include "server/security/Codes.h"
#include "server/security/InMemoryRateEventStore.h"
#include "server/security/RateLimiter.h"
#include "server/security/SafeName.h"
#include "server/security/ServerSecret.h"

#include "foundation/String.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace CuemoraServer {
namespace {

    using namespace std::chrono_literals;

    // True when c appears anywhere in kCodeAlphabet.
    bool IsInAlphabet(char c) { return kCodeAlphabet.find(c) != std::string_view::npos; }

    TEST(ServerSecurityCodes, EveryKindHasItsPrefixLengthAlphabetAndEntropy)
    {
        struct Case {
            const char* kind;
            std::function<std::string()> make;
            std::string_view prefix;
            // What the application checks before it sends a code.
            std::size_t minimumLength;
        };
        // Production codes start with "P" and crew codes with "C", while device codes have no
        // prefix. The minimum lengths are 9, 10 and 10.
        const Case cases[] = {
            { "production", NewProductionCode, "P", 9 },
            { "crew", NewCrewCode, "C", 10 },
            { "device", NewDeviceCode, "", 10 },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind);
            // A hundred draws for each kind, since a single draw could pass by chance.
            for (int draw = 0; draw < 100; ++draw) {
                const std::string code = c.make();
                EXPECT_GE(code.size(), c.minimumLength);
                EXPECT_EQ(code.substr(0, c.prefix.size()), c.prefix);
                const std::string random = code.substr(c.prefix.size());
                // Entropy is counted over the random part only, after the prefix is removed,
                // because the prefix is the same in every code.
                EXPECT_GE(random.size() * kCodeBitsPerCharacter, 50u);
                for (char character : random)
                    EXPECT_TRUE(IsInAlphabet(character)) << code;
            }
        }
    }

    TEST(ServerSecurityCodes, AreDistinctAcrossTenThousandDrawsAndUseTheWholeAlphabet)
    {
        constexpr int kDraws = 10000;
        std::set<std::string> codes;
        std::set<char> characters;
        for (int draw = 0; draw < kDraws; ++draw) {
            // With an empty prefix every character of the code is random, so the characters
            // collected below measure the alphabet coverage directly.
            const std::string code = NewCode("", kMinimumRandomCharacters);
            codes.insert(code);
            characters.insert(code.begin(), code.end());
        }
        EXPECT_EQ(codes.size(), static_cast<std::size_t>(kDraws));
        // Every collected character was drawn from the alphabet, so equal sizes mean each alphabet
        // character turned up at least once.
        EXPECT_EQ(characters.size(), kCodeAlphabet.size());
    }

    TEST(ServerSecurityCodes, AlphabetHasNoLookAlikes)
    {
        for (char lookAlike : { '0', 'O', '1', 'I', 'o', 'l', 'i' })
            EXPECT_FALSE(IsInAlphabet(lookAlike)) << lookAlike;
        // Comparing the set size with the string size shows that no character appears twice in the
        // alphabet.
        EXPECT_EQ(std::set<char>(kCodeAlphabet.begin(), kCodeAlphabet.end()).size(), kCodeAlphabet.size());
    }

    TEST(ServerSecurityCodes, NormalisesTypedCodes)
    {
        struct Case {
            const char* typed;
            const char* normalised;
        };
        // Spaces, hyphens, tabs and CR LF are dropped and letters are upper-cased, so "c2ab"
        // becomes "C2AB". The digit 1 survives although it is not in the alphabet, so normalising
        // does not reject characters outside it.
        const Case cases[] = {
            { "P1 - 23 - 45 - 67 - 8", "P12345678" },
            { "c2ab-cd ef\tgh", "C2ABCDEFGH" },
            { "  PXYZ23456789\r\n", "PXYZ23456789" },
            { "", "" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(NormaliseCode(c.typed), c.normalised) << c.typed;
    }

    // With one argument HashCode gives the plain SHA-256 in lower-case hex. With a pepper it gives
    // the HMAC-SHA-256 keyed by that pepper.
    TEST(ServerSecurityHash, IsTheSha256OrTheHmacWithThePepper)
    {
        // FIPS 180-2 and RFC 4231 (test case 2) vectors.
        EXPECT_EQ(HashCode("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        EXPECT_EQ(HashCode("what do ya want for nothing?", "Jefe"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    }

    TEST(ServerSecurityHash, IsDeterministicAndDiffersByCodeAndPepper)
    {
        const std::string code = NewProductionCode();
        const std::string plain = HashCode(code);
        // 64 lower-case hex digits are the 32 bytes of a SHA-256 digest.
        EXPECT_EQ(plain.size(), 64u);
        EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(HashCode(code), plain);
        EXPECT_EQ(HashCode(code, "pepper one"), HashCode(code, "pepper one"));
        // Five distinct hashes show that a pepper changes the result, that two peppers differ from
        // each other and that one appended character changes it too.
        const std::set<std::string> distinct { plain, HashCode(code, "pepper one"), HashCode(code, "pepper two"),
            HashCode(code + "X"), HashCode(code + "X", "pepper one") };
        EXPECT_EQ(distinct.size(), 5u);
        EXPECT_EQ(plain.find(code), std::string::npos);
    }

    TEST(ServerSecurityHash, SameHashComparesWholeHashes)
    {
        const std::string hash = HashCode("C23456789AB");
        std::string lastDiffers = hash;
        // Picks 'b' when the last character is 'a' and 'a' otherwise, so the copy always differs
        // in exactly that position. The same is done to the first character below.
        lastDiffers.back() = lastDiffers.back() == 'a' ? 'b' : 'a';
        std::string firstDiffers = hash;
        firstDiffers.front() = firstDiffers.front() == 'a' ? 'b' : 'a';
        struct Case {
            const char* what;
            std::string other;
            bool same;
        };
        // The 63-character prefix must not match, so SameHash compares lengths as well as
        // characters.
        const Case cases[] = {
            { "itself", hash, true },
            { "last character differs", lastDiffers, false },
            { "first character differs", firstDiffers, false },
            { "prefix", hash.substr(0, 63), false },
            { "empty", "", false },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(SameHash(hash, c.other), c.same) << c.what;
            // The argument order must not change the answer.
            EXPECT_EQ(SameHash(c.other, hash), c.same) << c.what;
        }
        EXPECT_TRUE(SameHash("", ""));
    }

    // A clock the test moves by hand.
    struct FakeClock {
        // A fixed start far past the clock's epoch. Tests only ever move it forward.
        RateTime now = RateTime(std::chrono::hours(24 * 365 * 50));
        RateLimiter::Now Function()
        {
            // The lambda captures this, so the FakeClock must outlive its limiter, and every later
            // Check sees the value now holds at that moment.
            return [this] { return now; };
        }
    };

    using Verdict = RateLimiter::Verdict;

    // Calls Check attempts times at the current clock reading and counts the kAllowed verdicts.
    int CountAllowed(RateLimiter& limiter, const std::string& key, int attempts)
    {
        int allowed = 0;
        for (int i = 0; i < attempts; ++i)
            allowed += limiter.Check(key) == Verdict::kAllowed ? 1 : 0;
        return allowed;
    }

    TEST(ServerSecurityRateLimiter, AllowsTheLimitPerMinuteThenRefuses)
    {
        // With the clock standing still, exactly limit checks out of 20 pass, and a limit of zero
        // lets none through.
        for (std::size_t limit : { 0u, 1u, 5u }) {
            SCOPED_TRACE(limit);
            InMemoryRateEventStore store;
            FakeClock clock;
            RateLimiter limiter(store, limit, clock.Function());
            EXPECT_EQ(CountAllowed(limiter, "codecheck:addr:127.0.0.1", 20), static_cast<int>(limit));
        }
    }

    TEST(ServerSecurityRateLimiter, CountsEachKeyApart)
    {
        InMemoryRateEventStore store;
        FakeClock clock;
        // The three keys share one store but count apart, so each gets its own two attempts.
        RateLimiter limiter(store, 2, clock.Function());
        EXPECT_EQ(CountAllowed(limiter, "codecheck:addr:127.0.0.1", 5), 2);
        EXPECT_EQ(CountAllowed(limiter, "codecheck:addr:127.0.0.2", 5), 2);
        EXPECT_EQ(CountAllowed(limiter, "codecheck:client:zoe@example.test", 5), 2);
    }

    TEST(ServerSecurityRateLimiter, RecoversAsTheMinuteSlidesPast)
    {
        InMemoryRateEventStore store;
        FakeClock clock;
        RateLimiter limiter(store, 3, clock.Function());
        const std::string key = "codecheck:client:zoe@example.test";
        const RateTime start = clock.now;
        // Allowed attempts at 0 s, 10 s and 20 s fill the minute.
        for (auto offset : { 0s, 10s, 20s }) {
            clock.now = start + offset;
            EXPECT_EQ(limiter.Check(key), Verdict::kAllowed);
        }
        struct Step {
            std::chrono::seconds at;
            Verdict verdict;
        };
        // At 60 s the attempt from 0 s is still counted, and it leaves at 61 s. The refusals at 30
        // s and 60 s are not recorded, or the window at 61 s would still be full. Then 62 s sees
        // 10, 20 and 61. At 71 s the 10 s attempt is gone, and at 81 s the 20 s one is. At 82 s
        // the window holds 61, 71 and 81.
        const Step steps[] = {
            { 30s, Verdict::kRefused },
            { 60s, Verdict::kRefused },
            // The attempt at 0 s has left the window; the one just allowed fills it again.
            { 61s, Verdict::kAllowed },
            { 62s, Verdict::kRefused },
            { 71s, Verdict::kAllowed },
            { 81s, Verdict::kAllowed },
            { 82s, Verdict::kRefused },
        };
        for (const Step& step : steps) {
            clock.now = start + step.at;
            EXPECT_EQ(limiter.Check(key), step.verdict) << step.at.count() << " s";
        }
    }

    // Nothing is allowed, and the failure is the store's to report (a full disc, a lost
    // database): the client must not be told he tried too often.
    TEST(ServerSecurityRateLimiter, AllowsNothingWhenTheStoreCannotCount)
    {
        class BrokenStore final : public RateEventStore {
        public:
            // Both store methods throw, so the limiter can neither count nor record.
            void Record(const std::string&, RateTime) override { throw std::runtime_error("database gone"); }
            std::size_t Count(const std::string&, RateTime) override { throw std::runtime_error("database gone"); }
        };
        BrokenStore store;
        // No clock is passed here, so the limiter reads its own.
        RateLimiter limiter(store, 100);
        // The store's exception passes straight out of both calls instead of being turned into a
        // verdict.
        EXPECT_THROW(limiter.Check("codecheck:addr:127.0.0.1"), std::runtime_error);
        EXPECT_THROW(limiter.Peek("codecheck:addr:127.0.0.1"), std::runtime_error);
    }

    TEST(ServerSecurityRateLimiter, AnHourlyLimitHoldsForTheWholeHour)
    {
        // The store keeps events for two hours, which is longer than the limiter's one-hour
        // window.
        InMemoryRateEventStore store(2h);
        FakeClock clock;
        // The window is passed as the third argument in place of the one-minute kWindow.
        RateLimiter limiter(store, 2, 1h, clock.Function());
        const std::string key = "register:client:192.0.2.7";
        const RateTime start = clock.now;
        struct Step {
            std::chrono::minutes at;
            Verdict verdict;
        };
        // The 31 min and 59 min checks are refused with the 0 and 30 min attempts inside the hour.
        // At 61 min the 0 min attempt has left. At 91 min the 30 min attempt is 61 minutes old and
        // gone, leaving only 61 min.
        const Step steps[] = {
            { 0min, Verdict::kAllowed },
            { 30min, Verdict::kAllowed },
            { 31min, Verdict::kRefused },
            { 59min, Verdict::kRefused },
            { 61min, Verdict::kAllowed },
            { 62min, Verdict::kRefused },
            { 91min, Verdict::kAllowed },
        };
        for (const Step& step : steps) {
            clock.now = start + step.at;
            EXPECT_EQ(limiter.Check(key), step.verdict) << step.at.count() << " min";
        }
    }

    TEST(ServerSecurityClientGroup, AnIpv6ClientCountsByItsSlash64)
    {
        struct Case {
            const char* address;
            const char* group;
        };
        // IPv4 passes as is, and IPv4-mapped IPv6 is unwrapped. Other IPv6 addresses keep their
        // first 64 bits in lower-case compressed form with "/64", so ffff:: and ::1 on the same
        // network share a group. A zone such as %eth0 is dropped, and text that does not parse
        // comes back unchanged.
        const Case cases[] = {
            { "192.0.2.7", "192.0.2.7" },
            { "::ffff:192.0.2.7", "192.0.2.7" },
            { "2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64" },
            { "2001:db8:1:2::1", "2001:db8:1:2::/64" },
            { "2001:DB8:1:2:ffff::", "2001:db8:1:2::/64" },
            { "2001:db8:1:3::1", "2001:db8:1:3::/64" },
            { "fe80::1%eth0", "fe80::/64" },
            { "::1", "::/64" },
            { "not an address", "not an address" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(ClientGroup(c.address), c.group) << c.address;
    }

    // Eight threads each make 25 checks on one key, 200 in all, at a clock that never moves.
    // Exactly kLimit may pass, so counting and recording must happen as one step.
    TEST(ServerSecurityRateLimiter, HoldsItsLimitUnderConcurrentChecks)
    {
        InMemoryRateEventStore store;
        FakeClock clock;
        constexpr int kLimit = 50;
        RateLimiter limiter(store, kLimit, clock.Function());
        std::atomic<int> allowed { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] { allowed += CountAllowed(limiter, "codecheck:addr:10.0.0.1", 25); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(allowed.load(), kLimit);
    }

    TEST(ServerSecurityRateLimiter, InMemoryStoreForgetsOldKeys)
    {
        // Events older than ten minutes may be forgotten.
        InMemoryRateEventStore store(10min);
        const RateTime start = RateTime(std::chrono::hours(1000));
        // 3000 keys are recorded at the start. The 1100 records eleven minutes later leave only
        // the one recent key in the store, while all of its own events are still counted.
        for (int i = 0; i < 3000; ++i)
            store.Record("codecheck:client:guess" + std::to_string(i) + "@example.test", start);
        const RateTime later = start + 11min;
        for (int i = 0; i < 1100; ++i)
            store.Record("codecheck:addr:127.0.0.1", later);
        EXPECT_EQ(store.KeyCount(), 1u);
        EXPECT_EQ(store.Count("codecheck:addr:127.0.0.1", later - 1min), 1100u);
        EXPECT_EQ(store.Count("codecheck:client:guess1@example.test", start), 0u);
    }

    TEST(ServerSecurityRateLimiter, PeekAnswersWithoutCounting)
    {
        InMemoryRateEventStore store;
        FakeClock clock;
        RateLimiter limiter(store, 2, clock.Function());
        const std::string key = "codecheck:addr:127.0.0.1";
        // Five peeks record nothing, so both of the two allowed checks below still pass.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(limiter.Peek(key), Verdict::kAllowed);
        EXPECT_EQ(CountAllowed(limiter, key, 2), 2);
        EXPECT_EQ(limiter.Peek(key), Verdict::kRefused);
        // One second past the window, the two recorded attempts no longer count.
        clock.now += RateLimiter::kWindow + 1s;
        EXPECT_EQ(limiter.Peek(key), Verdict::kAllowed);
    }

    TEST(ServerSecuritySecret, SealsSoThatOnlyTheSameSecretOpensUnaltered)
    {
        // A 32-byte secret made of one repeated character is enough to test sealing and opening.
        const ServerSecret secret(std::string(32, 'a'));
        const std::string sealed = secret.Seal("PABCDEFGHJK");
        EXPECT_EQ(secret.Open(sealed), std::optional<std::string>("PABCDEFGHJK"));
        // The sealed text must not contain the plain code anywhere.
        EXPECT_EQ(sealed.find("PABCDEFGHJK"), std::string::npos);
        EXPECT_NE(secret.Seal("PABCDEFGHJK"), sealed) << "every seal takes a fresh nonce";
        // A different secret opens nothing and gives a different hash pepper.
        EXPECT_EQ(ServerSecret(std::string(32, 'b')).Open(sealed), std::nullopt);
        EXPECT_NE(ServerSecret(std::string(32, 'b')).HashPepper(), secret.HashPepper());

        std::string altered = sealed;
        // Changes the character in the middle of the sealed text to either '0' or '1', whichever
        // it is not. Open must then refuse this altered text as well as a cut, a prefixed and an
        // empty one.
        altered[30] = altered[30] == '0' ? '1' : '0';
        for (const std::string& bad : { altered, sealed.substr(0, 20), std::string("zz") + sealed, std::string() })
            EXPECT_EQ(secret.Open(bad), std::nullopt) << bad;
    }

    TEST(ServerSecuritySecret, IsMadeOnceOwnerOnlyAndThenReadBack)
    {
        Orvex::Testing::TestFolder folder;
        const std::string path = folder.Native("secret.key");
        std::unique_ptr<ServerSecret> first;
        // Load returns a null error and fills first when it succeeds. With kCreate a missing file
        // is made with owner read and write permissions only.
        ASSERT_EQ(ServerSecret::Load(path, ServerSecret::WhenMissing::kCreate, first), nullptr);
        EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::unique_ptr<ServerSecret> second;
        // Loading an existing file with kRefuse gives the same pepper, and each secret opens what
        // the other sealed.
        ASSERT_EQ(ServerSecret::Load(path, ServerSecret::WhenMissing::kRefuse, second), nullptr);
        EXPECT_EQ(first->HashPepper(), second->HashPepper());
        EXPECT_EQ(second->Open(first->Seal("C23456789AB")), std::optional<std::string>("C23456789AB"));

        // A damaged secret is refused, never replaced: a new one would orphan every stored code.
        for (const std::string& content : { std::string("short\n"),
                 std::string("not hex at all, but long enough to "
                             "pass a length check only.....\n") }) {
            // Overwrites the good file. Even with kCreate, Load must then return an error and
            // leave the pointer empty.
            std::ofstream(path, std::ios::trunc) << content;
            std::unique_ptr<ServerSecret> damaged;
            // The caller owns the returned error and deletes it after reading its text.
            Orvex::ErrorInfo* error = ServerSecret::Load(path, ServerSecret::WhenMissing::kCreate, damaged);
            ASSERT_NE(error, nullptr) << content;
            EXPECT_NE(Orvex::ToUTF8(error->Text()).find("secret.file"), std::string::npos);
            delete error;
            EXPECT_EQ(damaged, nullptr);
        }
    }

    TEST(ServerSecuritySecret, IsRefusedWhenOthersMayReachItOrWhenStoredCodesNeedTheLostOne)
    {
        Orvex::Testing::TestFolder folder;
        const std::string path = folder.Native("secret.key");
        // Returns the error text, or an empty string on success. It checks that exactly one of the
        // secret and the error is set, and deletes the error.
        const auto errorText = [&](ServerSecret::WhenMissing whenMissing) {
            std::unique_ptr<ServerSecret> secret;
            Orvex::ErrorInfo* error = ServerSecret::Load(path, whenMissing, secret);
            EXPECT_EQ(secret == nullptr, error != nullptr);
            const std::string text = error ? Orvex::ToUTF8(error->Text()) : "";
            delete error;
            return text;
        };

        // Codes in the database and no file: a new secret would orphan them all.
        EXPECT_NE(errorText(ServerSecret::WhenMissing::kRefuse).find("is missing"), std::string::npos);
        // A refused load must not leave a file behind.
        EXPECT_FALSE(std::filesystem::exists(path));

        ASSERT_EQ(errorText(ServerSecret::WhenMissing::kCreate), "");
        using std::filesystem::perms;
        // Each single group or other permission bit, added to owner read and write, makes Load
        // refuse with text mentioning "chmod 600".
        for (const perms extra : { perms::group_read, perms::others_read, perms::group_write, perms::others_write }) {
            std::filesystem::permissions(path, perms::owner_read | perms::owner_write | extra);
            EXPECT_NE(errorText(ServerSecret::WhenMissing::kCreate).find("chmod 600"), std::string::npos)
                << static_cast<int>(extra);
        }
        // A file that is only owner-readable is accepted, so loading does not need write
        // permission.
        std::filesystem::permissions(path, perms::owner_read);
        EXPECT_EQ(errorText(ServerSecret::WhenMissing::kRefuse), "");
    }

    TEST(ServerSecuritySafeName, MakesHostileNamesSafe)
    {
        struct Case {
            const char* what;
            std::string text;
            std::string safe;
        };
        const std::string longAscii(300, 'a');
        // One ASCII letter followed by 100 two-byte é characters, 201 bytes in all.
        std::string longAccented = "a";
        for (int i = 0; i < 100; ++i)
            longAccented += "é";
        // Path separators and their look-alikes, leading dots, control characters, bidirectional
        // overrides, invalid UTF-8 and punctuation such as & : ? and parentheses are dropped. Runs
        // of dots and spaces collapse, and trailing dots and spaces are trimmed. Device names get
        // a leading "_" and a combining mark is kept only after a letter. A cut at
        // kMaxSafeNameBytes that would split an é stops one byte earlier.
        const Case cases[] = {
            { "parent path", "../evil", "evil" },
            { "absolute path", "/abs", "abs" },
            { "backslash", "a\\b", "ab" },
            { "hidden file", ".hidden", "hidden" },
            { "header break", "CON\r\nX", "CONX" },
            { "accented letter", "Zoë 1", "Zoë 1" },
            { "other scripts", "ハムレット 第1幕", "ハムレット 第1幕" },
            { "combining mark", "Zoe\xCC\x88", "Zoe\xCC\x88" },
            { "leading mark", "\xCC\x88x", "x" },
            { "device name", "CON", "_CON" },
            { "device name with extension", "lpt1.wav", "_lpt1.wav" },
            { "inner dot run", "a..b", "a.b" },
            { "dots only", "...", "" },
            { "empty", "", "" },
            { "trailing dot and space", "take 2. ", "take 2" },
            { "spaces", "  Act   One  ", "Act One" },
            { "tab and NUL", std::string("a\tb\0c", 5), "abc" },
            { "right-to-left override", "evil\xE2\x80\xAEvaw.exe", "evilvaw.exe" },
            { "division slash",
                "a\xE2\x88\x95"
                "b",
                "ab" },
            { "fullwidth solidus",
                "a\xEF\xBC\x8F..\xEF\xBC\x8F"
                "b",
                "a.b" },
            { "invalid UTF-8", "\xFF\xFE\xC3", "" },
            { "punctuation", "Romeo & Juliet: Act 1?", "Romeo Juliet Act 1" },
            { "kept as it is", "Hamlet_Act-1 (take 2).wav", "Hamlet_Act-1 take 2.wav" },
            { "very long", longAscii, std::string(kMaxSafeNameBytes, 'a') },
            { "very long, cut between bytes of a letter", longAccented, longAccented.substr(0, kMaxSafeNameBytes - 1) },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // The result must be within the byte limit, accepted by IsSafeName exactly when it is
            // not empty, and left unchanged by a second SafeName.
            const std::string safe = SafeName(c.text);
            EXPECT_EQ(safe, c.safe);
            EXPECT_LE(safe.size(), kMaxSafeNameBytes);
            EXPECT_EQ(IsSafeName(safe), !safe.empty());
            EXPECT_EQ(SafeName(safe), safe);
        }
    }

    TEST(ServerSecuritySafeName, IsSafeNameAcceptsOnlyWhatSafeNameKeeps)
    {
        struct Case {
            std::string name;
            bool safe;
        };
        // A trailing space, the lower-case device name "nul" and a name one byte over the limit
        // are all rejected, as are "." and "..".
        const Case cases[] = {
            { "Hamlet_Act-1.wav", true },
            { "Zoë 1", true },
            { "", false },
            { ".", false },
            { "..", false },
            { "a/b", false },
            { "a b ", false },
            { "nul", false },
            { std::string(kMaxSafeNameBytes + 1, 'x'), false },
        };
        for (const Case& c : cases)
            EXPECT_EQ(IsSafeName(c.name), c.safe) << c.name;
    }

} // namespace
} // namespace CuemoraServer
