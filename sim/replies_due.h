#pragma once
// Whether any simulated unit in this process still owes the tool an answer: bytes of
// the tool's it has not taken in yet, a text it is running, or a reply whose time has
// come that has not fully reached the line. A virtual clock holds still meanwhile, so
// that a loaded machine's slow answer never turns into a time-out a real unit, which
// answers at once, would not cause.

namespace k410sim {

class ServingLoop;

bool AnyReplyDue();

// Called by the serving loops as they start and stop serving.
void WatchReplies(ServingLoop& loop);
void UnwatchReplies(ServingLoop& loop);

} // namespace k410sim
