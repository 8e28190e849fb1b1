/*
 * Turns one section's Markdown into an HTML fragment through a chain of text passes whose order
 * matters. Over the whole section the inference marker becomes bold text and fact citations become
 * numbered tokens, with their labels kept in a list. The text is then cut at diagram placeholders.
 * A text piece has its double-underscore names escaped, is rendered, gets its labels back and is
 * sanitized under a policy for the target, while a diagram becomes image markup directly. The
 * label list spans all pieces, because token numbers count through the section.
 */
#include "services/book_export/export_html.h"

#include <md4c-html.h>

#include <cctype>
#include <vector>

#include "common/app_error.h"
#include "common/text.h"
#include "services/book_export/safe_html.h"
#include "services/source_slice/fact_markers.h"

namespace qv {
namespace {

using sv = std::string_view;

constexpr sv kInferenceMarker = "[INFERENCE]";
constexpr sv kDiagramOpen = "[[MERMAID:";
constexpr sv kDiagramClose = "]]";

// The label goes in as Markdown bold, so this must run before rendering. With the label "Guess",
// "[INFERENCE] x" becomes "**Guess** x". The search resumes behind the marker in the source text,
// so inserted text is not scanned again.
std::string replace_inference(sv text, sv label) {
  const std::string bold = "**" + std::string(label) + "**";
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(kInferenceMarker); at != sv::npos;
       at = text.find(kInferenceMarker, from)) {
    out.append(text.substr(from, at - from)).append(bold);
    from = at + kInferenceMarker.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string fact_label(const FactMarker& marker) {
  std::string label = "\U0001F4CE " + marker.path + ":" + std::to_string(marker.startLine);
  if (marker.endLine != marker.startLine) label += "-" + std::to_string(marker.endLine);
  return label;
}

// Fact labels stand in the Markdown as opaque tokens (private-use characters
// around a number) and are put in after rendering, so that a path is shown as
// written: "src/__init__.py" would otherwise turn into emphasis.
constexpr sv kTokenOpen = "\uE000";
constexpr sv kTokenClose = "\uE001";

// The number in a token is the label's index in `labels`, so the label is pushed first and the
// size less one is taken after it. The second citation of a section gets the number 1. put_labels
// must be given this same list.
std::string tokenize_facts(sv text, std::vector<std::string>& labels) {
  return replace_fact_markers(text, [&labels](const FactMarker& marker) {
    labels.push_back(fact_label(marker));
    return std::string(kTokenOpen) + std::to_string(labels.size() - 1) + std::string(kTokenClose);
  });
}

std::string put_labels(sv html, const std::vector<std::string>& labels) {
  if (labels.empty()) return std::string(html);
  std::string out;
  out.reserve(html.size());
  size_t copied = 0;
  for (size_t at = html.find(kTokenOpen); at != sv::npos; at = html.find(kTokenOpen, at + 1)) {
    size_t digits = at + kTokenOpen.size();
    size_t end = digits;
    size_t index = 0;
    // At most nine digits are read, which keeps the index at 999999999 or below, so a long digit
    // run in the book's text cannot overflow it.
    while (end < html.size() && end - digits < 9 && html[end] >= '0' && html[end] <= '9') {
      index = index * 10 + static_cast<size_t>(html[end] - '0');
      ++end;
    }
    // A private-use character that the book itself contains may look like a token's start. Without
    // digits, a closing character and an index within the list it is left as text: `copied` does
    // not move, so the next append carries it along.
    if (end == digits || html.substr(end, kTokenClose.size()) != kTokenClose ||
        index >= labels.size()) {
      continue;
    }
    out.append(html.substr(copied, at - copied)).append(escape_html_text(labels[index]));
    copied = end + kTokenClose.size();
  }
  out.append(html.substr(copied));
  return out;
}

// An id made of these characters has no quote, slash, dot or markup character, and diagram_html
// relies on that when it writes the EPUB image path into an attribute unescaped.
bool is_diagram_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// The text cut at every diagram placeholder: trimmed, non-empty text pieces
// and diagram ids, in order.
struct Piece {
  bool diagram;
  std::string text;  // the Markdown, or the diagram id
};

// "A [[MERMAID:d1]] B" gives the text "A", the diagram "d1" and the text "B". The text pieces are
// later rendered one by one, so no Markdown construct reaches across a placeholder.
std::vector<Piece> split_at_diagrams(sv text) {
  std::vector<Piece> pieces;
  auto add_text = [&](sv part) {
    sv trimmed = trim_unicode(part);
    if (!trimmed.empty()) pieces.push_back({false, std::string(trimmed)});
  };
  size_t copied = 0;
  size_t at = text.find(kDiagramOpen);
  while (at != sv::npos) {
    size_t id_start = at + kDiagramOpen.size();
    size_t id_end = id_start;
    while (id_end < text.size() && is_diagram_id_char(text[id_end])) ++id_end;
    // An empty id, or one not followed directly by "]]", is no placeholder and remains part of the
    // surrounding text.
    if (id_end > id_start && text.substr(id_end, kDiagramClose.size()) == kDiagramClose) {
      add_text(text.substr(copied, at - copied));
      pieces.push_back({true, std::string(text.substr(id_start, id_end - id_start))});
      copied = id_end + kDiagramClose.size();
      at = text.find(kDiagramOpen, copied);
    } else {
      // Moving on by one character lets a complete placeholder inside a broken one still be found,
      // as in "[[MERMAID:[[MERMAID:d1]]".
      at = text.find(kDiagramOpen, at + 1);
    }
  }
  add_text(text.substr(copied));
  return pieces;
}

// Only ASCII counts, so a byte of a Chinese character is no name character and a name written
// directly after one still starts a new word.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_alnum(char c) {
  return c != '_' && is_name_char(c);
}

// The code spans of `line`, as (start, end) in order: a backtick run up to the
// end of the next run of the same length. Linear: each length's runs are
// walked once.
std::vector<std::pair<size_t, size_t>> code_spans(sv line) {
  std::vector<std::pair<size_t, size_t>> runs;  // position, length
  for (size_t at = line.find('`'); at != sv::npos; at = line.find('`', at)) {
    size_t end = at;
    while (end < line.size() && line[end] == '`') ++end;
    runs.emplace_back(at, end - at);
    at = end;
  }
  // Indexed by run length, each entry lists the numbers of the runs of that length in ascending
  // order.
  std::vector<std::vector<size_t>> by_length;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].second >= by_length.size()) by_length.resize(runs[i].second + 1);
    by_length[runs[i].second].push_back(i);
  }
  std::vector<size_t> next(by_length.size(), 0);
  std::vector<std::pair<size_t, size_t>> spans;
  // In "`a``b`" the runs are (0,1), (2,2) and (5,1). Run 0 finds run 2 as the next of length 1,
  // which gives the span (0,6), and the double run inside is skipped. The positions in `next` only
  // move forward because `i` only grows.
  for (size_t i = 0; i < runs.size();) {
    const size_t length = runs[i].second;
    const std::vector<size_t>& same = by_length[length];
    while (next[length] < same.size() && same[next[length]] <= i) ++next[length];
    // A run with no later partner opens nothing, but the run after it may still open a span, so
    // only this one is passed over.
    if (next[length] == same.size()) {
      ++i;
      continue;
    }
    const size_t closing = same[next[length]];
    spans.emplace_back(runs[i].first, runs[closing].first + length);
    i = closing + 1;
  }
  return spans;
}

