#pragma once

#include "FileSystem.h"

#include <memory>

namespace store
{

// A file layer that reads through another and refuses every change (a write, a new file, a
// removal, a rename) with StoreError, so that a catalogue opened on it can promise to change
// nothing: not even the index files the engine keeps, nor a journal it would play back.
std::shared_ptr<FileSystem> readOnlyFileSystem(std::shared_ptr<FileSystem> base = nullptr);

} // namespace store
