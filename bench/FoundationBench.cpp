// The foundation's strings, arrays, maps, events and pool beside their standard-library
// equivalents, at the sizes the application meets (10, 1,000 and 100,000).
#include "foundation/Event.h"
#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/ThreadPool.h"
#include "foundation/VArray.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Orvex::String;
using Strings = Orvex::VArray<String, String>;

constexpr long kSizes[] = { 10, 1000, 100000 };

void Sizes(benchmark::internal::Benchmark* b)
{
    for (long n : kSizes)
        b->Arg(n);
}

// "line-" and six digits: keys of one width, so comparisons look at whole keys.
std::u32string Key(long i)
{
    std::u32string key = U"line-";
    for (long v = i, d = 0; d < 6; ++d, v /= 10)
        key.insert(key.begin() + 5, static_cast<char32_t>(U'0' + v % 10));
    return key;
}

// Keys 0 to n - 1 in a shuffled order.
std::vector<std::u32string> Keys(long n)
{
    std::vector<std::u32string> keys;
    keys.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i)
        keys.push_back(Key(i));
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    return keys;
}

String ToString(const std::u32string& s) { return String(std::wstring(s.begin(), s.end()).c_str()); }

// ---- Passing by value ---------------------------------------------------------------

template <typename T>
[[gnu::noinline]] std::size_t TakeByValue(T value)
{
    benchmark::DoNotOptimize(value);
    return sizeof(value);
}

void StringPassByValue(benchmark::State& state)
{
    const String s(std::wstring(static_cast<std::size_t>(state.range(0)), L'x').c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeByValue<String>(s));
}
BENCHMARK(StringPassByValue)->Apply(Sizes);

void StdU32StringPassByValue(benchmark::State& state)
{
    const std::u32string s(static_cast<std::size_t>(state.range(0)), U'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeByValue<std::u32string>(s));
}
BENCHMARK(StdU32StringPassByValue)->Apply(Sizes);

void VArrayPassByValue(benchmark::State& state)
{
    Strings a;
    for (const auto& key : Keys(state.range(0)))
        a.Add(ToString(key));
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeByValue<Strings>(a));
}
BENCHMARK(VArrayPassByValue)->Apply(Sizes);

void StdVectorPassByValue(benchmark::State& state)
{
    const std::vector<std::u32string> v = Keys(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeByValue<std::vector<std::u32string>>(v));
}
BENCHMARK(StdVectorPassByValue)->Apply(Sizes);

// ---- Appending ----------------------------------------------------------------------

// Builds a text of n characters by appending 10-character pieces.
void StringAppendPieces(benchmark::State& state)
{
    const String piece(L"0123456789");
    for (auto _ : state) {
        String s;
        for (long i = 0; i < state.range(0) / 10; ++i)
            s += piece;
        benchmark::DoNotOptimize(s.Len());
    }
}
BENCHMARK(StringAppendPieces)->Apply(Sizes);

void StdU32StringAppendPieces(benchmark::State& state)
{
    const std::u32string piece(U"0123456789");
    for (auto _ : state) {
        std::u32string s;
        for (long i = 0; i < state.range(0) / 10; ++i)
            s += piece;
        benchmark::DoNotOptimize(s.size());
    }
}
BENCHMARK(StdU32StringAppendPieces)->Apply(Sizes);

// One character at a time up to a megabyte of text: with the default 80-character
// increment every 80th append moves the whole text, a quadratic amount of work;
// callers that build large texts set a large increment first.
constexpr long kMegabyte = 1 << 20;

void StringAppendCharsDefaultIncrement(benchmark::State& state)
{
    for (auto _ : state) {
        String s;
        for (long i = 0; i < state.range(0); ++i)
            s << L'x';
        benchmark::DoNotOptimize(s.Len());
    }
}
BENCHMARK(StringAppendCharsDefaultIncrement)
    ->Arg(kMegabyte / 64)
    ->Arg(kMegabyte / 8)
    ->Arg(kMegabyte)
    ->Unit(benchmark::kMillisecond);

void StringAppendCharsLargeIncrement(benchmark::State& state)
{
    for (auto _ : state) {
        String s;
        s.SetBufferIncrementSize(static_cast<unsigned long>(state.range(0)) + 1);
        for (long i = 0; i < state.range(0); ++i)
            s << L'x';
        benchmark::DoNotOptimize(s.Len());
    }
}
BENCHMARK(StringAppendCharsLargeIncrement)
    ->Arg(kMegabyte / 64)
    ->Arg(kMegabyte / 8)
    ->Arg(kMegabyte)
    ->Unit(benchmark::kMillisecond);

