// Random identifiers.
#pragma once

#include <string>

namespace qv {

// A fresh random (version 4) UUID: 36 characters, lower-case hexadecimal in
// the groups 8-4-4-4-12 joined by hyphens.
std::string random_uuid();

}  // namespace qv
