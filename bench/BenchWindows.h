#pragma once

#include "BenchMain.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

// The main of a benchmark of windows: an application on the offscreen platform unless another
// is chosen, then `prepare()` (made before any timing starts), then the benchmarks.
template <typename Prepare> int runWindowBenchmarks(int argc, char** argv, Prepare prepare)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    try {
        prepare();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return runBenchmarks(argc, argv);
}

inline int runWindowBenchmarks(int argc, char** argv)
{
    return runWindowBenchmarks(argc, argv, [] {});
}