// Two texts growing side by side, as when a page and its log line are built together:
// neither buffer can grow in place, so below the allocator's mapping threshold every
// growth copies the text.
void StringAppendCharsInterleaved(benchmark::State& state)
{
    for (auto _ : state) {
        String a;
        String b;
        for (long i = 0; i < state.range(0); ++i) {
            a << L'x';
            b << L'y';
        }
        benchmark::DoNotOptimize(a.Len() + b.Len());
    }
}
BENCHMARK(StringAppendCharsInterleaved)
    ->Arg(kMegabyte / 64)
    ->Arg(kMegabyte / 8)
    ->Arg(kMegabyte)
    ->Unit(benchmark::kMillisecond);

// The remedy callers use: an increment as large as the text they expect.
void StringAppendCharsInterleavedLargeIncrement(benchmark::State& state)
{
    for (auto _ : state) {
        String a;
        String b;
        a.SetBufferIncrementSize(static_cast<unsigned long>(state.range(0)) + 1);
        b.SetBufferIncrementSize(static_cast<unsigned long>(state.range(0)) + 1);
        for (long i = 0; i < state.range(0); ++i) {
            a << L'x';
            b << L'y';
        }
        benchmark::DoNotOptimize(a.Len() + b.Len());
    }
}
BENCHMARK(StringAppendCharsInterleavedLargeIncrement)
    ->Arg(kMegabyte / 64)
    ->Arg(kMegabyte / 8)
    ->Arg(kMegabyte)
    ->Unit(benchmark::kMillisecond);

void StdU32StringAppendChars(benchmark::State& state)
{
    for (auto _ : state) {
        std::u32string s;
        for (long i = 0; i < state.range(0); ++i)
            s.push_back(U'x');
        benchmark::DoNotOptimize(s.size());
    }
}
BENCHMARK(StdU32StringAppendChars)
    ->Arg(kMegabyte / 64)
    ->Arg(kMegabyte / 8)
    ->Arg(kMegabyte)
    ->Unit(benchmark::kMillisecond);

void VArrayAdd(benchmark::State& state)
{
    const String item(L"item");
    for (auto _ : state) {
        Strings a;
        for (long i = 0; i < state.range(0); ++i)
            a.Add(item);
        benchmark::DoNotOptimize(a.Count());
    }
}
BENCHMARK(VArrayAdd)->Apply(Sizes);

void StdVectorPushBack(benchmark::State& state)
{
    const std::u32string item(U"item");
    for (auto _ : state) {
        std::vector<std::u32string> v;
        for (long i = 0; i < state.range(0); ++i)
            v.push_back(item);
        benchmark::DoNotOptimize(v.size());
    }
}
BENCHMARK(StdVectorPushBack)->Apply(Sizes);

// ---- Searching and comparing --------------------------------------------------------

// The needle sits at the end of a text of n characters.
void StringFind(benchmark::State& state)
{
    String text(std::wstring(static_cast<std::size_t>(state.range(0)), L'a').c_str());
    text << L"needle";
    const String needle(L"needle");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.Find(needle, 0));
}
BENCHMARK(StringFind)->Apply(Sizes);

void StdU32StringFind(benchmark::State& state)
{
    std::u32string text(static_cast<std::size_t>(state.range(0)), U'a');
    text += U"needle";
    const std::u32string needle(U"needle");
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find(needle));
}
BENCHMARK(StdU32StringFind)->Apply(Sizes);

// Two equal texts of n characters in separate records: a full comparison.
void StringCompare(benchmark::State& state)
{
    const std::wstring text(static_cast<std::size_t>(state.range(0)), L'q');
    const String a(text.c_str());
    const String b(text.c_str());
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}
BENCHMARK(StringCompare)->Apply(Sizes);

void StdU32StringCompare(benchmark::State& state)
{
    const std::u32string a(static_cast<std::size_t>(state.range(0)), U'q');
    const std::u32string b(static_cast<std::size_t>(state.range(0)), U'q');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}
BENCHMARK(StdU32StringCompare)->Apply(Sizes);

// ---- Sorted insertion and keyed look-up ---------------------------------------------

