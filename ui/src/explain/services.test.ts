// @vitest-environment node
// @vitest-environment node
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import i18n from '../app/i18n';
import { StructuredReplyError, describeModelFailure } from '../llm/errors';
import { withScriptedPeer, type ScriptedPeer } from '../pipeline/testSupport';
import {
  buildFileContext,
  deepenReaderSelection,
  explainCodeSelection,
  explainFourLayer,
  explainReaderSelection,
  isLineRangeLabel,
  normalizeLineByLine,
  remapLineNumbers,
  resolveSelectionText,
  sliceSurroundingContext,
} from './services';
import { followUpPrompts } from '../views/workbench/representation/comprehension';
import type { AdaptiveParagraphItem } from '../views/workbench/heuristics/records';

// The fixed Chinese texts are checked as they stand.
beforeAll(() => i18n.changeLanguage('zh-CN'));

vi.mock('../llm/settings', async (original) => ({
  ...(await original<typeof import('../llm/settings')>()),
  createLanguageModel: vi.fn(),
}));

const SNIPPET = ['fn run(queue: &mut Queue) {', '    let job = queue.pop();', '', '    job.start()', '}'].join('\n');

const fourLayer = (extra: Partial<Parameters<typeof explainFourLayer>[0]> = {}) =>
  explainFourLayer({
    projectName: 'demo',
    filePath: 'src/run.rs',
    symbolName: 'run',
    language: 'rust',
    codeSnippet: `\n${SNIPPET}\n`,
    snippetStartLine: 10,
    snippetEndLine: 14,
    fileContext: '',
    ...extra,
  });

