#pragma once

#include <stdexcept>
#include <string>

namespace store
{

// The one exception the engine raises. Its text names the file, the operation and the reason,
// so that a window can show it in a message box as it stands.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const std::string& text) : std::runtime_error(text) {}
};

} // namespace store
