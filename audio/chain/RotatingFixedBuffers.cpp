#include "audio/chain/RotatingFixedBuffers.h"

#include <cassert>
#include <utility>

namespace Orvex {

// Memory ordering. Each side publishes one index and reads the other's:
// - EndWrite stores writeDone with release, after the writer has filled (or exchanged)
//   the slot's buffer; TestRead and BeginRead load writeDone with acquire. So a reader
//   that sees the new index also sees the buffer pointer and every byte written into it.
// - EndRead stores readDone with release, after the reader has finished with the slot,
//   including any exchange of its buffer pointer; TestWrite and BeginWrite load readDone
//   with acquire. So the writer reuses a slot only after the reader's last access to it
//   and sees the pointer the reader left there.
// - The private indices (readIndex, writeIndex) are touched by their own thread only and
//   need no ordering.
// SetProperties runs with both sides idle; whatever made them idle (joining a thread,
// stopping a task, an event) orders its plain and relaxed stores before their next use.

RotatingFixedBuffers::RotatingFixedBuffers() = default;

RotatingFixedBuffers::RotatingFixedBuffers(int count, unsigned long size) { SetProperties(count, size); }

RotatingFixedBuffers::~RotatingFixedBuffers() { FreeSlots(); }

void RotatingFixedBuffers::SetProperties(int count, unsigned long size)
{
    assert(count >= 0);
    FreeSlots();
    if (count > 0) {
        auto slots = std::make_unique<unsigned char*[]>(static_cast<std::size_t>(count));
        try {
            for (int i = 0; i < count; ++i)
                slots[i] = new unsigned char[size];
        } catch (...) {
            for (int i = 0; i < count; ++i)
                delete[] slots[i];
            throw;
        }
        m_buffers = std::move(slots);
        m_count = count;
    }
    m_size = size;
    m_readIndex = 0;
    m_writeIndex = 0;
    m_readDone.store(0, std::memory_order_relaxed);
    m_writeDone.store(0, std::memory_order_relaxed);
}

void RotatingFixedBuffers::FreeSlots()
{
    for (int i = 0; i < m_count; ++i)
        delete[] m_buffers[i];
    m_buffers.reset();
    m_count = 0;
}

bool RotatingFixedBuffers::TestRead() const
{
    // Acquire: pairs with the release in EndWrite (see the top of this file).
    return m_count > 0 && m_readIndex != m_writeDone.load(std::memory_order_acquire);
}

unsigned char** RotatingFixedBuffers::BeginRead()
{
    if (!TestRead())
        return nullptr;
    return &m_buffers[m_readIndex];
}

void RotatingFixedBuffers::EndRead()
{
    // Reading past the writer would hand out slots that hold no data; a caller error.
    assert(TestRead() && "EndRead without a readable slot");
    if (!TestRead())
        return;
    m_readIndex = Next(m_readIndex);
    // Release: everything the reader did with the slot happens before the writer reuses it.
    m_readDone.store(m_readIndex, std::memory_order_release);
}

bool RotatingFixedBuffers::TestWrite() const
{
    // Acquire: pairs with the release in EndRead.
    return m_count > 0 && Next(m_writeIndex) != m_readDone.load(std::memory_order_acquire);
}

unsigned char** RotatingFixedBuffers::BeginWrite()
{
    if (!TestWrite())
        return nullptr;
    return &m_buffers[m_writeIndex];
}

unsigned char* RotatingFixedBuffers::ForOverWrite()
{
    // The write slot is the one kept empty, so it is the writer's even when the ring is full.
    return m_count > 0 ? m_buffers[m_writeIndex] : nullptr;
}

void RotatingFixedBuffers::WriteReplace(unsigned char* p)
{
    assert(m_count > 0);
    if (m_count == 0) {
        delete[] p;
        return;
    }
    delete[] std::exchange(m_buffers[m_writeIndex], p);
}

void RotatingFixedBuffers::WriteSwap(unsigned char** p)
{
    assert(m_count > 0 && p);
    if (m_count == 0 || !p)
        return;
    std::swap(m_buffers[m_writeIndex], *p);
}

void RotatingFixedBuffers::EndWrite()
{
    // Advancing a full ring would make writeDone equal readDone again: the reader would see
    // an empty ring and count - 1 buffers would be lost. A caller error.
    assert(TestWrite() && "EndWrite on a full ring");
    if (!TestWrite())
        return;
    m_writeIndex = Next(m_writeIndex);
    // Release: the slot's contents happen before the reader's acquire of the new index.
    m_writeDone.store(m_writeIndex, std::memory_order_release);
}

} // namespace Orvex
