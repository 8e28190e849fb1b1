// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from './prompts';

const FENCE = '```';
const TEMPLATE_FILES = import.meta.glob<string>('../../public/prompts/v1/*.md', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const templateText = (name: string) => TEMPLATE_FILES[`../../public/prompts/v1/${name}.md`];

const sample = [
  '# Sample (sample-v1)',
  '',
  '## System Prompt',
  '',
  `${FENCE}markdown`,
  'You are {{role}}.',
  `${FENCE}mermaid`,
  'flowchart TD',
  '  A --> B',
  FENCE,
  'After the diagram: {{languageDirective}}',
  FENCE,
  '',
  '## User Prompt',
  FENCE,
  'Code:',
  `${FENCE}{{language}}`,
  '{{codeSnippet}}',
  FENCE,
  'Context: {{fileContext}}',
  FENCE,
  'ignored tail',
].join('\n');

describe('extractPromptSection', () => {
  it('keeps inner fenced blocks and what follows them, with LF or CR LF line ends', () => {
    const system = extractPromptSection(sample, 'System Prompt');
    expect(system).toBe(
      ['You are {{role}}.', `${FENCE}mermaid`, 'flowchart TD', '  A --> B', FENCE, 'After the diagram: {{languageDirective}}'].join('\n'),
    );
    const user = extractPromptSection(sample, 'User Prompt');
    expect(user).toBe(['Code:', `${FENCE}{{language}}`, '{{codeSnippet}}', FENCE, 'Context: {{fileContext}}'].join('\n'));
    const crlf = sample.replace(/\n/g, '\r\n');
    expect(extractPromptSection(crlf, 'System Prompt')).toBe(system);
    expect(extractPromptSection(crlf, 'User Prompt')).toBe(user);
  });

  it.each([
    ['a missing heading', '## System Prompt\n```\nx\n```', 'User Prompt', ''],
    ['a heading without a fence after it', '## User Prompt\n\nno block here', 'User Prompt', ''],
    ['a block without a closing fence', '## User Prompt\n```\n  rest of the file  \n\n', 'User Prompt', 'rest of the file'],
    ['a deeper heading of the same name', '### User Prompt\n\t```\nhi\n```', 'User Prompt', 'hi'],
    ['a closing fence with trailing blanks', '## User Prompt\n```\nhi\n```  \nafter', 'User Prompt', 'hi'],
  ])('%s', (_name, text, section, expected) => {
    expect(extractPromptSection(text, section)).toBe(expected);
  });
});

describe('fillTemplate', () => {
  it('replaces every occurrence literally, in insertion order, and leaves unknown keys', () => {
    const text = '{{a}} and {{a}}; {{b}}; {{c}}; {{missing}}';
    const filled = fillTemplate(text, { a: '$& $1 {{b}}', b: 'B {{a}}', c: '&&' });
    // {{b}} introduced by a's value is replaced later; {{a}} introduced by b's value stays.
    expect(filled).toBe('$& $1 B {{a}} and $& $1 B {{a}}; B {{a}}; &&; {{missing}}');
  });

  it('fills in two templates only the keys each holds', () => {
    const values = { x: '1', y: '2' };
    expect([fillTemplate('{{x}}{{z}}', values), fillTemplate('{{y}}', values)]).toEqual(['1{{z}}', '2']);
  });
});

describe('loadPromptTemplate', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('fetches from the own origin each time and fails on an error status or the entry page', async () => {
    const fetchMock = vi.fn(async (url: string) => {
      if (url.endsWith('/good.md')) return new Response('## User Prompt', { headers: { 'content-type': 'text/markdown' } });
      if (url.endsWith('/page.md')) return new Response('<!doctype html>', { headers: { 'content-type': 'text/html' } });
      return new Response('', { status: 404 });
    });
    vi.stubGlobal('fetch', fetchMock);
    expect(await loadPromptTemplate('good')).toBe('## User Prompt');
    expect(await loadPromptTemplate('good')).toBe('## User Prompt');
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual(['/prompts/v1/good.md', '/prompts/v1/good.md']);
    await expect(loadPromptTemplate('gone')).rejects.toThrow('Failed to load prompt template: gone');
    await expect(loadPromptTemplate('page')).rejects.toThrow('Failed to load prompt template: page');
  });
});

