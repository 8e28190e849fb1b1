// A book in an isolated data directory, a project folder beside it, and the
// real host to run the knowledge commands through.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/json.h"
#include "lib/host.h"
#include "support/command_call.h"
#include "support/temp_dir.h"

namespace qv::test {

// Writes a file below `root`, creating its folders.
inline void write_under(const std::filesystem::path& root, const std::string& rel,
                        const std::string& bytes) {
  std::filesystem::path p = root / rel;
  std::filesystem::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + p.string());
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class KnowledgeBook : public ::testing::Test {
 protected:
  KnowledgeBook()
      : book_(home_.data_home() / "Quorvelant" / "books" / "group" / "book"),
        project_(home_.root() / "project") {
    std::filesystem::create_directories(book_);
    std::filesystem::create_directories(project_);
  }

  // Writes a file of the book or of the project (folders created).
  void book_file(const std::string& rel, const std::string& bytes) const {
    write_under(book_, rel, bytes);
  }
  void project_file(const std::string& rel, const std::string& bytes) const {
    write_under(project_, rel, bytes);
  }
  std::string index_file(const std::string& name) const {
    return slurp(book_ / "knowledge" / name);
  }

  CommandResult call(const std::string& name, Json args) {
    if (!args.contains("bookPath")) args["bookPath"] = book_.string();
    return call_command(host_.dispatcher(), name, args);
  }
  // The reply of a call that must succeed.
  Json ok(const std::string& name, Json args = Json::object()) {
    CommandResult r = call(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.value;
    return r.value;
  }
  // The error text of a call that must fail.
  std::string fails(const std::string& name, Json args = Json::object()) {
    CommandResult r = call(name, std::move(args));
    EXPECT_FALSE(r.ok) << name << " answered " << r.value;
    return r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
  }

  IsolatedHome home_;
  Host host_;
  std::filesystem::path book_;
  std::filesystem::path project_;
};

}  // namespace qv::test
