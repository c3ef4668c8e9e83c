#pragma once

namespace Orvex {

// Where a converter hands a completed buffer: the writing side of a ring or of the head
// link of a chain. The converter asks for a slot, replaces the slot's buffer with its own
// (the target then owns it and frees it with delete[]) and ends the write.
class AudioBufferTarget {
public:
    virtual ~AudioBufferTarget() = default;

    // The write slot, or null when the target is full.
    virtual unsigned char** BeginWrite() = 0;
    // Takes ownership of `buffer`, allocated with new[] at the target's buffer size.
    virtual void WriteReplace(unsigned char* buffer) = 0;
    virtual void EndWrite() = 0;
};

// Lets any ring or link with BeginWrite, WriteReplace and EndWrite stand as a target;
// borrows it.
template <typename Writable>
class AudioBufferTargetOf final : public AudioBufferTarget {
public:
    explicit AudioBufferTargetOf(Writable& writable)
        : m_writable(writable)
    {
    }

    unsigned char** BeginWrite() override { return m_writable.BeginWrite(); }
    void WriteReplace(unsigned char* buffer) override { m_writable.WriteReplace(buffer); }
    void EndWrite() override { m_writable.EndWrite(); }

private:
    Writable& m_writable;
};

} // namespace Orvex
