import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as commands from '../api/commands';
import i18n from '../app/i18n';
import { ChapterMarkdown, PlainMarkdown } from './ChapterMarkdown';
import { prepareChapterMarkdown } from './chapterText';
import { factMarkdownLink } from './factMarkers';

// The texts the Markdown renderer was asked to draw, in order.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock('react-markdown', async (importOriginal) => {
  const actual = await importOriginal<typeof import('react-markdown')>();
  return {
    ...actual,
    default: (props: Parameters<typeof actual.default>[0]) => {
      drawn.push(String(props.children));
      return actual.default(props);
    },
  };
});

vi.mock('./MermaidDiagram', () => ({
  MermaidDiagram: ({ chart }: { chart: string }) => <div data-testid="diagram">{chart}</div>,
}));

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const CHAPTER = [
  '# Reactivity',
  '',
  '`reactive` caches proxies [FACT:src/reactive.ts:80-86] and [INFERENCE] keeps one proxy per object.',
  '',
  'See [the docs](https://example.org/docs), [notes](docs/readme) and [the handler](src/handlers.ts:10-20).',
  '',
  '```ts',
  '// [FACT:src/effect.ts:3-9]',
  'export function track() {}',
  '```',
  '',
  '```mermaid',
  'graph LR',
  'A-->B',
  '```',
].join('\n');

function renderChapter(props: Partial<Parameters<typeof ChapterMarkdown>[0]> = {}) {
  return render(<ChapterMarkdown content={prepareChapterMarkdown(CHAPTER, 'en-US')} sourcePath="/p" {...props} />);
}

