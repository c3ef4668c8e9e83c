/*
 * Exercises the Orvex containers through what they visibly do: VArray ordering, growth, copy
 * sharing, element lifetime, sorted insertion and lookup; Map key order, missing-key errors and
 * copy sharing; SafeItem share counting across handles and threads; and SafeBuffer byte handling.
 * Make and Texts turn wide-string lists into a String array and back, so each expectation compares
 * a plain std::vector that gtest can print. Tracked keeps one live-instance counter for the whole
 * file. The SafeItem tests reset it to zero first, while the VArray lifetime test relies on it
 * reading zero when it starts.
 */
#include "foundation/Map.h"
#include "foundation/SafeItem.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

using Orvex::Map;
using Orvex::NonSortableVArray;
using Orvex::SafeBuffer;
using Orvex::SafeItem;
using Orvex::String;
using Orvex::SVArray;
using Orvex::VArray;

namespace {

using Strings = VArray<String, String>;

// Appends each text in order, so index i holds the i-th text; an empty list gives an empty array.
Strings Make(std::initializer_list<const wchar_t*> texts)
{
    Strings array;
    for (const wchar_t* text : texts)
        array.Add(text);
    return array;
}

// Converts each element through its const wchar_t* conversion, so whole arrays compare as vectors.
std::vector<std::wstring> Texts(const Strings& array)
{
    std::vector<std::wstring> texts;
    for (const String& s : array)
        texts.emplace_back(static_cast<const wchar_t*>(s));
    return texts;
}

// Counts live instances so tests can see every element destroyed exactly once.
struct Tracked {
    // Inline static, so every test in the file shares this one counter, and nothing resets it
    // between tests.
    static inline std::atomic<int> s_live { 0 };
    explicit Tracked(int v)
        : value(v)
    {
        ++s_live;
    }
    // Copies count too, because the array keeps its own copies of the temporaries passed to Add.
    Tracked(const Tracked& other)
        : value(other.value)
    {
        ++s_live;
    }
    // Assignment changes only the value, since it neither creates nor destroys an instance.
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --s_live; }
    int value;
};

TEST(VArray, AddsInsertsRemovesAndTruncatesInOrder)
{
    Strings a = Make({ L"b", L"d" });
    a.Insert(L"a", 0);
    a.Insert(L"c", 2);
    a.Insert(L"e", 99); // Beyond the count means the end.
    EXPECT_EQ(Texts(a), (std::vector<std::wstring> { L"a", L"b", L"c", L"d", L"e" }));

    a.Remove(1);
    EXPECT_EQ(Texts(a), (std::vector<std::wstring> { L"a", L"c", L"d", L"e" }));
    a.Remove(3);
    EXPECT_EQ(Texts(a), (std::vector<std::wstring> { L"a", L"c", L"d" }));

    // A count beyond the current one leaves the array as it is.
    a.Truncate(5);
    EXPECT_EQ(a.Count(), 3u);
    a.Truncate(1);
    EXPECT_EQ(Texts(a), (std::vector<std::wstring> { L"a" }));
    // Truncating to a non-zero count keeps the table at 80; only truncating to zero releases it,
    // as the next lines check.
    EXPECT_EQ(a.Capacity(), 80u);
    a.Truncate(0);
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Capacity(), 0u);
}

// The table starts empty, takes the default increment of 80 on the first Add, and grows by 80 more
// when the 81st element arrives: 1 + 80 elements gives a capacity of 160.
TEST(VArray, GrowsThePointerTableByItsIncrement)
{
    NonSortableVArray<int> a;
    EXPECT_EQ(a.Capacity(), 0u);
    a.Add(1);
    EXPECT_EQ(a.Capacity(), 80u);
    for (int i = 1; i < 81; ++i)
        a.Add(i);
    EXPECT_EQ(a.Capacity(), 160u);

    // With an increment of 22, 23 elements need two steps, 22 then 44.
    NonSortableVArray<int> b;
    b.SetIncrement(22);
    for (int i = 0; i < 23; ++i)
        b.Add(i);
    EXPECT_EQ(b.Capacity(), 44u);
    EXPECT_EQ(b.Increment(), 22u);
}

