// Markdown of a section to the HTML of an export: markers, diagrams, the
// Markdown dialect, and what raw HTML may bring along.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "services/book_export/export_html.h"

namespace qv {
namespace {

struct Golden {
  const char* name;
  const char* markdown;
  const char* html;
};

std::string pdf(std::string_view md, const MermaidAssetMap& assets = {}) {
  return markdown_to_export_html(md, ExportTarget::Pdf, assets);
}
std::string epub(std::string_view md, const MermaidAssetMap& assets = {}) {
  return markdown_to_export_html(md, ExportTarget::Epub, assets);
}

TEST(ExportHtml, MarkersAndMarkdownGiveTheExpectedHtml) {
  const Golden cases[] = {
      {"fact with spaces, backslash, ./ and a reversed L range",
       "[fact: ./src\\main.rs : L12 - L8 ]", "<p>📎 src/main.rs:8-12</p>\n"},
      {"one line by #L", "[FACT:src/a.rs#L7]", "<p>📎 src/a.rs:7</p>\n"},
      {"a range of one line", "[FACT:src/a.rs:7-7]", "<p>📎 src/a.rs:7</p>\n"},
      {"a plus sign", "[FACT: src/a.rs:+7]", "<p>📎 src/a.rs:7</p>\n"},
      {"split at the last colon", "[FACT:C:\\work\\a.rs:3-4]", "<p>📎 C:/work/a.rs:3-4</p>\n"},
      {"no line part", "[FACT:src/a.rs]", "<p>[FACT:src/a.rs]</p>\n"},
      {"empty line part", "[FACT:src/a.rs:]", "<p>[FACT:src/a.rs:]</p>\n"},
      {"open range", "[FACT:src/a.rs:10-]", "<p>[FACT:src/a.rs:10-]</p>\n"},
      {"no path", "[FACT::10-20]", "<p>[FACT::10-20]</p>\n"},
      {"not a number", "[FACT:a.rs:x1]", "<p>[FACT:a.rs:x1]</p>\n"},
      {"above 32 bits", "[FACT:a.rs:4294967296]", "<p>[FACT:a.rs:4294967296]</p>\n"},
      {"a # wins over a later colon", "[FACT:a.rs:3#x]", "<p>[FACT:a.rs:3#x]</p>\n"},
      {"a marker over a line break", "see [FACT:src/a.rs:\n3-4] here",
       "<p>see 📎 src/a.rs:3-4 here</p>\n"},
      {"the path is shown as written", "[FACT:src/<a>&b/__init__.py:1]",
       "<p>📎 src/&lt;a&gt;&amp;b/__init__.py:1</p>\n"},
      {"also in code", "`[FACT:a/__b__.rs:2]`", "<p><code>📎 a/__b__.rs:2</code></p>\n"},
      {"double-underscore names keep their underscores in prose",
       "its __init__ module, __main__.py and __class_getitem__; __bold text__ stays bold",
       "<p>its __init__ module, __main__.py and __class_getitem__; <strong>bold text</strong> "
       "stays bold</p>\n"},
      {"and stay as written in code, link targets and tags",
       "`__init__` ``a ` __x__`` [l](http://h/__init__/) <a title=\"__x__\">t</a>\n\n"
       "    __indented__\n\n```\n__fenced__\n```",
       "<p><code>__init__</code> <code>a ` __x__</code> <a href=\"http://h/__init__/\">l</a> "
       "<a title=\"__x__\">t</a></p>\n<pre><code>__indented__\n</code></pre>\n"
       "<pre><code>__fenced__\n</code></pre>\n"},
      {"inference marker", "[INFERENCE] guess", "<p><strong>〔推断〕</strong> guess</p>\n"},
      {"inference inside a fenced block", "```\n[INFERENCE] x\n```",
       "<pre><code>**〔推断〕** x\n</code></pre>\n"},
      {"lower-case inference stays", "[inference] x", "<p>[inference] x</p>\n"},
      {"misspelt placeholders are text", "[[mermaid:d1]] [[MERMAID:d 1]]",
       "<p>[[mermaid:d1]] [[MERMAID:d 1]]</p>\n"},
      {"table", "| a | b |\n|---|---|\n| 1 | 2 |",
       "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n"
       "<td>1</td>\n<td>2</td>\n</tr>\n</tbody>\n</table>\n"},
      {"aligned table cells keep their alignment as a style", "|a|\n|:-:|\n|1|",
       "<table>\n<thead>\n<tr>\n<th style=\"text-align: center\">a</th>\n</tr>\n</thead>\n"
       "<tbody>\n<tr>\n<td style=\"text-align: center\">1</td>\n</tr>\n</tbody>\n</table>\n"},
      {"strikethrough", "~~x~~", "<p><del>x</del></p>\n"},
      {"raw inline HTML passes", "<kbd>x</kbd>", "<p><kbd>x</kbd></p>\n"},
      {"no task lists", "- [ ] x", "<ul>\n<li>[ ] x</li>\n</ul>\n"},
      {"no footnotes", "[^1]", "<p>[^1]</p>\n"},
      {"blank", " \n\t\n", ""},
      {"empty", "", ""},
  };
  for (const Golden& c : cases) {
    EXPECT_EQ(pdf(c.markdown), c.html) << c.name;
  }
}

TEST(ExportHtml, DiagramPlaceholdersCutTheSectionIntoPieces) {
  const MermaidAssetMap assets{{"d1", "iVBORw0KGgo="}};
  const std::string figure =
      "<figure class=\"mermaid-export\"><img src=\"data:image/png;base64,iVBORw0KGgo=\" "
      "alt=\"Mermaid 图表\" /></figure>";
  EXPECT_EQ(pdf("text [[MERMAID:d1]] more", assets), "<p>text</p>\n" + figure + "<p>more</p>\n");
  EXPECT_EQ(epub("text [[MERMAID:d1]] more", assets),
            "<p>text</p>\n<p class=\"mermaid-export\"><img src=\"images/d1.png\" "
            "alt=\"Mermaid 图表\" /></p><p>more</p>\n");
  // Without the image the diagram is gone, placeholder and all.
  EXPECT_EQ(pdf("text [[MERMAID:d1]] more"), "<p>text</p>\n<p>more</p>\n");
  EXPECT_EQ(pdf("[[MERMAID:d1]]"), "");

  // Each piece is rendered on its own: a list is closed before the image, a
  // reference defined in one piece does not resolve in another, and leading
  // indentation of a piece is trimmed away.
  EXPECT_EQ(pdf("- a\n[[MERMAID:d1]]\n- b", assets),
            "<ul>\n<li>a</li>\n</ul>\n" + figure + "<ul>\n<li>b</li>\n</ul>\n");
  EXPECT_EQ(pdf("[r]: http://x.test/\n[[MERMAID:d1]]\n[r]", assets), figure + "<p>[r]</p>\n");
  EXPECT_EQ(pdf("[[MERMAID:zz]]\n    code"), "<p>code</p>\n");
}

TEST(ExportHtml, EscapesTitleText) {
  EXPECT_EQ(escape_html_text("a < b & \"c\" 'd' > e"), "a &lt; b &amp; &quot;c&quot; 'd' &gt; e");
  EXPECT_EQ(escape_html_text("&amp;"), "&amp;amp;");
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A chapter written to hurt: unterminated markers, deep nesting of every
// kind, long runs of delimiters.
std::string adversarial_chapter(size_t bytes) {
  const std::string blocks[] = {
      std::string("[FACT:src/a.rs:1-"),
      std::string("[[MERMAID:"),
      std::string("[INFERENCE"),
      std::string(200, '>') + " quote\n",
      std::string("<div><span><table><tr><td><ul><li>"),
      std::string(100, '[') + std::string(100, '*') + std::string(100, '_') + "\n",
      std::string("- ") + std::string(60, ' ') + "- - - - item\n",
      std::string("`````` <a href=\"#x\"> &#x26; ~~ | a | b |\n"),
  };
  std::string out;
  for (size_t i = 0; out.size() < bytes; ++i) out += blocks[i % std::size(blocks)];
  out.resize(bytes);
  return out;
}

// The processor time of this thread (a busy machine stretches wall time, not
// this), the best of three runs.
double best_seconds(const std::string& markdown) {
  auto cpu_now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const double start = cpu_now();
    std::string html = markdown_to_export_html(markdown, ExportTarget::Epub, {});
    best = std::min(best, cpu_now() - start);
    EXPECT_FALSE(html.empty());
  }
  return best;
}

TEST(ExportHtml, AdversarialChapterConvertsInLinearTime) {
  const double quarter = best_seconds(adversarial_chapter(256 * 1024));
  const double full = best_seconds(adversarial_chapter(1024 * 1024));
  // Four times the input: about four times the work (quadratic would be 16).
  EXPECT_LT(full, 8 * quarter + 0.05) << quarter << " s for 256 KiB, " << full << " s for 1 MiB";
  EXPECT_LT(full, 20.0);
}

// The label of an inferred passage is one label wherever the book is read:
// the PDF and the EPUB say exactly what the reader's mark says in that
// language, from the reader's own table.
TEST(ExportHtml, InferenceLabelIsTheReadersLabelInEveryLanguage) {
  std::ifstream file(QV_UI_INFERENCE_LABELS);
  ASSERT_TRUE(file);
  const nlohmann::json labels = nlohmann::json::parse(file);
  ASSERT_EQ(labels.size(), 10u);
  for (const auto& [language, label] : labels.items()) {
    const BookTexts& texts = book_texts(language);
    EXPECT_EQ(texts.inference, label.get<std::string>()) << language;
    for (ExportTarget target : {ExportTarget::Pdf, ExportTarget::Epub}) {
      const std::string html = markdown_to_export_html("[INFERENCE] x", target, {}, texts);
      EXPECT_NE(html.find("<strong>" + label.get<std::string>() + "</strong>"), std::string::npos)
          << language << ": " << html;
    }
  }
}

}  // namespace
}  // namespace qv
