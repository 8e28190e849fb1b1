#include "services/book_export/safe_html.h"

#include <libxml/HTMLparser.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/app_error.h"
#include "common/text.h"
#include "services/book_export/export_html.h"

namespace qv {
namespace {

using sv = std::string_view;

// Deeper nesting is flattened: browsers and readers give up on it, and a
// chapter written that way holds nothing a reader could follow anyway.
constexpr size_t kMaxDepth = 64;

// ---------------------------------------------------------------------------
// The parsed fragment as a flat list of events (libxml2 balances them).

struct Event {
  enum Kind { Start, End, Text } kind;
  std::string name;  // lower case
  std::vector<std::pair<std::string, std::optional<std::string>>> attrs;
  std::string text;
};

struct Collector {
  std::vector<Event> events;
  htmlParserCtxtPtr parser = nullptr;
  bool failed = false;  // an event could not be kept: the parse was stopped
};

// Runs a callback's work; an exception (memory running out) never crosses
// the library's frames: it stops the parse and marks it failed.
template <class F>
void guarded(void* ctx, F&& work) {
  auto* collector = static_cast<Collector*>(ctx);
  if (collector->failed) return;
  try {
    work(collector->events);
  } catch (...) {
    collector->failed = true;
    xmlStopParser(collector->parser);
  }
}

void on_start(void* ctx, const xmlChar* name, const xmlChar** attrs) {
  guarded(ctx, [&](std::vector<Event>& events) {
    Event e{Event::Start, ascii_lower(reinterpret_cast<const char*>(name)), {}, {}};
    for (size_t i = 0; attrs && attrs[i]; i += 2) {
      std::optional<std::string> value;
      if (attrs[i + 1]) value = reinterpret_cast<const char*>(attrs[i + 1]);
      e.attrs.emplace_back(ascii_lower(reinterpret_cast<const char*>(attrs[i])), std::move(value));
    }
    events.push_back(std::move(e));
  });
}

void on_end(void* ctx, const xmlChar* name) {
  guarded(ctx, [&](std::vector<Event>& events) {
    events.push_back({Event::End, ascii_lower(reinterpret_cast<const char*>(name)), {}, {}});
  });
}

void on_text(void* ctx, const xmlChar* text, int len) {
  guarded(ctx, [&](std::vector<Event>& events) {
    sv piece(reinterpret_cast<const char*>(text), static_cast<size_t>(len));
    if (!events.empty() && events.back().kind == Event::Text) {
      events.back().text.append(piece);
    } else {
      events.push_back({Event::Text, {}, {}, std::string(piece)});
    }
  });
}

// Script and style bodies arrive as CDATA; they are dropped with their
// elements, so the content is not kept.
void on_cdata(void*, const xmlChar*, int) {}

AppError conversion_failed() {
  return AppError::message(std::string(kSectionNotConverted));
}

std::vector<Event> parse_events(sv html) {
  // The library's global state must be set up once before threads use it
  // (exports run on several threads at a time).
  static std::once_flag initialised;
  std::call_once(initialised, xmlInitParser);
  // The library takes the length as an int.
  if (html.size() > static_cast<size_t>(INT_MAX)) throw conversion_failed();
  Collector collector;
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = on_start;
  sax.endElement = on_end;
  sax.characters = on_text;
  sax.ignorableWhitespace = on_text;
  sax.cdataBlock = on_cdata;
  htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
  if (!ctxt) throw conversion_failed();
  // The context frees its handler with itself; it must come from libxml2's
  // allocator.
  auto* handler = static_cast<htmlSAXHandler*>(xmlMalloc(sizeof(htmlSAXHandler)));
  if (!handler) {
    htmlFreeParserCtxt(ctxt);
    throw conversion_failed();
  }
  std::memcpy(handler, &sax, sizeof sax);
  xmlFree(ctxt->sax);
  ctxt->sax = handler;
  ctxt->userData = &collector;
  collector.parser = ctxt;
  const int options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_NOIMPLIED | XML_PARSE_HUGE;
  htmlDocPtr doc = htmlCtxtReadMemory(ctxt, html.data(), static_cast<int>(html.size()), nullptr,
                                      "UTF-8", options);
  if (doc) xmlFreeDoc(doc);
  // A parse that ran out of memory ends early, with only part of the events.
  const bool out_of_memory = ctxt->errNo == XML_ERR_NO_MEMORY;
  htmlFreeParserCtxt(ctxt);
  if (collector.failed || out_of_memory) throw conversion_failed();
  return std::move(collector.events);
}

// ---------------------------------------------------------------------------
// What each element may hold and where it may stand.

enum class Content { Flow, Phrasing, Details, List, DefList, Table, RowGroup, Row, Void };
enum class Place { Phrasing, Flow, InList, InDefList, InTable, InTableBody, InRow, FirstInDetails };
enum class Action { Keep, Unwrap, Drop };

struct ElementRule {
  Action action = Action::Unwrap;
  const char* out = nullptr;  // the name written; null: the element's own
  Content content = Content::Flow;
  Place place = Place::Flow;
  const char* style = nullptr;  // a fixed style for a renamed element
};

const std::map<std::string, ElementRule, std::less<>>& element_rules() {
  using C = Content;
  using P = Place;
  static const std::map<std::string, ElementRule, std::less<>> rules = [] {
    std::map<std::string, ElementRule, std::less<>> r;
    auto keep = [&](const char* name, C content, P place, const char* out = nullptr,
                    const char* style = nullptr) {
      r[name] = {Action::Keep, out, content, place, style};
    };
    for (const char* n : {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre"}) {
      keep(n, C::Phrasing, P::Flow);
    }
    for (const char* n : {"div", "blockquote"}) keep(n, C::Flow, P::Flow);
    keep("details", C::Details, P::Flow);
    keep("figure", C::Flow, P::Flow, "div");
    keep("figcaption", C::Flow, P::Flow, "div");
    keep("center", C::Flow, P::Flow, "div", "text-align: center");
    keep("summary", C::Phrasing, P::FirstInDetails);
    keep("hr", C::Void, P::Flow);
    keep("ul", C::List, P::Flow);
    keep("ol", C::List, P::Flow);
    keep("li", C::Flow, P::InList);
    keep("dl", C::DefList, P::Flow);
    keep("dt", C::Flow, P::InDefList);
    keep("dd", C::Flow, P::InDefList);
    keep("table", C::Table, P::Flow);
    keep("caption", C::Phrasing, P::InTable);
    for (const char* n : {"thead", "tbody", "tfoot"}) keep(n, C::RowGroup, P::InTable);
    keep("tr", C::Row, P::InTableBody);
    keep("td", C::Flow, P::InRow);
    keep("th", C::Flow, P::InRow);
    for (const char* n :
         {"a", "abbr", "b",    "cite",  "code", "del",    "dfn", "em",  "i", "ins", "kbd", "mark",
          "q", "s",    "samp", "small", "span", "strong", "sub", "sup", "u", "var", "bdi", "bdo"}) {
      keep(n, C::Phrasing, P::Phrasing);
    }
    keep("strike", C::Phrasing, P::Phrasing, "s");
    keep("tt", C::Phrasing, P::Phrasing, "code");
    keep("acronym", C::Phrasing, P::Phrasing, "abbr");
    for (const char* n : {"br", "wbr", "img"}) keep(n, C::Void, P::Phrasing);
    // Elements without readable text of their own, or whose content is not
    // the book's text: gone with everything inside.
    for (const char* n :
         {"script",  "style",    "iframe",   "frame",    "frameset", "object",   "embed",
          "applet",  "noscript", "template", "textarea", "select",   "option",   "optgroup",
          "button",  "input",    "head",     "title",    "meta",     "link",     "base",
          "svg",     "math",     "audio",    "video",    "source",   "track",    "canvas",
          "noembed", "noframes", "param",    "map",      "area",     "colgroup", "col",
          "dialog",  "portal",   "picture",  "datalist", "output",   "progress", "meter",
          "keygen"}) {
      r[n] = {Action::Drop};
    }
    return r;
  }();
  return rules;
}

const ElementRule kUnwrap{};

const ElementRule& rule_for(sv name) {
  const auto& rules = element_rules();
  auto it = rules.find(name);
  return it == rules.end() ? kUnwrap : it->second;
}

// ---------------------------------------------------------------------------
// Attribute values.

bool is_ascii_digits(sv s, size_t max_len) {
  if (s.empty() || s.size() > max_len) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_integer(sv s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return is_ascii_digits(s, 9);
}

bool is_positive_count(sv s) {
  return is_ascii_digits(s, 4) && s.find_first_not_of('0') != sv::npos;
}

// An id that every reader accepts: an XML name without colons.
bool is_plain_id(sv s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!(letter || (i > 0 && other))) return false;
  }
  return true;
}

std::optional<std::string> text_align(sv value) {
  std::string v = ascii_lower(trim_unicode(value));
  if (v == "left" || v == "right" || v == "center" || v == "justify") return "text-align: " + v;
  return std::nullopt;
}

// A link address that leaves the document: the web or mail. Characters that
// may not stand in an address are percent-encoded.
std::optional<std::string> outside_link(sv href) {
  sv h = trim_unicode(href);
  if (!(ascii_istarts_with(h, "http://") || ascii_istarts_with(h, "https://") ||
        ascii_istarts_with(h, "mailto:"))) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : h) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || std::strchr("\"<>\\^`{|}", ch)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Writing.

// Appends text with the characters that XML forbids (and C1 controls)
// removed, escaping the markup characters; `quote` also escapes '"'.
void append_escaped(std::string& out, sv text, bool quote) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (c == '"' && !quote) {
        out += c;
      } else if (!append_html_entity(out, c) &&
                 ((c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n')) {
        out += c;
      }
      continue;
    }
    size_t start = i;
    char32_t cp = next_code_point(text, i);
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) continue;
    out.append(text.substr(start, i - start));
  }
}

