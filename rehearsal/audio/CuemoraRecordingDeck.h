#pragma once

#include "audio/deck/RecordingDeck.h"

#include <atomic>

class TakeStore;

// The application's recording deck: every take written whole joins the recording of the
// role being recorded. A take whose file could not be written is never added, so a full
// disc or a lost device leaves the role's earlier lines as they were.
class CuemoraRecordingDeck final : public Orvex::RecordingDeck {
public:
    using RecordingDeck::RecordingDeck;
    ~CuemoraRecordingDeck() override = default;

    // Borrowed; set once the store exists, before any take is recorded.
    void SetTakeStore(TakeStore* store) { m_store = store; }

    void AfterFileWritten(Orvex::String path) override;

private:
    std::atomic<TakeStore*> m_store { nullptr };
};
