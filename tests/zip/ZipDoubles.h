#pragma once

// Counting stand-ins for the runtime's zip entry points and its block
// allocator. The test program defines these symbols itself, so the reader's
// calls reach them first; they forward to the runtime's own functions and
// record what happened, or fail on request.

#include "platform/Unzip.h"

namespace zip_doubles {

// Calls made on the current thread since the last Reset().
struct Calls {
    int listings = 0;
    int extractions = 0;
    int passwordPrompts = 0;
    int lastPasswordAnswer = 0; // what the reader's password callback returned
};

Calls& ThreadCalls();
void Reset();

// While set, _XGblAlloc yields 0 on this thread.
void FailBlockAllocation(bool fail);

} // namespace zip_doubles
