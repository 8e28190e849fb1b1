/*
 * Looks up embedded files by path and unpacks their Brotli streams on request. The constructor
 * indexes the entries once; after that get wants an exact path, while serve goes through locate,
 * which tries fallbacks and picks the content type. Unpacked bytes are not kept, so each call
 * decompresses again. The free functions at the end do the hashing and the compression in both
 * directions.
 */
#include "services/app_config/asset_table.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "common/app_error.h"
#include "common/text.h"

namespace qv {

// Copies the entry records, but their data pointers still refer to the caller's streams, which
// must outlive the table. The loop also finds the lowest start and highest end of the non-empty
// streams, so streams_ spans them all, including gaps between them.
EmbeddedAssetTable::EmbeddedAssetTable(const EmbeddedAssetStatics& statics)
    : entries_(statics.entries, statics.entries + statics.count) {
  index_.reserve(entries_.size());
  const uint8_t* first = nullptr;
  const uint8_t* last = nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const EmbeddedAsset& e = entries_[i];
    index_.emplace(e.path, i);
    if (!e.data || e.size == 0) continue;
    if (!first || e.data < first) first = e.data;
    if (!last || e.data + e.size > last) last = e.data + e.size;
  }
  if (first) streams_ = std::string_view(reinterpret_cast<const char*>(first), last - first);
  for (size_t i = 0; i < statics.script_hash_count; ++i) {
    script_hashes_.emplace_back(statics.script_hashes[i]);
  }
}

// An unknown path gives nothing, but a damaged stream throws.
std::optional<std::string> EmbeddedAssetTable::get(std::string_view path) const {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  const EmbeddedAsset& e = entries_[it->second];
  return brotli_decompress(e.data, e.size, e.raw_size);
}

// The path is ignored: the same list is returned for every file.
std::vector<std::string> EmbeddedAssetTable::csp_hashes(std::string_view) const {
  return script_hashes_;
}

ServedAsset EmbeddedAssetTable::serve(std::string_view path) const {
  LocatedAsset located = locate(path);
  // locate throws when it finds nothing, so entry is not null. The reference leads into entries_,
  // so moving the fields of located does not disturb it.
  const EmbeddedAsset& e = *located.entry;
  return ServedAsset{std::move(located.path), brotli_decompress(e.data, e.size, e.raw_size),
                     std::move(located.content_type)};
}

LocatedAsset EmbeddedAssetTable::locate(std::string_view path) const {
  std::string request(path);
  std::vector<std::string> candidates;
  // "/settings" is tried as "/settings", "/settings.html", "/settings/index.html" and at last
  // "/index.html". An empty path or "/" goes straight to the last one, which also keeps dir.back()
  // away from an empty string.
  if (!request.empty() && request != "/") {
    candidates.push_back(request);
    candidates.push_back(request + ".html");
    std::string dir = request;
    if (dir.back() == '/') dir.pop_back();
    candidates.push_back(dir + "/index.html");
  }
  candidates.push_back("/index.html");
  for (const std::string& candidate : candidates) {
    if (auto it = index_.find(candidate); it != index_.end()) {
      // Path and type describe the file that was found, not the one requested. The pointer is
      // valid only as long as the table.
      return LocatedAsset{candidate, &entries_[it->second], content_type_for(candidate)};
    }
  }
  throw AppError::message("asset not found: " + echoed(request));
}

std::string content_type_for(std::string_view path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"},  {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},       {".ico", "image/vnd.microsoft.icon"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".wasm", "application/wasm"}, {".md", "text/markdown"},
      {".txt", "text/plain"},
  };
  // Only the last segment counts, so the dot in "/v1.2/readme" is not taken for an extension.
  // "app.min.JS" gives ".js" after lowercasing.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext(name.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : kTypes) {
    if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

std::string script_hash(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // The 32-byte digest becomes 44 characters and a terminating zero, which fit in 64; n leaves out
  // the zero. The single quotes belong to the form a content-security policy expects.
  unsigned char b64[64] = {};
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
}

std::string brotli_decompress(const uint8_t* data, size_t size, size_t raw_size) {
  std::string out(raw_size, '\0');
  brotli_decompress_into(data, size, reinterpret_cast<uint8_t*>(out.data()), raw_size);
  return out;
}

void brotli_decompress_into(const uint8_t* data, size_t size, uint8_t* out, size_t raw_size) {
  // Holds the room in out on entry and the bytes written on return. A stream that ends early can
  // still succeed, so the length is compared too.
  size_t decoded = raw_size;
  BrotliDecoderResult r = BrotliDecoderDecompress(size, data, &decoded, out);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != raw_size) {
    throw AppError::message("embedded asset is damaged");
  }
}

std::string brotli_compress(std::string_view bytes, int quality) {
  size_t bound = BrotliEncoderMaxCompressedSize(bytes.size());
  // The library answers 0 when it cannot give a bound, so a guess with some headroom is used; if
  // that is too small, compression fails and throws.
  if (bound == 0) bound = bytes.size() + 1024;
  std::string out(bound, '\0');
  size_t written = bound;
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &written,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw AppError::message("brotli compression failed");
  }
  // Cuts the buffer from the upper bound to the bytes really written.
  out.resize(written);
  return out;
}

}  // namespace qv
