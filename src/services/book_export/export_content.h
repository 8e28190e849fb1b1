// What the PDF and the EPUB export share: the sections the reader sends (or
// the book's own merged file or chapters), the diagrams it rendered, the
// folder and the name of the written file, and how that file is put in place
// without ever replacing another one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/time_util.h"
#include "services/book_export/export_html.h"

namespace qv {

struct HostContext;

struct BookExportSection {
  std::string title;
  std::string markdown;  // diagrams stand in it as "[[MERMAID:{id}]]"
};

struct MermaidExportAsset {
  std::string id;
  std::string png_base64;  // standard base64, no "data:" prefix
};

// The `exportInput` argument. `title` and `language`, when given, stand for
// the title and the language of "meta.json" (the built-in sample's folder has
// no "meta.json"; its title and language are those the reader shows).
struct BookExportInput {
  std::vector<BookExportSection> sections;
  std::vector<MermaidExportAsset> mermaid_assets;
  std::optional<std::string> title = std::nullopt;
  std::optional<std::string> language = std::nullopt;  // ignored unless a well-formed language tag
};

// Reads `exportInput`; throws RecordError ("missing field `sections`",
// "invalid type: …, expected a string") for a record it cannot read. Keys
// not listed are ignored.
BookExportInput read_book_export_input(const Json& value);

// What both formats write.
struct ExportContent {
  std::string title;
  std::string language;                     // the book's language tag, "zh-CN" when it has none
  std::vector<BookExportSection> sections;  // never empty
};

// `customExportDir` when it is not blank (taken verbatim, untrimmed), else
// the export folder of the settings, else none.
std::optional<std::string> choose_export_directory(HostContext& host,
                                                   const std::optional<std::string>& custom);

// The title of the book's "meta.json" (a text, also an empty one); "book" in
// every other case. Never fails.
std::string book_export_title(const std::filesystem::path& book_dir);

// The `bookLanguage` of "meta.json" when it is a well-formed language tag,
// else "zh-CN". Never fails.
std::string book_export_language(const std::filesystem::path& book_dir);

// The merged book cut at its "<!-- chapter-break -->" lines: the non-blank
// pieces, trimmed, each titled by its first "# " or "## " heading line, else
// the book language's "第 {k} 节" with its position among the non-blank pieces.
std::vector<BookExportSection> split_export_sections(std::string_view merged,
                                                     std::string_view language = "zh-CN");

// The sections given, else "full-book.md" split while it holds the chapter
// files as they are (merged_text_holds_chapters), else the chapter files
// joined and split. Fails with "没有可导出的章节内容。" when there is none,
// with AppError::Io when the merged book or a chapter cannot be read, and
// with merged_book_too_large when the chapters are more than a book holds.
ExportContent resolve_export_content(const std::filesystem::path& book_dir,
                                     const std::optional<BookExportInput>& input);

// The title as a file-name stem: ASCII letters, digits and "-" kept, every
// other character one "_", no "_" at either end, at most 48 characters;
// "book" when nothing is left.
std::string sanitize_export_file_name(std::string_view title);

// "{stem}-{%Y%m%d-%H%M%S in UTC}.{extension}".
std::string export_file_name(std::string_view title, std::string_view extension, SystemTime now);

// The folder joined with the file name. A chosen folder is created when
// missing ("IO error: {}" when it cannot be) and must then be a folder
// ("导出目录无效：{}"); without one the data directory's "exports" folder is
// used, or the book's own when that cannot be made.
std::filesystem::path resolve_export_directory(const std::filesystem::path& book_dir,
                                               const std::string& file_name,
                                               const std::optional<std::string>& folder);

// The points of an export where something of it is half made: its document
// being written (the file made, its bytes not yet in it), and its finished
// bytes not yet named in the export folder. A test sets the probe to stop the
// process there and see what a killed export leaves; nothing else sets it.
enum class ExportStep { WritingDocument, NamingFile };
extern void (*export_step_probe)(ExportStep);

// Writes a finished export as a new file beside `wanted`: at `wanted`, or,
// when an entry of that name exists, at "{stem}-2{.ext}", "{stem}-3{.ext}" …,
// so that two exports never share a file and no file is replaced. The bytes
// go to an unnamed file of the folder (a hidden "{.name}.part-XXXXXX" where
// the file system has none), are synced, and only then get their name: an
// export that is killed leaves no file under an export's name. Answers the
// path taken. Fails with AppError::Io.
std::filesystem::path write_new_export_file(const std::filesystem::path& wanted,
                                            std::string_view bytes);

// A new empty hidden file "{.name}.part-XXXXXX" beside `wanted`, for an
// export that a writer elsewhere fills. Fails with AppError::Io.
std::filesystem::path create_export_partial(const std::filesystem::path& wanted);

// Gives the finished `written` (a file in `wanted`'s folder) the first free
// name that write_new_export_file would take, in one step that replaces
// nothing, and answers it. Fails, removing `written`, when it is missing or
// empty ("导出文件为空：{wanted}") or cannot be moved (AppError::Io).
std::filesystem::path publish_export_file(const std::filesystem::path& written,
                                          const std::filesystem::path& wanted);

// Gives the finished file `staged` (in a folder of the host's own) the first
// free name that write_new_export_file would take: by a rename that replaces
// nothing when both folders lie on one file system, else as
// write_new_export_file writes its bytes. Nothing is named in `wanted`'s
// folder until it is whole. Fails, leaving `staged`, when it is missing or
// empty ("导出文件为空：{wanted}") or cannot be moved (AppError::Io).
std::filesystem::path move_export_file(const std::filesystem::path& staged,
                                       const std::filesystem::path& wanted);

// Decodes strict standard base64 ("=" padding required, no white space, no
// stray bits); none when the text is not that.
std::optional<std::string> decode_base64_strict(std::string_view text);

// The most pixels a diagram image may have (8192 × 8192): a canvas no larger
// than a browser draws.
inline constexpr uint64_t kMaxDiagramPixels = uint64_t{8192} * 8192;

// True when `bytes` is a PNG image that decodes whole: a valid signature and
// header, a size of at least one and at most kMaxDiagramPixels pixels, and
// image data for every row, each chunk intact.
bool is_decodable_png(std::string_view bytes);

// The diagram images by id, later assets replacing earlier ones. With
// `decode`, the value is the decoded PNG and an asset whose text does not
// decode, or whose bytes are no decodable PNG, is left out;
// otherwise it is the text as received. An id that no
// placeholder could name (other than ASCII letters, digits, "_" and "-") is
// left out, so that it can never name a file.
MermaidAssetMap build_asset_map(const std::optional<BookExportInput>& input, bool decode);

// {"exportPath", "format"} in this order.
nlohmann::ordered_json export_result_json(const std::filesystem::path& path,
                                          std::string_view format);

}  // namespace qv
