#pragma once

#include "ToolArguments.h"

namespace store
{
class Catalogue;
}

namespace tool
{

// Writes the generated sample into an open catalogue's (empty) tables, all in one transaction.
void writeSample(store::Catalogue& catalogue, const SampleSize& size);

} // namespace tool
