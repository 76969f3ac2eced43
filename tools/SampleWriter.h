#pragma once

#include "ToolArguments.h"

namespace store
{
class Catalogue;
}

namespace tool
{

class Progress;

// Writes the generated sample into an open catalogue's (empty) tables, all in one transaction.
// Each artist, compilation and row written advances the progress, when there is one.
void writeSample(store::Catalogue& catalogue, const SampleSize& size, Progress* progress = nullptr);

// The steps writeSample advances a progress by: about one for each record asked for.
std::uint64_t sampleSteps(const SampleSize& size);

} // namespace tool
