// Splits a frame's work between the calling thread and one helper thread, so that an effect
// uses two cores. OpenCV itself stays on one thread (opencv_setup.h): its calls inside a lane
// run on that lane's thread, and every hand-over between the two threads goes through a mutex,
// where the thread sanitizer sees it.
#pragma once

#include <cstddef>
#include <functional>

namespace gpupixel {

// Runs body(begin, end) over parts of [0, count) that together cover it once, in parallel where
// a second core is there; returns when every part is done. The parts are pieces of about a
// sixteenth that both threads take in turn, so a thread whose core is busy elsewhere only delays
// the piece it holds. The pieces are the same whoever runs them, so the result is too. Calls from
// several threads at once are safe: a call that finds the helper busy does every piece itself.
void ForEachPart(int count, const std::function<void(int begin, int end)> &body);

// How many parts ForEachPart splits into: 1 or 2.
int WorkLanes();

// memcpy, shared between the lanes when it is large (a frame's worth).
void CopyBytes(void *to, const void *from, size_t bytes);

}  // namespace gpupixel
