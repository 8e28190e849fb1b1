/*
 * Splits Git's combined output into changed files, hunks and contexts. read_records consumes the
 * NUL-ended records and leaves the position where the patch begins; parse_git_diff then walks the
 * patch by lines and gives its sections their file names by taking the records in turn. This
 * relies on records and sections coming in the same order. A hunk stays open, as text and a line
 * range, until the next header or the end of the patch closes it.
 */
#include "services/change_radar/diff_parse.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "common/text.h"
#include "services/scanner/walk.h"

namespace qv {

namespace {

constexpr size_t kHunkTextLimit = 2000;

struct RawRecord {
  char status = 0;
  std::string path;
};

// The records before the patch: ":<modes> <ids> <status>" NUL <path> NUL,
// with a second path for renames and copies; an empty field ends them.
std::vector<RawRecord> read_records(std::string_view out, size_t& pos) {
  std::vector<RawRecord> records;
  auto field = [&]() -> std::optional<std::string_view> {
    size_t nul = out.find('\0', pos);
    if (nul == std::string_view::npos) return std::nullopt;
    // Without a closing NUL the position stays put and the caller's loop stops, so a record cut
    // short is not taken.
    std::string_view f = out.substr(pos, nul - pos);
    pos = nul + 1;
    return f;
  };
  while (pos < out.size() && out[pos] == ':') {
    auto header = field();
    if (!header) break;
    size_t space = header->rfind(' ');
    // Only the letter counts: a rename's "R087" gives 'R', and the similarity score is dropped.
    char status =
        space == std::string_view::npos || space + 1 >= header->size() ? 0 : (*header)[space + 1];
    auto first = field();
    if (!first) break;
    std::optional<std::string_view> second;
    if (status == 'R' || status == 'C') second = field();
    // For a rename or a copy the second path is the new one, which is the side the hunks' line
    // numbers refer to.
    records.push_back({status, rel_text(second ? *second : *first)});
  }
  if (pos < out.size() && out[pos] == '\0') ++pos;
  return records;
}

std::optional<uint32_t> read_u32(std::string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<uint32_t>(v);
}

// The new side of a hunk range such as "-12,7 +12,9": the last word that
// starts with "+". Leaves `first` and `last` alone when there is none.
void read_new_range(std::string_view range, uint32_t& first, uint32_t& last) {
  std::optional<std::string> word;
  std::istringstream words{std::string(range)};
  for (std::string w; words >> w;) {
    if (!w.empty() && w[0] == '+') word = w;
  }
  if (!word) return;
  std::string_view w = std::string_view(*word).substr(1);
  size_t comma = w.find(',');
  first = read_u32(w.substr(0, comma)).value_or(1);
  last = first;
  if (comma != std::string_view::npos) {
    if (auto n = read_u32(w.substr(comma + 1))) {
      if (*n > 0)
        last = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + *n - 1, 0xFFFFFFFFull));
    }
  }
}

}  // namespace

std::string_view cut_utf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  // Steps back from the limit while the first byte to be dropped continues a character. A
  // three-byte character at bytes 2 to 4, cut at 4, moves the end back to 2.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

ParsedDiff parse_git_diff(std::string_view out) {
  ParsedDiff d;
  size_t pos = 0;
  std::vector<RawRecord> records = read_records(out, pos);
  for (const auto& r : records) {
    // Only the list of files drops repeats; the records stay complete, because the patch sections
    // are matched with them one by one.
    if (std::find(d.files.begin(), d.files.end(), r.path) == d.files.end()) {
      d.files.push_back(r.path);
    }
  }
  d.patch = utf8_lossy(out.substr(pos));

  std::optional<std::string> file;
  size_t next_record = 0;
  int sections_left = 0;  // a type change shows as a deletion and a creation
  uint32_t first = 0;
  uint32_t last = 0;
  std::string text;
  auto close = [&] {
    if (file && last != 0) d.hunks.push_back({*file, first, last, text});
  };
  std::string_view patch = d.patch;
  size_t at = 0;
  while (at < patch.size()) {
    size_t nl = patch.find('\n', at);
    std::string_view line = patch.substr(at, nl == std::string_view::npos ? nl : nl - at);
    at = nl == std::string_view::npos ? patch.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (starts_with(line, "diff --git ") || starts_with(line, "* Unmerged path ")) {
      // Content lines in a patch start with a space, "+" or "-", so text inside a file cannot pass
      // for a header.
      close();
      text.clear();
      first = last = 0;
      if (sections_left == 0) {
        if (next_record < records.size()) {
          file = records[next_record].path;
          // One 'T' record covers two sections: the first takes the record and leaves the count at
          // 1, the second keeps the same file and brings it to 0, and the next section takes a new
          // record.
          sections_left = records[next_record].status == 'T' ? 2 : 1;
          ++next_record;
        } else {
          file.reset();
          sections_left = 1;
        }
      }
      --sections_left;
    } else if (starts_with(line, "@@ ")) {
      close();
      text.assign(line);
      text += '\n';
      std::vector<std::string_view> pieces;
      for (size_t from = 0;;) {
        size_t mark = line.find("@@", from);
        // "@@ -1,2 +1,3 @@ f()" splits into "", " -1,2 +1,3 " and " f()", so the range is piece 1
        // and the context piece 2.
        pieces.push_back(line.substr(from, mark == std::string_view::npos ? mark : mark - from));
        if (mark == std::string_view::npos) break;
        from = mark + 2;
      }
      if (pieces.size() > 2) {
        std::string_view range = trim_unicode(pieces[1]);
        std::string_view context = trim_unicode(pieces[2]);
        if (!context.empty()) {
          d.contexts.push_back({file.value_or(""), std::string(context), std::string(range)});
        }
        read_new_range(range, first, last);
      }
    } else if (text.size() < kHunkTextLimit) {
      // The size is tested before a line is added, so lines stay whole and the text may pass the
      // limit by one. The lines between a file's header and its first hunk collect here too, until
      // the next "@@ " line replaces them.
      text.append(line);
      text += '\n';
    }
  }
  close();
  return d;
}

}  // namespace qv