describe('explanation services against the scripted model', () => {
  const scripted = withScriptedPeer();
  let peer: ScriptedPeer;
  beforeEach(() => {
    peer = scripted();
  });

  it('asks for four layers with line notes and keeps the notes on the snippet lines', async () => {
    const result = await fourLayer();
    const request = peer.requestsOf('fourLayer')[0];
    expect(request.body.temperature).toBe(0.3);
    expect(JSON.stringify(request.body.response_format)).toContain('lineByLine');
    expect(request.system).toContain('位于 L10–L14 之内');
    expect(request.user).toContain('项目名称：demo\n源文件路径：src/run.rs\n目标符号 / 关注重点：run\n解读对象类型：function（');
    expect(request.user).toContain(`\`\`\`rust\n${SNIPPET}\n\`\`\`\n\n上下文线索（所属模块或周围环境）：\n暂无额外文件上下文`);
    expect(result).toMatchObject({ symbolName: 'run', filePath: 'src/run.rs', snippetStartLine: 10, snippetEndLine: 14 });
    expect(result.lineByLine?.map((n) => n.lineNumber)).toEqual([10, 11, 13, 14]);
    expect(result.lineByLine?.[1].sourceLine).toBe('    let job = queue.pop();');
  });

  it('without line notes forbids them, ignores any the model sends and gives no range', async () => {
    peer.setScenario({
      fourLayer: { architectureContext: 'a', responsibility: 'b', codeDeepDive: 'c', designRationale: 'd', lineByLine: [{ lineNumber: 1, sourceLine: 'x', explanation: 'e' }] },
    });
    const result = await fourLayer({ includeLineByLine: false, symbolName: '', projectName: '', language: '' });
    const request = peer.requestsOf('fourLayer')[0];
    expect(request.system).toContain('6. **按句解释（lineByLine）**：当前为 code_fragment，**禁止**输出 lineByLine 字段。\n\n要求：');
    expect(request.system).not.toContain('sourceLine 必须');
    expect(JSON.stringify(request.body.response_format)).not.toContain('lineByLine');
    expect(request.user).toContain('项目名称：CodeProject');
    expect(request.user).toContain('目标符号 / 关注重点：选定代码块');
    expect(request.user).toContain('解读对象类型：code_fragment（');
    expect(request.user).toContain('源码语言：code');
    expect(result).toEqual({ symbolName: '选定代码块', filePath: 'src/run.rs', architectureContext: 'a', responsibility: 'b', codeDeepDive: 'c', designRationale: 'd' });
  });

  it('fills the file context after the snippet, so a snippet naming that placeholder gets it too', async () => {
    await fourLayer({ codeSnippet: 'let s = "{{fileContext}}";', fileContext: 'CTX' });
    expect(peer.requestsOf('fourLayer')[0].user).toContain('let s = "CTX";');
  });

  it('explains a code selection and both reader passes with their own templates and settings', async () => {
    const code = await explainCodeSelection({ projectName: 'demo', filePath: 'a.rs', language: 'rust', selectedText: '  x  ', surroundingContext: '', fileContext: 'F' });
    expect(code).toEqual({ quote: 'x', professional: '脚本模型的专业解读。', plainExplanation: '脚本模型的大白话。', metaphor: '像一条分拣传送带。' });
    const codeRequest = peer.requestsOf('codeSelection')[0];
    expect(codeRequest.body.temperature).toBe(0.35);
    expect(codeRequest.user).toContain('周围上下文（同文件节选，供定位用）：\n```rust\nx\n```');

    peer.setScenario({ readerSelection: { professional: 'p', plainExplanation: 'q' } });
    const reader = await explainReaderSelection({ bookTitle: 'B', sectionLabel: '第 1 章', sectionTitle: 'T', selectedText: '  响应式依赖收集的核心  ' });
    expect(reader).toEqual({ quote: '响应式依赖收集的核心', professional: 'p', plainExplanation: 'q', metaphor: '' });
    expect(peer.requestsOf('readerSelection')[0].user).toContain('书名：B\n当前章节：第 1 章 · T');

    const deep = await deepenReaderSelection({ bookTitle: 'B', sectionLabel: 'L', sectionTitle: 'T', selectedText: ' s ', professional: 'p', plainExplanation: 'q', metaphor: '' });
    expect(deep).toBe('### 深入\n脚本模型的深入解读。');
    const deepRequest = peer.requestsOf('deepDive')[0];
    expect(deepRequest.body.temperature).toBe(0.4);
    expect(deepRequest.user).toContain('已有生活化比喻：\n暂无');
  });

  // Each explanation, for each form of reply that is not one: no explanation, and the failure in our words.
  const asked = {
    fourLayer: () => fourLayer(),
    codeSelection: () => explainCodeSelection({ projectName: 'demo', filePath: 'a.rs', language: 'rust', selectedText: 'x', surroundingContext: '', fileContext: '' }),
    readerSelection: () => explainReaderSelection({ bookTitle: 'B', sectionLabel: 'L', sectionTitle: 'T', selectedText: '响应式依赖收集的核心' }),
    deepDive: () => deepenReaderSelection({ bookTitle: 'B', sectionLabel: 'L', sectionTitle: 'T', selectedText: 's', professional: 'p', plainExplanation: 'q', metaphor: '' }),
  };
  const forms: [string, unknown, RegExp][] = [
    ['of another shape', { name: 'ledger', items: 'none' }, /^回复的结构与要求不符（/],
    ['with its texts left empty', { architectureContext: ' ', responsibility: '', codeDeepDive: '', designRationale: '', professional: '', plainExplanation: ' ', deepDive: '', lineByLine: [] }, /^回复的结构符合要求，但内容为空（/],
    ['with no text at all', '', /^回复为空（/],
  ];
  it.each(Object.keys(asked).flatMap((kind) => forms.map(([form, reply, said]) => [kind, form, reply, said] as const)))(
    'a %s reply %s is a failure said in our words',
    async (kind, _form, reply, said) => {
      peer.setScenario({ [kind]: reply });
      const failure = await asked[kind as keyof typeof asked]().catch((error: unknown) => error);
      expect(failure).toBeInstanceOf(StructuredReplyError);
      expect(describeModelFailure(failure)).toMatch(said);
    },
  );

  it('asks for the interface language in every explanation; a Simplified Chinese interface sends the prompts as written', async () => {
    const paragraph = { id: 'p1', index: 1, title: 'Entry', dimension: 'function', content: 'c', keyFiles: [], keySymbols: [], factAnchors: [] } as AdaptiveParagraphItem;
    // The system prompt of each explanation, in the interface language of the moment.
    const systems = async () => {
      await fourLayer();
      await explainCodeSelection({ projectName: 'demo', filePath: 'a.rs', language: 'rust', selectedText: 'x', surroundingContext: '', fileContext: '' });
      await explainReaderSelection({ bookTitle: 'B', sectionLabel: 'L', sectionTitle: 'T', selectedText: '12345678' });
      await deepenReaderSelection({ bookTitle: 'B', sectionLabel: 'L', sectionTitle: 'T', selectedText: 's', professional: 'p', plainExplanation: 'q', metaphor: '' });
      return [...(['fourLayer', 'codeSelection', 'readerSelection', 'deepDive'] as const).map((kind) => peer.requestsOf(kind).at(-1)?.system ?? ''), followUpPrompts(paragraph, 'q', 'demo').system];
    };
    const chinese = await systems();
    for (const system of chinese) expect(system).not.toMatch(/Answer in/);
    expect(chinese.filter((system) => system.includes('中文 Markdown'))).toHaveLength(3);
    try {
      for (const [code, name] of [
        ['en-US', 'English (US)'],
        ['de-DE', 'Deutsch (German)'],
        ['ja-JP', '日本語 (Japanese)'],
        ['zh-TW', '繁體中文 (Traditional Chinese)'],
      ]) {
        await i18n.changeLanguage(code);
        const asked = await systems();
        asked.forEach((system, i) => {
          expect(system, code).toContain(`Answer in ${name}:`);
          expect(system, code).not.toContain('中文 Markdown');
          // Nothing else of the prompt changes.
          const directive = system.indexOf('\n\nAnswer in ');
          expect(system.slice(0, directive).split(`${name} Markdown`).join('中文 Markdown'), code).toBe(chinese[i]);
        });
      }
    } finally {
      await i18n.changeLanguage('zh-CN');
    }
  });

  it('checks lengths before any model call', async () => {
    const reader = (text: string) => explainReaderSelection({ bookTitle: 'B', sectionLabel: 'L', sectionTitle: 'T', selectedText: text });
    const code = (text: string) => explainCodeSelection({ projectName: '', filePath: 'a', language: '', selectedText: text, surroundingContext: '', fileContext: '' });
    await expect(fourLayer({ codeSnippet: '  abcd \n' })).rejects.toThrow('代码片段过短，请选择有效的代码或函数。');
    await expect(reader(' 1234567 ')).rejects.toThrow('选中的文字太短，请至少选择一句话或一个术语。');
    await expect(reader('x'.repeat(4001))).rejects.toThrow('选中的文字过长，请缩小选择范围（建议不超过一段）。');
    await expect(code('  ')).rejects.toThrow('请先在源码中选中要解读的内容。');
    await expect(code('x'.repeat(4001))).rejects.toThrow('选中的代码过长，请缩小选择范围。');
    expect(peer.requests).toHaveLength(0);
    await fourLayer({ codeSnippet: 'abcde' });
    await reader('12345678');
    await reader('x'.repeat(4000));
    await code('x');
    expect(peer.requests).toHaveLength(4);
  });
});

