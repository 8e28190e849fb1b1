// Turns HTML that a book brings along (Markdown output with raw HTML written
// by a language model) into a well-formed XHTML fragment that is safe to put
// in an exported document: an allow-list of elements and attributes, no
// scripts, event handlers, frames, forms or styles, no resource that would be
// fetched from outside the document, and a structure that an EPUB validator
// accepts (lists, tables and inline content nested as HTML allows).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv {

struct SafeHtmlPolicy {
  // Whether an image source may stay; an image whose source may not becomes
  // its alt text.
  std::function<bool(std::string_view src)> image_allowed;
  // Whether a link to "#id" may point at an id that this fragment does not
  // define (a document of many fragments resolves it elsewhere). When false,
  // such a link loses its address and keeps its text.
  bool foreign_fragment_links = true;
};

// Parses `html` leniently, as a browser would, and writes the allowed part
// again as XHTML (which is also valid HTML). Text is kept: an element that is
// not allowed, or that cannot stand where it stands, is unwrapped; only
// elements that hold no readable text (scripts, styles, frames, embedded
// objects, form controls, the document head) are dropped with their content.
// Runs in linear time; nesting deeper than a fixed limit is flattened.
std::string sanitize_html_fragment(std::string_view html, const SafeHtmlPolicy& policy);

}  // namespace qv
