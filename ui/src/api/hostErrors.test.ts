// @vitest-environment node
import { afterAll, describe, expect, it } from 'vitest';
import i18n from '../app/i18n';
import { hostErrorDetail, hostErrorText } from './hostErrors';

const CJK = /[\u3040-\u30ff\u3400-\u9fff\uac00-\ud7af]/u;

// Host failures as the host words them (the texts of its own messages).
const CHINESE_HOST_TEXTS = [
  '没有可导出的章节内容。',
  '导出目录无效：/tmp/x',
  'EPUB 导出失败：zip: disk full',
  'EPUB 导出失败：章节「Huge」：章节过大，无法导出（17 MB，每节最多 16 MB）',
  'PDF 导出失败：章节「Huge」：章节内容无法转换（内存不足）',
  '笔记过大（2048.1 KB），每条笔记最多 1024 KB',
  '笔记已满：笔记文件最多 16 MB，请先删除一些笔记',
  'PDF 导出失败：无法创建 PDF 导出视图：没有可用的桌面窗口环境',
  'PDF 导出失败：PDF 导出超时：文档未能完成加载。',
  'PDF 导出失败：无法加载导出 HTML：Error opening file /tmp/x.html: No such file or directory',
  'PDF 导出失败：PDF 写入超时。',
  'Git 仓库 URL 不能为空。',
  '系统未检测到 git 命令，请先安装 Git 并配置到系统环境变量 PATH 中。',
  '不支持的 Git 仓库 URL：仅支持 https://、http://、ssh://、file:// 或 user@host:path 形式。',
  '分支名不能以 "-" 开头。',
  '无法从 URL 得到可用的仓库名称：".." 不能用作文件夹名。',
  'Git 克隆失败 (退出码: 128): fatal: repository not found',
  'API Key 无效：请粘贴有效的 sk- 密钥，不要包含中文、空格或标签文字。',
  '新数据目录不能位于当前数据目录的 books 文件夹之内，也不能包含它。',
  '保存导出目录失败：read-only',
  '章节正文内容不能为空，拒绝保存空内容。',
  '章节只有引用标记或标题，没有正文，拒绝保存。',
  '书籍 meta.json 或 outline.json 不存在',
  '章节过大（16.1 MB），每章最多 16 MB',
  '章节文件过大：02-core.md（600 MB，每章最多 16 MB）',
  '大纲章节过多（100000 章），最多 1000 章',
  '全书过大（600 MB），最多 16 MB',
  '阅读进度过大（1024.1 KB），最多 1024 KB',
  '不是该书源码的哈希：ffff',
  '源码目录不存在: /gone',
  '知识索引重建已取消',
  '仓库文件过多，扫描在 50000 个文件处停止。建议在项目根添加排除目录或使用更小的源码子目录。',
  '已索引 12001 个文件，前端仅加载前 10000 条路径列表；keyFiles 校验仍走磁盘。',
  '目录过大，列表在遍历 200000 个文件后停止。请打开更小的子目录或配置排除路径。',
  '可浏览的源码文件超过 20000 个，侧栏仅加载前 20000 条。',
  '文件不存在',
  '行号超出范围 (文件共 452 行)',
];
const HOST_TEXTS = ['File not found: src/ö.rs', ...CHINESE_HOST_TEXTS];

describe('hostErrorText', () => {
  afterAll(() => i18n.changeLanguage('en-US'));

  it('keeps the Chinese host texts byte for byte in Chinese', async () => {
    await i18n.changeLanguage('zh-CN');
    for (const text of CHINESE_HOST_TEXTS) expect(hostErrorText(text)).toBe(text);
  });

  it.each(['en-US', 'de-DE', 'ru-RU'])('words every known failure in %s, keeping the host detail', async (code) => {
    await i18n.changeLanguage(code);
    for (const text of HOST_TEXTS) expect(hostErrorText(text), text).not.toMatch(CJK);
  });

  // The host's English failures of opening a folder, worded in each language with the path kept.
  it.each([
    ['es-ES', 'Not a directory: /srv/nada', 'No hay ninguna carpeta en esta ruta: /srv/nada'],
    ['zh-TW', 'Not a directory: /srv/nada', '此路徑下沒有資料夾：/srv/nada'],
    ['ru-RU', 'File not found: a.c', 'Файл не найден: a.c'],
    ['fr-FR', 'Failed to read directory /srv: denied', 'Impossible de lire le dossier : /srv: denied'],
  ])('%s words "%s"', async (code, text, shown) => {
    await i18n.changeLanguage(code);
    expect(hostErrorText(text)).toBe(shown);
  });

  it('fills each slot with its own part and words a known failure inside another', async () => {
    await i18n.changeLanguage('en-US');
    expect(hostErrorText('Git 克隆失败 (退出码: 128): fatal: repository not found')).toBe(
      'Git clone failed (exit code 128): fatal: repository not found',
    );
    expect(hostErrorText('PDF 导出失败：PDF 写入超时。')).toBe('PDF export failed: Writing the PDF timed out.');
    expect(hostErrorText('EPUB 导出失败：档案损坏')).toBe('EPUB export failed: 档案损坏');
    expect(hostErrorText('EPUB 导出失败：章节「Huge」：章节过大，无法导出（17 MB，每节最多 16 MB）')).toBe(
      'EPUB export failed: Section “Huge”: The section is too large to export (17 MB; at most 16 MB per section)',
    );
    // A size just past its bound is said as just past it, as the language writes numbers.
    expect(hostErrorText('全书过大（64.1 MB），最多 64 MB')).toMatch(/\b64\.1 MB\b.*\b64 MB\b/);
    expect(hostErrorText('something else entirely')).toBe('something else entirely');
    expect(hostErrorDetail('保存导出目录失败：read-only')).toBe('read-only');
    await i18n.changeLanguage('ru-RU');
    expect(hostErrorText('章节过大（16.1 MB），每章最多 16 MB')).toMatch(/\b16,1\b/);
    // A count in a host's warning picks the plural form.
    expect(hostErrorText('已索引 12001 个文件，前端仅加载前 10000 条路径列表；keyFiles 校验仍走磁盘。')).toMatch(
      /^Проиндексирован 12001 файл;/,
    );
  });
});