// The first element must keep its address after 500 more Adds, so growth may move the pointer
// table but not the elements. The cast makes both reads go through the const operator[].
TEST(VArray, ElementsKeepTheirAddressWhileTheArrayGrows)
{
    NonSortableVArray<int> a;
    a.Add(7);
    const int* first = &static_cast<const NonSortableVArray<int>&>(a)[0];
    for (int i = 0; i < 500; ++i)
        a.Add(i);
    EXPECT_EQ(&static_cast<const NonSortableVArray<int>&>(a)[0], first);
}

// Each change runs on a fresh copy of the shared array, and the const original must still read x,
// y afterwards. This includes assigning through operator[].
TEST(VArray, CopiesShareUntilOneChanges)
{
    Strings original = Make({ L"x", L"y" });
    // A non-default increment, to show below what a copy keeps of it.
    original.SetIncrement(10);
    const Strings copy = original;

    const std::vector<void (*)(Strings&)> changes = {
        [](Strings& a) { a.Add(L"z"); },
        [](Strings& a) { a.Insert(L"w", 0); },
        [](Strings& a) { a.Remove(0); },
        [](Strings& a) { a.Truncate(0); },
        [](Strings& a) { a.AddWithSort(L"m"); },
        [](Strings& a) { a.Sort(); },
        [](Strings& a) { a[0] = L"changed"; },
    };
    for (const auto& change : changes) {
        Strings changed = copy;
        change(changed);
        EXPECT_EQ(Texts(copy), (std::vector<std::wstring> { L"x", L"y" }));
    }

    // An un-shared copy grows by at least 80.
    Strings grown = copy;
    grown.Add(L"z");
    // Although the original was set to 10, the copy reports 80 for both increment and capacity
    // after its first change.
    EXPECT_EQ(grown.Increment(), 80u);
    EXPECT_EQ(grown.Capacity(), 80u);
}

TEST(VArray, DestroysEveryElementExactlyOnce)
{
    {
        // The copy shares the five elements, so the count stays at 5 until the copy changes.
        NonSortableVArray<Tracked> a;
        for (int i = 0; i < 5; ++i)
            a.Add(Tracked(i));
        NonSortableVArray<Tracked> shared = a;
        EXPECT_EQ(Tracked::s_live, 5);
        shared.Add(Tracked(5)); // Un-shares: five copies plus the new one.
        EXPECT_EQ(Tracked::s_live, 11);
        a.Remove(0);
        // a keeps 2 of its 5 elements and shared holds 6, so 2 + 6 = 8 live instances.
        a.Truncate(2);
        EXPECT_EQ(Tracked::s_live, 8);
    }
    // Zero after both arrays are gone means no element leaked and none was destroyed twice.
    EXPECT_EQ(Tracked::s_live, 0);
}

// Each case gives the array before insertion, the item, and the index AddWithSort must return and
// store it at. An equal item goes before an equal element that is last, and after a run of equal
// elements that is followed by a greater one.
TEST(VArray, AddWithSortPlacesEqualItemsByItsRule)
{
    const struct {
        std::initializer_list<const wchar_t*> before;
        const wchar_t* item;
        unsigned long index;
    } cases[] = {
        { {}, L"b", 0 },
        { { L"a", L"c" }, L"b", 1 },
        { { L"a", L"b" }, L"b", 1 }, // Before an equal last element.
        { { L"b", L"c" }, L"b", 1 },
        { { L"a", L"b", L"b", L"c" }, L"b", 3 }, // After the equal elements.
        { { L"c" }, L"a", 0 },
        { { L"a" }, L"c", 1 },
        { { L"a" }, L"a", 0 },
        { { L"a", L"c", L"e", L"g", L"i" }, L"f", 3 },
        { { L"a", L"c", L"e", L"g", L"i" }, L"b", 1 },
    };
    for (const auto& c : cases) {
        Strings a = Make(c.before);
        // Streams the item and size, so a failing case can be told apart.
        EXPECT_EQ(a.AddWithSort(c.item), c.index) << c.item << " into " << c.before.size() << " items";
        EXPECT_EQ(a[c.index], c.item);
    }

    // Values modulo 211 are turned into strings, which compare as text rather than numbers, so the
    // check only asks for a non-decreasing order.
    Strings many;
    for (int i = 0; i < 200; ++i) {
        String s;
        s << (i * 7919) % 211;
        many.AddWithSort(s);
    }
    // Uses only operator<, so equal neighbours pass.
    for (unsigned long i = 1; i < many.Count(); ++i)
        EXPECT_FALSE(many[i] < many[i - 1]);
}

