// Build-time packing of the user interface's output folder into the embedded
// asset table: one brotli stream per distinct content, the entries sorted by
// path, and the script hashes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

struct PackedAsset {
  std::string path;   // "/assets/index-….js"
  size_t offset = 0;  // of its stream in the blob
  size_t size = 0;    // compressed
  size_t raw_size = 0;
};

struct PackedAssets {
  std::vector<PackedAsset> entries;  // by path, byte order
  std::string blob;                  // the streams, each aligned to 16 bytes
  // "'sha256-…'" of every ".js" file, ordered by path without regard to case.
  std::vector<std::string> script_hashes;
};

// Packs every regular file under `dist`. Files with identical content share
// one stream. Throws AppError when the folder cannot be read.
PackedAssets pack_assets(const std::filesystem::path& dist);

// The C++ source that describes `packed` and includes the blob file
// `blob_path` with .incbin; it defines qv::embedded_asset_statics().
std::string render_asset_sources(const PackedAssets& packed, const std::string& blob_path);

}  // namespace qv
