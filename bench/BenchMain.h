#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

// The main of every benchmark program: Google Benchmark's own, as a function so that a program
// can do its own part first. A run that fails says why.
inline int runBenchmarks(int argc, char** argv)
{
    try {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
