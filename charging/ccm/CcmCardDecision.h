// Hand-off of the card decision for a swipe that the module reported at a
// named busy gun. The decision may wait for the central system, so the reader
// never runs it itself: it posts (pile, gun, mode) here and goes on receiving.
// Posted decisions run one after another on a worker of their own, through
// the decision installed by the card thread; with none installed a posted
// decision is dropped with a console line.
#pragma once

#include <functional>

namespace ccm {

// mode 1: the gun was idle or reserved; 2: the gun was starting or charging.
using CardDecision = std::function<void(int pile, int gun, int mode)>;

// Installs the decision (nullptr removes it); returns the previous one.
CardDecision setCardDecision(CardDecision decision);
// Queues one decision and returns at once.
void postCardDecision(int pile, int gun, int mode);
// Decisions queued or running (tests wait for it to reach 0).
int pendingCardDecisions();

} // namespace ccm
