// Reading what a program under test wrote: its output files, and the CPU runtime's trace and stats.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "cpu_runtime/stats.h"

namespace harness
{

std::string read_file(const std::string &path);
std::vector<std::string> lines_of(const std::string &text);

// The CPU runtime's counters, as CPU_RUNTIME_STATS wrote them (cpu_runtime/stats.h). Throws std::runtime_error where
// there is no file, or a line is not one counter's, a counter is there twice or is missing: a run that wrote no stats
// is never read as one that counted nothing.
cpu_runtime::StatsValues read_stats(const std::string &path);

// One line of a CPU_RUNTIME_TRACE file: "<call> <name>=<value> ... [-> <result>]".
struct TraceCall
{
    std::string call;
    std::map<std::string, std::string> fields;
    std::string result;   // what follows "->": a status, or name=value; empty where nothing does
    std::string line;     // as written, for messages
    bool parsed = false;  // false: the line is not of that form
};
TraceCall parse_trace_line(const std::string &line);
std::vector<TraceCall> read_trace(const std::string &path);

// Launches recorded so far in a CPU_RUNTIME_TRACE file.
size_t launches_in(const std::string &trace);

}  // namespace harness
