/*
 * Exercises the table of compressed assets: exact lookup, the fallback a page request goes
 * through, content types and script hashes. A fixture compresses a few files and lends the table
 * pointers to them, as static data would. get answers for exact paths only, while serve and locate
 * share one path resolution and differ in whether the bytes come back decompressed. Damaged data
 * and unresolvable paths must end in an AppError.
 */
#include "services/app_config/asset_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/app_error.h"

namespace qv {
namespace {

// A small table built the way the generated sources describe theirs.
class Fixture {
 public:
  // Works in two passes because the entries hold raw pointers into paths_ and streams_. Growing
  // those vectors moves their strings, so pointers taken during the first loop could dangle; after
  // it neither vector changes again.
  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, bytes] : files) {
      paths_.push_back(path);
      streams_.push_back(brotli_compress(bytes, 9));
      raw_sizes_.push_back(bytes.size());
    }
    for (size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back(EmbeddedAsset{paths_[i].c_str(),
                                       reinterpret_cast<const uint8_t*>(streams_[i].data()),
                                       streams_[i].size(), raw_sizes_[i]});
    }
  }
  // The table receives pointers into this fixture, so the fixture must outlive it. The last two
  // values mean no script hashes.
  EmbeddedAssetTable table() const {
    return EmbeddedAssetTable(EmbeddedAssetStatics{entries_.data(), entries_.size(), nullptr, 0});
  }

 private:
  std::vector<std::string> paths_, streams_;
  std::vector<size_t> raw_sizes_;
  std::vector<EmbeddedAsset> entries_;
};

const std::string kIndex = "<!doctype html><div id=\"root\"></div>";

// Returned as a temporary, so it is built directly in the caller's variable. A copy would keep
// entries pointing into the strings of the fixture it was copied from. The files include two with
// equal content, an empty one, and pages reachable by a shorter path.
Fixture standard_fixture() {
  return Fixture({
      {"/index.html", kIndex},
      {"/assets/index-AbCd1234.js", std::string(5000, 'x') + "console.log(1)"},
      {"/assets/a-Same0000.js", "same content"},
      {"/assets/b-Same0000.js", "same content"},
      {"/docs.html", "docs page"},
      {"/guide/index.html", "guide page"},
      {"/prompts/v1/chapter-write.md", "# 章节\n"},
      {"/empty.txt", ""},
  });
}

// get tries no fallback: a different case, a query, a lacking slash or a lacking extension each
// miss, though serve finds "/docs". The empty file must yield an empty string and not a miss.
TEST(AssetTable, ExactLookupIsByteForByte) {
  Fixture f = standard_fixture();
  EmbeddedAssetTable t = f.table();
  EXPECT_EQ(t.get("/index.html"), kIndex);
  EXPECT_EQ(t.get("/prompts/v1/chapter-write.md"), "# 章节\n");
  EXPECT_EQ(t.get("/empty.txt"), "");
  EXPECT_EQ(t.get("/assets/a-Same0000.js"), t.get("/assets/b-Same0000.js"));
  for (const char* miss : {"/INDEX.HTML", "/index.html?view=main", "index.html", "/docs", ""}) {
    EXPECT_FALSE(t.get(miss).has_value()) << miss;
  }
  std::set<std::string> paths;
  for (const EmbeddedAsset& e : t.entries()) paths.insert(e.path);
  EXPECT_EQ(paths.size(), t.entries().size());
  // The streams' span holds every stream, and starts and ends with one.
  const auto* first = reinterpret_cast<const uint8_t*>(t.streams().data());
  // The fixture's streams are separate strings in no known address order, so the ends of the span
  // are found by looking for a stream that touches each, not by taking the first and last entry.
  const uint8_t* last = first + t.streams().size();
  bool starts = false, ends = false;
  for (const EmbeddedAsset& e : t.entries()) {
    EXPECT_TRUE(e.data >= first && e.data + e.size <= last) << e.path;
    starts |= e.data == first;
    ends |= e.data + e.size == last;
  }
  EXPECT_TRUE(starts && ends);
  EXPECT_TRUE(EmbeddedAssetTable(EmbeddedAssetStatics{}).streams().empty());
}

