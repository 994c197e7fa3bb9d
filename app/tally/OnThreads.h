#ifndef TARNWELL_APP_TALLY_ONTHREADS_H_
#define TARNWELL_APP_TALLY_ONTHREADS_H_

#include <cstddef>
#include <functional>

// Runs `work(i)` once for each i in [0, count), on up to `threads` threads,
// the caller's among them, and returns when every one has run. Each thread
// takes the next i not yet taken, so the work of each i may differ in
// size. Where no thread can be started, the caller runs the rest.
//
// When some `work(i)` throw, each thread stops taking more, and the
// exception of the lowest such i is rethrown once all have ended: the same
// one whatever the number of threads, as long as each i throws or not
// whatever ran before it. `work` must be safe to call at once for
// different i.
void OnThreads(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& work);

#endif  // TARNWELL_APP_TALLY_ONTHREADS_H_
