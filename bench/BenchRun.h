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

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> values);
Spread Of(const std::vector<Sample>& samples, double Sample::*field);
// "min/median/max", whole numbers.
std::string Format(const Spread& s);

}  // namespace BenchRun
