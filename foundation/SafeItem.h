#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace Orvex {

// Shared ownership of one heap object between handles, on any threads: the item is
// freed (through FreeItem) when the last handle lets go. A handle lets go once, on
// Release or destruction; a second release does nothing.
//
// A subclass that overrides FreeItem must call Release in its own destructor, since
// the base destructor can no longer reach the override.
template <typename T>
class Refcounted {
public:
    Refcounted() = default;
    // Takes ownership of a new item (count 1); null makes an empty handle.
    explicit Refcounted(T* item)
        : m_item(item)
        , m_count(item ? new std::atomic<int32_t>(1) : nullptr)
    {
    }
    virtual ~Refcounted() { Release(); }

    Refcounted(const Refcounted&) = delete;
    Refcounted& operator=(const Refcounted&) = delete;

    virtual T* Get() const { return m_item; }

    void Release()
    {
        if (m_released)
            return;
        m_released = true;
        if (m_count && m_count->fetch_sub(1, std::memory_order_acq_rel) == 1) {
            FreeItem(m_item);
            delete m_count;
        }
        m_item = nullptr;
        m_count = nullptr;
    }

    // Number of handles sharing the item (0 for an empty handle); for tests and checks.
    int32_t ShareCount() const { return m_count ? m_count->load(std::memory_order_acquire) : 0; }

protected:
    virtual void FreeItem(T* item) { delete item; }

    // Makes this (released or empty) handle share the item of `other`.
    void ShareFrom(const Refcounted& other)
    {
        m_item = other.m_item;
        m_count = other.m_count;
        if (m_count)
            m_count->fetch_add(1, std::memory_order_relaxed);
        m_released = false;
    }
    void Adopt(T* item)
    {
        m_item = item;
        m_count = item ? new std::atomic<int32_t>(1) : nullptr;
        m_released = false;
    }

private:
    T* m_item = nullptr;
    std::atomic<int32_t>* m_count = nullptr;
    bool m_released = false;
};

// A copyable Refcounted handle: copies share the item.
template <typename T>
class SafeItem : public Refcounted<T> {
public:
    SafeItem() = default;
    explicit SafeItem(T* item)
        : Refcounted<T>(item)
    {
    }
    SafeItem(const SafeItem& other)
        : Refcounted<T>()
    {
        this->ShareFrom(other);
    }

    SafeItem& operator=(const SafeItem& other)
    {
        if (other.Get() != this->Get()) {
            this->Release();
            this->ShareFrom(other);
        }
        return *this;
    }
    // Lets go of the current item and takes ownership of a new one.
    SafeItem& operator=(T* item)
    {
        if (item != this->Get()) {
            this->Release();
            this->Adopt(item);
        }
        return *this;
    }

    T* operator->() const { return this->Get(); }
    T& operator*() const { return *this->Get(); }
    explicit operator bool() const { return this->Get() != nullptr; }
};

// A block of bytes (or samples) and its size in bytes; owns the block.
struct SafeBufInfo {
    SafeBufInfo(unsigned char* block, unsigned long bytes)
        : data(block)
        , size(bytes)
    {
    }
    ~SafeBufInfo() { delete[] data; }
    SafeBufInfo(const SafeBufInfo&) = delete;
    SafeBufInfo& operator=(const SafeBufInfo&) = delete;

    unsigned char* data;
    unsigned long size;
};

// A shared block of bytes, how audio buffers are handed between threads.
class SafeBuffer : public SafeItem<SafeBufInfo> {
public:
    SafeBuffer() = default;
    // A new zeroed block of `bytes` bytes.
    explicit SafeBuffer(unsigned long bytes)
        : SafeItem<SafeBufInfo>(new SafeBufInfo(new unsigned char[bytes](), bytes))
    {
    }
    // Takes ownership of a block made with new[].
    SafeBuffer(unsigned char* block, unsigned long bytes)
        : SafeItem<SafeBufInfo>(new SafeBufInfo(block, bytes))
    {
    }

    unsigned char* Data() const { return Get() ? Get()->data : nullptr; }
    unsigned long Size() const { return Get() ? Get()->size : 0; }
};

} // namespace Orvex
