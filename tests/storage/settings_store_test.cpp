#include "services/storage/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "common/app_error.h"
#include "lib/host_context.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::IsolatedHome;
using test::slurp;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 0777;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  return out;
}

TEST(SettingsStore, LivesInConfigFolderAndIsWrittenWithinTheDelay) {
  IsolatedHome home;
  auto store = SettingsStore::open_default();
  ASSERT_FALSE(store->open_error());
  const fs::path file = home.config_home() / "com.quorvelant.app" / "settings.json";
  EXPECT_EQ(store->file(), file);
  EXPECT_FALSE(store->get("llm_config"));
  EXPECT_FALSE(fs::exists(file.parent_path()));  // nothing until the first change

  store->set("export_directory", Json("/x"));
  store->set("account_api_base", Json("https://a.example"));
  const Json expected = {{"account_api_base", "https://a.example"}, {"export_directory", "/x"}};
  Json seen;
  test::eventually([&] {
    if (!fs::exists(file)) return false;
    seen = parse_json_strict(slurp(file));  // written by rename: always whole
    return seen == expected;
  });
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

TEST(SettingsStore, ValuesSurviveARestartIncludingAPendingChange) {
  IsolatedHome home;
  {
    SettingsStore store(settings_file_path(), 1h);  // the delayed save never fires
    store.set("saved", Json("now"));
    store.save();
    store.set("pending", Json(3));
    store.remove("missing");  // absent keys are fine
  }                           // closing writes what is still pending
  SettingsStore again(settings_file_path());
  EXPECT_EQ(again.get("saved"), Json("now"));
  EXPECT_EQ(again.get("pending"), Json(3));
  again.remove("saved");
  again.save();
  SettingsStore third(settings_file_path());
  EXPECT_FALSE(third.get("saved"));
}

TEST(SettingsStore, UnusableContentIsKeptAsideNeverOverwritten) {
  struct Case {
    const char* content;
    bool kept_aside;
  };
  const Case cases[] = {
      {"{\"llm_config\": sk-secret-garbage", true},
      {"[1, 2]", true},
      {"\"just text\"", true},
      {"\xff\xfe{}", true},
      {"", false},
      {"  \n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    IsolatedHome home;
    const fs::path file = settings_file_path();
    fs::create_directories(file.parent_path());
    { std::ofstream(file, std::ios::binary) << c.content; }

    SettingsStore store(file);
    EXPECT_FALSE(store.open_error());
    EXPECT_FALSE(store.get("llm_config"));
    auto names = files_in(file.parent_path());
    if (c.kept_aside) {
      ASSERT_EQ(names.size(), 1u);
      EXPECT_NE(names[0], file);
      EXPECT_NE(names[0].filename().native().find("settings.invalid-"), std::string::npos);
      EXPECT_EQ(slurp(names[0]), c.content);
    }
    store.set("k", Json(true));
    store.save();
    EXPECT_EQ(parse_json_strict(slurp(file)), Json({{"k", true}}));
  }
}

TEST(SettingsStore, ByteOrderMarkIsAccepted) {
  IsolatedHome home;
  const fs::path file = settings_file_path();
  fs::create_directories(file.parent_path());
  { std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF{\"a\": \"b\"}\n"; }
  SettingsStore store(file);
  EXPECT_EQ(store.get("a"), Json("b"));
}

TEST(SettingsStore, StringHelpersAndAnUnusableStore) {
  IsolatedHome home;
  auto store = SettingsStore::open_default();
  HostContext host;
  host.settings = store.get();
  store->set("num", Json(5));
  store->set("obj", Json::object());
  store->set("nul", Json(nullptr));
  for (const char* key : {"num", "obj", "nul", "absent"}) {
    EXPECT_FALSE(store_get_string(host, key)) << key;
  }
  store_set_string(host, "account_access_token", "tok");
  EXPECT_EQ(store_get_string(host, "account_access_token"), "tok");
  EXPECT_NE(slurp(settings_file_path()).find("\"tok\""), std::string::npos);  // saved at once
  store_remove(host, "account_access_token");
  EXPECT_EQ(slurp(settings_file_path()).find("tok"), std::string::npos);

  auto broken = SettingsStore::unusable("no folder");
  host.settings = broken.get();
  EXPECT_FALSE(store_get_string(host, "num"));
  try {
    store_set_string(host, "k", "v");
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "Store error: no folder");
  }
  host.settings = nullptr;
  EXPECT_THROW(settings_store(host), AppError);
}

TEST(SettingsStore, AFailedSaveKeepsTheValueInMemory) {
  IsolatedHome home;
  const fs::path file = settings_file_path();
  // A regular file where the application folder should be.
  fs::create_directories(file.parent_path().parent_path());
  { std::ofstream(file.parent_path()) << "x"; }
  SettingsStore store(file);
  store.set("k", Json("v"));
  try {
    store.save();
    FAIL();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Store);
  }
  EXPECT_EQ(store.get("k"), Json("v"));
}

TEST(SettingsStore, StoresSharingTheFileLoseNoChange) {
  // Two stores (as two processes would) save their own keys at once, and
  // each also removes a key the other wrote before: every change stays.
  IsolatedHome home;
  const fs::path file = settings_file_path();
  {
    SettingsStore first(file, 1h);
    first.set("a-old", Json(0));
    first.set("b-old", Json(0));
    first.save();
  }
  SettingsStore a(file, 1h), b(file, 1h);
  auto writer = [](SettingsStore& store, const std::string& prefix) {
    store.remove(prefix + "-old");
    for (int i = 0; i < 40; ++i) {
      store.set(prefix + std::to_string(i), Json(i));
      store.save();
    }
  };
  std::thread ta(writer, std::ref(a), "a"), tb(writer, std::ref(b), "b");
  ta.join();
  tb.join();
  Json saved = parse_json_strict(slurp(file));
  EXPECT_EQ(saved.size(), 80u);
  EXPECT_FALSE(saved.contains("a-old") || saved.contains("b-old"));
  // A save also brings in what the other store saved.
  a.set("z", Json(1));
  a.save();
  EXPECT_EQ(a.get("b39"), Json(39));
}

TEST(SettingsStore, OpenModesAreTightenedAndStaleTemporariesRemoved) {
  IsolatedHome home;
  const fs::path file = settings_file_path();
  fs::create_directories(file.parent_path());
  { std::ofstream(file) << "{\"llm_config\": {\"apiKey\": \"sk-1\"}}"; }
  const fs::path stale = file.parent_path() / ".settings.json.tmp-dead01";
  { std::ofstream(stale) << "{\"llm_config\": {\"apiKey\": \"sk-1\"}}"; }
  const fs::path other = file.parent_path() / "notes.txt";
  { std::ofstream(other) << "kept"; }
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(file.parent_path().c_str(), 0777), 0);

  SettingsStore store(file, 1h);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
  store.set("k", Json(1));
  store.save();
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
}

}  // namespace
}  // namespace qv
