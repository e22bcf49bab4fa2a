// Linked into every benchmark program: its stdout carries the benchmark
// report alone (tools read --benchmark_format=json from it). The engine's
// trace writes to stdout when no log file is named, and benchmarks that set
// the engine up the way the tests do (every trace level on) would mix trace
// lines into the report: here the trace's log file is stderr, unless
// KEL_LOGFILE already names one. No line is dropped.
#include <cstdlib>

namespace {

const bool kTraceOnStderr = setenv("KEL_LOGFILE", "/dev/stderr", 0) == 0;

}  // namespace
