#pragma once

#include <string>
#include <vector>

// Running a program and measuring it, for the benchmark programs.
namespace BenchRun {

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;  // user + system of the child
    double rssMiB = 0;
    int exitCode = -1;
};

// Runs a program with its output thrown away and the environment entries
// ("NAME=value") added; measures it with wait4.
Sample RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// From now on RunMeasured starts the programs from a small process of its
// own, forked here: a child's peak memory (ru_maxrss) counts what its parent
// held when it forked, and a benchmark that runs servers and relays grows.
// Call it first thing in main.
void StartLauncher();

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values);
Spread Of(const std::vector<Sample>& samples, double Sample::*field);
// "min/median/max", whole numbers.
std::string Format(const Spread& s);

// Why a benchmark of the tray program on a display of its own with a Dovecot
// of its own cannot run here ("display tools missing: ...", "Dovecot is not
// installed"); empty when it can. (In the display library of the benchmarks.)
std::string MissingDesktopPeers();

}  // namespace BenchRun
