// The PDF export: the document it prints, and how an export meets the
// shell's print view (here a fake one): waits, failures, clean-up and
// concurrent exports.
#include "services/book_export/pdf.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "common/app_error.h"
#include "lib/host.h"
#include "lib/shell_services.h"
#include "support/cjk.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(PdfDocument, CoverContentsSectionsAndEscapedTitles) {
  ExportContent content{"A & <B> \"C\"", "zh-CN", {}};
  content.sections.push_back({"T<1>", "\n  ## Own heading\n\ntext [[MERMAID:d1]]"});
  content.sections.push_back({"Second", "# Level one"});
  content.sections.push_back({"Third", "### Level three"});
  for (int i = 4; i <= 100; ++i) content.sections.push_back({"S" + std::to_string(i), "x"});
  const std::string doc = build_pdf_document(content, {{"d1", "QUI="}});

  EXPECT_TRUE(doc.starts_with("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n"));
  for (const char* text :
       {"<span class=\"export-brand-tag\">AI 源码深度解析专著生成器</span>",
        "<p class=\"export-cover-subtitle\">深度架构剖析 · 关键事实切片 · 全景技术专著</p>",
        "<span class=\"meta-item\">由 Quorvelant 引擎基于代码库智能构建</span>",
        "<h2>目 录</h2>\n    <span class=\"export-toc-meta\">共 100 节</span>",
        "<span class=\"sec-footer-brand\">💡 Quorvelant 源码深度解析专著</span>",
        "<span>💡 <strong>Quorvelant</strong> · AI 驱动的源码深度解读书籍生成器</span>\n"
        "    <span>官方网站：<a href=\""}) {
    EXPECT_NE(doc.find(text), std::string::npos) << text;
  }
  EXPECT_NE(doc.find("<title>A &amp; &lt;B&gt; &quot;C&quot;</title>"), std::string::npos);
  EXPECT_NE(doc.find("<h1 class=\"export-cover-title\">A &amp; &lt;B&gt; &quot;C&quot;</h1>"),
            std::string::npos);
  EXPECT_NE(doc.find("📚 全书共 100 节"), std::string::npos);
  EXPECT_NE(doc.find("<a href=\"#section-0\" class=\"export-toc-item\">\n"
                     "      <span class=\"export-toc-title\">T&lt;1&gt;</span>\n"
                     "      <span class=\"export-toc-leader\"></span>\n"
                     "      <span class=\"export-toc-num\">01</span>"),
            std::string::npos);
  EXPECT_NE(doc.find("<span class=\"export-toc-num\">100</span>"), std::string::npos);
  EXPECT_NE(doc.find("<section class=\"export-section\" id=\"section-99\">"), std::string::npos);
  EXPECT_NE(doc.find("第 100 节"), std::string::npos);
  EXPECT_EQ(doc.find("id=\"section-100\""), std::string::npos);

  // "# " and "## " bring their own heading; "### " does not.
  EXPECT_EQ(doc.find("<h2>T&lt;1&gt;</h2>"), std::string::npos);
  EXPECT_EQ(doc.find("<h2>Second</h2>"), std::string::npos);
  EXPECT_NE(doc.find("<section class=\"export-section\" id=\"section-2\">\n"
                     "  <div class=\"export-running-header\">Quorvelant · A &amp; &lt;B&gt; "
                     "&quot;C&quot;</div>\n  <h2>Third</h2>\n"),
            std::string::npos);
  EXPECT_NE(doc.find("<img src=\"data:image/png;base64,QUI=\" alt=\"Mermaid 图表\" />"),
            std::string::npos);
  // The page may load nothing from elsewhere.
  EXPECT_NE(doc.find("Content-Security-Policy\" content=\"default-src 'none'; img-src data:;"),
            std::string::npos);
  EXPECT_EQ(count(doc, "<section "), 100u);
}

// Every text the export adds follows the book language; the book's own
// content is left as it is.
TEST(PdfDocument, AddedTextsFollowTheBookLanguage) {
  for (const char* language : {"en-US", "de-DE", "es-ES", "fr-FR", "pt-BR", "ru-RU", "it"}) {
    ExportContent content{"Title", language, {}};
    content.sections.push_back({"", "### Body [INFERENCE] text [[MERMAID:d1]]"});
    const std::string doc = build_pdf_document(content, {{"d1", "QUI="}});
    EXPECT_EQ(test::first_cjk(doc), "") << language;
  }
  ExportContent english{"Title", "en-US", {{"One", "### x [INFERENCE] y"}, {"Two", "z"}}};
  const std::string doc = build_pdf_document(english, {});
  for (const char* text :
       {"<h2>Contents</h2>\n    <span class=\"export-toc-meta\">Sections: 2</span>",
        "<span class=\"sec-footer-page\">Section 2</span>", "<strong>[Inference]</strong>"}) {
    EXPECT_NE(doc.find(text), std::string::npos) << text;
  }
}

