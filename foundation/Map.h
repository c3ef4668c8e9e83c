#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/VArray.h"

namespace Orvex {

template <typename A, typename B>
struct pair {
    A first;
    B second;
};

// Values of type V kept sorted by a key of type K (which provides == and <), with
// shared copy-on-write storage like VArray. Adding a key that is already present adds
// a second pair; callers that merge look the key up first. Looking up an absent key
// throws the `ErrorInfo*` "Unable to find keyed item in map", which the catcher owns.
// The name labels the map after its role; no operation uses it.
template <typename V, typename K>
class Map {
public:
    static constexpr unsigned long kInitialIncrement = 61;
    using Pair = pair<K, V>;

    explicit Map(const char* name)
        : m_name(name)
    {
        m_pairs.SetIncrement(kInitialIncrement);
    }

    const char* Name() const { return m_name; }
    unsigned long Count() const { return m_pairs.Count(); }
    bool IsEmpty() const { return m_pairs.IsEmpty(); }

    // Inserts the pair at its sorted place and returns its index.
    unsigned long Add(const K& key, const V& value)
    {
        const unsigned long at = detail::SortedInsertPosition(
            m_pairs.Count(), [&](unsigned long i) { return key < static_cast<const Array&>(m_pairs)[i].first; },
            [&](unsigned long i) { return static_cast<const Array&>(m_pairs)[i].first < key; });
        m_pairs.Insert(Pair { key, value }, at);
        return at;
    }

    // Index of a pair with this key, or -1.
    long Find(const K& key) const
    {
        return detail::SortedFind(m_pairs.Count(), [&](long i) { return OrderOf(m_pairs[i].first, key); });
    }
    bool Contains(const K& key) const { return Find(key) >= 0; }

    const V& operator[](const K& key) const { return m_pairs[IndexOf(key)].second; }
    V& operator[](const K& key) { return m_pairs[IndexOf(key)].second; }

    // The pairs in key order.
    const Pair& PairAt(unsigned long index) const { return m_pairs[index]; }
    const K& KeyAt(unsigned long index) const { return m_pairs[index].first; }
    const V& ValueAt(unsigned long index) const { return m_pairs[index].second; }
    V& ValueAt(unsigned long index) { return m_pairs[index].second; }

    void Remove(unsigned long index) { m_pairs.Remove(index); }
    void Clear() { m_pairs.Truncate(0); }

    auto begin() const { return m_pairs.begin(); }
    auto end() const { return m_pairs.end(); }

private:
    using Array = NonSortableVArray<Pair>;

    unsigned long IndexOf(const K& key) const
    {
        const long at = Find(key);
        if (at < 0)
            throw MakeError(L"Unable to find keyed item in map");
        return static_cast<unsigned long>(at);
    }

    Array m_pairs;
    const char* m_name;
};

} // namespace Orvex
