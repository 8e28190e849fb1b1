// Saving one written chapter into its book: the chapter's fact markers are
// fitted to the real source first, then the chapter file, the outline, the
// meta and the generation state are written in this order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qv {

// Fits the fact markers of `content` to the files of the project folder
// `project_dir`: a start line 0 becomes 1, an end up to 10 lines past the end
// of its file becomes the last line, and a range within 10 lines (at each
// end) of a symbol takes that symbol's exact lines. A marker that changes is
// rewritten as "[FACT:{path}:{start}-{end}]" wherever its text occurs. A
// marker whose file cannot be resolved inside the project or read as UTF-8
// stays as written. Never fails.
std::string adjust_fact_markers(const std::filesystem::path& project_dir, std::string content);

// Whether a chapter's text holds prose: a letter or digit on a line that is
// no heading and lies outside fenced code, once inline code, bracketed
// markers and labels ("[FACT:…]", "[INFERENCE]") and link addresses are left
// out. Citation markers and headings alone are no chapter.
bool holds_prose(std::string_view content);

struct SavedChapter {
  std::filesystem::path chapter_file;  // inside the resolved book folder
  std::string file_name;               // "{order:02}-{slug}.md"
};

// Saves a chapter in the resolved book folder `book_dir`:
//  1. refuses blank content ("章节正文内容不能为空，拒绝保存空内容。") and
//     content without prose ("章节只有引用标记或标题，没有正文，拒绝保存。");
//  2. makes the book's sub-folders and adjusts the fact markers against the
//     project named by the meta's `sourcePath` (when it has one); content
//     longer than kMaxChapterBytes, as given or once its markers are fitted,
//     is refused with chapter_too_large;
//  3. writes "chapters/{order:02}-{slug}.md" and removes the other chapter
//     files of the same order (an earlier title), so that one chapter never
//     has two files;
//  4. marks the outline chapter with id `chapter_id` "completed";
//  5. sets the meta's `completedChapterCount` (the book's chapter files),
//     `status` "generating" and `updatedAt`;
//  6. adds the id to the state's `completedChapterIds` (once), with phase
//     "writing" and the meta's `updatedAt`;
//  7. asks for a knowledge-index rebuild.
// A failure stops at that step; what was written before it stays, and saving
// again completes the update. A record that exists but cannot be parsed
// fails the call and is left as it was.
SavedChapter save_chapter(const std::filesystem::path& book_dir, const std::string& chapter_id,
                          uint32_t order, const std::string& title, const std::string& content);

}  // namespace qv