TEST(PdfDocument, FileUrlsAreEncoded) {
  EXPECT_EQ(file_url("/tmp/a b/中.html"), "file:///tmp/a%20b/%E4%B8%AD.html");
  EXPECT_EQ(file_url("/x/q?#%.html"), "file:///x/q%3F%23%25.html");
}

TEST(PdfDocument, TempFileUnderADottedTmpdirHasAPlainAddress) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "t");
  fs::create_directory_symlink(dir.path() / "t", dir.path() / "link");
  for (const std::string& tmpdir :
       {(dir.path() / "t/../t/./").string(), (dir.path() / "link/../t/.").string()}) {
    test::ScopedEnv env("TMPDIR", tmpdir);
    PdfTempFile file(1, "<p>x</p>");
    const std::string url = file_url(file.path());
    EXPECT_EQ(url.find("/../"), std::string::npos) << url;
    EXPECT_EQ(url.find("/./"), std::string::npos) << url;
    EXPECT_TRUE(fs::is_regular_file(url.substr(7))) << url;
  }
}

// In a forked export: tells the test through this pipe that the export has
// come to the step it is to be killed at, and waits there for the kill.
int stop_signal_fd = -1;
std::optional<ExportStep> stop_at;
int stop_at_nth = 1;

[[noreturn]] void stop_here() {
  char byte = 1;
  (void)!::write(stop_signal_fd, &byte, 1);
  for (;;) ::pause();
}

// A print view that does what each test tells it to.
class FakeShell : public ShellServices {
 public:
  enum class Load { Finish, Never, Fail, Gone };
  // StopHalfway writes part of a file and stops the process there.
  enum class Print { Write, WriteEmpty, Fail, Never, Abandon, Refuse, StopHalfway };
  Load load = Load::Finish;
  Print print = Print::Write;

  struct Window {
    std::string label;
    fs::path document;
    bool private_file = false;
    bool closed = false;
  };

  void open_print_window(const std::string& label, const std::string& url,
                         std::function<void(bool, const std::string&)> on_load) override {
    std::lock_guard lock(mu_);
    if (label == refuse_label) throw AppError::message("no window");
    Window w{label, url.substr(7)};
    struct stat file {
    }, folder{};
    w.private_file = ::stat(w.document.c_str(), &file) == 0 && (file.st_mode & 0777) == 0600 &&
                     ::stat(w.document.parent_path().c_str(), &folder) == 0 &&
                     (folder.st_mode & 0777) == 0700;
    windows.push_back(w);
    if (load == Load::Finish) std::thread(on_load, true, "").detach();
    if (load == Load::Fail) std::thread(on_load, false, "Error opening file: gone").detach();
    if (load == Load::Gone) on_load(false, "the print window was closed");
  }

  void print_window_to_pdf(const std::string&, const std::string& output,
                           const PageMargins& margins,
                           std::function<void(PrintEnd, const std::string&)> done) override {
    if (print == Print::Refuse) throw AppError::message("window gone");
    printed_margins = margins;
    if (print == Print::StopHalfway) {
      std::ofstream(output) << "%PDF-1.4 half" << std::flush;
      stop_here();
    }
    if (print == Print::Write || print == Print::WriteEmpty) {
      std::ofstream(output) << (print == Print::Write ? "%PDF-1.4 fake" : "");
      done(PrintEnd::Printed, "");
    } else if (print == Print::Fail) {
      done(PrintEnd::Failed, "printer on fire");
    } else if (print == Print::Abandon) {
      done(PrintEnd::Abandoned, "");
    }
  }

  void close_print_window(const std::string& label) override {
    std::lock_guard lock(mu_);
    for (Window& w : windows) {
      if (w.label == label) w.closed = true;
    }
  }

  std::mutex mu_;
  std::vector<Window> windows;
  std::string refuse_label;
  PageMargins printed_margins;
};

class PdfExport : public ::testing::Test {
 protected:
  PdfExport() {
    fs::create_directories(book_);
    std::ofstream(book_ / "meta.json") << R"({"title":"Fake & Book"})";
    std::ofstream(book_ / "full-book.md") << "# One\n\ntext";
    host_.context().shell = &shell_;
  }
  ~PdfExport() override { host_.context().shell = nullptr; }

