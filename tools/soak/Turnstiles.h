#pragma once
// The venue's simulated turnstiles, for what the soak does to all of them at once: start and
// stop their reads, slow their pace, see whether any still waits for a reply.
#include "Turnstile.h"

#include <memory>
#include <vector>

namespace soak {

class Turnstiles {
public:
    Turnstile& add(std::unique_ptr<Turnstile> turnstile);
    // The first one added: the one the soak's link faults make read.
    Turnstile& first() { return *all_.front(); }

    void startAll();
    void stopAll();
    // Stops the reads of the turnstiles reading now, and starts them again.
    void pause();
    void resume();
    // Every turnstile but the first reads at this pace.
    void setPaceOfOthers(int minMs, int maxMs);
    bool idle() const;
    void checkWaiting();

private:
    std::vector<std::unique_ptr<Turnstile>> all_;
    std::vector<Turnstile*> paused_;
};

} // namespace soak
