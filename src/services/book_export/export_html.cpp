#include "services/book_export/export_html.h"

#include <md4c-html.h>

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
    while (end < html.size() && end - digits < 9 && html[end] >= '0' && html[end] <= '9') {
      index = index * 10 + static_cast<size_t>(html[end] - '0');
      ++end;
    }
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
    if (id_end > id_start && text.substr(id_end, kDiagramClose.size()) == kDiagramClose) {
      add_text(text.substr(copied, at - copied));
      pieces.push_back({true, std::string(text.substr(id_start, id_end - id_start))});
      copied = id_end + kDiagramClose.size();
      at = text.find(kDiagramOpen, copied);
    } else {
      at = text.find(kDiagramOpen, at + 1);
    }
  }
  add_text(text.substr(copied));
  return pieces;
}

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

bool is_embedded_raster_image(sv src) {
  for (sv prefix : {"data:image/png;", "data:image/jpeg;", "data:image/gif;", "data:image/webp;"}) {
    if (ascii_istarts_with(src, prefix)) return true;
  }
  return false;
}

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
      sv id = src.substr(kFolder.size(), src.size() - kFolder.size() - kExt.size());
      return assets.count(std::string(id)) > 0;
    };
    policy.foreign_fragment_links = false;
  }
  return policy;
}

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
    const uint64_t mb = (markdown.size() + (uint64_t{1} << 20) - 1) >> 20;
    throw AppError::message("章节过大，无法导出（" + std::to_string(mb) + " MB，每节最多 " +
                            std::to_string(kMaxExportSectionBytes >> 20) + " MB）");
  }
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
      html += sanitize_html_fragment(put_labels(render_markdown(piece.text), labels), policy);
    }
  }
  return html;
}

std::string section_export_html(std::string_view title, std::string_view markdown,
                                ExportTarget target, const MermaidAssetMap& assets,
                                const BookTexts& texts) {
  try {
    return markdown_to_export_html(markdown, target, assets, texts);
  } catch (const AppError& e) {
    throw AppError::message("章节「" + std::string(title) + "」：" + e.text());
  }
}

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

std::string epub_image_path(std::string_view id) {
  return "images/" + std::string(id) + ".png";
}

}  // namespace qv
