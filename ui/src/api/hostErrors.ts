// The host answers some failures in fixed words of its own (English or
// Chinese). The views show each of these known failures in the interface
// language, from the message tables, with the host's detail after it.
import i18next from 'i18next';

interface KnownHostError {
  pattern: RegExp;
  key: string;
  /** The interpolation values the captured groups fill, in order. */
  slots?: ('path' | 'detail' | 'name' | 'code' | 'count' | 'limit' | 'size')[];
  /** The captured detail may itself be a known failure, worded the same way. */
  nested?: boolean;
}

const KNOWN_HOST_ERRORS: KnownHostError[] = [
  { pattern: /^File not found: ([^]+)$/, key: 'messages.host.fileNotFound', slots: ['path'] },
  { pattern: /^Not a directory: ([^]+)$/, key: 'messages.host.notADirectory', slots: ['path'] },
  { pattern: /^Book path not found: ([^]+)$/, key: 'messages.host.bookNotFound', slots: ['path'] },
  { pattern: /^Ambiguous file path: ([^]+)$/, key: 'messages.host.ambiguousPath', slots: ['detail'] },
  { pattern: /^Failed to read directory ([^]+)$/, key: 'messages.host.readFolderFailed', slots: ['detail'] },
  { pattern: /^打开资源管理器失败: ?([^]+)$/, key: 'messages.host.openFolderFailed', slots: ['detail'] },
  { pattern: /^路径不能为空$/, key: 'messages.host.emptyPath' },
  { pattern: /^项目地图尚未生成。请使用 AI 生成项目地图。$/, key: 'messages.host.mapMissing' },
  // exports
  { pattern: /^没有可导出的章节内容。$/, key: 'messages.host.exportNoContent' },
  { pattern: /^导出目录无效：([^]+)$/, key: 'messages.host.exportFolderInvalid', slots: ['path'] },
  { pattern: /^导出文件为空：([^]+)$/, key: 'messages.host.exportFileEmpty', slots: ['path'] },
  { pattern: /^EPUB 导出失败：([^]+)$/, key: 'messages.host.epubFailed', slots: ['detail'], nested: true },
  { pattern: /^PDF 导出失败：([^]+)$/, key: 'messages.host.pdfFailed', slots: ['detail'], nested: true },
  { pattern: /^章节「([^]*)」：([^]+)$/, key: 'messages.host.exportSection', slots: ['name', 'detail'], nested: true },
  { pattern: /^章节过大，无法导出（(\d+(?:\.\d)?) MB，每节最多 (\d+) MB）$/, key: 'messages.host.exportSectionTooLarge', slots: ['size', 'limit'] },
  { pattern: /^章节内容无法转换（内存不足）$/, key: 'messages.host.exportSectionUnconverted' },
  { pattern: /^无法创建 PDF 导出视图：没有可用的桌面窗口环境$/, key: 'messages.host.pdfNoDesktop' },
  { pattern: /^无法创建 PDF 导出视图：([^]+)$/, key: 'messages.host.pdfViewFailed', slots: ['detail'] },
  { pattern: /^无法访问 PDF 导出视图：([^]+)$/, key: 'messages.host.pdfViewUnreachable', slots: ['detail'] },
  { pattern: /^无法写入导出 HTML：([^]+)$/, key: 'messages.host.pdfHtmlFailed', slots: ['detail'] },
  { pattern: /^PDF 导出超时：文档未能完成加载。$/, key: 'messages.host.pdfLoadTimeout' },
  { pattern: /^无法加载导出 HTML：([^]+)$/, key: 'messages.host.pdfLoadFailed', slots: ['detail'] },
  { pattern: /^PDF 写入超时。$/, key: 'messages.host.pdfWriteTimeout' },
  // cloning
  { pattern: /^Git 仓库 URL 不能为空。$/, key: 'messages.host.cloneUrlEmpty' },
  { pattern: /^系统未检测到 git 命令，请先安装 Git 并配置到系统环境变量 PATH 中。$/, key: 'messages.host.gitMissing' },
  { pattern: /^Git 仓库 URL 不能以 "-" 开头。$/, key: 'messages.host.cloneUrlDash' },
  { pattern: /^Git 仓库 URL 不能包含控制字符。$/, key: 'messages.host.cloneUrlControl' },
  { pattern: /^不支持的 Git 仓库 URL：/, key: 'messages.host.cloneUrlUnsupported' },
  { pattern: /^分支名不能以 "-" 开头。$/, key: 'messages.host.branchDash' },
  { pattern: /^分支名不能包含控制字符。$/, key: 'messages.host.branchControl' },
  { pattern: /^目标文件夹不能以 "-" 开头。$/, key: 'messages.host.folderDash' },
  { pattern: /^目标文件夹不能包含控制字符。$/, key: 'messages.host.folderControl' },
  { pattern: /^无法从 URL 得到可用的仓库名称："([^]*)" 不能用作文件夹名。$/, key: 'messages.host.repoNameUnusable', slots: ['name'] },
  { pattern: /^执行 git clone 失败: ([^]+)$/, key: 'messages.host.gitSpawnFailed', slots: ['detail'] },
  { pattern: /^Git 克隆失败 \(退出码: (-?\d+)\): ([^]*)$/, key: 'messages.host.cloneFailed', slots: ['code', 'detail'] },
  // settings and storage
  { pattern: /^API Key 无效：请粘贴有效的 sk- 密钥，不要包含中文、空格或标签文字。$/, key: 'messages.host.apiKeyInvalid' },
  { pattern: /^数据目录路径不能为空。$/, key: 'messages.host.dataDirEmpty' },
  { pattern: /^数据目录必须是有效的绝对路径。$/, key: 'messages.host.dataDirNotAbsolute' },
  { pattern: /^新数据目录不能位于当前数据目录的 (\S+) 文件夹之内，也不能包含它。$/, key: 'messages.host.dataDirNested', slots: ['name'] },
  { pattern: /^导出目录不能为空。$/, key: 'messages.host.exportDirEmpty' },
  { pattern: /^请选择有效的绝对路径目录。$/, key: 'messages.host.exportDirNotAbsolute' },
  { pattern: /^保存导出目录失败：([^]+)$/, key: 'messages.host.exportDirSaveFailed', slots: ['detail'] },
  { pattern: /^清除导出目录失败：([^]+)$/, key: 'messages.host.exportDirClearFailed', slots: ['detail'] },
  // books
  { pattern: /^章节正文内容不能为空，拒绝保存空内容。$/, key: 'messages.host.chapterEmpty' },
  { pattern: /^章节只有引用标记或标题，没有正文，拒绝保存。$/, key: 'messages.host.chapterNoProse' },
  { pattern: /^读取笔记文件失败: ([^]+)$/, key: 'messages.host.notesReadFailed', slots: ['detail'] },
  { pattern: /^序列化笔记失败: ([^]+)$/, key: 'messages.host.notesWriteFailed', slots: ['detail'] },
  { pattern: /^笔记过大（(\d+(?:\.\d)?) KB），每条笔记最多 (\d+) KB$/, key: 'messages.host.noteTooLarge', slots: ['size', 'limit'] },
  { pattern: /^笔记已满：笔记文件最多 (\d+) MB，请先删除一些笔记$/, key: 'messages.host.notesFull', slots: ['limit'] },
  { pattern: /^书籍 meta\.json 或 outline\.json 不存在$/, key: 'messages.host.bookRecordsMissing' },
  { pattern: /^章节过大（(\d+(?:\.\d)?) MB），每章最多 (\d+) MB$/, key: 'messages.host.chapterTooLarge', slots: ['size', 'limit'] },
  { pattern: /^章节文件过大：([^]+)（(\d+(?:\.\d)?) MB，每章最多 (\d+) MB）$/, key: 'messages.host.chapterFileTooLarge', slots: ['name', 'size', 'limit'] },
  { pattern: /^大纲章节过多（(\d+) 章），最多 (\d+) 章$/, key: 'messages.host.outlineTooLong', slots: ['size', 'limit'] },
  { pattern: /^全书过大（(\d+(?:\.\d)?) MB），最多 (\d+) MB$/, key: 'messages.host.mergedBookTooLarge', slots: ['size', 'limit'] },
  { pattern: /^阅读进度过大（(\d+(?:\.\d)?) KB），最多 (\d+) KB$/, key: 'messages.host.readingStateTooLarge', slots: ['size', 'limit'] },
  { pattern: /^不是该书源码的哈希：([^]+)$/, key: 'messages.host.sourceHashRefused', slots: ['detail'] },
  { pattern: /^源码目录不存在: ([^]+)$/, key: 'messages.host.sourceFolderMissing', slots: ['path'] },
  { pattern: /^知识索引重建已取消$/, key: 'messages.host.knowledgeRebuildCancelled' },
  // why a fact marker could not be checked
  { pattern: /^文件不存在$/, key: 'messages.host.factFileMissing' },
  { pattern: /^行号超出范围 \(文件共 (\d+) 行\)$/, key: 'messages.host.factLinesOutOfRange', slots: ['count'] },
  // warnings of a scan or a file listing
  {
    pattern: /^仓库文件过多，扫描在 (\d+) 个文件处停止。建议在项目根添加排除目录或使用更小的源码子目录。$/,
    key: 'messages.host.scanStopped',
    slots: ['count'],
  },
  {
    pattern: /^已索引 (\d+) 个文件，前端仅加载前 (\d+) 条路径列表；keyFiles 校验仍走磁盘。$/,
    key: 'messages.host.scanTruncated',
    slots: ['count', 'limit'],
  },
  {
    pattern: /^目录过大，列表在遍历 (\d+) 个文件后停止。请打开更小的子目录或配置排除路径。$/,
    key: 'messages.host.listStopped',
    slots: ['count'],
  },
  { pattern: /^可浏览的源码文件超过 (\d+) 个，侧栏仅加载前 \d+ 条。$/, key: 'messages.host.listTruncated', slots: ['count'] },
];

