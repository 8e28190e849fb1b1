/*
 * Builds one report from Git's view of a folder and the citations in a book. analyze_change_impact
 * probes the repository, switches off its content filters, then diffs the working tree, or the
 * last commit when that diff is empty. parse_git_diff turns the output into files, contexts and
 * hunks; the files are filtered by the topic's key files, and the hunks are compared with the line
 * ranges cited in the chapters. A diff that fails, or a git that cannot start, becomes a status in
 * the report instead of an exception, and that status decides the summary and whether facts are
 * examined.
 */
#include "services/change_radar/change_radar.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "common/app_error.h"
#include "common/text.h"
#include "services/books/book_files.h"
#include "services/books/change_detect.h"
#include "services/change_radar/diff_parse.h"
#include "services/git/git.h"

namespace qv {

namespace {

constexpr size_t kSnippetLimit = 8000;

// What a git run of the radar may hold in memory: far more than a diff of any
// real change needs, so that a repository's configuration (a file of no end
// for it to read) ends the run rather than the machine's memory.
constexpr size_t kGitMemoryLimit = size_t{2} << 30;

// Git's empty tree, by the repository's object format.
std::string empty_tree(const std::string& object_format) {
  // Used as the base of a diff where no commit can serve, so that each file shows as added. Any
  // format other than "sha256" gets the shorter SHA-1 id.
  return object_format == "sha256"
             ? "6ef19b41225c5369f1c104d45d8d85efa9b057b53b14b4b9b939dd74decc5321"
             : "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "",
// "b", and empty text gives no lines.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    out.emplace_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

// Git's first line of complaint, as text.
std::string first_error_line(const ProcessResult& r) {
  // Tested first, so that whatever git printed before it was stopped is not shown as the cause.
  if (r.timed_out) return "git did not answer in time";
  std::string text = utf8_lossy(r.err);
  for (const auto& line : split_lines(text)) {
    std::string_view t = trim_unicode(line);
    if (!t.empty()) return std::string(t);
  }
  return "git exited with code " + std::to_string(r.exit_code);
}

// Runs git in the project folder: English messages, no optional locks, no
// repository chosen by the host's environment, no fetch, and the
// configuration entries that switch off the repository's content filters.
class GitRunner {
 public:
  // The order file sorts a diff's files and is read whole first: one named
  // by the repository (/dev/zero) would never end.
  explicit GitRunner(const std::string& folder) : config_{{"diff.orderFile", "/dev/null"}} {
    options_.cwd = folder;
  }

  // Works on a copy of the options but passes the current config_, so entries added by
  // disarm_filters hold for the runs that come after it.
  ProcessResult run(const std::vector<std::string>& args) {
    ProcessOptions options = options_;
    options.timeout = std::chrono::minutes(2);
    options.output_limit = 512u * 1024 * 1024;
    options.memory_limit = kGitMemoryLimit;
    // The probe in analyze_change_impact recognises a folder outside any repository by Git's
    // English message; a translated one would be reported as Failed instead of NotRepository.
    options.env = {{"LC_ALL", "C"},
                   {"LANGUAGE", std::nullopt},
                   {"GIT_OPTIONAL_LOCKS", "0"},
                   {"GIT_DIR", std::nullopt},
                   {"GIT_WORK_TREE", std::nullopt},
                   {"GIT_INDEX_FILE", std::nullopt},
                   {"GIT_OBJECT_DIRECTORY", std::nullopt},
                   {"GIT_COMMON_DIR", std::nullopt},
                   {"GIT_EXTERNAL_DIFF", std::nullopt},
                   // A partial clone fetches a missing object from its remote
                   // on demand, which runs the repository's own upload-pack
                   // or ssh command: no fetch ever happens here, by the
                   // switch newer Git knows and by allowing no transport at
                   // all (this list overrides every protocol setting).
                   {"GIT_NO_LAZY_FETCH", "1"},
                   {"GIT_ALLOW_PROTOCOL", "none"}};
    return run_git(args, options, config_);
  }

  // Clean, smudge and process filters that ".gitattributes" names would run
  // programs of the repository's choosing while Git compares the working
  // tree: each configured one is set to nothing, which Git takes as no
  // filter.
  void disarm_filters() {
    ProcessResult r = run({"config", "-z", "--name-only", "--get-regexp", "^filter\\."});
    // "git config" also exits with an error code when no key matches, so this is the usual way out
    // for a repository without filters.
    if (!r.success()) return;
    std::vector<std::string> names;
    size_t at = 0;
    while (at < r.out.size()) {
      size_t nul = r.out.find('\0', at);
      if (nul == std::string::npos) nul = r.out.size();
      std::string key = r.out.substr(at, nul - at);
      at = nul + 1;
      // A driver's name may itself hold dots, so the last dot ends it: "filter.a.b.clean" has it
      // at 10, and substr(7, 3) gives "a.b". A dot at 7 or before means there is no driver name.
      size_t dot = key.rfind('.');
      if (key.rfind("filter.", 0) != 0 || dot == std::string::npos || dot <= 7) continue;
      std::string driver = key.substr(7, dot - 7);
      if (std::find(names.begin(), names.end(), driver) == names.end()) names.push_back(driver);
    }
    for (const auto& driver : names) {
      for (const char* what : {"clean", "smudge", "process"}) {
        config_.emplace_back("filter." + driver + "." + what, "");
      }
      // Git treats a required filter that has no command as an error, so emptying the commands
      // alone would make the diff fail.
      config_.emplace_back("filter." + driver + ".required", "false");
    }
  }

 private:
  ProcessOptions options_;
  std::vector<std::pair<std::string, std::string>> config_;
};

std::vector<std::string> diff_args(std::vector<std::string> revisions) {
  // "--raw" with "-z" gives the NUL-ended records that parse_git_diff reads ahead of the patch.
  // "--relative" limits the diff to the project folder and names files from there, even when the
  // repository starts higher up. The switches against external diffs and text conversion keep
  // configured programs from running.
  std::vector<std::string> args = {
      "diff", "--no-ext-diff",   "--no-textconv",   "--no-color", "--relative", "--submodule=short",
      "-M",   "--src-prefix=a/", "--dst-prefix=b/", "--raw",      "-p",         "-z",
      "-U3"};
  args.insert(args.end(), revisions.begin(), revisions.end());
  // Ends the revisions, so that a file which happens to be called "HEAD" cannot make the argument
  // ambiguous.
  args.push_back("--");
  return args;
}

bool blank(std::string_view s) {
  return trim_unicode(s).empty();
}

std::optional<uint32_t> read_line_number(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  // Ten digits cannot overflow the 64-bit sum, and the test after the loop refuses what does not
  // fit 32 bits, such as 4294967296.
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string_view drop_line_letters(std::string_view s) {
  while (!s.empty() && (s[0] == 'L' || s[0] == 'l')) s.remove_prefix(1);
  return s;
}

struct CitedLines {
  std::string path;
  uint32_t start = 0;
  uint32_t end = 0;
};

// The body of a fact marker: a path, then "#" or ":" and a line or a range.
std::optional<CitedLines> read_marker_body(std::string_view body) {
  body = trim_unicode(body);
  size_t split = body.rfind('#');
  if (split == std::string_view::npos) split = body.rfind(':');
  if (split == std::string_view::npos) return std::nullopt;
  CitedLines c;
  c.path = normalize_key_file(body.substr(0, split));
  if (c.path.empty()) return std::nullopt;
  std::string_view lines = drop_line_letters(trim_unicode(body.substr(split + 1)));
  std::string_view from = lines;
  std::string_view to = lines;
  if (size_t dash = lines.find('-'); dash != std::string_view::npos) {
    from = trim_unicode(lines.substr(0, dash));
    to = drop_line_letters(trim_unicode(lines.substr(dash + 1)));
  }
  auto a = read_line_number(from);
  auto b = read_line_number(to);
  if (!a || !b) return std::nullopt;
  c.start = std::min(*a, *b);
  c.end = std::max(*a, *b);
  return c;
}

bool is_regex_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The bodies of the chapter's "[FACT:…]" markers, left to right.
std::vector<std::string_view> marker_bodies(std::string_view content) {
  // The views point into the chapter's text, which must outlive them.
  std::vector<std::string_view> out;
  static constexpr std::string_view kOpen = "[FACT:";
  size_t at = 0;
  while ((at = content.find(kOpen, at)) != std::string_view::npos) {
    size_t start = at + kOpen.size();
    size_t close = content.find(']', start);
    // With no "]" left in the text, no later marker can be closed either.
    if (close == std::string_view::npos) break;
    if (close == start) {  // "[FACT:]" holds no body
      at = start;
      continue;
    }
    // Skips leading white space but leaves at least one character; a body of blanks alone is then
    // refused by read_marker_body.
    size_t body = start;
    while (body + 1 < close && is_regex_space(content[body])) ++body;
    out.push_back(content.substr(body, close - body));
    at = close + 1;
  }
  return out;
}

void find_touched_facts(const std::filesystem::path& book_dir, const std::vector<DiffHunk>& hunks,
                        ChangeImpactReport& report) {
  std::vector<BookChapterEntry> chapters;
  try {
    chapters = read_book_chapters(book_dir);
  } catch (const std::exception&) {
    // facts_checked stays false, which tells an unreadable book from one whose facts no hunk
    // touches.
    return;
  }
  report.facts_checked = true;
  for (const auto& chapter : chapters) {
    for (std::string_view body : marker_bodies(chapter.content)) {
      auto cited = read_marker_body(body);
      if (!cited) continue;
      auto hunk = std::find_if(hunks.begin(), hunks.end(), [&](const DiffHunk& h) {
        return key_file_matches(h.file, cited->path) && cited->start <= h.last_line &&
               h.first_line <= cited->end;
      });
      if (hunk == hunks.end()) continue;
      TouchedFact f;
      f.raw = "[FACT:" + cited->path + ":" + std::to_string(cited->start) + "-" +
              std::to_string(cited->end) + "]";
      f.path = cited->path;
      f.start_line = cited->start;
      f.end_line = cited->end;
      f.chapter_title = chapter.title;
      f.chapter_id = chapter.id;
      f.diff_hunk = hunk->text;
      // Only the entry recorded last is compared, so a run of equal citations counts once.
      if (!report.touched_facts.empty() && report.touched_facts.back().raw == f.raw) continue;
      report.touched_facts.push_back(std::move(f));
    }
  }
}

// Reads the finished lists and the status, so it has to run after they are filled.
std::string summary_for(const ChangeImpactReport& r) {
  switch (r.git_status) {
    case GitStatus::Missing:
      return "未找到 Git 程序，无法读取近期变更；本次未做任何比对。";
    case GitStatus::NotRepository:
      return "该目录不在 Git 仓库中，无法读取近期变更；本次未做任何比对。";
    case GitStatus::Failed:
      return "Git 读取变更失败（" + r.git_message + "）；本次未做任何比对。";
    case GitStatus::Ok:
      break;
  }
  if (r.topic_changed_files.empty()) {
    return "近期变更未波及「" + r.topic + "」主题的设定关键文件，该主题知识内容依然完全有效。";
  }
  return "检测到 " + std::to_string(r.topic_changed_files.size()) +
         " 个涉及主题的关键文件发生改动，影响了 " + std::to_string(r.modified_symbols.size()) +
         " 处核心符号逻辑，直接触及专著中 " + std::to_string(r.touched_facts.size()) +
         " 处 FACT 事实锚点。建议在合并 AI 代码前重点审查这些受影响的锚点与上下文。";
}

void fail(ChangeImpactReport& r, const ProcessResult& result) {
  r.git_status = GitStatus::Failed;
  r.git_message = first_error_line(result);
}

}  // namespace

ChangeImpactReport analyze_change_impact(const std::string& source_path, const std::string& topic,
                                         const std::vector<std::string>& key_files,
                                         const std::optional<std::filesystem::path>& book_dir) {
  struct stat st;
  // stat follows links, so a link to a folder is accepted.
  if (stat(source_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw AppError::message("源码目录不存在: " + echoed(source_path));
  }
  ChangeImpactReport r;
  r.topic = topic;
  std::vector<std::string> keys;
  for (const auto& k : key_files) keys.push_back(normalize_key_file(k));

  GitRunner git(source_path);
  std::string diff_output;
  try {
    // One run answers three questions: the first line says whether this is a work tree, the second
    // gives the object format, and the exit code tells whether HEAD names a commit. A repository
    // without commits still prints both lines and exits with 1, which is why 1 counts as an
    // answer.
    ProcessResult probe = git.run(
        {"rev-parse", "--is-inside-work-tree", "--show-object-format", "-q", "--verify", "HEAD"});
    std::vector<std::string> lines = split_lines(probe.out);
    bool answered =
        !probe.timed_out && (probe.exit_code == 0 || probe.exit_code == 1) && lines.size() >= 2;
    if (answered && lines[0] == "true") {
      r.git_status = GitStatus::Ok;
    } else if ((answered && lines[0] == "false") ||
               (probe.exit_code == 128 &&
                probe.err.find("not a git repository") != std::string::npos)) {
      // "false" comes from a folder inside the ".git" folder or from a bare repository. Git uses
      // code 128 for other fatal errors too, so the message has to match as well.
      r.git_status = GitStatus::NotRepository;
    } else {
      fail(r, probe);
    }
    if (r.git_status == GitStatus::Ok) {
      bool has_head = probe.exit_code == 0;
      std::string none = empty_tree(lines[1]);
      // Must come before the first diff, because comparing the working tree is what would run the
      // filters.
      git.disarm_filters();
      // Compared with HEAD, staged and unstaged changes show together; files Git does not track
      // are left out.
      ProcessResult work = git.run(diff_args({has_head ? "HEAD" : none}));
      if (!work.success()) {
        fail(r, work);
      } else if (work.out.empty() && has_head) {
        // Nothing changed since the last commit: the last commit itself,
        // against its first parent, or against nothing for the first commit.
        ProcessResult parent = git.run({"rev-parse", "-q", "--verify", "HEAD^1"});
        // The printed id ends in a newline, which must go before it can serve as an argument.
        std::string base =
            parent.success() ? std::string(trim_unicode(utf8_lossy(parent.out))) : none;
        ProcessResult last = git.run(diff_args({base, "HEAD"}));
        if (!last.success()) {
          fail(r, last);
        } else {
          diff_output = std::move(last.out);
          r.diff_scope = DiffScope::LastCommit;
        }
      } else {
        diff_output = std::move(work.out);
        // Empty output gets here only when there is no commit yet, so there is no last commit to
        // fall back on.
        r.diff_scope = diff_output.empty() ? DiffScope::None : DiffScope::WorkingTree;
      }
    }
  } catch (const SpawnError&) {
    // Replaces an Ok that an earlier run may have set.
    r.git_status = GitStatus::Missing;
  }
  r.has_git = r.git_status == GitStatus::Ok;
  if (!r.has_git) {
    r.diff_scope = DiffScope::None;
    // The parser then gets empty text and yields empty lists, so the steps below need no branch of
    // their own for a failure.
    diff_output.clear();
  }

  ParsedDiff diff = parse_git_diff(diff_output);
  if (blank(diff.patch) && diff.files.empty() && r.diff_scope != DiffScope::None) {
    r.diff_scope = DiffScope::None;
  }
  r.total_changed_files = diff.files.size();
  for (const auto& path : diff.files) {
    // Without key files each changed file belongs to the topic.
    bool topic_file = keys.empty() || std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
                        return key_file_matches(path, k);
                      });
    if (topic_file) r.topic_changed_files.push_back(path);
  }
  for (auto& c : diff.contexts) {
    // Neighbouring hunks in the same context become one entry, which keeps the range of the first.
    if (!r.modified_symbols.empty() && r.modified_symbols.back().file_path == c.file &&
        r.modified_symbols.back().symbol_name == c.context) {
      continue;
    }
    r.modified_symbols.push_back({c.file, c.context, "modified", c.range});
  }
  if (book_dir && r.has_git) find_touched_facts(*book_dir, diff.hunks, r);
  std::string_view snippet = cut_utf8(diff.patch, kSnippetLimit);
  r.diff_snippet = std::string(snippet);
  // The notice is added after the cut, so a shortened snippet is longer than the limit by its
  // length.
  if (snippet.size() < diff.patch.size()) r.diff_snippet += "\n\n... (后续变更过多已截断)";
  r.summary = summary_for(r);
  return r;
}

nlohmann::ordered_json change_impact_report_to_json(const ChangeImpactReport& r) {
  using OJ = nlohmann::ordered_json;
  // An ordered object keeps the order of insertion, so the order of these assignments is the order
  // of the reply.
  OJ out = OJ::object();
  out["topic"] = r.topic;
  out["totalChangedFiles"] = r.total_changed_files;
  out["topicChangedFiles"] = r.topic_changed_files;
  OJ symbols = OJ::array();
  for (const auto& s : r.modified_symbols) {
    OJ o = OJ::object();
    o["filePath"] = s.file_path;
    o["symbolName"] = s.symbol_name;
    o["changeType"] = s.change_type;
    o["lineRange"] = s.line_range;
    symbols.push_back(std::move(o));
  }
  out["modifiedSymbols"] = std::move(symbols);
  OJ facts = OJ::array();
  for (const auto& f : r.touched_facts) {
    OJ o = OJ::object();
    o["raw"] = f.raw;
    o["path"] = f.path;
    o["startLine"] = f.start_line;
    o["endLine"] = f.end_line;
    o["chapterTitle"] = f.chapter_title;
    o["chapterId"] = f.chapter_id;
    o["status"] = f.status;
    o["diffHunk"] = f.diff_hunk;
    facts.push_back(std::move(o));
  }
  out["touchedFacts"] = std::move(facts);
  out["diffSnippet"] = r.diff_snippet;
  out["summary"] = r.summary;
  out["hasGit"] = r.has_git;
  // Indexed by the enum's value: these names, and those of kScope below, must stay in the order in
  // which the enumerators are declared.
  static const char* kStatus[] = {"ok", "missing", "notRepository", "failed"};
  out["gitStatus"] = kStatus[static_cast<int>(r.git_status)];
  if (r.git_status == GitStatus::Failed) out["gitMessage"] = r.git_message;
  static const char* kScope[] = {"none", "workingTree", "lastCommit"};
  out["diffScope"] = kScope[static_cast<int>(r.diff_scope)];
  out["factsChecked"] = r.facts_checked;
  return out;
}

}  // namespace qv
