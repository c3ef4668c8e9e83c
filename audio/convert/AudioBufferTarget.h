#pragma once

#include <utility>

namespace Orvex {

// Where a converter hands a completed buffer: the writing side of a ring or of the head
// link of a chain. The converter asks for a slot, exchanges its buffer for the one in the
// slot (the buffers are the target's size and allocated with new[]) and ends the write;
// it reuses the buffer it gets back, so the capture thread does not allocate.
class AudioBufferTarget {
public:
    virtual ~AudioBufferTarget() = default;

    // The write slot, or null when the target is full.
    virtual unsigned char** BeginWrite() = 0;
    // Puts `buffer` into the write slot; returns the buffer the slot held (null when it
    // held none), which the caller owns from then on.
    virtual unsigned char* WriteExchange(unsigned char* buffer) = 0;
    virtual void EndWrite() = 0;
    // Bytes of the target's buffers.
    virtual unsigned long BufferBytes() = 0;
};

// Lets any ring, or link with BeginWrite, EndWrite and a ring of its own, stand as a
// target; borrows it.
template <typename Writable>
class AudioBufferTargetOf final : public AudioBufferTarget {
public:
    explicit AudioBufferTargetOf(Writable& writable)
        : m_writable(writable)
    {
    }

    unsigned char** BeginWrite() override { return m_writable.BeginWrite(); }
    unsigned char* WriteExchange(unsigned char* buffer) override
    {
        unsigned char** slot = m_writable.BeginWrite();
        std::swap(*slot, buffer);
        return buffer;
    }
    void EndWrite() override { m_writable.EndWrite(); }
    unsigned long BufferBytes() override
    {
        if constexpr (requires { m_writable.Size(); })
            return m_writable.Size();
        else
            return m_writable.GetOwnLinkBuffers().Size();
    }

private:
    Writable& m_writable;
};

} // namespace Orvex
