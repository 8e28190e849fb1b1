#include "services/app_config/embed.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <system_error>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/hash.h"
#include "services/app_config/asset_table.h"

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

PackedAssets pack_assets(const fs::path& dist) {
  std::vector<std::string> paths;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) {
      paths.push_back("/" + fs::relative(it->path(), dist).generic_string());
    }
  }
  if (ec) throw AppError::io(ec);
  std::sort(paths.begin(), paths.end());

  PackedAssets out;
  std::map<std::string, std::pair<size_t, size_t>> streams;  // content -> offset, size
  std::vector<std::pair<std::string, std::string>> scripts;  // path, hash
  for (const std::string& path : paths) {
    std::string plain = read_file_bytes(dist / path.substr(1));
    auto found = streams.find(plain);
    if (found == streams.end()) {
      // Quality 11 for ordinary files; large bundles at 9 so a build stays
      // quick.
      int quality = plain.size() > (2u << 20) ? 9 : 11;
      std::string packed = brotli_compress(plain, quality);
      while (out.blob.size() % 16) out.blob += '\0';
      found = streams.emplace(plain, std::make_pair(out.blob.size(), packed.size())).first;
      out.blob += packed;
    }
    out.entries.push_back(
        PackedAsset{path, found->second.first, found->second.second, plain.size()});
    if (path.ends_with(".js")) scripts.emplace_back(path, script_hash(plain));
  }
  std::stable_sort(scripts.begin(), scripts.end(),
                   [](const auto& a, const auto& b) { return lower(a.first) < lower(b.first); });
  for (auto& s : scripts) out.script_hashes.push_back(std::move(s.second));
  return out;
}

std::string render_asset_sources(const PackedAssets& packed, const std::string& blob_path) {
  if (blob_path.find_first_of("\"\\\n") != std::string::npos) {
    throw AppError::message("unsupported characters in the blob path " + blob_path);
  }
  std::ostringstream cpp;
  cpp << "// Generated from the user interface's build output. Do not edit.\n"
      << "#include \"services/app_config/asset_table.h\"\n\n"
      << "// The streams' digest, so that a compiler cache sees every change of the blob.\n"
      << "[[maybe_unused]] static const char kBlobDigest[] = \"" << sha256_hex(packed.blob)
      << "\";\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.globl qv_embedded_blob\\n"
      << ".hidden qv_embedded_blob\\n.type qv_embedded_blob, @object\\nqv_embedded_blob:\\n"
      << ".incbin \\\"" << blob_path << "\\\"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char qv_embedded_blob[];\n\n"
      << "namespace {\n"
      << "const qv::EmbeddedAsset kEntries[] = {\n";
  for (const PackedAsset& e : packed.entries) {
    cpp << "    {" << c_string(e.path) << ", qv_embedded_blob + " << e.offset << ", " << e.size
        << ", " << e.raw_size << "},\n";
  }
  if (packed.entries.empty()) cpp << "    {\"\", nullptr, 0, 0},\n";
  cpp << "};\n"
      << "const char* const kScriptHashes[] = {\n";
  for (const std::string& h : packed.script_hashes) cpp << "    " << c_string(h) << ",\n";
  if (packed.script_hashes.empty()) cpp << "    nullptr,\n";
  cpp << "};\n"
      << "}  // namespace\n\n"
      << "namespace qv {\n"
      << "const EmbeddedAssetStatics& embedded_asset_statics() {\n"
      << "  static const EmbeddedAssetStatics statics{kEntries, " << packed.entries.size()
      << ", kScriptHashes, " << packed.script_hashes.size() << "};\n"
      << "  return statics;\n"
      << "}\n"
      << "}  // namespace qv\n";
  return cpp.str();
}

}  // namespace qv