  nlohmann::ordered_json run() {
    return export_book_pdf(host_.context(), book_.string(), std::nullopt, out_.string(), timings_);
  }
  std::string error() {
    try {
      run();
    } catch (const AppError& e) {
      return e.text();
    }
    return "(no error)";
  }
  // Nothing of a failed export is left: no window, no document, no file.
  void expect_all_gone() {
    for (const auto& w : shell_.windows) {
      EXPECT_TRUE(w.closed) << w.label;
      EXPECT_FALSE(fs::exists(w.document)) << w.document;
      EXPECT_FALSE(fs::exists(w.document.parent_path())) << w.document;
    }
    EXPECT_TRUE(!fs::exists(out_) || fs::is_empty(out_));
  }

  test::IsolatedHome home_;
  Host host_;
  FakeShell shell_;
  fs::path book_ = home_.data_home() / "Quorvelant" / "books" / "g" / "b";
  fs::path out_ = home_.root() / "out";
  // The waits end as soon as the fake shell answers, so their bounds are
  // generous: a loaded machine never runs them out. A test of a wait that
  // runs out makes that one short.
  PdfTimings timings_{60s, 1ms, 60s};
};

TEST_F(PdfExport, PrintsThroughAHiddenWindowAndCleansUp) {
  auto reply = run();
  EXPECT_EQ(
      reply.dump(),
      nlohmann::ordered_json({{"exportPath", reply["exportPath"]}, {"format", "pdf"}}).dump());
  const fs::path file = reply["exportPath"].get<std::string>();
  EXPECT_EQ(file.parent_path(), out_);
  EXPECT_TRUE(file.filename().string().starts_with("Fake___Book-"));
  EXPECT_EQ(test::slurp(file), "%PDF-1.4 fake");
  EXPECT_EQ(shell_.printed_margins.top, 18);
  EXPECT_EQ(shell_.printed_margins.bottom, 20);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0644));
  ASSERT_EQ(shell_.windows.size(), 1u);
  const auto& w = shell_.windows[0];
  EXPECT_TRUE(w.label.starts_with("pdf-export-"));
  EXPECT_TRUE(w.private_file);
  EXPECT_EQ(w.document.filename(),
            "quorvelant-export-" + std::to_string(::getpid()) + "-" + w.label.substr(11) + ".html");
  EXPECT_TRUE(w.closed);
  EXPECT_FALSE(fs::exists(w.document.parent_path()));
  // Only the PDF is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 1);
}

TEST_F(PdfExport, EveryFailureNamesItsStepAndLeavesNothingBehind) {
  shell_.load = FakeShell::Load::Never;
  timings_.load = 200ms;
  EXPECT_EQ(error(), "PDF 导出失败：PDF 导出超时：文档未能完成加载。");
  // A page that could not be loaded, or a window gone before its page
  // loaded, ends the wait at once and is no timeout: the reply says why.
  timings_.load = 1h;
  shell_.load = FakeShell::Load::Fail;
  EXPECT_EQ(error(), "PDF 导出失败：无法加载导出 HTML：Error opening file: gone");
  shell_.load = FakeShell::Load::Gone;
  EXPECT_EQ(error(), "PDF 导出失败：无法加载导出 HTML：the print window was closed");
  shell_.load = FakeShell::Load::Finish;
  shell_.print = FakeShell::Print::Fail;
  EXPECT_EQ(error(), "PDF 导出失败：PDF 导出失败：printer on fire");
  shell_.print = FakeShell::Print::Never;
  timings_.print = 200ms;
  EXPECT_EQ(error(), "PDF 导出失败：PDF 写入超时。");
  shell_.print = FakeShell::Print::Abandon;
  timings_.print = 1h;
  EXPECT_EQ(error(), "PDF 导出失败：PDF 写入超时。");
  shell_.print = FakeShell::Print::Refuse;
  EXPECT_EQ(error(), "PDF 导出失败：无法访问 PDF 导出视图：window gone");
  shell_.print = FakeShell::Print::WriteEmpty;
  EXPECT_TRUE(error().starts_with("PDF 导出失败：导出文件为空："));
  expect_all_gone();

  shell_.refuse_label = "pdf-export-" + std::to_string(take_pdf_export_number() + 1);
  EXPECT_EQ(error(), "PDF 导出失败：无法创建 PDF 导出视图：no window");
  host_.context().shell = nullptr;
  EXPECT_TRUE(error().starts_with("PDF 导出失败：无法创建 PDF 导出视图："));
  expect_all_gone();
}

