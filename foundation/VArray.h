#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace Orvex {

// The order of `a` against `b` by == and <: negative, 0 or positive. Types with a
// cheaper three-way comparison overload it (found by argument-dependent look-up).
template <typename A, typename B>
int OrderOf(const A& a, const B& b)
{
    if (a == b)
        return 0;
    return a < b ? -1 : 1;
}

namespace detail {

    // The shared record of an array: a table of pointers to elements that each live in
    // their own heap allocation, so an element never moves while the array grows.
    template <typename T>
    struct ArrayRecord {
        explicit ArrayRecord(unsigned long growth)
            : increment(growth)
        {
        }

        unsigned long count = 0;
        unsigned long capacity = 0;
        unsigned long increment;
        std::atomic<int32_t> references { 1 };
        T** items = nullptr;
    };

    // Where AddWithSort puts an item in a sorted sequence of `count` elements, given
    // "item < element i" and "element i < item". An item equal to existing elements goes
    // after them, except when it equals the last element, where it goes just before it.
    template <typename ItemLess, typename ElementLess>
    unsigned long SortedInsertPosition(unsigned long count, ItemLess itemLess, ElementLess elementLess)
    {
        if (count == 0 || itemLess(0))
            return 0;
        if (elementLess(count - 1))
            return count;
        unsigned long lo = 0;
        unsigned long hi = count - 1;
        for (;;) {
            const unsigned long mid = (lo + hi) / 2;
            if (itemLess(mid)) {
                if (mid - lo <= 1)
                    return mid;
                hi = mid;
            } else {
                if (hi - mid < 2)
                    return hi;
                lo = mid;
            }
        }
    }

