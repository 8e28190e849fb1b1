// Feeds arbitrary bytes to the source-text decoders: every output must be
// valid UTF-8, and the strict and replacing gb18030 decoders must agree on
// input that decodes cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/text.h"
#include "services/scanner/source_text.h"
#include "services/scanner/text_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text = qv::decode_text_bytes(bytes);
  if (!qv::is_valid_utf8(text)) std::abort();

  std::string lossy = qv::decode_gb18030_lossy(bytes);
  if (!qv::is_valid_utf8(lossy)) std::abort();
  if (auto strict = qv::decode_gb18030_strict(bytes); strict && *strict != lossy) std::abort();

  for (bool big_endian : {false, true}) {
    if (!qv::is_valid_utf8(qv::decode_utf16_lossy(bytes, big_endian))) std::abort();
  }

  // Lines never hold a '\n', and joining them loses only line ends.
  auto lines = qv::split_lines(text);
  for (const auto& line : lines) {
    if (line.find('\n') != std::string::npos) std::abort();
  }
  if (qv::join_lines(lines).size() > text.size()) std::abort();
  return 0;
}
