// The table of embedded user-interface files. Each file is stored as one
// complete brotli stream and decompressed afresh on every request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

// One entry as the generated sources describe it.
struct EmbeddedAsset {
  const char* path;     // "/index.html", "/assets/index-….js"
  const uint8_t* data;  // brotli stream
  size_t size;          // compressed size
  size_t raw_size;      // plain size
};

// The static description produced at build time.
struct EmbeddedAssetStatics {
  const EmbeddedAsset* entries = nullptr;
  size_t count = 0;
  // "'sha256-…'" for every script, ordered by path without regard to case.
  const char* const* script_hashes = nullptr;
  size_t script_hash_count = 0;
};

// What the custom scheme answers for a request path.
struct ServedAsset {
  std::string path;  // the entry actually served
  std::string bytes;
  std::string content_type;
};

// The entry a request path is answered with, before its bytes are
// decompressed.
struct LocatedAsset {
  std::string path;  // the entry actually served
  const EmbeddedAsset* entry = nullptr;
  std::string content_type;
};

class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const EmbeddedAssetStatics& statics);

  // The plain bytes of the entry with exactly this path, or nothing.
  std::optional<std::string> get(std::string_view path) const;

  // Every entry in the table's own order.
  const std::vector<EmbeddedAsset>& entries() const { return entries_; }

  // The span from the first byte of the first stream to the last byte of the
  // last (in the program, one read-only block); empty without streams.
  std::string_view streams() const { return streams_; }

  // The global script hashes followed by the page's own (none here).
  std::vector<std::string> csp_hashes(std::string_view page_path) const;

  // Serves a request path (leading "/", no query): the exact entry, else the
  // path with ".html" appended, with "/index.html" appended, and finally the
  // entry page; the empty path gives the entry page. Throws AppError
  // "asset not found: {path}" only when even the entry page is missing.
  ServedAsset serve(std::string_view path) const;

  // The entry serve() answers a request path with, chosen the same way and
  // failing the same way, without decompressing it.
  LocatedAsset locate(std::string_view path) const;

 private:
  std::vector<EmbeddedAsset> entries_;
  std::unordered_map<std::string_view, size_t> index_;
  std::vector<std::string> script_hashes_;
  std::string_view streams_;
};

// The content type for a file, chosen by its extension.
std::string content_type_for(std::string_view path);

// "'sha256-<base64>'" of a script's plain bytes.
std::string script_hash(std::string_view bytes);

// Decompresses one complete brotli stream whose plain size is known; throws
// AppError when the stream is damaged.
std::string brotli_decompress(const uint8_t* data, size_t size, size_t raw_size);

// The same into `out`, which has room for exactly `raw_size` bytes.
void brotli_decompress_into(const uint8_t* data, size_t size, uint8_t* out, size_t raw_size);

// Compresses bytes into one brotli stream (build tool and tests).
std::string brotli_compress(std::string_view bytes, int quality);

}  // namespace qv