describe('ChapterMarkdown', () => {
  it('renders fact links, code with its citation bar, diagrams and links by kind', async () => {
    const onFactClick = vi.fn();
    const { container } = renderChapter({ onFactClick });

    fireEvent.click(screen.getByRole('button', { name: '📎 src/reactive.ts:80-86' }));
    expect(onFactClick.mock.calls[0][0]).toMatchObject({ path: 'src/reactive.ts', startLine: 80, endLine: 86 });

    // The citation lifted from the code block stands above it as a link.
    fireEvent.click(screen.getByRole('button', { name: '📎 src/effect.ts:3-9' }));
    expect(onFactClick.mock.calls[1][0]).toMatchObject({ path: 'src/effect.ts', startLine: 3, endLine: 9 });
    expect(container.querySelector('.shiki-highlighted')?.textContent).toBe('export function track() {}');

    // A relative link to a source file is a citation too.
    fireEvent.click(screen.getByRole('button', { name: 'the handler' }));
    expect(onFactClick.mock.calls[2][0]).toMatchObject({ path: 'src/handlers.ts', startLine: 10, endLine: 20 });

    const web = screen.getByRole('link', { name: 'the docs' });
    expect(web.getAttribute('target')).toBe('_blank');
    expect(web.getAttribute('rel')).toBe('noopener noreferrer');
    expect(screen.getByText('notes').className).toBe('markdown-inline-link');
    // The diagram's code loads after the text: its placeholder stands there meanwhile.
    expect((await screen.findByTestId('diagram')).textContent).toBe('graph LR\nA-->B\n');
    expect(container.querySelector('pre [data-testid="diagram"]')).toBeNull();
  });

  it('shows citations as plain marks without a click handler', () => {
    const { container } = renderChapter();
    const broken = container.querySelector('.fact-link-broken');
    expect(broken?.textContent).toBe('📎 src/reactive.ts:80-86');
    expect(screen.queryByRole('button', { name: /src\/reactive/ })).toBeNull();
  });

  it('draws every inference label as a block, in German too', async () => {
    await i18n.changeLanguage('de-DE');
    const text = prepareChapterMarkdown('A [INFERENCE] b **〔推断〕** c [Inference].', 'de');
    const { container } = render(<ChapterMarkdown content={text} />);
    const marks = container.querySelectorAll('.inference-mark-interactive');
    expect(marks.length).toBe(3);
    expect(marks[0].textContent).toContain('[Inferenz]');
    fireEvent.click(marks[0]);
    expect(container.querySelector('.inference-drawer')).not.toBeNull();
  });

  // The same labels as the exported books (the export's table is checked against the same file).
  it.each([
    ['es-ES', '[Inferencia]'],
    ['ru-RU', '[Вывод]'],
    ['zh-TW', '〔推斷〕'],
    ['ko-KR', '[추론]'],
    ['en-US', '[Inference]'],
  ])('labels an inference in %s as %s', async (language, label) => {
    await i18n.changeLanguage(language);
    const { container } = render(<ChapterMarkdown content={prepareChapterMarkdown('It caches [INFERENCE].', language)} />);
    expect(container.querySelector('.inference-mark-interactive')?.textContent).toBe(`💡 ${label} ▾`);
  });

  it('keeps fact links working while a search highlights text', () => {
    const onFactClick = vi.fn();
    const { container } = renderChapter({ onFactClick, highlightQuery: ' fact ' });
    expect(screen.getByRole('button', { name: '📎 src/reactive.ts:80-86' })).toBeTruthy();
    renderChapter({ onFactClick, highlightQuery: '8' });
    expect(screen.getAllByRole('button', { name: '📎 src/reactive.ts:80-86' }).length).toBe(2);
    expect(container.querySelector('strong')).toBeNull();
  });

  it('renders a hostile chapter inert', () => {
    const hostile = [
      '<script>window.pwned = 1</script>',
      '<img src=x onerror="window.pwned = 2">',
      '<a href="javascript:window.pwned=3">link</a>',
      '[md link](javascript:window.pwned=4)',
      '<iframe srcdoc="<script>parent.pwned=5</script>"></iframe>',
      '<div onclick="window.pwned=6">text</div>',
    ].join('\n\n');
    const { container } = render(<ChapterMarkdown content={prepareChapterMarkdown(hostile)} onFactClick={() => {}} />);
    expect(container.querySelector('script, iframe, [onerror], [onclick], [srcdoc], [href^="javascript"]')).toBeNull();
    expect(container.innerHTML).not.toMatch(/javascript:/i);
    expect(container.textContent).toContain('link');
    expect(container.textContent).toContain('text');
  });

  it('leaves nothing in a chapter that navigates its window; web links open outside without a referrer', () => {
    const hostile = [
      '<img usemap="#m" alt="map"><map name="m"><area shape="rect" coords="0,0,9,9" href="http://web.example/area"><area href="?view=main" target="_top"><area href="?view=spare&for=reader"></map>',
      '<math href="?view=main"><mi href="http://web.example/mi">x</mi></math>',
      '<svg><a xlink:href="?view=main"><text>svg</text></a><a href="http://web.example/svg"><rect></rect></a></svg>',
      '<form action="http://web.example/form"><button formaction="?view=main">go</button></form><button form="f">b</button>',
      '<base href="http://web.example/"><meta http-equiv="refresh" content="0;url=?view=main">',
      '<a href="?view=main" target="_top">raw relative</a> [md relative](?view=main) [md web](http://web.example/md)',
    ].join('\n\n');
    const { container } = render(<ChapterMarkdown content={prepareChapterMarkdown(hostile)} onFactClick={() => {}} />);
    expect(container.querySelector('form, base, meta, [formaction], [form], [download]')).toBeNull();
    const addressed = [...container.querySelectorAll('*')].filter((e) => e.hasAttribute('href') || e.hasAttribute('xlink:href'));
    expect(addressed.map((e) => [e.localName, e.getAttribute('href'), e.getAttribute('target'), e.getAttribute('rel')])).toEqual([
      ['area', 'http://web.example/area', '_blank', 'noopener noreferrer'],
      ['a', 'http://web.example/svg', '_blank', 'noopener noreferrer'],
      ['a', 'http://web.example/md', '_blank', 'noopener noreferrer'],
    ]);
    expect(container.textContent).toContain('raw relative');
    expect(container.textContent).toContain('md relative');
  });

  it('previews the cited lines after 280 ms of pointing, once per range', async () => {
    vi.useFakeTimers();
    const read = vi
      .spyOn(commands, 'readSourceSnippet')
      .mockResolvedValue({ path: 'src/a.ts', startLine: 2, endLine: 3, content: 'const a = 1;\nconst b = 2;', language: 'text' });
    render(<ChapterMarkdown content={prepareChapterMarkdown('x [FACT:src/a.ts:2-3]')} sourcePath="/p" onFactClick={() => {}} />);
    const link = screen.getByRole('button', { name: '📎 src/a.ts:2-3' });

    fireEvent.mouseEnter(link);
    act(() => vi.advanceTimersByTime(279));
    fireEvent.mouseLeave(link);
    act(() => vi.advanceTimersByTime(500));
    expect(read).not.toHaveBeenCalled();
    expect(document.querySelector('.fact-hover-popover')).toBeNull();

    fireEvent.mouseEnter(link);
    await act(async () => vi.advanceTimersByTimeAsync(280));
    expect(read).toHaveBeenCalledWith('/p', 'src/a.ts', 2, 3);
    expect(document.querySelector('.fact-hover-popover')?.textContent).toContain('const b = 2;');

    fireEvent.mouseLeave(link);
    fireEvent.mouseEnter(link);
    await act(async () => vi.advanceTimersByTimeAsync(280));
    expect(read).toHaveBeenCalledTimes(1);
  });
});