// One line of prose with its double-underscore names escaped.
void keep_dunder_names_in_line(sv line, std::string& out) {
  const std::vector<std::pair<size_t, size_t>> spans = code_spans(line);
  size_t span = 0;  // the next code span
  // Everything before `at` is already in `out`. Each branch of the loop moves it forward, which is
  // what ends the loop.
  size_t at = 0;
  auto copy_to = [&](size_t end) {
    out.append(line.substr(at, end - at));
    at = end;
  };
  // Whether a ")" or a ">" may still follow (each is looked for once past the last).
  bool parens = true;
  bool angles = true;
  while (at < line.size()) {
    const char c = line[at];
    while (span < spans.size() && spans[span].first < at) ++span;
    const bool link_target = parens && c == ']' && at + 1 < line.size() && line[at + 1] == '(';
    // A tag needs a letter, "/" or "!" right after the "<", so a comparison such as "a < b" stays
    // prose.
    const bool tag = angles && c == '<' && at + 1 < line.size() &&
                     (std::isalpha(static_cast<unsigned char>(line[at + 1])) ||
                      line[at + 1] == '/' || line[at + 1] == '!');
    if (c == '`') {
      if (span < spans.size() && spans[span].first == at) {
        copy_to(spans[span].second);
      } else {
        size_t end = at;
        while (end < line.size() && line[end] == '`') ++end;
        copy_to(end);
      }
    } else if (c == '\\' && at + 1 < line.size()) {
      copy_to(at + 2);
    } else if (link_target || tag) {
      // Up to the target's or the tag's end.
      const size_t end = line.find(link_target ? ')' : '>', at + 1);
      if (end == sv::npos) {
        (link_target ? parens : angles) = false;
        // Only the one character is copied, so a name later in the line is still looked at.
        copy_to(at + 1);
      } else {
        copy_to(end + 1);
      }
    } else if (c == '_' && at + 2 < line.size() && line[at + 1] == '_' && is_alnum(line[at + 2]) &&
               (at == 0 || (!is_name_char(line[at - 1]) && line[at - 1] != '\\'))) {
      size_t end = at + 2;
      while (end < line.size() && is_name_char(line[end])) ++end;
      // Five characters is the shortest name, "__a__". The third character from the end must be a
      // letter or digit, so "__a___" with three closing underscores is not taken.
      const bool dunder =
          end - at >= 5 && line[end - 1] == '_' && line[end - 2] == '_' && is_alnum(line[end - 3]);
      if (dunder) {
        // "__a_b__" becomes "\_\_a_b\_\_": the two underscores at either end are escaped and those
        // within stay as they are.
        out += "\\_\\_";
        out.append(line.substr(at + 2, end - at - 4));
        out += "\\_\\_";
        // The name is already written in its escaped form, so `at` is set directly; copy_to would
        // write it a second time.
        at = end;
      } else {
        copy_to(end);
      }
    } else {
      copy_to(at + 1);
    }
  }
}