// Find returns the index of a matching key or -1, and an empty array also gives -1.
TEST(VArray, SortsAndFindsByKey)
{
    Strings a = Make({ L"d", L"a", L"c", L"b" });
    a.Sort();
    EXPECT_EQ(Texts(a), (std::vector<std::wstring> { L"a", L"b", L"c", L"d" }));
    EXPECT_EQ(a.Find(L"c"), 2);
    EXPECT_EQ(a.Find(L"x"), -1);
    EXPECT_EQ(Strings().Find(L"x"), -1);

    VArray<int, int> numbers;
    for (int v : { 5, -3, 9, 0, 5, 12, -8, 1 })
        numbers.Add(v);
    numbers.Sort();
    const std::vector<int> sorted = { -8, -3, 0, 1, 5, 5, 9, 12 };
    for (unsigned long i = 0; i < sorted.size(); ++i)
        EXPECT_EQ(numbers[i], sorted[i]);
    // With 5 present twice, Find may return either copy, so the check reads the element found
    // rather than its index.
    for (int v : sorted)
        EXPECT_EQ(numbers[static_cast<unsigned long>(numbers.Find(v))], v);
}

// Removing a pointer from the array leaves the pointed-to value untouched.
TEST(VArray, PointerArraysHoldThePointersThemselves)
{
    int x = 1;
    int y = 2;
    SVArray<int*, int*> pointers;
    pointers.Add(&x);
    pointers.Add(&y);
    EXPECT_EQ(pointers[0], &x);
    EXPECT_EQ(pointers[1], &y);
    pointers.Remove(0);
    EXPECT_EQ(x, 1); // The array never owns what its pointers point to.
}

// Four threads keep copying a const array and changing their copies; the original must still hold
// its three texts after every thread is joined.
TEST(VArray, CopiesAcrossThreadsKeepTheSharedArrayIntact)
{
    const Strings shared = Make({ L"one", L"two", L"three" });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 1000; ++i) {
                Strings copy = shared;
                copy.Add(L"four");
                Strings again = copy;
                again.Remove(0);
                EXPECT_EQ(again.Count(), 3u);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(Texts(shared), (std::vector<std::wstring> { L"one", L"two", L"three" }));
}

TEST(Map, KeepsPairsSortedByKey)
{
    // The name passed to the constructor is what Name() returns.
    Map<String, String> params("params2");
    EXPECT_STREQ(params.Name(), "params2");
    params.Add(L"src", L"title");
    params.Add(L"Decision", L"Next");
    params.Add(L"name", L"Ann");
    ASSERT_EQ(params.Count(), 3u);
    EXPECT_EQ(params.KeyAt(0), L"Decision"); // Upper case sorts first.
    EXPECT_EQ(params.KeyAt(1), L"name");
    EXPECT_EQ(params.KeyAt(2), L"src");
    // operator[] gives a reference, so assigning through it changes the value stored at that key's
    // sorted position, index 1.
    EXPECT_EQ(params[L"name"], L"Ann");
    params[L"name"] = L"Bob";
    EXPECT_EQ(params.ValueAt(1), L"Bob");
    EXPECT_TRUE(params.Contains(L"src"));
    EXPECT_FALSE(params.Contains(L"missing"));

    // An equal key is added, not replaced.
    params.Add(L"name", L"Cy");
    EXPECT_EQ(params.Count(), 4u);
}

