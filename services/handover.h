#pragma once
// Hand-overs from worker threads to the main thread.
//
// A worker calls SynchronizeWithMain(): the call is queued, the worker blocks until the main
// thread has run it, and an exception thrown inside is carried back to the worker. The main
// thread serves the queue in Delay, in the abort checks, in ProcessMessages and, when idle, in
// its event loop (the worker posts an event to wake it).

#include <chrono>
#include <functional>

namespace kiv {

// Runs fn on the main thread and waits for it. Called on the main thread, runs fn at once.
void SynchronizeWithMain(const std::function<void()> &fn);

// Main thread only: runs every queued hand-over; returns how many ran.
int ServeHandOvers();

// Main thread only: waits up to timeout for a hand-over to arrive and serves what is queued.
// Returns true when at least one hand-over ran.
bool WaitAndServeHandOvers(std::chrono::milliseconds timeout);

// Main thread only: serves hand-overs until done() is true (used while a worker ends).
void ServeHandOversUntil(const std::function<bool()> &done);

// Main thread only, once at start-up after the application object exists (StartUnits, the
// test entry points): creates the object whose posted event wakes an idle event loop for a
// hand-over. Workers only post to it; until it exists a hand-over waits for the main thread's
// next Delay, abort check or ProcessMessages.
void InstallHandOverWaker();
// Main thread only: removes the waker again (before the application object is destroyed; it
// also goes with the application object).
void RemoveHandOverWaker();

bool IsMainThread();
// Tests that have no QCoreApplication name the main thread explicitly (the first caller of
// this function or of any hand-over call otherwise counts as main).
void SetMainThreadToCurrent();

} // namespace kiv
