// Proves that the JUCE library links and that the parts of its core that the system
// relies on (zip archives, time) behave in this build.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace {

TEST(JuceToolchain, ZipRoundTripThroughMemory)
{
    const juce::String text = juce::String::fromUTF8("Line one\r\nLigne deux \xc3\xa9\r\n");
    juce::MemoryOutputStream zipped;
    {
        juce::ZipFile::Builder builder;
        auto* entry = new juce::MemoryInputStream(text.toRawUTF8(), text.getNumBytesAsUTF8(), true);
        builder.addEntry(entry, 9, "line.txt", juce::Time::getCurrentTime());
        ASSERT_TRUE(builder.writeToStream(zipped, nullptr));
    }

    juce::MemoryInputStream source(zipped.getData(), zipped.getDataSize(), false);
    juce::ZipFile zip(source);
    ASSERT_EQ(zip.getNumEntries(), 1);
    EXPECT_EQ(zip.getEntry(0)->filename, "line.txt");
    std::unique_ptr<juce::InputStream> in(zip.createStreamForEntry(0));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->readEntireStreamAsString(), text);
}

TEST(JuceToolchain, MillisecondCounterAdvances)
{
    const auto start = juce::Time::getMillisecondCounter();
    juce::Thread::sleep(5);
    EXPECT_GE(juce::Time::getMillisecondCounter() - start, 5u);
}

} // namespace