// A key that sorts into the middle of Keys(n).
std::u32string MiddleKey(long n) { return Key(n / 2) + U"x"; }

// One sorted insertion into the middle of an array of n sorted keys, and its removal.
void VArrayAddWithSort(benchmark::State& state)
{
    Strings a;
    for (const auto& key : Keys(state.range(0)))
        a.AddWithSort(ToString(key));
    const String probe = ToString(MiddleKey(state.range(0)));
    for (auto _ : state) {
        const unsigned long at = a.AddWithSort(probe);
        a.Remove(at);
    }
}
BENCHMARK(VArrayAddWithSort)->Apply(Sizes);

void StdVectorSortedInsert(benchmark::State& state)
{
    std::vector<std::u32string> v = Keys(state.range(0));
    std::sort(v.begin(), v.end());
    const std::u32string probe = MiddleKey(state.range(0));
    for (auto _ : state) {
        const auto at = v.insert(std::upper_bound(v.begin(), v.end(), probe), probe);
        v.erase(at);
    }
}
BENCHMARK(StdVectorSortedInsert)->Apply(Sizes);

void MapLookUp(benchmark::State& state)
{
    const auto keys = Keys(state.range(0));
    Orvex::Map<String, String> map("bench");
    std::vector<String> probes;
    for (const auto& key : keys) {
        map.Add(ToString(key), L"value");
        probes.push_back(ToString(key));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map[probes[i]]);
        i = (i + 1) % probes.size();
    }
}
BENCHMARK(MapLookUp)->Apply(Sizes);

void StdMapLookUp(benchmark::State& state)
{
    const auto keys = Keys(state.range(0));
    std::map<std::u32string, std::u32string> map;
    for (const auto& key : keys)
        map.emplace(key, U"value");
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(keys[i])->second);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(StdMapLookUp)->Apply(Sizes);

// ---- Events and the pool ------------------------------------------------------------

// A round trip between two threads: this thread sets `ping` and waits for `pong`, which
// the other thread sets when it sees `ping`. Half of each figure is one set-to-wake.
void EventPingPong(benchmark::State& state)
{
    Orvex::Event ping(false);
    Orvex::Event pong(false);
    Orvex::Event stop(true);
    std::thread partner([&] {
        Orvex::SVArray<Orvex::Event*, Orvex::Event*> events;
        events.Add(&stop);
        events.Add(&ping);
        while (Orvex::WaitOnEvents(events, -1) == 1)
            pong.Set();
    });
    Orvex::SVArray<Orvex::Event*, Orvex::Event*> waitPong;
    waitPong.Add(&pong);
    for (auto _ : state) {
        ping.Set();
        Orvex::WaitOnEvents(waitPong, -1);
    }
    stop.Set();
    partner.join();
}
BENCHMARK(EventPingPong)->UseRealTime();

void StdConditionVariablePingPong(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable changed;
    int turn = 0; // 0: the partner's move, 1: this thread's, 2: stop.
    bool waiting = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return waiting && turn != 1; });
            if (turn == 2)
                return;
            turn = 1;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        turn = 0;
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return turn == 1; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        turn = 2;
        waiting = true;
    }
    changed.notify_all();
    partner.join();
}
BENCHMARK(StdConditionVariablePingPong)->UseRealTime();

// From RunTask to the task's done event on an idle pool thread: the start latency of a
// pool task plus one event set.
void PoolTaskRoundTrip(benchmark::State& state)
{
    Orvex::ThreadPool pool("Bench Pool", 10);
    Orvex::Event done(true);
    Orvex::SVArray<Orvex::Event*, Orvex::Event*> waitDone;
    waitDone.Add(&done);
    auto task = [](void*, Orvex::Event*) {};
    for (auto _ : state) {
        Orvex::ErrorInfo* error = pool.RunTask(L"bench", task, nullptr, &done);
        if (error) {
            state.SkipWithError("RunTask failed");
            delete error;
            break;
        }
        // The thread is idle again by the time `done` is set, so every round reuses it.
        Orvex::WaitOnEvents(waitDone, -1);
    }
    pool.AppCanExit();
}
BENCHMARK(PoolTaskRoundTrip)->UseRealTime();

// The same work as a new standard thread per task.
void StdThreadPerTask(benchmark::State& state)
{
    for (auto _ : state) {
        std::thread worker([] { benchmark::ClobberMemory(); });
        worker.join();
    }
}
BENCHMARK(StdThreadPerTask)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
