#include "rehearsal/audio/CuemoraRecordingDeck.h"

#include "audio/wav/WavFile.h"
#include "foundation/PathUtilities.h"
#include "rehearsal/audio/TakeStore.h"

using namespace Orvex;

// Once the deck has written a take, an intact file is handed to the store by its bare name.
// Example: ".../7.wav" gives "7".
void CuemoraRecordingDeck::AfterFileWritten(String path)
{
    TakeStore* store = m_store;
    if (!store || WavFile::IsCorrupt(path))
        return;
    String extension;
    store->AddRecordedLine(RemoveExtension(RemoveLeadPath(path), extension));
}
