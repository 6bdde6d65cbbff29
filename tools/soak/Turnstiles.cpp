/*
 * Owns the venue's turnstiles and applies each bulk action to them in the order they were added.
 * pause() records only the turnstiles that were running, so resume() restarts just those and then
 * forgets them, leaving a turnstile stopped on its own still stopped.
 */
#include "Turnstiles.h"

namespace soak {

Turnstile& Turnstiles::add(std::unique_ptr<Turnstile> turnstile) {
    all_.push_back(std::move(turnstile));
    return *all_.back();
}

void Turnstiles::startAll() {
    for (auto& turnstile : all_)
        turnstile->start();
}

void Turnstiles::stopAll() {
    for (auto& turnstile : all_)
        turnstile->stop();
}

void Turnstiles::pause() {
    for (auto& turnstile : all_)
        if (turnstile->running()) {
            turnstile->stop();
            paused_.push_back(turnstile.get());
        }
}

void Turnstiles::resume() {
    for (Turnstile* turnstile : paused_)
        turnstile->start();
    paused_.clear();
}

void Turnstiles::setPaceOfOthers(int minMs, int maxMs) {
    // The loop starts at index 1, so the first turnstile added keeps its own pace.
    for (size_t i = 1; i < all_.size(); ++i)
        all_[i]->setPace(minMs, maxMs);
}

bool Turnstiles::idle() const {
    for (const auto& turnstile : all_)
        if (!turnstile->idle()) return false;
    return true;
}

void Turnstiles::checkWaiting() {
    for (auto& turnstile : all_)
        turnstile->checkWaiting();
}

} // namespace soak
