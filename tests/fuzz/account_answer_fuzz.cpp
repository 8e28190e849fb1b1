// Feeds arbitrary bytes to the account client's readers: a local service's
// answer, its mapping to a value or an error text, and the local-address test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/app_error.h"
#include "common/text.h"
#include "services/account/account_request.h"
#include "services/account/local_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  qv::account::LocalAnswer answer = qv::account::read_local_answer(bytes);
  if (!qv::is_valid_utf8(answer.body)) std::abort();
  try {
    qv::account::map_account_response(answer.status, "http://127.0.0.1:8787/v1/me", answer.body);
  } catch (const qv::AppError& e) {
    // Every failure is worded as the status, the address and a message.
    if (e.text().rfind("HTTP " + std::to_string(answer.status) + " ", 0) != 0) std::abort();
    if (!qv::is_valid_utf8(e.text())) std::abort();
  }

  if (auto target = qv::account::parse_local_account_url(bytes)) {
    if (target->path.empty() || target->path.front() != '/') std::abort();
    const std::string port = ":" + std::to_string(target->port);
    if (target->host_text.size() < port.size() ||
        target->host_text.compare(target->host_text.size() - port.size(), port.size(), port) != 0) {
      std::abort();
    }
  }
  return 0;
}
