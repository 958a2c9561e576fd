#pragma once
// Random (version 4) UUIDs in their canonical text form.
#include <string>

namespace tavrin {

// 36 characters: lower-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-",
// version nibble 4, variant bits 10. Throws TavrinError when the random source fails.
std::string randomUuid4();

}  // namespace tavrin
