/*
 * Declares the upper halves of the single-byte pages; entry b - 0x80 is byte b's character.
 */
#pragma once

namespace store::codepages
{

extern const char32_t CP437[128];
extern const char32_t CP850[128];
extern const char32_t CP852[128];
extern const char32_t CP866[128];
extern const char32_t CP1250[128];
extern const char32_t CP1251[128];
extern const char32_t CP1252[128];

} // namespace store::codepages
