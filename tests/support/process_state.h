// Isolation of the tests of one process: a GoogleTest listener that puts the
// process-wide state back after every test (environment, current folder, the
// engine's settings, trace framework, stores, hooks and counters), so that a
// test program run whole, in any order and repeated, gives each test the
// state of a fresh process. Every test also runs with HOME, USERPROFILE and
// TMP on a fresh empty folder of its own.
#pragma once

#include <gtest/gtest.h>

namespace kel::test {

// Adds the listener to GoogleTest's listeners (call once, before RUN_ALL_TESTS).
void installProcessStateGuard();

// Puts the engine's process-wide state back to its state at program start;
// the listener calls it after every test.
void resetEngineProcessState();

}  // namespace kel::test