TEST_F(PdfExport, ConcurrentExportsUseTheirOwnWindowsDocumentsAndFiles) {
  std::vector<std::future<nlohmann::ordered_json>> runs;
  for (int i = 0; i < 4; ++i) runs.push_back(std::async(std::launch::async, [&] { return run(); }));
  std::set<std::string> files;
  for (auto& r : runs) files.insert(r.get()["exportPath"].get<std::string>());
  EXPECT_EQ(files.size(), 4u);
  std::set<std::string> labels, documents;
  for (const auto& w : shell_.windows) {
    labels.insert(w.label);
    documents.insert(w.document.string());
  }
  EXPECT_EQ(labels.size(), 4u);
  EXPECT_EQ(documents.size(), 4u);
  for (const auto& f : files) EXPECT_EQ(test::slurp(f), "%PDF-1.4 fake");
}

// An export killed at each step where something of it is half made leaves
// nothing in the export folder or the temporary folder; what it leaves in its
// staging folder is swept by a later export once no longer new.
TEST_F(PdfExport, AKilledExportLeavesNothingOutsideItsStagingWhichALaterExportSweeps) {
  const fs::path tmp = home_.root() / "tmp";
  fs::create_directories(tmp);
  test::ScopedEnv tmpdir("TMPDIR", tmp.string());
  const fs::path staging = home_.root() / ".cache" / "com.quorvelant.app" / "exports";
  auto entries = [](const fs::path& dir) {
    std::set<std::string> names;
    if (fs::exists(dir)) {
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        names.insert(fs::relative(e.path(), dir).string());
      }
    }
    return names;
  };

  // Where each kill happens: at the n-th time the export comes to a step, or
  // in the print view; and the export folder, on the staging folder's file
  // system (the file is moved) or, where the machine has one, on another
  // (its bytes are copied into a file named once whole).
  struct Kill {
    const char* what;
    std::optional<ExportStep> step;
    int nth;
    fs::path folder;
  };
  std::vector<Kill> kills = {{"writing the document", ExportStep::WritingDocument, 1, out_},
                             {"printing", std::nullopt, 0, out_},
                             {"naming the file", ExportStep::NamingFile, 1, out_}};
  struct stat here {
  }, shm{};
  if (::stat(home_.root().c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 &&
      here.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0) {
    char pattern[] = "/dev/shm/qv-pdf-test-XXXXXX";
    if (::mkdtemp(pattern)) {
      kills.push_back({"copying the file to another file system", ExportStep::NamingFile, 2,
                       fs::path(pattern) / "out"});
    }
  }
  std::set<std::string> left;
  for (const Kill& kill : kills) {
    SCOPED_TRACE(kill.what);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      stop_signal_fd = fds[1];
      out_ = kill.folder;
      if (!kill.step) shell_.print = FakeShell::Print::StopHalfway;
      stop_at = kill.step;
      stop_at_nth = kill.nth;
      export_step_probe = [](ExportStep reached) {
        if (reached == stop_at && --stop_at_nth == 0) stop_here();
      };
      try {
        run();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "export: %s\n", e.what());
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    pollfd reached{fds[0], POLLIN, 0};
    char byte = 0;
    const bool stopped =
        ::poll(&reached, 1, int(std::chrono::milliseconds(test::kPatience).count())) == 1 &&
        ::read(fds[0], &byte, 1) == 1;
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(fds[0]);
    ASSERT_TRUE(stopped) << "the export never came to the step";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(entries(kill.folder), std::set<std::string>{});
    if (kill.folder != out_) fs::remove_all(kill.folder.parent_path());
    EXPECT_EQ(entries(tmp), std::set<std::string>{});
    // The export's own staging folder is still there, locked by no one.
    std::set<std::string> now = entries(staging);
    for (const auto& name : left) now.erase(name);
    EXPECT_FALSE(now.empty());
    for (const auto& name : now) {
      EXPECT_TRUE(name.starts_with("dl-")) << name;
    }
    left.merge(now);
  }

  // A later export passes by folders made a moment ago (a live export may
  // not have locked its own yet) ...
  run();
  EXPECT_EQ(entries(staging), left);
  // ... and sweeps those a minute old.
  const timespec old[2] = {{1, 0}, {1, 0}};
  for (const auto& e : fs::directory_iterator(staging)) {
    ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), old, 0), 0);
  }
  run();
  EXPECT_EQ(entries(staging), std::set<std::string>{});
  EXPECT_EQ(entries(tmp), std::set<std::string>{});
  EXPECT_EQ(entries(out_).size(), 2u);
}

}  // namespace
}  // namespace qv