describe('fact links keep their path', () => {
  // Paths that Markdown would otherwise read as emphasis, links, strikethrough or entities.
  const PATHS = [
    '__main__.py',
    'pkg/__init__.py',
    'src/*glob*.ts',
    'app/[id]/page.tsx',
    'a_b_/c__d.rs',
    '~backup~/x~y.c',
    'docs site/read me.py',
    'src/données/ürün_模块.py',
    'lib/(group)/a&amp;b`c`.js',
    'x/<y>/z!.go',
  ];

  it.each(PATHS)('%s', async (path) => {
    vi.useFakeTimers();
    const read = vi.spyOn(commands, 'readSourceSnippet').mockResolvedValue({ path, startLine: 3, endLine: 4, content: 'line three', language: 'text' });
    // A path holding "]" cannot be written as a marker; it reaches the view as a fact link.
    const cite = path.includes(']') ? factMarkdownLink({ path, startLine: 3, endLine: 4 }) : `[FACT:${path}:3-4]`;
    const text = `Intro ${cite} and **bold** text.\n\n\`\`\`py\n# ${cite}\nx = 1\n\`\`\``;
    const onFactClick = vi.fn();
    render(<ChapterMarkdown content={prepareChapterMarkdown(text, 'en-US')} sourcePath="/p" onFactClick={onFactClick} highlightQuery="_" />);

    const links = screen.getAllByRole('button', { name: `📎 ${path}:3-4` });
    expect(links.length).toBe(2);
    for (const link of links) fireEvent.click(link);
    expect(onFactClick.mock.calls.map(([ref]) => ref.path)).toEqual([path, path]);

    fireEvent.mouseEnter(links[0]);
    await act(async () => vi.advanceTimersByTimeAsync(280));
    expect(read).toHaveBeenCalledWith('/p', path, 3, 4);
  });
});

describe('PlainMarkdown', () => {
  it('shows HTML as text and nothing for blank content', () => {
    const { container } = render(<PlainMarkdown content={'**b** <img src=x onerror=alert(1)>\n\n```js\nx()\n```'} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('.explain-code-block code')?.textContent).toBe('x()\n');
    const empty = render(<PlainMarkdown content="  " />);
    expect(empty.container.innerHTML).toBe('');
  });
});