// Double-underscore names ("__init__", "__main__.py") are names in a book
// about code, not emphasis: outside code blocks, code spans, link targets and
// tags their underscores are escaped before the Markdown is rendered.
std::string keep_dunder_names(sv text) {
  if (text.find("__") == sv::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + 32);
  sv fence;  // the open fence's marker, empty outside a fenced block
  for (size_t at = 0; at < text.size();) {
    const size_t eol = text.find('\n', at);
    // The line keeps its newline, so the copied lines join up to the same text with nothing to put
    // back.
    const size_t end = eol == sv::npos ? text.size() : eol + 1;
    const sv line = text.substr(at, end - at);
    at = end;
    size_t indent = 0;
    while (indent < line.size() && indent < 4 && line[indent] == ' ') ++indent;
    const sv rest = line.substr(indent);
    const bool fence_line = indent < 4 && (rest.starts_with("```") || rest.starts_with("~~~"));
    if (!fence.empty()) {
      // The marker must be of the same kind, so a "~~~" line inside a block opened with backticks
      // is content.
      if (fence_line && rest.starts_with(fence)) fence = {};
      out.append(line);
    } else if (fence_line) {
      fence = rest.substr(0, 3);
      out.append(line);
    } else if (indent == 4 || (!line.empty() && line[0] == '\t') || line.find("__") == sv::npos) {
      out.append(line);  // indented code, or nothing to keep
    } else {
      keep_dunder_names_in_line(line, out);
    }
  }
  return out;
}

// The renderer hands over its output in many parts, given by pointer and length without a
// terminating zero, and they are appended in order to the string behind `userdata`.
void append_output(const MD_CHAR* text, MD_SIZE size, void* userdata) {
  static_cast<std::string*>(userdata)->append(text, size);
}

// CommonMark with GitHub tables and strikethrough; raw HTML is passed on (and
// made safe afterwards).
std::string render_markdown(sv markdown) {
  std::string html;
  html.reserve(markdown.size() + markdown.size() / 4);
  // The renderer fails (memory running out) with part of the page written.
  if (md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append_output, &html,
              MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH, 0) != 0) {
    throw AppError::message(std::string(kSectionNotConverted));
  }
  return html;
}

// SVG is not in the list and is therefore refused. The semicolon ends the type name, so a longer
// type that merely begins with "image/png" does not match.
bool is_embedded_raster_image(sv src) {
  for (sv prefix : {"data:image/png;", "data:image/jpeg;", "data:image/gif;", "data:image/webp;"}) {
    if (ascii_istarts_with(src, prefix)) return true;
  }
  return false;
}

