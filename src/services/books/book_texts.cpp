/*
 * Holds the fixed wording that goes into books and notes in each supported language, and picks the
 * row for a language tag. A tag passes through book_texts, which tries an exact match, then the
 * primary language, then English; format_book_time takes its time pattern from the row found.
 * Stamps arriving as text are first parsed to a UTC time and come back as they were when they
 * cannot be read. fill_text puts values into the "{}" places of these texts, and
 * book_meta_language supplies the tag stored with a book. The only shared state is the constant
 * table, so no call has to come before another.
 */
#include "services/books/book_texts.h"

#include <array>
#include <charconv>
#include <ctime>
#include <optional>

#include "common/app_error.h"
#include "common/fs_io.h"
#include "common/json.h"
#include "common/text.h"
#include "common/time_util.h"

namespace qv {
namespace {

// Order: cover_tag, cover_subtitle, cover_count, cover_built_by, toc_heading,
// toc_count, footer_brand, footer_page, watermark_tagline, watermark_site,
// inference, diagram_alt, section_title, chapter_heading, epub_watermark,
// epub_toc, then the notes texts and the time format.
constexpr std::array<BookTexts, 10> kTables{{
    {"zh-CN",
     "AI 源码深度解析专著生成器",
     "深度架构剖析 · 关键事实切片 · 全景技术专著",
     "📚 全书共 {} 节",
     "由 Quorvelant 引擎基于代码库智能构建",
     "目 录",
     "共 {} 节",
     "💡 Quorvelant 源码深度解析专著",
     "第 {} 节",
     "AI 驱动的源码深度解读书籍生成器",
     "官方网站：",
     "〔推断〕",
     "Mermaid 图表",
     "第 {} 节",
     "第 {} 章",
     "AI 生成书籍 · 全书导出",
     "目录",
     "Quorvelant 书籍",
     "# 《{}》个人阅读笔记",
     "> 导出时间：{} · 全书共 {} 条笔记",
     "*暂无阅读笔记。*",
     "未分类章节",
     "### 批注 #{}",
     "> 📖 原文：",
     "**💭 我的心得**：",
     "*记录于：{}*",
     "%Y-%m-%d %H:%M:%S UTC"},
    {"en-US",
     "AI source-code book generator",
     "Architecture in depth · Key fact slices · A complete technical book",
     "📚 Sections: {}",
     "Built by the Quorvelant engine from the code base",
     "Contents",
     "Sections: {}",
     "💡 Quorvelant source-code book",
     "Section {}",
     "An AI-driven source-code book generator",
     "Website: ",
     "[Inference]",
     "Mermaid diagram",
     "Section {}",
     "Chapter {}",
     "AI-generated book · Full export",
     "Contents",
     "Quorvelant book",
     "# Reading notes: {}",
     "> Exported: {} · Notes: {}",
     "*No reading notes yet.*",
     "Uncategorised chapter",
     "### Note #{}",
     "> 📖 Quote:",
     "**💭 My thoughts**:",
     "*Recorded: {}*",
     "%-m/%-d/%Y, %-I:%M:%S %p UTC"},
    {"ja-JP",
     "AI ソースコード解説書ジェネレーター",
     "アーキテクチャの深掘り · 重要な事実の抜粋 · 技術書の全体像",
     "📚 セクション数：{}",
     "Quorvelant エンジンがコードベースから構築",
     "目 次",
     "セクション数：{}",
     "💡 Quorvelant ソースコード解説書",
     "セクション {}",
     "AI によるソースコード解説書ジェネレーター",
     "公式サイト：",
     "〔推論〕",
     "Mermaid 図",
     "セクション {}",
     "第 {} 章",
     "AI 生成書籍 · 全体エクスポート",
     "目次",
     "Quorvelant の書籍",
     "# 『{}』読書ノート",
     "> エクスポート日時：{} · ノート数：{}",
     "*読書ノートはまだありません。*",
     "未分類の章",
     "### メモ #{}",
     "> 📖 原文：",
     "**💭 私の考え**：",
     "*記録日時：{}*",
     "%Y/%-m/%-d %H:%M:%S UTC"},
    {"ko-KR",
     "AI 소스 코드 해설서 생성기",
     "아키텍처 심층 분석 · 핵심 사실 발췌 · 완전한 기술서",
     "📚 섹션 수: {}",
     "Quorvelant 엔진이 코드베이스로부터 구성",
     "목차",
     "섹션 수: {}",
     "💡 Quorvelant 소스 코드 해설서",
     "섹션 {}",
     "AI 기반 소스 코드 해설서 생성기",
     "공식 웹사이트: ",
     "[추론]",
     "Mermaid 다이어그램",
     "섹션 {}",
     "제 {} 장",
     "AI 생성 도서 · 전체 내보내기",
     "목차",
     "Quorvelant 도서",
     "# 《{}》 독서 노트",
     "> 내보낸 시각: {} · 노트 수: {}",
     "*아직 독서 노트가 없습니다.*",
     "분류되지 않은 장",
     "### 메모 #{}",
     "> 📖 원문:",
     "**💭 나의 생각**:",
     "*기록 시각: {}*",
     "%Y. %-m. %-d. %H:%M:%S UTC"},
    {"zh-TW",
     "AI 原始碼深度解析專著產生器",
     "深度架構剖析 · 關鍵事實切片 · 全景技術專著",
     "📚 全書共 {} 節",
     "由 Quorvelant 引擎基於程式碼庫智慧建構",
     "目 錄",
     "共 {} 節",
     "💡 Quorvelant 原始碼深度解析專著",
     "第 {} 節",
     "AI 驅動的原始碼深度解讀書籍產生器",
     "官方網站：",
     "〔推斷〕",
     "Mermaid 圖表",
     "第 {} 節",
     "第 {} 章",
     "AI 產生書籍 · 全書匯出",
     "目錄",
     "Quorvelant 書籍",
     "# 《{}》個人閱讀筆記",
     "> 匯出時間：{} · 全書共 {} 條筆記",
     "*暫無閱讀筆記。*",
     "未分類章節",
     "### 批註 #{}",
     "> 📖 原文：",
     "**💭 我的心得**：",
     "*記錄於：{}*",
     "%Y/%-m/%-d %H:%M:%S UTC"},
    {"es-ES",
     "Generador de libros de código fuente con IA",
     "Arquitectura en profundidad · Fragmentos de hechos clave · Un libro técnico completo",
     "📚 Secciones: {}",
     "Creado por el motor de Quorvelant a partir del código",
     "Índice",
     "Secciones: {}",
     "💡 Libro de código fuente de Quorvelant",
     "Sección {}",
     "Generador de libros de código fuente impulsado por IA",
     "Sitio web: ",
     "[Inferencia]",
     "Diagrama Mermaid",
     "Sección {}",
     "Capítulo {}",
     "Libro generado por IA · Exportación completa",
     "Índice",
     "Libro de Quorvelant",
     "# Notas de lectura: {}",
     "> Exportado: {} · Notas: {}",
     "*Aún no hay notas de lectura.*",
     "Capítulo sin clasificar",
     "### Nota n.º {}",
     "> 📖 Cita:",
     "**💭 Mis reflexiones**:",
     "*Registrado: {}*",
     "%-d/%-m/%Y, %H:%M:%S UTC"},
    {"de-DE",
     "KI-Generator für Quellcode-Bücher",
     "Architektur im Detail · Zentrale Faktenausschnitte · Ein vollständiges Fachbuch",
     "📚 Abschnitte: {}",
     "Von der Quorvelant-Engine aus der Codebasis erstellt",
     "Inhaltsverzeichnis",
     "Abschnitte: {}",
     "💡 Quorvelant-Quellcodebuch",
     "Abschnitt {}",
     "KI-gestützter Generator für Quellcode-Bücher",
     "Website: ",
     "[Inferenz]",
     "Mermaid-Diagramm",
     "Abschnitt {}",
     "Kapitel {}",
     "KI-generiertes Buch · Vollständiger Export",
     "Inhalt",
     "Quorvelant-Buch",
     "# Lesenotizen: {}",
     "> Exportiert: {} · Notizen: {}",
     "*Noch keine Lesenotizen.*",
     "Nicht zugeordnetes Kapitel",
     "### Notiz Nr. {}",
     "> 📖 Zitat:",
     "**💭 Meine Gedanken**:",
     "*Erfasst: {}*",
     "%d.%m.%Y, %H:%M:%S UTC"},
    {"fr-FR",
     "Générateur de livres sur le code source par IA",
     "Architecture en profondeur · Extraits de faits clés · Un ouvrage technique complet",
     "📚 Sections : {}",
     "Construit par le moteur Quorvelant à partir du code",
     "Table des matières",
     "Sections : {}",
     "💡 Livre de code source Quorvelant",
     "Section {}",
     "Générateur de livres sur le code source piloté par l'IA",
     "Site web : ",
     "[Inférence]",
     "Diagramme Mermaid",
     "Section {}",
     "Chapitre {}",
     "Livre généré par IA · Export complet",
     "Sommaire",
     "Livre Quorvelant",
     "# Notes de lecture : {}",
     "> Exporté : {} · Notes : {}",
     "*Aucune note de lecture pour l'instant.*",
     "Chapitre non classé",
     "### Note n° {}",
     "> 📖 Citation :",
     "**💭 Mes réflexions** :",
     "*Enregistré : {}*",
     "%d/%m/%Y %H:%M:%S UTC"},
    {"pt-BR",
     "Gerador de livros de código-fonte com IA",
     "Arquitetura em profundidade · Trechos de fatos-chave · Um livro técnico completo",
     "📚 Seções: {}",
     "Construído pelo mecanismo Quorvelant a partir do código",
     "Sumário",
     "Seções: {}",
     "💡 Livro de código-fonte Quorvelant",
     "Seção {}",
     "Gerador de livros de código-fonte movido por IA",
     "Site: ",
     "[Inferência]",
     "Diagrama Mermaid",
     "Seção {}",
     "Capítulo {}",
     "Livro gerado por IA · Exportação completa",
     "Sumário",
     "Livro Quorvelant",
     "# Notas de leitura: {}",
     "> Exportado em: {} · Notas: {}",
     "*Ainda não há notas de leitura.*",
     "Capítulo sem categoria",
     "### Nota nº {}",
     "> 📖 Trecho:",
     "**💭 Minhas reflexões**:",
     "*Registrado em: {}*",
     "%d/%m/%Y, %H:%M:%S UTC"},
    {"ru-RU",
     "ИИ-генератор книг по исходному коду",
     "Архитектура в деталях · Ключевые фрагменты фактов · Полноценная техническая книга",
     "📚 Разделов: {}",
     "Создано движком Quorvelant на основе кодовой базы",
     "Содержание",
     "Разделов: {}",
     "💡 Книга Quorvelant по исходному коду",
     "Раздел {}",
     "Генератор книг по исходному коду на основе ИИ",
     "Сайт: ",
     "[Вывод]",
     "Диаграмма Mermaid",
     "Раздел {}",
     "Глава {}",
     "Книга, созданная ИИ · Полный экспорт",
     "Содержание",
     "Книга Quorvelant",
     "# Заметки к книге: {}",
     "> Экспортировано: {} · Заметок: {}",
     "*Заметок пока нет.*",
     "Глава без названия",
     "### Заметка № {}",
     "> 📖 Цитата:",
     "**💭 Мои мысли**:",
     "*Записано: {}*",
     "%d.%m.%Y, %H:%M:%S UTC"},
}};

// Expects `tag` already in lower case, since only the table's own tag is lowered here. Returns
// null when no row matches; otherwise the pointer refers to the constant table and stays valid for
// the whole run.
const BookTexts* find_table(std::string_view tag) {
  for (const BookTexts& table : kTables) {
    if (ascii_lower(table.language) == tag) return &table;
  }
  return nullptr;
}

}  // namespace

// Goes from the closest match to the loosest: the full tag, then the Chinese scripts, then the
// first row with the same primary language, then en-US. "pt-PT" has no row of its own and ends at
// pt-BR; "it-IT" shares no primary language with a row and ends at en-US. The reference points
// into the constant table, so callers may keep it.
const BookTexts& book_texts(std::string_view language) {
  const std::string tag = ascii_lower(trim_unicode(language));
  // An empty tag means no language is known and gives the first row, zh-CN, unlike an unknown
  // language, which gives English. Moving another row to the front of the table changes this
  // default.
  if (tag.empty()) return kTables[0];
  if (const BookTexts* exact = find_table(tag)) return *exact;
  // Without a separator find_first_of gives npos and substr keeps the whole tag, so "fr" is its
  // own primary part and still finds fr-FR below.
  const std::string primary = tag.substr(0, tag.find_first_of("-_"));
  // Chinese has two rows, so it must be settled before the loop below, which would stop at zh-CN
  // for a tag such as "zh-HK". Tags that name neither Taiwan, Hong Kong, Macau nor the traditional
  // script take the simplified row.
  if (primary == "zh") {
    const bool traditional = tag.starts_with("zh-tw") || tag.starts_with("zh-hk") ||
                             tag.starts_with("zh-mo") || tag.starts_with("zh-hant");
    // The result is dereferenced unchecked, so the zh-TW and zh-CN rows must stay in the table;
    // the last line of this function relies on en-US in the same way.
    return *find_table(traditional ? "zh-tw" : "zh-cn");
  }
  for (const BookTexts& table : kTables) {
    std::string_view code = table.language;
    if (ascii_lower(code.substr(0, code.find('-'))) == primary) return table;
  }
  return *find_table("en-us");
}

// Works on a copy of the row's pattern, because the AM/PM mark is written into it before the time
// is formatted.
std::string format_book_time(SystemTime t, std::string_view language) {
  std::string format = book_texts(language).time_format;
  // "%p" is spelt here: strftime would take it from the process's locale.
  if (size_t at = format.find("%p"); at != std::string::npos) {
    // The hour comes from the same UTC formatting as the rest of the text, so the mark agrees with
    // the 12-hour figure beside it: 13:05 gives "13" here, hence PM, while "%-I" prints 1.
    // Midnight is hour 0, hence AM, printed as 12.
    const int hour = std::stoi(format_utc(t, "%H"));
    format.replace(at, 2, hour < 12 ? "AM" : "PM");
  }
  return format_utc(t, format.c_str());
}

namespace {

// Digits of `text` from `at` on, exactly `count` of them.
std::optional<int> digits(std::string_view text, size_t at, size_t count) {
  // Checked first so that the pointers handed to from_chars stay inside `text`.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + count, value);
  // from_chars stops without an error at the first character that is no digit, so "1:" would pass
  // as 1; comparing `end` demands that the full width was used.
  if (ec != std::errc() || end != text.data() + at + count) return std::nullopt;
  return value;
}

// The fixed positions are checked before any number is read. The shortest accepted form has 20
// characters: 19 up to the seconds and a one-letter zone. A zone is required, and fractions of a
// second are accepted but dropped, so the result is in whole seconds.
std::optional<SystemTime> parse_rfc3339(std::string_view text) {
  // 2026-03-12T10:00:00
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
    return std::nullopt;
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  // The null tests stand first, so the range tests dereference only values that were read. Second
  // 60 is let through for leap seconds, and timegm carries it into the next minute.
  if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 ||
      *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  size_t at = 19;
  if (at < text.size() && text[at] == '.') {
    ++at;
    const size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A point must be followed by at least one digit, so "10:00:00.Z" is refused.
    if (at == first) return std::nullopt;
  }
  long offset = 0;
  std::string_view zone = text.substr(at);
  // Nothing to do for "Z": the offset stays 0. Anything that is neither this nor a signed "hh:mm"
  // ending the text, trailing characters included, is refused.
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    auto hours = digits(zone, 1, 2), minutes = digits(zone, 4, 2);
    if (!hours || !minutes) return std::nullopt;
    // The sign covers hours and minutes together: "-03:30" gives (3 * 60 + 30) * 60 * -1 = -12600
    // seconds.
    offset = (*hours * 60L + *minutes) * 60L * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0, while day, hour, minute and second are
  // taken as written.
  tm.tm_year = *year - 1900;
  tm.tm_mon = *month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm reads the fields as UTC whatever the machine's time zone, so the stamp's own offset is
  // taken off afterwards: 10:00:00 at "+08:00" loses 28800 seconds and becomes 02:00:00 UTC.
  const time_t utc = timegm(&tm) - offset;
  return SystemTime(std::chrono::seconds(utc));
}

}  // namespace

std::string format_book_time_text(std::string_view stamp, std::string_view language) {
  const std::optional<SystemTime> time = parse_rfc3339(trim_unicode(stamp));
  // The fallback returns the stamp as received, with its surrounding white space, since only the
  // copy given to the parser is trimmed.
  return time ? format_book_time(*time, language) : std::string(stamp);
}

// Fills the places from left to right. Values left over are ignored, and places left over stay as
// "{}": "a {} b {}" with the single value "x" gives "a x b {}".
std::string fill_text(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  size_t from = 0;
  for (size_t at = pattern.find("{}"); at != std::string_view::npos && value != values.end();
       at = pattern.find("{}", from)) {
    // The search runs over `pattern` and not over `out`, so a book title that itself contains "{}"
    // is copied as it is and takes no later value.
    out.append(pattern.substr(from, at - from)).append(*value++);
    from = at + 2;
  }
  out.append(pattern.substr(from));
  return out;
}

// Gives an empty text when the record cannot be read, is no object or holds no text
// `bookLanguage`; book_texts turns that into zh-CN. Reading failures reported as AppError end
// here, so a damaged record does not stop the caller.
std::string book_meta_language(const std::filesystem::path& book_dir) {
  try {
    Json meta = read_json_file(book_dir / "meta.json");
    // A record that is valid JSON but no object, such as a list, skips the key lookup and ends in
    // the empty result.
    auto it = meta.is_object() ? meta.find("bookLanguage") : meta.end();
    if (meta.is_object() && it != meta.end() && it->is_string()) return it->get<std::string>();
  } catch (const AppError&) {
  }
  return {};
}

}  // namespace qv
