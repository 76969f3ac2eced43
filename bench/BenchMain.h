#pragma once

#include <benchmark/benchmark.h>

// The main of every benchmark program: Google Benchmark's own, as a function so that a program
// can do its own part first.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