    // Binary search of a sorted sequence, given the order of element i against the key
    // (negative: before it, 0: equal, positive: after it): the index of an element equal
    // to the key, or -1.
    template <typename Order>
    long SortedFind(unsigned long count, Order order)
    {
        long lo = 0;
        long hi = static_cast<long>(count) - 1;
        while (lo <= hi) {
            const long mid = (lo + hi) / 2;
            const int o = order(mid);
            if (o == 0)
                return mid;
            if (o < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }

} // namespace detail

// An ordered list of T with shared copy-on-write storage; the base of the system's
// array templates.
//
// Copying shares the record (one atomic count change); the first change through a
// handle whose record is shared gives the handle a private copy of every element.
// Handles sharing a record may be used on different threads; one handle must not be
// changed by two threads at once. The pointer table grows by a fixed increment (80
// unless set), never by doubling.
template <typename T>
class NonSortableVArray {
public:
    static constexpr unsigned long kDefaultIncrement = 80;
    using Record = detail::ArrayRecord<T>;

    NonSortableVArray() = default;
    NonSortableVArray(const NonSortableVArray& other)
        : m_record(other.m_record)
        , m_increment(other.m_increment)
    {
        if (m_record)
            m_record->references.fetch_add(1, std::memory_order_relaxed);
    }
    NonSortableVArray(NonSortableVArray&& other) noexcept
        : m_record(std::exchange(other.m_record, nullptr))
        , m_increment(other.m_increment)
    {
    }
    ~NonSortableVArray() { Release(m_record); }

    NonSortableVArray& operator=(const NonSortableVArray& other)
    {
        if (other.m_record != m_record) {
            if (other.m_record)
                other.m_record->references.fetch_add(1, std::memory_order_relaxed);
            Release(std::exchange(m_record, other.m_record));
        }
        m_increment = other.m_increment;
        return *this;
    }
    NonSortableVArray& operator=(NonSortableVArray&& other) noexcept
    {
        if (this != &other) {
            Release(std::exchange(m_record, std::exchange(other.m_record, nullptr)));
            m_increment = other.m_increment;
        }
        return *this;
    }

    // Sets the growth step of the pointer table for later growth.
    void SetIncrement(unsigned long increment)
    {
        assert(increment > 0);
        m_increment = increment;
        if (m_record && IsShared())
            Unshare();
        if (m_record)
            m_record->increment = increment;
    }

    unsigned long Count() const { return m_record ? m_record->count : 0; }
    bool IsEmpty() const { return Count() == 0; }
    unsigned long Capacity() const { return m_record ? m_record->capacity : 0; }
    unsigned long Increment() const { return m_record ? m_record->increment : m_increment; }

    const T& operator[](unsigned long index) const
    {
        assert(index < Count());
        return *m_record->items[index];
    }
    // Un-shares first, so the change is seen through this handle only.
    T& operator[](unsigned long index)
    {
        assert(index < Count());
        MakeWritable();
        return *m_record->items[index];
    }

    void Add(const T& item) { InsertAt(item, Count()); }

    // Inserts before `index`; an index beyond the count means the end.
    void Insert(const T& item, unsigned long index) { InsertAt(item, std::min(index, Count())); }

    // Destroys the element at `index` and closes the gap, keeping the order.
    void Remove(unsigned long index)
    {
        assert(index < Count());
        MakeWritable();
        T** items = m_record->items;
        delete items[index];
        std::move(items + index + 1, items + m_record->count, items + index);
        --m_record->count;
    }

    // Destroys the elements from `n` on; Truncate(0) also frees the pointer table.
    void Truncate(unsigned long n)
    {
        if (n >= Count() && n != 0)
            return;
        if (!m_record)
            return;
        MakeWritable();
        for (unsigned long i = n; i < m_record->count; ++i)
            delete m_record->items[i];
        m_record->count = n;
        if (n == 0) {
            std::free(m_record->items);
            m_record->items = nullptr;
            m_record->capacity = 0;
        }
    }

    // Read-only iteration in index order.
    class ConstIterator {
    public:
        explicit ConstIterator(T* const* at)
            : m_at(at)
        {
        }
        const T& operator*() const { return **m_at; }
        const T* operator->() const { return *m_at; }
        ConstIterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const ConstIterator& other) const { return m_at == other.m_at; }

    private:
        T* const* m_at;
    };
    ConstIterator begin() const { return ConstIterator(m_record ? m_record->items : nullptr); }
    ConstIterator end() const { return ConstIterator(m_record ? m_record->items + m_record->count : nullptr); }

protected:
    void InsertAt(const T& item, unsigned long index)
    {
        T* element = new T(item);
        MakeWritable();
        Record* record = m_record;
        if (record->count == record->capacity) {
            const unsigned long capacity = record->capacity + record->increment;
            void* table = std::realloc(record->items, capacity * sizeof(T*));
            if (!table) {
                delete element;
                throw std::bad_alloc();
            }
            record->items = static_cast<T**>(table);
            record->capacity = capacity;
        }
        T** items = record->items;
        std::move_backward(items + index, items + record->count, items + record->count + 1);
        items[index] = element;
        ++record->count;
    }

    // Makes sure this handle has a record of its own.
    void MakeWritable()
    {
        if (!m_record)
            m_record = new Record(m_increment);
        else if (IsShared())
            Unshare();
    }

    T** Items() const { return m_record ? m_record->items : nullptr; }

private:
    bool IsShared() const { return m_record->references.load(std::memory_order_acquire) > 1; }

    void Unshare()
    {
        Record* shared = m_record;
        auto* copy = new Record(std::max(kDefaultIncrement, shared->increment));
        if (shared->count > 0) {
            const unsigned long slots = (shared->count + copy->increment - 1) / copy->increment;
            copy->items = static_cast<T**>(std::malloc(slots * copy->increment * sizeof(T*)));
            if (!copy->items) {
                delete copy;
                throw std::bad_alloc();
            }
            copy->capacity = slots * copy->increment;
            for (; copy->count < shared->count; ++copy->count)
                copy->items[copy->count] = new T(*shared->items[copy->count]);
        }
        m_record = copy;
        Release(shared);
    }

    static void Release(Record* record)
    {
        if (!record || record->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        for (unsigned long i = 0; i < record->count; ++i)
            delete record->items[i];
        std::free(record->items);
        delete record;
    }

    Record* m_record = nullptr;
    // The growth step used when this handle makes its first record.
    unsigned long m_increment = kDefaultIncrement;
};

// A NonSortableVArray of elements ordered by operator<, with sorted insertion, sorting
// and binary search by a key K compared with the elements by == and <.
template <typename T, typename K = T>
class VArray : public NonSortableVArray<T> {
public:
    using NonSortableVArray<T>::NonSortableVArray;

    // Inserts at the sorted place and returns the index. An item equal to existing
    // elements goes after them, but just before the last element when it equals it.
    unsigned long AddWithSort(const T& item)
    {
        T** items = this->Items();
        const unsigned long at = detail::SortedInsertPosition(
            this->Count(), [&](unsigned long i) { return item < *items[i]; },
            [&](unsigned long i) { return *items[i] < item; });
        this->InsertAt(item, at);
        return at;
    }

    // Orders the elements by operator< (Shell sort; not stable).
    void Sort()
    {
        const long count = static_cast<long>(this->Count());
        if (count < 2)
            return;
        this->MakeWritable();
        T** items = this->Items();
        for (long gap = count / 2; gap > 0; gap /= 2) {
            for (long i = gap; i < count; ++i) {
                for (long j = i - gap; j >= 0 && *items[j + gap] < *items[j]; j -= gap)
                    std::swap(items[j], items[j + gap]);
            }
        }
    }

    // Index of an element equal to `key` in a sorted array, or -1.
    long Find(const K& key) const
    {
        T** items = this->Items();
        return detail::SortedFind(this->Count(), [&](long i) { return OrderOf(*items[i], key); });
    }
};

// A VArray whose elements are pointers (events to wait on, buttons); the pointer is
// the element. The array never owns what the pointers point to.
template <typename T, typename K = T>
class SVArray : public VArray<T, K> {
public:
    using VArray<T, K>::VArray;
};

} // namespace Orvex