TEST(Map, ThrowsTheMissingKeyError)
{
    const Map<String, String> empty("good_values");
    Map<int, String> numbers("unmixedLineIndexMap");
    // The template takes the value type first and the key type second, while Add takes the key
    // first.
    numbers.Add(L"a", 1);
    for (auto lookup :
        { std::function<void()>([&] { (void)empty[L"x"]; }), std::function<void()>([&] { (void)numbers[L"b"]; }) }) {
        try {
            lookup();
            ADD_FAILURE() << "no error thrown";
        } catch (Orvex::ErrorInfo* error) {
            // The thrown error is a heap object that the catcher owns; unique_ptr deletes it.
            std::unique_ptr<Orvex::ErrorInfo> owned(error);
            EXPECT_EQ(owned->Text(), L"Unable to find keyed item in map");
        }
    }
}

// Assigning through b's operator[] and adding to b must leave a with its single original pair.
TEST(Map, CopiesShareAndUnshareLikeArrays)
{
    Map<String, String> a("bad_messages");
    a.Add(L"k", L"v");
    Map<String, String> b = a;
    b[L"k"] = L"changed";
    b.Add(L"l", L"w");
    EXPECT_EQ(a[L"k"], L"v");
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(b[L"k"], L"changed");
}

TEST(SafeItem, FreesItsItemOnceOnTheLastRelease)
{
    // Reset because the VArray lifetime test uses the same counter.
    Tracked::s_live = 0;
    {
        // Heap-held handles let the test drop them one at a time.
        auto first = std::make_unique<SafeItem<Tracked>>(new Tracked(7));
        auto second = std::make_unique<SafeItem<Tracked>>(*first);
        auto third = std::make_unique<SafeItem<Tracked>>(*second);
        SafeItem<Tracked> fourth;
        // Assignment joins the same share, giving four handles on one item.
        fourth = *third;
        EXPECT_EQ(fourth.ShareCount(), 4);
        EXPECT_EQ(fourth->value, 7);
        first.reset();
        second.reset();
        third.reset();
        // Three releases leave the item alive while fourth still holds it.
        EXPECT_EQ(Tracked::s_live, 1);
        fourth.Release();
        EXPECT_EQ(Tracked::s_live, 0);
        fourth.Release(); // A second release does nothing.
    }
    EXPECT_EQ(Tracked::s_live, 0);

    SafeItem<Tracked> handle(new Tracked(1));
    SafeItem<Tracked> other = handle;
    handle = new Tracked(2); // Lets go of the first item, which `other` still holds.
    EXPECT_EQ(Tracked::s_live, 2);
    EXPECT_EQ(handle->value, 2);
    EXPECT_EQ(other->value, 1);
    // other lets go of the first item, whose last holder it was, so that item is freed and both
    // handles now share the second.
    other = handle;
    EXPECT_EQ(Tracked::s_live, 1);
    EXPECT_EQ(other.ShareCount(), 2);
}

// Each thread lambda holds a copy of the handle. A std::thread destroys its callable when the
// thread ends, so after the joins only item holds the Tracked, and the count is 1.
TEST(SafeItem, SharesAcrossThreads)
{
    Tracked::s_live = 0;
    {
        SafeItem<Tracked> item(new Tracked(3));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([item] {
                for (int i = 0; i < 1000; ++i) {
                    SafeItem<Tracked> copy = item;
                    EXPECT_EQ(copy->value, 3);
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(item.ShareCount(), 1);
    }
    EXPECT_EQ(Tracked::s_live, 0);
}

// A default buffer has null data and size 0. A size gives that many zero bytes. A pointer and size
// adopt an existing block, and a copy refers to the same block rather than duplicating it.
TEST(SafeBuffer, CarriesBytesAndTheirSize)
{
    SafeBuffer empty;
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0u);

    SafeBuffer zeroed(16);
    ASSERT_EQ(zeroed.Size(), 16u);
    for (unsigned long i = 0; i < 16; ++i)
        EXPECT_EQ(zeroed.Data()[i], 0);

    // The block is handed to the buffer and is not deleted here.
    auto* block = new unsigned char[4] { 1, 2, 3, 4 };
    SafeBuffer adopted(block, 4);
    SafeBuffer copy = adopted;
    EXPECT_EQ(copy.Data(), block);
    EXPECT_EQ(copy.Size(), 4u);
}

} // namespace
