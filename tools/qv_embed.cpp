// Build-time tool: compresses every file of the user interface's build output
// with brotli and writes the sources of the embedded asset table.
//
//   qv-embed <dist folder> <out.cpp> <out.bin>
//
// <out.bin> holds the compressed streams one after another (identical files
// share one stream); <out.cpp> includes it with .incbin and describes each
// entry by path, offset and sizes, followed by the script hashes.
#include <cstdio>
#include <filesystem>

#include "common/fs_io.h"
#include "services/app_config/embed.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qv-embed <dist folder> <out.cpp> <out.bin>\n");
    return 2;
  }
  fs::path dist = argv[1];
  if (!fs::is_regular_file(dist / "index.html")) {
    std::fprintf(stderr,
                 "qv-embed: %s has no index.html; build the user interface first "
                 "(cd ui && npx vite build)\n",
                 dist.c_str());
    return 1;
  }
  try {
    qv::PackedAssets packed = qv::pack_assets(dist);
    fs::path bin = fs::absolute(argv[3]);
    qv::write_file_atomic(bin, packed.blob, 0644);
    qv::write_file_atomic(argv[2], qv::render_asset_sources(packed, bin.string()), 0644);
    std::printf("qv-embed: %zu files, %zu bytes compressed\n", packed.entries.size(),
                packed.blob.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qv-embed: %s\n", e.what());
    return 1;
  }
  return 0;
}
