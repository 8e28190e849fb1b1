/*
 * Packs a small directory tree into one blob, reads it back through the asset table and checks the
 * source text generated for it. Paths, sizes and offsets from the packing become table entries,
 * and each file must come back byte for byte.
 */
#include "services/app_config/embed.h"

#include <gtest/gtest.h>

#include <set>

#include "services/app_config/asset_table.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

TEST(Embed, PacksEveryFileOnceWithScriptHashes) {
  test::TempDir dist;
  const std::string big(100000, 'z');
  dist.write("index.html", "<!doctype html><div id=\"root\"></div>");
  dist.write("assets/B-1.js", "export const b = 1;");
  dist.write("assets/a-2.js", big);
  dist.write("assets/c-3.js", "export const b = 1;");  // same content as B-1.js
  dist.write("assets/index.css", "body{}");
  dist.write("prompts/v1/chapter-write.md", "# 写一章\n");

  PackedAssets packed = pack_assets(dist.path());
  std::vector<std::string> paths;
  for (const PackedAsset& e : packed.entries) paths.push_back(e.path);
  // Entries are in byte order, where 'B' (0x42) comes before 'a' (0x61). The script hashes below
  // ignore case, so there a-2.js comes first.
  EXPECT_EQ(paths, (std::vector<std::string>{"/assets/B-1.js", "/assets/a-2.js", "/assets/c-3.js",
                                             "/assets/index.css", "/index.html",
                                             "/prompts/v1/chapter-write.md"}));
  // Identical content, one stream.
  EXPECT_EQ(packed.entries[0].offset, packed.entries[2].offset);
  // Entry 1 is the file of 100000 equal letters; staying under 10000 bytes shows that the blob
  // holds compressed data.
  EXPECT_LT(packed.entries[1].size, big.size() / 10);

  std::vector<EmbeddedAsset> entries;
  for (const PackedAsset& e : packed.entries) {
    // Offsets become pointers into packed, which must stay alive and unchanged while the table is
    // used.
    entries.push_back(EmbeddedAsset{e.path.c_str(),
                                    reinterpret_cast<const uint8_t*>(packed.blob.data()) + e.offset,
                                    e.size, e.raw_size});
  }
  EmbeddedAssetTable table(EmbeddedAssetStatics{entries.data(), entries.size(), nullptr, 0});
  for (const PackedAsset& e : packed.entries) {
    // substr drops the leading slash; joined with an absolute path, the directory would be
    // discarded.
    EXPECT_EQ(table.get(e.path), test::slurp(dist.path() / e.path.substr(1))) << e.path;
  }

  // One hash per script, ordered by path without regard to case; the two
  // scripts with the same content share their hash.
  ASSERT_EQ(packed.script_hashes.size(), 3u);
  EXPECT_EQ(packed.script_hashes[0], script_hash(*table.get("/assets/a-2.js")));
  EXPECT_EQ(packed.script_hashes[1], script_hash(*table.get("/assets/B-1.js")));
  EXPECT_EQ(packed.script_hashes[2], script_hash(*table.get("/assets/c-3.js")));
  EXPECT_EQ(std::set<std::string>(packed.script_hashes.begin(), packed.script_hashes.end()).size(),
            2u);

  // The directive sits inside a string literal of the generated source, hence the escaped quotes.
  // A path containing a quote would break that literal, so it is refused.
  std::string source = render_asset_sources(packed, "/tmp/blob.bin");
  EXPECT_NE(source.find(".incbin \\\"/tmp/blob.bin\\\""), std::string::npos);
  EXPECT_NE(source.find("\"/prompts/v1/chapter-write.md\""), std::string::npos);
  EXPECT_THROW(render_asset_sources(packed, "/tmp/a\"b"), std::exception);
}

}  // namespace
}  // namespace qv