function match(text: string): { known: KnownHostError; values: string[] } | null {
  for (const known of KNOWN_HOST_ERRORS) {
    const found = known.pattern.exec(text);
    if (found) return { known, values: found.slice(1) };
  }
  return null;
}

/** A size the host gave (digits, perhaps with a tenth after a point) as the interface language writes it. */
function sizeText(value: string): string {
  const number = Number(value);
  if (!value || !Number.isFinite(number)) return value;
  return new Intl.NumberFormat(i18next.language, { useGrouping: false, maximumFractionDigits: 1 }).format(number);
}

/** A host's own text (a failure or a warning) in the interface language; texts it does not know stay as they are. */
export function hostErrorText(text: string): string {
  if (!i18next.isInitialized) return text;
  const found = match(text);
  if (!found) return text;
  const { known, values } = found;
  const filled: Record<string, string | number> = {};
  (known.slots ?? []).forEach((slot, i) => {
    const value = values[i] ?? '';
    // A count picks the plural form of its text, so it goes in as a number;
    // a size (which may have a tenth) is written as the language writes numbers.
    filled[slot] =
      slot === 'count' ? Number(value) : slot === 'size' ? sizeText(value) : known.nested && slot === 'detail' ? hostErrorText(value) : value;
  });
  return i18next.t(known.key, filled);
}

/**
 * A failed host command: its message is the host's text in the interface
 * language of the moment it failed; `hostText` is what the host said, so a
 * notice made from it can be worded again after a language switch.
 */
export class HostError extends Error {
  readonly hostText: string;
  constructor(hostText: string) {
    super(hostErrorText(hostText));
    this.hostText = hostText;
  }
}

/**
 * Only the host's own detail of a known failure (for a view whose text
 * already says what failed); the whole text of any other.
 */
export function hostErrorDetail(text: string): string {
  const found = match(text);
  return found?.known.slots?.length ? found.values[found.values.length - 1] : text;
}