TEST(AssetTable, ServeFallsBackToTheEntryPage) {
  Fixture f = standard_fixture();
  EmbeddedAssetTable t = f.table();
  struct Case {
    const char* request;
    const char* served;
    const char* type;
  };
  // An exact path wins; otherwise ".html" or "/index.html" is tried on the request, with a final
  // slash making no difference, and "/index.html" is the last resort. The type follows the path
  // served, not the one asked for: the absent script comes back as text/html.
  const Case cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/assets/index-AbCd1234.js", "/assets/index-AbCd1234.js", "text/javascript"},
      {"/docs", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/assets/missing-00000000.js", "/index.html", "text/html"},
      {"/reader/deep/link", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/prompts/v1/chapter-write.md", "/prompts/v1/chapter-write.md", "text/markdown"},
  };
  for (const Case& c : cases) {
    ServedAsset s = t.serve(c.request);
    EXPECT_EQ(s.path, c.served) << c.request;
    EXPECT_EQ(s.content_type, c.type) << c.request;
    EXPECT_EQ(s.bytes, *t.get(c.served)) << c.request;
    // The entry located for a request, decompressed apart, is what serve gives.
    LocatedAsset l = t.locate(c.request);
    EXPECT_EQ(l.path, c.served) << c.request;
    EXPECT_EQ(l.content_type, c.type) << c.request;
    // locate leaves the bytes compressed, so the caller provides a buffer of exactly raw_size
    // bytes for them.
    std::string plain(l.entry->raw_size, '\0');
    brotli_decompress_into(l.entry->data, l.entry->size, reinterpret_cast<uint8_t*>(plain.data()),
                           plain.size());
    EXPECT_EQ(plain, s.bytes) << c.request;
  }
}

// Without "/index.html" the last fallback is gone, so both ways in must throw, naming the path as
// it was requested.
TEST(AssetTable, WithoutAnEntryPageUnknownPathsFail) {
  Fixture f(std::vector<std::pair<std::string, std::string>>{{"/app.js", "1"}});
  EmbeddedAssetTable t = f.table();
  EXPECT_EQ(t.serve("/app.js").bytes, "1");
  for (bool locating : {false, true}) {
    try {
      if (locating) {
        t.locate("/nothing/here");
      } else {
        t.serve("/nothing/here");
      }
      FAIL() << "expected an error";
    } catch (const AppError& e) {
      EXPECT_EQ(e.text(), "asset not found: /nothing/here");
    }
  }
}

TEST(AssetTable, DamagedStreamIsAnErrorNotGarbage) {
  std::string stream = brotli_compress("hello world, hello world", 5);
  // XOR with a nonzero value is certain to change the byte. The declared raw size of 24 is the
  // true length of the text (11 + 2 + 11), so the damage alone causes the errors.
  stream[stream.size() / 2] ^= 0x55;
  EmbeddedAsset e{"/x.js", reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), 24};
  EmbeddedAssetTable t(EmbeddedAssetStatics{&e, 1, nullptr, 0});
  EXPECT_THROW(t.get("/x.js"), AppError);
  EXPECT_THROW(t.serve("/x.js"), AppError);
  std::string out(24, '\0');
  EXPECT_THROW(brotli_decompress_into(e.data, e.size, reinterpret_cast<uint8_t*>(out.data()), 24),
               AppError);
}

// The extension is compared without regard to case and looked for in the last path segment only,
// so the dot in "/dir.v1/noext" does not count. With no extension the type is
// application/octet-stream.
TEST(AssetTable, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/a.js", "text/javascript"},
      {"/a.mjs", "text/javascript"},
      {"/a.CSS", "text/css"},
      {"/favicon.svg", "image/svg+xml"},
      {"/a.json", "application/json"},
      {"/a.woff2", "font/woff2"},
      {"/a.png", "image/png"},
      {"/a.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.v1/noext", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(AssetTable, ScriptHashesAndCspList) {
  EXPECT_EQ(script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // A SHA-256 digest has 32 bytes, which is 44 characters in base64; "sha256-" adds 7 and the two
  // quotes 2, giving 53.
  EXPECT_EQ(script_hash("abc").size(), 53u);
  const char* hashes[] = {"'sha256-a'", "'sha256-b'"};
  // The hashes come from the static data in their given order, even though this table has no entry
  // for the page.
  EmbeddedAssetTable t(EmbeddedAssetStatics{nullptr, 0, hashes, 2});
  EXPECT_EQ(t.csp_hashes("/index.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
}

}  // namespace
}  // namespace qv