bool is_html_blank(sv text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  }
  return true;
}

class Writer {
 public:
  Writer(const SafeHtmlPolicy& policy, const std::set<std::string>* known_ids)
      : policy_(policy), known_ids_(known_ids) {}

  void run(const std::vector<Event>& events) {
    for (const Event& e : events) {
      switch (e.kind) {
        case Event::Start:
          start(e);
          break;
        case Event::End:
          end();
          break;
        case Event::Text:
          text(e.text);
          break;
      }
    }
    while (!frames_.empty()) pop();
  }

  std::string take() { return std::move(out_); }
  const std::set<std::string>& ids() const { return ids_; }

 private:
  struct Frame {
    std::string out_name;  // empty: not written
    Content content = Content::Flow;
    bool from_event = true;  // opened by a start event (else an implied wrapper)
    bool dropping = false;   // its content is dropped
    size_t children = 0;     // written children so far
  };

  static bool holds_text(Content c) {
    return c == Content::Flow || c == Content::Phrasing || c == Content::Details;
  }

  static bool fits(Content content, const ElementRule& rule, sv name, size_t children) {
    switch (content) {
      case Content::Details:
        if (rule.place == Place::FirstInDetails) return children == 0;
        [[fallthrough]];
      case Content::Flow:
        return rule.place == Place::Flow || rule.place == Place::Phrasing;
      case Content::Phrasing:
        return rule.place == Place::Phrasing;
      case Content::List:
        return rule.place == Place::InList;
      case Content::DefList:
        return rule.place == Place::InDefList;
      case Content::Table:
        if (name == "caption") return children == 0;
        return rule.place == Place::InTable || rule.place == Place::InTableBody;
      case Content::RowGroup:
        return rule.place == Place::InTableBody;
      case Content::Row:
        return rule.place == Place::InRow;
      case Content::Void:
        return false;
    }
    return false;
  }

