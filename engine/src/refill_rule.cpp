/*
 * Decides, from facts about one stream's buffer, whether it is starting, playing, refilling or
 * stopped, and what percentage of a refill to show. play() and stop() set the mode outright.
 * update() moves Starting to Playing after kPrimed frames have played, Playing to Refilling when
 * the dry count has risen since playing began, and Refilling back to Playing. due() tells when
 * update() next needs calling.
 */
#include "refill_rule.h"

#include <algorithm>

namespace zelvorna {

PlayWord RefillRule::play(const Facts& facts) {
    word_ = {PlayMode::Starting, 100, 0};
    playedAtStart_ = facts.played;
    return word_;
}

PlayWord RefillRule::stop() {
    word_ = {PlayMode::Stopped, 100, 0};
    return word_;
}

PlayWord RefillRule::restart(const Facts& facts) {
    // A stopped stream stays stopped; any other one starts over from Starting.
    if (word_.mode == PlayMode::Stopped)
        return word_; // a stopped stream's connection stays as quiet as the stream
    return play(facts);
}

PlayWord RefillRule::update(const Facts& facts) {
    switch (word_.mode) {
    case PlayMode::Stopped:
        return word_;
    case PlayMode::Starting:
        if (facts.played - playedAtStart_ >= kPrimed)
            return playing(facts);
        return word_;
    case PlayMode::Playing:
        // A dry count unchanged since playing began, or an ended stream, keeps playing; any new
        // run dry starts a refill toward kTarget.
        if (facts.dry == dryAtPlaying_ || facts.ended)
            return word_;
        word_ = {PlayMode::Refilling, 0, std::uint32_t(kTarget)};
        refillSince_ = facts.now;
        return refillFrom(facts);
    case PlayMode::Refilling:
        return refillFrom(facts);
    }
    return word_;
}

RefillRule::Clock::time_point RefillRule::due(const Facts& facts) const {
    switch (word_.mode) {
    case PlayMode::Playing: {
        const auto left = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(facts.buffered) / kSecond));
        // The time left in the buffer less one take, but never sooner than kNearDryLook from now.
        return facts.now + std::max(left - kOneTake, Clock::duration(kNearDryLook));
    }
    case PlayMode::Refilling:
        if (facts.now < refillSince_ + kLongestWait)
            return refillSince_ + kLongestWait;
        // Past the longest wait, no time is due: only a later update() with new facts ends the
        // refill.
        return Clock::time_point::max();
    default:
        return Clock::time_point::max();
    }
}

PlayWord RefillRule::playing(const Facts& facts) {
    word_ = {PlayMode::Playing, 100, 0};
    dryAtPlaying_ = facts.dry;
    return word_;
}

// Plays again once the target is there, or the longest wait is over with the floor there. The
// percentage follows whichever of the two comes first.
PlayWord RefillRule::refillFrom(const Facts& facts) {
    const auto waited = facts.now - refillSince_;
    const bool full = facts.buffered >= word_.target;
    const bool waitedEnough = waited >= kLongestWait && facts.buffered >= kFloor;
    if (facts.ended || full || waitedEnough)
        return playing(facts);
    // Example: buffered at half the target gives 50; halfway through the wait with a fifth of the
    // floor gives 20; the larger shows, capped at 99 because 100 is kept for playing.
    const double ofTarget = double(facts.buffered) / double(word_.target);
    const double ofWait = std::min(std::chrono::duration<double>(waited) / kLongestWait,
                                   double(facts.buffered) / double(kFloor));
    word_.percent = std::uint8_t(std::clamp(std::max(ofTarget, ofWait) * 100.0, 0.0, 99.0));
    return word_;
}

} // namespace zelvorna
