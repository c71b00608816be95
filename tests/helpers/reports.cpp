// What a program under test wrote (harness/reports.h).
#include "harness/reports.h"

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace harness
{

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives "", just as an empty one does, so callers cannot tell the
    // two apart.
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A newline at the end adds no empty line: "a\nb\n" gives two lines, and an empty text none.
    // Blank lines in between are kept.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TraceCall parse_trace_line(const std::string &line)
{
    TraceCall c;
    c.line = line;
    std::istringstream in(line);
    // A blank line has no call and comes back with parsed still false.
    if (!(in >> c.call))
        return c;
    for (std::string word; in >> word;)
    {
        // "-> 0" is accepted, while "->" alone or "-> 0 x" leaves parsed false.
        if (word == "->")
        {
            // The result is the last word of the line.
            c.parsed = static_cast<bool>(in >> c.result) && !(in >> word);
            return c;
        }
        // The first "=" splits the word, so a value may hold more of them: "a=b=c" gives a the
        // value "b=c". A word such as "=5" has no name and ends the parse, with the fields read so
        // far kept.
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0)
            return c;
        if (!c.fields.emplace(word.substr(0, equals), word.substr(equals + 1)).second)
            return c;  // a name given twice
    }
    // The registration calls return nothing to trace.
    c.parsed = true;
    return c;
}

std::vector<TraceCall> read_trace(const std::string &path)
{
    std::vector<TraceCall> calls;
    for (const std::string &line : lines_of(read_file(path)))
        calls.push_back(parse_trace_line(line));
    return calls;
}

size_t launches_in(const std::string &trace)
{
    size_t n = 0;
    // Only the call's name is compared, so a launch line counts even where the rest of it did not
    // parse.
    for (const TraceCall &c : read_trace(trace))
        n += c.call == "cudaLaunchKernel" || c.call == "__cudaLaunchKernel";
    return n;
}

namespace
{

[[noreturn]] void stats_error(const std::string &path, const std::string &why)
{
    throw std::runtime_error(path + ": " + why);
}

}  // namespace

cpu_runtime::StatsValues read_stats(const std::string &path)
{
    // Opened here rather than through read_file, which would turn a missing file into an empty
    // text.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("no stats file at " + path + ": the stand-in wrote none");
    cpu_runtime::StatsValues stats;
    std::set<std::string> seen;
    std::string line;
    while (std::getline(file, line))
    {
        std::istringstream in(line);
        std::string name, rest;
        unsigned long long value = 0;
        // The minus sign is looked for because reading "-1" into an unsigned number succeeds and
        // wraps round to a huge count. A blank line or a third word is refused too.
        if (!(in >> name >> value) || (in >> rest) || line.find('-') != std::string::npos)
            stats_error(path, "not a \"<name> <count>\" line: " + line);
        bool known = false;
// Expanded once for each counter in the list, this compares the name read with the field's own
// name, so a counter added to the list is read with no change here.
#define HARNESS_READ_STAT(field) \
    if (name == #field)          \
    {                            \
        stats.field = value;     \
        known = true;            \
    }
        CPU_RUNTIME_STATS_FIELDS(HARNESS_READ_STAT)
#undef HARNESS_READ_STAT
        if (!known)
            stats_error(path, "no such counter: " + name);
        if (!seen.insert(name).second)
            stats_error(path, name + " twice");
    }
// A counter without a line would otherwise keep its initial value and pass for a real count.
#define HARNESS_NEED_STAT(field) \
    if (seen.count(#field) == 0) \
        stats_error(path, "no " #field " line");
    CPU_RUNTIME_STATS_FIELDS(HARNESS_NEED_STAT)
#undef HARNESS_NEED_STAT
    return stats;
}

}  // namespace harness
