#pragma once
// Bounding a piece of work that talks through a relay.
#include "LinkRelay.h"

#include <functional>

// Runs work on a thread of its own and waits for it at most the given seconds; work still blocked
// on the relay then is set free by resetting its links. True when the work ended in time.
bool endsWithin(int seconds, LinkRelay& relay, const std::function<void()>& work);
