#pragma once

#include "foundation/String.h"

#include <atomic>
#include <cstddef>
#include <memory>

namespace Orvex {

// A single-producer, single-consumer ring of equally sized heap buffers: the output store
// of every chain link. Buffers move between rings by pointer exchange, so once sized a ring
// allocates nothing. One slot is always kept empty, so a ring of `count` slots holds at
// most count - 1 buffers of data, and the slot being written is never the one being read.
//
// Threads: at any time one writer thread (TestWrite, BeginWrite, ForOverWrite,
// WriteReplace, WriteSwap, EndWrite) and one reader thread (TestRead, BeginRead, EndRead),
// with no lock and no waiting. SetProperties, SetName and destruction need both sides idle.
// Ownership: the ring owns every slot buffer and frees it with the ring.
class RotatingFixedBuffers {
public:
    // An empty ring, with no slots: never readable, never writable.
    RotatingFixedBuffers();
    RotatingFixedBuffers(int count, unsigned long size);
    ~RotatingFixedBuffers();

    RotatingFixedBuffers(const RotatingFixedBuffers&) = delete;
    RotatingFixedBuffers& operator=(const RotatingFixedBuffers&) = delete;

    // Replaces every slot with `count` new buffers of `size` bytes (contents undefined) and
    // empties the ring; data in it is discarded.
    void SetProperties(int count, unsigned long size);

    // Reader side. BeginRead gives the address of the readable slot's buffer pointer, or
    // null when nothing is readable; it does not advance. The reader may exchange that
    // pointer for another buffer of the ring's size, which the ring then owns.
    bool TestRead() const;
    unsigned char** BeginRead();
    // Releases the slot last returned by BeginRead to the writer.
    void EndRead();

    // Writer side. BeginWrite gives the address of the write slot's buffer pointer, or
    // null when the ring is full (the writer keeps its data); it does not advance.
    bool TestWrite() const;
    unsigned char** BeginWrite();
    // The write slot's buffer even when the ring is full (the slot kept empty); null for a
    // ring with no slots.
    unsigned char* ForOverWrite();
    // Frees the write slot's buffer and puts `p` (from new[], `Size()` bytes) in its place;
    // the ring owns `p` from then on.
    void WriteReplace(unsigned char* p);
    // Exchanges the write slot's buffer pointer with `*p` (buffers of `Size()` bytes).
    void WriteSwap(unsigned char** p);
    // Publishes the write slot to the reader.
    void EndWrite();

    int Count() const { return m_count; }
    // Bytes in every slot buffer.
    unsigned long Size() const { return m_size; }

    void SetName(String name) { m_name = name; }
    const String& Name() const { return m_name; }

private:
    int Next(int index) const { return index + 1 == m_count ? 0 : index + 1; }
    void FreeSlots();

    // Keeps each side's indices on a cache line of its own, so the two threads do not
    // invalidate each other's line on every index change. Padding rather than alignment:
    // an over-aligned ring would make every link over-aligned, which the links' virtual
    // base cannot promise as a base of a class with two such bases.
    static constexpr std::size_t kCacheLine = 64;

    std::unique_ptr<unsigned char*[]> m_buffers;
    int m_count = 0;
    unsigned long m_size = 0;
    String m_name;

    // Reader side: readIndex is private to the reader; readDone is its published copy,
    // read only by the writer.
    char m_padBeforeReader[kCacheLine] {};
    int m_readIndex = 0;
    std::atomic<int> m_readDone { 0 };

    // Writer side: writeIndex is private to the writer; writeDone is its published copy,
    // read only by the reader.
    char m_padBeforeWriter[kCacheLine] {};
    int m_writeIndex = 0;
    std::atomic<int> m_writeDone { 0 };
    char m_padAfterWriter[kCacheLine] {};
};

} // namespace Orvex
