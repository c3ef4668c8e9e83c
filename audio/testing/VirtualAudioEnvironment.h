#pragma once

#include "audio/testing/VirtualAudio.h"

#include <gtest/gtest.h>

namespace Orvex::Testing {

// Gives a test program the private sound server of VirtualAudio for all its tests:
// register it once with ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment).
class VirtualAudioEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(m_audio.Start(), ""); }
    void TearDown() override { m_audio.Stop(); }

private:
    VirtualAudio m_audio;
};

} // namespace Orvex::Testing