describe('line notes', () => {
  const note = (lineNumber: unknown, explanation = `e${String(lineNumber)}`, sourceLine = 'model') => ({ lineNumber, sourceLine, explanation });
  const snippet = Array.from({ length: 20 }, (_, i) => `line ${10 + i}`).join('\n');

  it('reads positions, keeps absolute numbers, lets the first note win and sorts', () => {
    const notes = normalizeLineByLine(snippet, 10, 29, [note(25), note(3, 'first'), note(3, 'second'), note(5), note(undefined, 'none'), note('12', 'text'), note(0, 'zero')]);
    expect(notes).toEqual([
      { lineNumber: 10, sourceLine: 'line 10', explanation: 'none' },
      { lineNumber: 12, sourceLine: 'line 12', explanation: 'first' },
      { lineNumber: 14, sourceLine: 'line 14', explanation: 'e5' },
      { lineNumber: 25, sourceLine: 'line 25', explanation: 'e25' },
    ]);
  });

  it('drops notes outside the range, blank or malformed ones, and answers nothing for none', () => {
    expect(normalizeLineByLine(snippet, 10, 29, [note(300), note(4, '  '), null, 'x', note(4, ' kept ')])).toEqual([
      { lineNumber: 13, sourceLine: 'line 13', explanation: 'kept' },
    ]);
    expect(normalizeLineByLine(snippet, 10, 29, [note(300)])).toBeUndefined();
    expect(normalizeLineByLine(snippet, 10, 29, [])).toBeUndefined();
    expect(normalizeLineByLine(snippet, 10, 29, 'notes')).toBeUndefined();
    // A blank snippet line keeps the model's text.
    expect(normalizeLineByLine('a\n\nb', 1, 3, [note(2, 'x', 'gap')])).toEqual([{ lineNumber: 2, sourceLine: 'gap', explanation: 'x' }]);
    expect(remapLineNumbers([{ lineNumber: 2, sourceLine: 's', explanation: 'e' }], 10, 12)?.[0].lineNumber).toBe(11);
    expect(remapLineNumbers([], 10, 12)).toBeUndefined();
  });

  it.each([
    ['L12-40', true],
    [' L1-2 ', true],
    ['L12', false],
    ['l12-40', false],
    ['L12-40x', false],
  ])('line-range label %j is %s', (name, expected) => {
    expect(isLineRangeLabel(name)).toBe(expected);
  });
});

