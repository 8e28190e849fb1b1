/*
 * Formats a libuuid random UUID through a buffer of 36 characters plus terminator.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

namespace qv {

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace qv