describe('the template files', () => {
  const PLACEHOLDERS: Record<string, string[]> = {
    'architecture-analysis': ['languageDirective', 'outputLanguageName', 'projectName', 'techStack', 'fileStats', 'dependencySummary', 'directoryTree', 'coreFileSummaries', 'depthModeOutlineGuide', 'readerProfileOutlineGuide', 'maxChapters'],
    'topic-book-analysis': ['languageDirective', 'outputLanguageName', 'topic', 'projectName', 'techStack', 'localKnowledgeContext', 'directoryTree', 'coreFileSummaries', 'depthModeOutlineGuide', 'readerProfileOutlineGuide', 'maxChapters'],
    'chapter-write': ['languageDirective', 'reviewSectionHeader', 'bookTitle', 'currentChapterLabel', 'chapterSummary', 'previousChapterSummary', 'nextChapterTitle', 'glossaryJson', 'outputLanguageName', 'coverageNote', 'slicedSourceCode', 'targetWordCount', 'readerProfileGuide', 'depthModeGuide'],
    'adjacent-polish': ['languageDirective', 'chapterTitle', 'prevSummary', 'currentOpening', 'nextSummary', 'currentClosing'],
    'book-frontmatter': ['languageDirective', 'prefaceDisclaimer', 'prerequisitesHeader', 'glossaryHeader', 'bookTitle', 'projectName', 'sourceHash', 'chapterSummaries', 'outputLanguageName', 'glossaryJson', 'readerProfile', 'techStack'],
    'project-map-analysis': ['outputLanguageName', 'projectName', 'techStack', 'fileStats', 'dependencySummary', 'directoryTree', 'coreFileSummaries', 'slicedSourceCode', 'bookContextBlock', 'readerProfile', 'depthMode'],
    'four-layer-explain': ['projectName', 'filePath', 'symbolName', 'explainTargetKind', 'snippetStartLine', 'snippetEndLine', 'language', 'codeSnippet', 'fileContext'],
    'selection-explain': ['bookTitle', 'sectionLabel', 'sectionTitle', 'selectedText'],
    'selection-explain-deep': ['bookTitle', 'sectionLabel', 'sectionTitle', 'selectedText', 'professional', 'plainExplanation', 'metaphor'],
    'code-selection-explain': ['projectName', 'filePath', 'language', 'selectedText', 'surroundingContext', 'fileContext'],
    'comprehension-summary': ['language', 'codeSnippet'],
    'comprehension-topic-guide': ['language', 'codeSnippet', 'topicTitle'],
    'comprehension-flow': ['language', 'codeSnippet'],
    'comprehension-audit': ['language', 'codeSnippet'],
    'representation-analysis': ['languageDirective', 'outputLanguageName', 'projectName', 'techStack', 'fileStats', 'dependencySummary', 'directoryTree', 'coreFileSummaries'],
  };

  it('are exactly the fifteen templates', () => {
    const names = Object.keys(TEMPLATE_FILES)
      .map((path) => path.replace(/^.*\/|\.md$/g, ''))
      .sort();
    expect(names).toEqual(Object.keys(PLACEHOLDERS).sort());
  });

  it.each(Object.entries(PLACEHOLDERS))('%s sends exactly its placeholders in its two sections', (name, keys) => {
    const text = templateText(name);
    const sections = ['System Prompt', 'User Prompt'].map((s) => extractPromptSection(text, s));
    for (const section of sections) expect(section.length).toBeGreaterThan(20);
    const used = new Set(sections.join('\n').match(/\{\{(\w+)\}\}/g)?.map((p) => p.slice(2, -2)));
    expect([...used].sort()).toEqual([...keys].sort());
  });
});