// The EPUB policy keeps a reference to `assets`, so the policy must not be used after that map is
// gone.
SafeHtmlPolicy policy_for(ExportTarget target, const MermaidAssetMap& assets) {
  SafeHtmlPolicy policy;
  if (target == ExportTarget::Pdf) {
    // The print view loads nothing but its own file: images travel inside it.
    policy.image_allowed = is_embedded_raster_image;
    policy.foreign_fragment_links = true;
  } else {
    // An EPUB may only refer to images it packs.
    policy.image_allowed = [&assets](sv src) {
      constexpr sv kFolder = "images/";
      constexpr sv kExt = ".png";
      if (!src.starts_with(kFolder) || !src.ends_with(kExt)) return false;
      // "images/d1.png" has 13 characters; less 7 and 4, the 2 of "d1" remain. The prefix and the
      // suffix cannot overlap, so the subtraction does not wrap.
      sv id = src.substr(kFolder.size(), src.size() - kFolder.size() - kExt.size());
      return assets.count(std::string(id)) > 0;
    };
    policy.foreign_fragment_links = false;
  }
  return policy;
}

// A diagram with no image yields an empty string, so its placeholder vanishes from the page. The
// result does not pass through the sanitizer, which is why the alt text and the base64 text are
// escaped here.
std::string diagram_html(const std::string& id, ExportTarget target, const MermaidAssetMap& assets,
                         sv alt) {
  auto it = assets.find(id);
  if (it == assets.end()) return {};
  const std::string alt_attr = escape_html_text(alt);
  if (target == ExportTarget::Pdf) {
    return "<figure class=\"mermaid-export\"><img src=\"data:image/png;base64," +
           escape_html_text(it->second) + "\" alt=\"" + alt_attr + "\" /></figure>";
  }
  return "<p class=\"mermaid-export\"><img src=\"" + epub_image_path(id) + "\" alt=\"" + alt_attr +
         "\" /></p>";
}

}  // namespace

std::string markdown_to_export_html(std::string_view markdown, ExportTarget target,
                                    const MermaidAssetMap& assets, const BookTexts& texts) {
  if (markdown.size() > kMaxExportSectionBytes) {
    throw AppError::message("章节过大，无法导出（" + size_in_units(markdown.size(), 20) +
                            " MB，每节最多 " + std::to_string(kMaxExportSectionBytes >> 20) +
                            " MB）");
  }
  // Declared outside the branch because `markdown` may become a view of it and is read further
  // down.
  std::string valid;
  if (!is_valid_utf8(markdown)) {
    valid = utf8_lossy(markdown);
    markdown = valid;
  }
  std::vector<std::string> labels;
  std::string text = tokenize_facts(replace_inference(markdown, texts.inference), labels);

  const SafeHtmlPolicy policy = policy_for(target, assets);
  std::string html;
  for (const Piece& piece : split_at_diagrams(text)) {
    if (piece.diagram) {
      html += diagram_html(piece.text, target, assets, texts.diagram_alt);
    } else {
      // Labels go in after rendering, so Markdown cannot change a path, and before sanitizing, so
      // the sanitizer sees the finished fragment.
      html += sanitize_html_fragment(
          put_labels(render_markdown(keep_dunder_names(piece.text)), labels), policy);
    }
  }
  return html;
}

// Only an AppError gets the section's name put before it; other exceptions pass unchanged. The
// title stands unescaped because this is a message, not HTML.
std::string section_export_html(std::string_view title, std::string_view markdown,
                                ExportTarget target, const MermaidAssetMap& assets,
                                const BookTexts& texts) {
  try {
    return markdown_to_export_html(markdown, target, assets, texts);
  } catch (const AppError& e) {
    throw AppError::message("章节「" + std::string(title) + "」：" + e.text());
  }
}

// Since the apostrophe stays, an attribute holding this text must be in double quotes. Characters
// are replaced one at a time, so the "&" of a new entity is not escaped again: "a<b" gives
// "a&lt;b".
std::string escape_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!append_html_entity(out, c)) out += c;
  }
  return out;
}

bool append_html_entity(std::string& out, char c) {
  switch (c) {
    case '&':
      out += "&amp;";
      return true;
    case '<':
      out += "&lt;";
      return true;
    case '>':
      out += "&gt;";
      return true;
    case '"':
      out += "&quot;";
      return true;
    default:
      return false;
  }
}

// The EPUB image check in policy_for takes this form apart again, so the folder and the extension
// must stay the same in both places.
std::string epub_image_path(std::string_view id) {
  return "images/" + std::string(id) + ".png";
}

}  // namespace qv
