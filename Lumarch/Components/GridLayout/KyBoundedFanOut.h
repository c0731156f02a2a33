#pragma once
// Runs `body(i)` for i in [0, count) on the user-interactive global queue with at most `maxInFlight` calls at a
// time, and returns when every started call has finished. Workers check `shouldStop` before taking the next index:
// a stop lets the calls already started finish and starts no more. The calls run in no promised order.
#include <cstddef>
#include <functional>

void KyBoundedFanOut(std::size_t count, int maxInFlight, const std::function<bool()>& shouldStop,
                     const std::function<void(std::size_t index)>& body);