describe('ChapterMarkdown of a long chapter', () => {
  const body = `${'A sentence about the scheduler. '.repeat(300)}\n\n`;
  const content = `# First\n\n${body}## Second\n\n${body}## Third\n\n${body}## Fourth\n\ntail\n`;

  it('draws the first part at once and the rest in the frames after it', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    drawn.length = 0;
    const view = renderChapter({ content: prepareChapterMarkdown(content, 'en-US') });
    expect(view.container.querySelector('h1')?.textContent).toBe('First');
    expect(view.container.querySelectorAll('h2')).toHaveLength(0);
    expect(await screen.findByText('tail')).toBeTruthy();
    expect([...view.container.querySelectorAll('h2')].map((h) => h.textContent)).toEqual(['Second', 'Third', 'Fourth']);
    // Each part is drawn once: adding a part does not draw the earlier ones again.
    expect(drawn).toHaveLength(4);
    expect(new Set(drawn).size).toBe(4);
  });

  it('is not drawn again when its window passes a new click handler, and a click reaches the newest', async () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    const cited = `${content}\n[FACT:src/tail.ts:1-2]\n`;
    const first = vi.fn();
    const view = renderChapter({ content: prepareChapterMarkdown(cited, 'en-US'), onFactClick: first });
    expect(await screen.findByText('tail')).toBeTruthy();
    await screen.findByRole('button', { name: /tail\.ts/ });
    drawn.length = 0;
    const newest = vi.fn();
    view.rerender(<ChapterMarkdown content={prepareChapterMarkdown(cited, 'en-US')} sourcePath="/p" onFactClick={newest} />);
    expect(drawn).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: /tail\.ts/ }));
    expect(newest).toHaveBeenCalledTimes(1);
    expect(first).not.toHaveBeenCalled();
  });

  it('in a window that is not in use, adds each later part a quarter of a second after the frame', () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    const focused = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    const view = renderChapter({ content: prepareChapterMarkdown(content, 'en-US') });
    const headings = () => view.container.querySelectorAll('h2').length;
    act(() => vi.advanceTimersByTime(200));
    expect(headings()).toBe(0);
    act(() => vi.advanceTimersByTime(100));
    expect(headings()).toBe(1);
    // Back in use: the next part comes with the next frame.
    focused.mockReturnValue(true);
    act(() => vi.advanceTimersByTime(300));
    act(() => vi.advanceTimersByTime(50));
    expect(headings()).toBe(3);
  });
});

describe('double-underscore names in prose', () => {
  it('keep their underscores, in prose only, and leave code, links and citations as they are', () => {
    const text = [
      'Its __init__ module runs when __name__ is "__main__", see __main__.py and __class_getitem__.',
      '',
      'In code: `__init__` and [a link](https://example.com/__init__/x) stay, and __bold text__ is still bold.',
      '',
      'Cited [FACT:pkg/__init__.py:1-2] here.',
      '',
      '```py',
      'def __init__(self): ...',
      '```',
    ].join('\n');
    const onFactClick = vi.fn();
    const { container } = render(<ChapterMarkdown content={prepareChapterMarkdown(text, 'en-US')} sourcePath="/p" onFactClick={onFactClick} />);
    const paragraphs = [...container.querySelectorAll('p')].map((p) => p.textContent);
    expect(paragraphs[0]).toBe('Its __init__ module runs when __name__ is "__main__", see __main__.py and __class_getitem__.');
    expect([...container.querySelectorAll('strong')].map((b) => b.textContent)).toEqual(['bold text']);
    expect(container.querySelector('p code')?.textContent).toBe('__init__');
    expect(container.querySelector('a[href]')?.getAttribute('href')).toBe('https://example.com/__init__/x');
    fireEvent.click(screen.getByRole('button', { name: '📎 pkg/__init__.py:1-2' }));
    expect(onFactClick.mock.calls[0][0].path).toBe('pkg/__init__.py');
    expect(container.querySelector('pre')?.textContent).toContain('def __init__(self): ...');
  });
});
