// The narrated walkthrough of a section: an opening cue, one cue per citing
// paragraph (at most five) and a closing cue, and the Markdown script of them.
import { parseFactHref, parseFactMarkers, type FactReference } from '../../markdown/factMarkers';

export interface WalkthroughCue {
  id: string;
  title: string;
  /** "mm:ss". */
  timestamp: string;
  narration: string;
  factMarker?: FactReference;
  nodeHighlight?: string;
}

const MAX_CITATION_CUES = 5;
const CUE_SECONDS = 22;
const SUMMARY_SECONDS = 25;
const NARRATION_CHARS = 160;

/** s seconds as "mm:ss". */
export function cueTimestamp(seconds: number): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}

// Between backticks the path may hold any character but a backtick; bare, no white space.
const PAPERCLIP = /📎\s*(?:`([^`\n]+?)|([^\s`]+?)):L(\d+)(?:-L?(\d+))?`?/u;
const FACT_LINK = /\]\((fact:\/\/[^)\s]+)\)/g;

interface FoundCitation {
  index: number;
  ref: FactReference;
}

function paperclip(paragraph: string): FoundCitation | null {
  const match = PAPERCLIP.exec(paragraph);
  if (!match || match.index === undefined) return null;
  const start = Number(match[3]);
  const end = match[4] === undefined ? start : Number(match[4]);
  const path = match[1] ?? match[2];
  return {
    index: match.index,
    ref: { path: path.replaceAll('\\', '/'), startLine: Math.min(start, end), endLine: Math.max(start, end), raw: match[0] },
  };
}

/** The first citation of a paragraph in any form the reader links: a fact marker, a fact link or the paperclip form. */
export function firstCitation(paragraph: string): FactReference | null {
  const found: FoundCitation[] = [];
  const marker = parseFactMarkers(paragraph)[0];
  if (marker) found.push({ index: marker.index, ref: { path: marker.path, startLine: marker.startLine, endLine: marker.endLine, raw: marker.raw } });
  for (const link of paragraph.matchAll(FACT_LINK)) {
    const ref = parseFactHref(link[1]);
    if (ref && link.index !== undefined) {
      found.push({ index: link.index, ref });
      break;
    }
  }
  const clip = paperclip(paragraph);
  if (clip) found.push(clip);
  found.sort((a, b) => a.index - b.index);
  return found[0]?.ref ?? null;
}

/** The paragraph as spoken: citations, Markdown marks and inference labels taken out. */
function narrationText(paragraph: string): string {
  let text = paragraph.replace(/📎[^`]*(?:`|$)/gu, '');
  text = text.replace(/\[fact:[^\]]*\]/gi, '').replace(/\[(?:\\.|[^\]\\])*\]\(fact:\/\/[^)]*\)/g, '');
  text = text.replace(/[#*_`]/g, '');
  text = text.replace(/〔推断[^〕]*〕/gu, '根据调用模式推测：');
  return text.trim();
}

function lastSegment(path: string): string {
  const parts = path.split('/');
  return parts[parts.length - 1] || path;
}

/** The cues of a section; none for an empty section. */
export function buildWalkthroughCues(content: string, chapterTitle: string): WalkthroughCue[] {
  if (!content.trim()) return [];
  const lead = content
    .split('\n')
    .filter((line) => !line.startsWith('#'))
    .map((line) => line.trim())
    .find((line) => line.length > 20 && !line.startsWith('```') && !line.startsWith('|'));
  const cues: WalkthroughCue[] = [
    {
      id: 'intro',
      title: '第一幕：架构背景与核心设计意图',
      timestamp: '00:00',
      narration: `大家好，今天由我来为大家深度拆解《${chapterTitle}》。${lead ?? '本章主要厘清该模块在全系统中的上下游调用时序与核心边界。'}`,
      nodeHighlight: 'ArchitectureRoot',
    },
  ];
  let k = 0;
  for (const paragraph of content.split(/\n\s*\n/)) {
    if (k >= MAX_CITATION_CUES) break;
    const ref = firstCitation(paragraph);
    if (!ref) continue;
    k += 1;
    const segment = lastSegment(ref.path);
    const stem = segment.includes('.') ? segment.slice(0, segment.lastIndexOf('.')) : segment;
    cues.push({
      id: `cue-${k}`,
      title: `第 ${k + 1} 幕：核心逻辑追踪 · ${segment}`,
      timestamp: cueTimestamp(k * CUE_SECONDS),
      narration: `接下来关注关键代码实现。请看右侧聚光灯区域：在 ${ref.path} 第 ${ref.startLine} 到 ${ref.endLine} 行中，${narrationText(paragraph).slice(0, NARRATION_CHARS)}`,
      factMarker: ref,
      nodeHighlight: stem || 'ModuleCore',
    });
  }
  cues.push({
    id: 'summary',
    title: '终幕：知识资产沉淀与持续演进',
    timestamp: cueTimestamp((k + 1) * SUMMARY_SECONDS),
    narration:
      '以上就是本章的全部核心逻辑。通过左文右码与物理行号核对，我们完成了对业务状态的严肃验证。本手册已自动存入本地 .quorvelant/books/，后续代码重构时可一键增量更新。',
  });
  return cues;
}

/** The script of the cues as Markdown. */
export function walkthroughScript(cues: WalkthroughCue[], chapterTitle: string, date = new Date()): string {
  const lines = [
    `# 架构演播讲解剧本：《${chapterTitle}》`,
    `> 导出时间：${date.toLocaleDateString()} | 由 Quorvelant 智能音画引擎生成`,
    '> 本剧本带时间戳锚点与 FACT 源码聚光灯动作，可直接用于团队周会宣讲、新人培训或自媒体录音。',
    '',
    '---',
    '',
  ];
  for (const cue of cues) {
    lines.push(`### [${cue.timestamp}] ${cue.title}`);
    if (cue.factMarker) lines.push(`- **视听动作**：[SPOTLIGHT_CODE: ${cue.factMarker.raw}]`);
    lines.push(`- **解说旁白**：${cue.narration}`, '');
  }
  return lines.join('\n');
}

/** "讲解剧本_" + the title with characters that file names cannot hold replaced by "_" + ".md". */
export function scriptFileName(chapterTitle: string): string {
  return `讲解剧本_${chapterTitle.replace(/[/\\?%*:|"<>]/g, '_')}.md`;
}