  // The element a container implies around content it cannot hold directly.
  static const char* implied_wrapper(Content content) {
    switch (content) {
      case Content::List:
        return "li";
      case Content::DefList:
        return "dd";
      case Content::Table:
      case Content::RowGroup:
        return "tr";
      case Content::Row:
        return "td";
      default:
        return nullptr;
    }
  }

  // The innermost written element, which decides what may come next (null:
  // the fragment's top, which holds flow content).
  Frame* parent(size_t skip = 0) {
    return written_.size() > skip ? &frames_[written_[written_.size() - 1 - skip]] : nullptr;
  }

  bool fits_parent(const ElementRule* rule, sv name, Frame* p) {
    Content content = p ? p->content : Content::Flow;
    size_t children = p ? p->children : 0;
    return rule ? fits(content, *rule, name, children) : holds_text(content);
  }

  bool close_wrappers_for(const ElementRule& rule, sv name) {
    size_t wrappers = 0;
    while (wrappers < frames_.size() && wrappers < written_.size()) {
      const Frame& f = frames_[frames_.size() - 1 - wrappers];
      if (f.from_event || f.out_name.empty()) break;
      ++wrappers;
      if (fits_parent(&rule, name, parent(wrappers))) {
        while (wrappers-- > 0) pop();
        return true;
      }
    }
    return false;
  }

