#pragma once

#include "SipHash.h"

namespace store
{

// This user's secret key for what the engine leaves in a catalogue folder for itself (the index
// caches): anyone who can write the folder can write such a file, but without the key cannot
// make one the engine takes for its own. Kept in "$XDG_CACHE_HOME/brellon/index-cache.key" (else
// "~/.cache/brellon/..."), made once with random bytes, readable by this user alone. Where it
// cannot be read or made, a key of this process alone: caches are then sorted anew by the next
// process, never trusted. Read once per process.
const SipHash::Key& userKey();

} // namespace store
