#pragma once

#include "sample/SampleData.h"

#include <cstdint>
#include <functional>

namespace store
{
class Catalogue;
}

namespace sample
{

// Called once for each record written, to show how far a long write has got.
using Advance = std::function<void()>;

// Writes the generated sample into an open catalogue's (empty) tables, all in one transaction.
void writeSample(store::Catalogue& catalogue, const SampleSize& size, const Advance& advance = {});

// The steps writeSample advances by: about one for each record asked for.
std::uint64_t sampleSteps(const SampleSize& size);

} // namespace sample