describe('context helpers', () => {
  const facts = [
    { chapterId: 'c1', chapterTitle: '调度', startLine: 1, endLine: 5, contextSnippet: '入口' },
    { chapterId: 'c2', startLine: 10, endLine: 20 },
    { chapterId: 'c3', chapterTitle: '收尾', startLine: 30, endLine: 40 },
  ];

  it('names the file and the facts that overlap the range, else the first two', () => {
    const header = '当前文件: a.rs (总行数: 50, 检测符号数: 3)';
    const book = '【配套解读书籍中的相关论述与章节背景（请保持解读口径与此一致）】:';
    expect(buildFileContext('a.rs', 50, 3, facts, { startLine: 20, endLine: 30 })).toBe(
      [header, book, '- 章节 c2 (关联代码行 L10-L20)', '- 《收尾》 (关联代码行 L30-L40)'].join('\n'),
    );
    expect(buildFileContext('a.rs', 50, 3, facts, { startLine: 45, endLine: 48 })).toBe(
      [header, book, '- 《调度》 (关联代码行 L1-L5)：入口', '- 章节 c2 (关联代码行 L10-L20)'].join('\n'),
    );
    expect(buildFileContext('a.rs', 50, 3, [])).toBe(header);
  });

  it('resolves the selection text and slices eight lines around it', () => {
    const content = Array.from({ length: 30 }, (_, i) => ` l${i + 1} `).join('\n');
    expect(resolveSelectionText(content, { text: ' sel ', startLine: 1, endLine: 2 }, 'pin')).toBe('sel');
    expect(resolveSelectionText(content, { text: '', startLine: 1, endLine: 2 }, ' pin ')).toBe('pin');
    expect(resolveSelectionText(content, { startLine: 2, endLine: 3 })).toBe('l2 \n l3');
    expect(resolveSelectionText(content, { startLine: 3, endLine: 2 })).toBe('');
    expect(resolveSelectionText('', { startLine: 1, endLine: 1 })).toBe('');
    expect(sliceSurroundingContext(content, 12, 13).split('\n')).toEqual(content.split('\n').slice(3, 21));
    expect(sliceSurroundingContext(content, 2, 29)).toBe(content);
  });
});
