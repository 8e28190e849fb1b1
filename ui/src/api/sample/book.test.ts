// Structure of the sample book in every language, and every citation of its
// chapters, learning path and key functions checked against the sample source.
import mermaid from 'mermaid';
import { describe, expect, it } from 'vitest';
import { SAMPLE_BOOKS, SAMPLE_FILE_PATHS, SAMPLE_LANGUAGES, sampleSourceFiles } from './index';

const { reactive: REACTIVE, vnode: VNODE, renderer: RENDERER } = SAMPLE_FILE_PATHS;
const FACT = /\[FACT:([^:\]]+):(\d+)-(\d+)\]/g;

const lengthOf = (text: string) => Array.from(text).length;

function expectLength(text: string, min: number, max: number, what: string) {
  const length = lengthOf(text);
  expect(length, `${what} has ${length} characters: ${text.slice(0, 60)}`).toBeGreaterThanOrEqual(min);
  expect(length, `${what} has ${length} characters: ${text.slice(0, 60)}`).toBeLessThanOrEqual(max);
}

function linesOf(text: string, startLine: number, endLine: number): string {
  return text.split('\n').slice(startLine - 1, endLine).join('\n');
}

function fileLineCount(text: string): number {
  return text.split('\n').length - 1;
}

/** The sentence that a fact marker closes: the text after the previous sentence end. */
function sentenceBefore(paragraph: string, markerIndex: number): string {
  const before = paragraph.slice(0, markerIndex).replace(/`[^`]*`/g, (span) => span.replace(/[.!?。！？]/g, '·'));
  const ends = [...before.matchAll(/[。！？]|[.!?](?=\s)/g)];
  const start = ends.length ? (ends[ends.length - 1].index ?? 0) + 1 : 0;
  return paragraph.slice(start, markerIndex);
}

interface Citation {
  chapterId: string;
  path: string;
  startLine: number;
  endLine: number;
  sentence: string;
}

function citationsOf(chapterId: string, content: string): Citation[] {
  const citations: Citation[] = [];
  for (const paragraph of content.split(/\n\s*\n/)) {
    for (const match of paragraph.matchAll(FACT)) {
      citations.push({
        chapterId,
        path: match[1],
        startLine: Number(match[2]),
        endLine: Number(match[3]),
        sentence: sentenceBefore(paragraph, match.index ?? 0),
      });
    }
  }
  return citations;
}

describe.each(SAMPLE_LANGUAGES)('sample book %s', (language) => {
  const book = SAMPLE_BOOKS[language];
  const files = sampleSourceFiles(language);

  it('has the identity texts within their lengths', () => {
    expect(book.language).toBe(language);
    // Chinese and Korean titles stand in 《》, Japanese ones in 『』; English uses neither.
    const brackets = { 'en-US': /^[^《》『』]+$/, 'ja-JP': /^『[^《》『』]+』/ } as Partial<Record<string, RegExp>>;
    expect(book.bookTitle).toMatch(brackets[language] ?? /^《[^《》『』]+》/);
    expectLength(book.bookTitle, 22, 53, 'bookTitle');
    expectLength(book.sectionTitle, 6, 20, 'sectionTitle');
    expectLength(book.topic, 6, 23, 'topic');
    expect(book.outline.bookTitle).toBe(book.bookTitle);
    expectLength(book.outline.summary, 108, 282, 'outline summary');
  });

  it('has the outline, glossary and chapters in the shared order', () => {
    expect(book.outline.chapters.map((c) => [c.id, c.order, c.status, c.keyFiles])).toEqual([
      ['ch-vue3-1', 1, 'completed', [REACTIVE]],
      ['ch-vue3-2', 2, 'completed', [REACTIVE]],
      ['ch-vue3-3', 3, 'completed', [VNODE, RENDERER]],
    ]);
    for (const chapter of book.outline.chapters) {
      expect(chapter).not.toHaveProperty('dependsOn');
      expect(chapter.title && chapter.summary).toBeTruthy();
    }
    expect(book.glossary.terms.map((t) => t.firstChapterId)).toEqual(['ch-vue3-1', 'ch-vue3-1', 'ch-vue3-2', 'ch-vue3-3']);
    for (const term of book.glossary.terms) {
      expect(term).not.toHaveProperty('aliases');
      expect(term.term && term.definition && term.plainExplanation).toBeTruthy();
    }
    expect(book.chapters.map((c) => [c.id, c.order, c.fileName, c.title])).toEqual(
      book.outline.chapters.map((c) => [c.id, c.order, `${c.id}.md`, c.title]),
    );
  });

  it('writes each chapter with one heading, numbered sections and one diagram', () => {
    const diagramKinds = ['flowchart TD', 'sequenceDiagram', 'flowchart LR'];
    book.chapters.forEach((chapter, index) => {
      const lines = chapter.content.split('\n');
      expect(lines.length, `${chapter.id} lines`).toBeGreaterThanOrEqual(32);
      expect(lines.length, `${chapter.id} lines`).toBeLessThanOrEqual(39);
      expectLength(chapter.content, 1001, 2923, chapter.id);
      expect(lines[0]).toMatch(/^# \S/);
      expect(lines.filter((line) => /^# /.test(line))).toHaveLength(1);
      const sections = lines.filter((line) => /^## /.test(line));
      expect(sections.length).toBeGreaterThanOrEqual(2);
      expect(sections.length).toBeLessThanOrEqual(3);
      sections.forEach((line, n) => expect(line.startsWith(`## ${n + 1}. `), line).toBe(true));
      const fences = lines.filter((line) => line.startsWith('```'));
      expect(fences).toEqual(['```mermaid', '```']);
      expect(lines[lines.indexOf('```mermaid') + 1]).toBe(diagramKinds[index]);
      expect(chapter.content).not.toContain('[INFERENCE]');
    });
    const [first] = book.chapters;
    expect(first.content).toMatch(/Quorvelant/);
    expect(first.content.split('\n').at(-1)).toMatch(/^> /);
  });

  it('cites the sample files with the stated number of markers per chapter', () => {
    const perChapter = book.chapters.map((chapter) =>
      citationsOf(chapter.id, chapter.content).map((citation) => citation.path),
    );
    expect(perChapter).toEqual([
      [REACTIVE, REACTIVE, REACTIVE, REACTIVE],
      [REACTIVE, REACTIVE],
      [VNODE, RENDERER, RENDERER],
    ]);
  });

  it('cites lines that exist and hold every symbol the sentence names', () => {
    const citations = book.chapters.flatMap((chapter) => citationsOf(chapter.id, chapter.content));
    for (const citation of citations) {
      const where = `${citation.chapterId} ${citation.path}:${citation.startLine}-${citation.endLine}`;
      const text = files[citation.path];
      expect(text, where).toBeDefined();
      expect(citation.startLine, where).toBeGreaterThanOrEqual(1);
      expect(citation.endLine, where).toBeGreaterThanOrEqual(citation.startLine);
      expect(citation.endLine, where).toBeLessThanOrEqual(fileLineCount(text));
      const cited = linesOf(text, citation.startLine, citation.endLine);
      const symbols = [...citation.sentence.matchAll(/`([^`]+)`/g)].map((match) => match[1]);
      expect(symbols.length, `${where} names no symbol: ${citation.sentence}`).toBeGreaterThan(0);
      for (const symbol of symbols) {
        for (const word of symbol.match(/[A-Za-z_$][\w$]*/g) ?? []) {
          expect(cited, `${where} lacks ${word}`).toMatch(new RegExp(`\\b${word.replace('$', '\\$')}\\b`));
        }
      }
    }
  });

  it('points the learning path and key functions at the declarations they name', () => {
    const map = book.projectMap;
    expect(map.learningPath.map((s) => [s.id, s.kind, s.chapterId, s.filePath, s.goals?.length])).toEqual([
      ['step-1', 'concept', 'ch-vue3-1', REACTIVE, 2],
      ['step-2', 'architecture', 'ch-vue3-2', VNODE, 2],
      ['step-3', 'deep-dive', 'ch-vue3-3', RENDERER, 2],
    ]);
    const stepSymbols = [['track', 'trigger'], ['createVNode'], ['patchKeyedChildren']];
    map.learningPath.forEach((step, index) => {
      expect(Object.keys(step).sort()).toEqual(
        ['chapterId', 'endLine', 'filePath', 'goals', 'id', 'kind', 'reason', 'startLine', 'title'].sort(),
      );
      const cited = linesOf(files[step.filePath as string], step.startLine as number, step.endLine as number);
      for (const symbol of stepSymbols[index]) expect(cited).toContain(`function ${symbol}`);
    });
    expect(map.keyFunctions.map((f) => [f.name, f.kind, f.filePath, f.chapterIds, f.factCount])).toEqual([
      ['reactive', 'function', REACTIVE, ['ch-vue3-1'], 3],
      ['createVNode', 'function', VNODE, ['ch-vue3-2'], 2],
      ['createRenderer', 'function', RENDERER, ['ch-vue3-3'], 4],
    ]);
    for (const fn of map.keyFunctions) {
      const lines = files[fn.filePath].split('\n');
      expect(lines[fn.startLine - 1]).toContain(`export function ${fn.name}`);
      expect(lines[fn.endLine - 1]).toBe('}');
    }
  });

  it('has the shared map structure', () => {
    const map = book.projectMap;
    expect([map.version, map.builtAt, map.mapSource, map.overview.projectName]).toEqual([
      1,
      '2026-09-22T00:00:00Z',
      'official-sample',
      'vue3-core',
    ]);
    expect(map.overview.bookTitle).toBe(book.bookTitle);
    expect(map.layers.map((l) => [l.id, l.moduleIds])).toEqual([
      ['layer-reactivity', ['mod-reactivity']],
      ['layer-runtime', ['mod-vnode', 'mod-renderer']],
    ]);
    expect(map.modules.map((m) => [m.id, m.order, m.keyFiles, m.dependsOn])).toEqual([
      ['mod-reactivity', 1, [REACTIVE], []],
      ['mod-vnode', 2, [VNODE], []],
      ['mod-renderer', 3, [RENDERER], ['mod-vnode']],
    ]);
    expect(map.conceptDistribution.map((c) => [c.chapterId, c.chapterTitle])).toEqual(
      book.chapters.map((c) => [c.id, c.title]),
    );
    expect(map.diagrams.architectureLayers).toMatch(/^flowchart TD\n/);
    expect(map.diagrams.architectureLayers?.match(/subgraph /g)).toHaveLength(2);
    expect(map.diagrams.architectureLayers).toContain('-.->');
    expect(map.diagrams.moduleDependencies).toBe(SAMPLE_BOOKS['zh-CN'].projectMap.diagrams.moduleDependencies);
    expect(map.diagrams.dataFlow).toMatch(/^sequenceDiagram\n {2}autonumber\n/);
    expect(map.diagrams.dataFlow?.match(/participant /g)).toHaveLength(6);
    expect(map.diagrams).not.toHaveProperty('learningPath');
  });

  it('has a scan result that agrees with the source files shown with it', () => {
    const scan = book.scanResult;
    const counts = [REACTIVE, VNODE, RENDERER].map((path) => fileLineCount(files[path]));
    expect(scan.sourceFiles).toEqual([REACTIVE, VNODE, RENDERER]);
    expect(scan.coreFileSummaries.map((f) => [f.path, f.lineCount])).toEqual(
      scan.sourceFiles.map((path, i) => [path, counts[i]]),
    );
    const total = counts.reduce((a, b) => a + b, 0);
    expect(scan.totalLines).toBe(total);
    expect(scan.languages).toEqual([{ language: 'TypeScript', fileCount: 3, lineCount: total }]);
    expect(scan.directoryTree.split('\n')[0]).toBe('vue3-core/');
    expect(scan).not.toHaveProperty('scanWarning');
  });

  it('draws diagrams that Mermaid accepts', async () => {
    const diagrams = [
      ...book.chapters.map((chapter) => chapter.content.split('```mermaid\n')[1].split('\n```')[0]),
      ...Object.values(book.projectMap.diagrams),
    ];
    expect(diagrams).toHaveLength(6);
    for (const diagram of diagrams) await expect(mermaid.parse(diagram as string), diagram).resolves.toBeTruthy();
  });

  it('has six explanation rules with entries within their lengths', () => {
    expect(book.explainRules).toHaveLength(6);
    for (const rule of book.explainRules) {
      for (const text of Object.values(rule.entry)) expectLength(text, 40, 307, 'explanation');
    }
    for (const text of Object.values(book.fallbackExplain('x'.repeat(100)))) {
      expectLength(text, 40, 307, 'fallback explanation');
    }
  });
});

describe('sample source files', () => {
  it('have the same code under Chinese and English comments, with the stated lengths', () => {
    const zh = sampleSourceFiles('zh-CN');
    const en = sampleSourceFiles('en-US');
    const code = (text: string) =>
      text
        .split('\n')
        .filter((line) => !/^\s*(\/\/|\/\*\*|\*)/.test(line) && line.trim() !== '')
        .join('\n');
    expect([REACTIVE, VNODE, RENDERER].map((p) => [fileLineCount(zh[p]), fileLineCount(en[p])])).toEqual([
      [146, 117],
      [43, 43],
      [87, 87],
    ]);
    for (const path of [REACTIVE, VNODE, RENDERER]) {
      expect(zh[path].endsWith('\n') && en[path].endsWith('\n')).toBe(true);
      expect(code(zh[path])).toBe(code(en[path]));
      expect(zh[path]).toMatch(/\/\/ .*[\u4e00-\u9fff]/);
      expect(en[path]).not.toMatch(/[\u4e00-\u9fff]/);
    }
  });
});
