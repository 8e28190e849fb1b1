#include "services/knowledge/rebuild_queue.h"

namespace qv {

// The index builder is not part of the host yet: nothing to rebuild.
void request_knowledge_rebuild(const std::filesystem::path& /*book_dir*/) {}

}  // namespace qv
