#pragma once
// Turnstiles in a closed loop: each reads again as soon as its reply is in.
#include "LinkRelay.h"
#include "Replies.h"

#include <functional>
#include <vector>

namespace bench {

// Reads until count replies are in, the cards from next; each() after every reply.
void closedLoop(const Responder& responder, const std::vector<Turnstile*>& turnstiles, qint64 count,
                const std::function<Card()>& next, Replies& replies, const std::function<void()>& each = {});

// One turnstile reads count cards one after the other with the responder's database link
// through the relay, which adds delayMs each way. After each reply the next read waits until the
// relay has seen no burst for some round trips of its link, so that each read's client bursts,
// any after its reply included, are counted with it (into trips; a connection rebuild adds its
// own to a read now and then).
void countedLoop(const Responder& responder, Turnstile* turnstile, const LinkRelay& relay, int delayMs,
                 qint64 count, const std::function<Card()>& next, Replies& replies, Samples& trips);

} // namespace bench