  // Opens implied wrappers until the content (an element, or text when
  // `rule` is null) fits; false when nothing would make it fit.
  bool make_room(const ElementRule* rule, sv name) {
    for (int guard = 0; guard < 4; ++guard) {
      Frame* p = parent();
      if (fits_parent(rule, name, p)) return true;
      // Implied wrappers at the top give way when a container further out
      // takes this element directly (a real <li> after text in a list, a
      // real row after text in a table).
      if (rule && close_wrappers_for(*rule, name)) continue;
      const char* wrapper = implied_wrapper(p ? p->content : Content::Flow);
      if (!wrapper) return false;
      open_tag(wrapper, {}, rule_for(wrapper).content, /*from_event=*/false);
    }
    return false;
  }

  void push(Frame frame) {
    if (!frame.out_name.empty()) {
      written_.push_back(frames_.size());
      if (frame.out_name == "a") ++links_;
    }
    frames_.push_back(std::move(frame));
  }

  void pop() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    if (f.out_name.empty()) return;
    written_.pop_back();
    if (f.out_name == "a") --links_;
    out_ += "</";
    out_ += f.out_name;
    out_ += '>';
  }

  void open_tag(const std::string& name, const std::string& attrs, Content content,
                bool from_event) {
    if (Frame* p = parent()) ++p->children;
    out_ += '<';
    out_ += name;
    out_ += attrs;
    if (content == Content::Void) {
      out_ += " />";
      if (from_event) push({"", content, true, false, 0});
      return;
    }
    out_ += '>';
    push({name, content, from_event, false, 0});
  }

  void skip(bool dropping) { push({"", Content::Flow, true, dropping, 0}); }

  bool dropping() const { return !frames_.empty() && frames_.back().dropping; }

  void start(const Event& e) {
    if (dropping()) return skip(true);
    const ElementRule& rule = rule_for(e.name);
    if (rule.action == Action::Drop) return skip(true);
    if (rule.action == Action::Unwrap) return skip(false);
    if (e.name == "img") return image(e, rule);
    if (rule.content != Content::Void && written_.size() >= kMaxDepth) return skip(false);
    if (e.name == "a" && links_ > 0) return skip(false);
    if (!make_room(&rule, e.name)) return skip(false);
    std::string name = rule.out ? rule.out : e.name;
    open_tag(name, attributes(e, rule), rule.content, true);
  }

  void end() {
    // Events are balanced: close implied wrappers, then the element itself.
    while (!frames_.empty()) {
      bool from_event = frames_.back().from_event;
      pop();
      if (from_event) break;
    }
  }

  void text(const std::string& t) {
    if (dropping()) return;
    // Whitespace may stand between any elements; other text needs a place
    // that holds text.
    if (is_html_blank(t) || make_room(nullptr, {})) append_escaped(out_, t, false);
  }

  void image(const Event& e, const ElementRule& rule) {
    std::optional<std::string> src, alt;
    std::string extra;
    for (const auto& [name, value] : e.attrs) {
      if (!value) continue;
      if (name == "src") src = *value;
      if (name == "alt") alt = *value;
      if (name == "title") add_attr(extra, "title", *value);
      if ((name == "width" || name == "height") && is_ascii_digits(*value, 5)) {
        add_attr(extra, name, *value);
      }
    }
    bool allowed = src && policy_.image_allowed && policy_.image_allowed(*src);
    if (allowed && make_room(&rule, "img")) {
      std::string attrs;
      add_attr(attrs, "src", *src);
      add_attr(attrs, "alt", alt.value_or(""));
      open_tag("img", attrs + extra, Content::Void, true);
      return;
    }
    // An image from elsewhere is never fetched: its description stands in.
    if (!allowed && alt && !is_html_blank(*alt) && make_room(nullptr, {})) {
      append_escaped(out_, *alt, false);
    }
    skip(false);
  }

  static void add_attr(std::string& out, sv name, sv value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
  }

  std::string attributes(const Event& e, const ElementRule& rule) {
    std::string out;
    std::optional<std::string> style;
    if (rule.style) style = rule.style;
    for (const auto& [name, maybe] : e.attrs) {
      const std::string value = maybe.value_or("");
      sv v = trim_unicode(value);
      if (name == "id") {
        if (is_plain_id(v) && ids_.insert(std::string(v)).second) add_attr(out, "id", v);
      } else if (name == "title" || name == "class") {
        add_attr(out, name, value);
      } else if (name == "lang") {
        if (v.empty() || is_language_tag(v)) add_attr(out, "lang", v);
      } else if (name == "dir") {
        std::string d = ascii_lower(v);
        if (d == "ltr" || d == "rtl" || d == "auto") add_attr(out, "dir", d);
      } else if (name == "href" && e.name == "a") {
        if (v.starts_with("#")) {
          std::string target(v.substr(1));
          bool known = known_ids_ && known_ids_->count(target);
          if (is_plain_id(target) && (policy_.foreign_fragment_links || known)) {
            add_attr(out, "href", v);
          }
        } else if (auto link = outside_link(v)) {
          add_attr(out, "href", *link);
        }
      } else if (name == "align" && !rule.style) {
        if (auto a = text_align(v)) style = a;
      } else if ((name == "colspan" || name == "rowspan") && (e.name == "td" || e.name == "th")) {
        if (is_positive_count(v)) add_attr(out, name, v);
      } else if (name == "scope" && e.name == "th") {
        std::string s = ascii_lower(v);
        if (s == "row" || s == "col" || s == "rowgroup" || s == "colgroup") add_attr(out, name, s);
      } else if ((name == "start" && e.name == "ol") || (name == "value" && e.name == "li")) {
        if (is_integer(v)) add_attr(out, name, v);
      } else if (name == "type" && e.name == "ol") {
        if (v == "1" || v == "a" || v == "A" || v == "i" || v == "I") add_attr(out, name, v);
      } else if (name == "reversed" && e.name == "ol") {
        add_attr(out, name, "reversed");
      } else if (name == "open" && e.name == "details") {
        add_attr(out, name, "open");
      }
    }
    if (style) add_attr(out, "style", *style);
    return out;
  }

  const SafeHtmlPolicy& policy_;
  const std::set<std::string>* known_ids_;
  std::vector<Frame> frames_;
  std::vector<size_t> written_;  // indexes of the written frames
  size_t links_ = 0;             // open <a> elements
  std::set<std::string> ids_;
  std::string out_;
};

}  // namespace

std::string sanitize_html_fragment(std::string_view html, const SafeHtmlPolicy& policy) {
  if (is_html_blank(html)) return {};
  std::string valid;
  if (!is_valid_utf8(html)) {
    valid = utf8_lossy(html);
    html = valid;
  }
  std::vector<Event> events = parse_events(html);
  if (policy.foreign_fragment_links) {
    Writer writer(policy, nullptr);
    writer.run(events);
    return writer.take();
  }
  // Links inside the fragment need the ids it ends up defining: one pass to
  // learn them, one to write.
  Writer probe(policy, nullptr);
  probe.run(events);
  Writer writer(policy, &probe.ids());
  writer.run(events);
  return writer.take();
}

}  // namespace qv
