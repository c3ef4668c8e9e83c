#pragma once

#include "foundation/String.h"

// Where the takes of the line audio loop go: the recording folder of the current job, and
// the role's list of lines that a written take joins. Implemented by the data manager;
// called from the loop's thread.
class TakeStore {
public:
    // Empty without a current job.
    virtual Orvex::String TakeFolder() const = 0;
    // A take was written to the file `name` + ".wav" of the take folder.
    virtual void AddRecordedLine(const Orvex::String& name) = 0;

protected:
    ~TakeStore() = default;
};
