#pragma once

#include "foundation/String.h"
#include "foundation/VArray.h"

#include <mutex>

class Settings;

// When the mix of each production was last obtained: one line per production code, kept
// as the named list "MixUpdateInfo". Any thread.
class MixUpdateList {
public:
    explicit MixUpdateList(Settings& settings);

    MixUpdateList(const MixUpdateList&) = delete;
    MixUpdateList& operator=(const MixUpdateList&) = delete;

    // Reads the stored list.
    void Load();
    // Notes that the mix of the production with code `mixName` was obtained now: its line
    // becomes the code, the local date and the time. A failed write is logged.
    void MarkMixObtained(Orvex::String mixName);
    Orvex::VArray<Orvex::String> MixUpdates() const;

private:
    Settings& m_settings;
    mutable std::mutex m_lock;
    Orvex::VArray<Orvex::String> m_mixUpdates;
};
