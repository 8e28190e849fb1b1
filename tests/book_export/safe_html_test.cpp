// Raw HTML in a book's Markdown, as an exported document receives it: no
// scripts, nothing fetched from elsewhere, and a structure a strict reader
// accepts.
#include <gtest/gtest.h>

#include "services/book_export/safe_html.h"

namespace qv {
namespace {

// Accepts only sources that begin with "data:image/png;", so http and file images in the cases
// below must fall back to their alt text. The flag decides whether a "#name" link may keep its
// href when this fragment holds no element with that id.
SafeHtmlPolicy embedded_images_only(bool foreign_fragment_links) {
  SafeHtmlPolicy policy;
  policy.image_allowed = [](std::string_view src) { return src.starts_with("data:image/png;"); };
  policy.foreign_fragment_links = foreign_fragment_links;
  return policy;
}

// Output is compared byte for byte, so attribute order, quoting and the " />" of empty elements
// are fixed here as well. Misplaced content is moved into a valid parent and its text kept: in
// "<ul>text<li>one</li>more</ul>" each loose text gets an li of its own, and a caption that comes
// after a row turns into a row.
TEST(SafeHtml, KeepsTheTextAndDropsWhatCouldRunOrFetch) {
  struct Case {
    const char* name;
    const char* html;
    const char* safe;
  } cases[] = {
      {"scripts and handlers", "<p onclick=\"x()\">a<script>alert(1)</script>b</p>", "<p>ab</p>"},
      {"remote and local images become their alt text",
       "<img src=\"http://127.0.0.1:9/x.png\" alt=\"remote &amp; pic\"><img src=\"file:///x.png\">",
       "remote &amp; pic"},
      {"embedded images stay, with an alt",
       "<img src=\"data:image/png;base64,AAA\" onerror=\"x\" width=\"20\">",
       "<img src=\"data:image/png;base64,AAA\" alt=\"\" width=\"20\" />"},
      {"frames, forms, styles, links and metadata",
       "<iframe src=\"http://x\"></iframe><form><input value=1>text</form><style>p{}</style>"
       "<link rel=preconnect href=\"http://127.0.0.1:9/\"><meta http-equiv=refresh "
       "content=\"0;url=http://x\"><base href=\"http://x/\"><svg><image href=\"http://x\"/></svg>",
       "text"},
      {"links keep web and mail addresses only",
       "<a href=\"javascript:alert(1)\">j</a><a href=\"http://x.test/a b\">w</a>"
       "<a href=\"x.html\">r</a><a href=\"mailto:a@b.c\">m</a>",
       "<a>j</a><a href=\"http://x.test/a%20b\">w</a><a>r</a><a href=\"mailto:a@b.c\">m</a>"},
      {"block in inline, orphan items, text in a list",
       "<span><div>x</div></span><li>orphan</li><ul>text<li>one</li>more</ul>",
       "<span>x</span>orphan<ul><li>text</li><li>one</li><li>more</li></ul>"},
      {"table parts out of place",
       "<td>cell</td><table>loose<tr><td>1</td></tr><caption>late</caption></table>",
       "cell<table><tr><td>loose</td></tr><tr><td>1</td></tr><tr><td>late</td></tr></table>"},
      {"ids unique and plain, alignment as a style, old elements renamed",
       "<div id=\"a\">1</div><div id=\"a\">2</div><div id=\"9x\">3</div>"
       "<p style=\"color:red\" align=\"center\" class=\"c\">s</p><center>c</center>"
       "<tt>t</tt><strike>s</strike><font color=red>f</font>",
       "<div id=\"a\">1</div><div>2</div><div>3</div><p class=\"c\" style=\"text-align: "
       "center\">s</p><div style=\"text-align: center\">c</div><code>t</code><s>s</s>f"},
      {"details keep one summary",
       "<details open><summary>S</summary>body<summary>two</summary></details>",
       "<details open=\"open\"><summary>S</summary>bodytwo</details>"},
      {"characters XML forbids", "a\x01\x08 &#1;&#x7f;&#xfffe;b", "<p>a b</p>"},
      {"unclosed elements are closed", "<p><em>open <b>bold", "<p><em>open <b>bold</b></em></p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitize_html_fragment(c.html, embedded_images_only(true)), c.safe) << c.name;
  }
}

// The target span follows both links, so ids from the whole fragment have to be known before a
// link is judged. Without foreign links "#gone" loses its href, but the a element and its text
// stay.
TEST(SafeHtml, LinksInsideOneFragmentNeedTheirTarget) {
  const char* html = "<a href=\"#here\">1</a><a href=\"#gone\">2</a><span id=\"here\">t</span>";
  EXPECT_EQ(sanitize_html_fragment(html, embedded_images_only(false)),
            "<a href=\"#here\">1</a><a>2</a><span id=\"here\">t</span>");
  EXPECT_EQ(sanitize_html_fragment(html, embedded_images_only(true)),
            "<a href=\"#here\">1</a><a href=\"#gone\">2</a><span id=\"here\">t</span>");
}

// The input opens 10000 elements and closes none. Kept in full, each div and span pair would take
// 24 bytes with its end tags, about 120000 in all; a limit below 2000 leaves room for at most 83
// pairs around the text.
TEST(SafeHtml, FlattensDeepNestingAndKeepsTheText) {
  std::string html;
  for (int i = 0; i < 5000; ++i) html += "<div><span>";
  html += "deep";
  std::string safe = sanitize_html_fragment(html, embedded_images_only(true));
  EXPECT_NE(safe.find("deep"), std::string::npos);
  EXPECT_LT(safe.size(), 2000u);
}

}  // namespace
}  // namespace qv
