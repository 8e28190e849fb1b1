import { render } from '@testing-library/react';
import { createElement } from 'react';
import Markdown from 'react-markdown';
import rehypeRaw from 'rehype-raw';
import remarkGfm from 'remark-gfm';
import { describe, expect, it } from 'vitest';
import type { Root } from 'hast';
import { raw } from 'hast-util-raw';
import { toHtml } from 'hast-util-to-html';
import zhChapter1 from '../api/sample/chapters/zh-CN/ch-vue3-1.md?raw';
import enChapter2 from '../api/sample/chapters/en-US/ch-vue3-2.md?raw';
import enChapter3 from '../api/sample/chapters/en-US/ch-vue3-3.md?raw';
import { markInferenceLabels, prepareChapterMarkdown } from './chapterText';
import { isAllowedUrl, rehypeRawHtml, rehypeSanitize, sanitizeDiagramSvg, sanitizeHtml } from './sanitize';

type Plugins = NonNullable<Parameters<typeof Markdown>[0]['rehypePlugins']>;

function renderMarkdown(text: string, rehypePlugins: Plugins = [rehypeRawHtml, rehypeSanitize]): string {
  const { container } = render(createElement(Markdown, { remarkPlugins: [remarkGfm], rehypePlugins }, text));
  return container.innerHTML;
}

/** Every tree parsed again as HTML, written out, sanitised and read back. */
function thoroughSanitize() {
  return (tree: Root): Root => {
    const parsed = raw({ type: 'root', children: [{ type: 'raw', value: sanitizeHtml(toHtml(tree, { allowDangerousHtml: true })) }] });
    return { type: 'root', children: (parsed as Root).children };
  };
}

/** Nothing in the output can run code, embed a document or fetch from elsewhere. */
function expectInert(html: string) {
  expect(html).not.toMatch(/<(script|iframe|frame|object|embed|style|link|meta|base|form)\b/i);
  expect(html).not.toMatch(/\son[a-z]+\s*=/i);
  expect(html).not.toMatch(/javascript:|vbscript:|srcdoc|https?:\/\/evil/i);
}

describe('sanitizeHtml', () => {
  it.each([
    ['<script>alert(1)</script><p>ok</p>', '<p>ok</p>'],
    ['<img src="x.png" onerror="alert(1)">', '<img src="x.png">'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href=" JaVa\tScRiPt:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="https://example.org/a" onclick="x()">x</a>', '<a href="https://example.org/a" target="_blank" rel="noopener noreferrer">x</a>'],
    ['<a href="docs/readme.md#top">x</a>', '<a href="docs/readme.md#top">x</a>'],
    ['<iframe src="quorvelant://app/"></iframe><frame><object data="a"></object><embed src="a">', ''],
    ['<div srcdoc="&lt;script&gt;">t</div>', '<div>t</div>'],
    ['<img src="https://evil.example/p.png">', '<img>'],
    ['<img src="//evil.example/p.png" srcset="a.png 1x, https://evil.example/b.png 2x">', '<img>'],
    ['<img src="data:image/png;base64,AAAA">', '<img src="data:image/png;base64,AAAA">'],
    ['<svg><image href="https://evil.example/a.png"></image></svg>', '<svg><image></image></svg>'],
    ['<p style="background:url(https://evil.example/a.png)">t</p>', '<p>t</p>'],
    ['<p style="color: red">t</p>', '<p style="color: red">t</p>'],
    ['<span data-inference="true"></span>', '<span data-inference="true"></span>'],
    ['<form action="https://evil.example"><input type="checkbox" checked disabled></form>', '<input type="checkbox" checked="" disabled="">'],
    ['<details><summary>s</summary><table><tr><td>c</td></tr></table></details>', null],
  ])('cleans %s', (input, expected) => {
    const out = sanitizeHtml(input);
    expectInert(out);
    if (expected !== null) expect(out).toBe(expected);
    else expect(out).toContain('<summary>s</summary>');
  });

  // Every element that can move the window elsewhere: a web address stays
  // only on a link or an image map's area, which then open outside without a
  // referrer; any other address goes, but for a link's (a chapter reads it as
  // a citation and draws it as text).
  it.each([
    ['<map name="m"><area shape="rect" coords="0,0,9,9" href="http://web.example/a"></map>', '<map name="m"><area shape="rect" coords="0,0,9,9" href="http://web.example/a" target="_blank" rel="noopener noreferrer"></map>'],
    ['<map name="m"><area href="https://web.example/a" target="_self"></map>', '<map name="m"><area href="https://web.example/a" target="_blank" rel="noopener noreferrer"></map>'],
    ['<map name="m"><area href="?view=main"><area href="?view=spare&amp;for=reader" target="_top"><area href=""></map>', '<map name="m"><area><area><area></map>'],
    ['<a href="?view=main" target="_top">x</a>', '<a href="?view=main">x</a>'],
    ['<a href="http://web.example/a" target="_self" download="a">x</a>', '<a href="http://web.example/a" target="_blank" rel="noopener noreferrer">x</a>'],
    ['<math href="?view=main"><mi href="http://web.example/a">x</mi><mtext xlink:href="?view=main">t</mtext></math>', '<math><mi>x</mi><mtext>t</mtext></math>'],
    ['<p href="?view=main">p</p>', '<p>p</p>'],
    ['<svg><a xlink:href="?view=main"><text>x</text></a><a href="https://web.example/a" target="_self"><rect></rect></a></svg>', '<svg><a><text>x</text></a><a href="https://web.example/a" target="_blank" rel="noopener noreferrer"><rect></rect></a></svg>'],
    ['<svg><a><animate attributeName="href" to="?view=main"></animate><set attributeName="xlink:href" to="?view=main"></set></a></svg>', null],
    ['<form action="http://evil.example/f" method="post"><button formaction="?view=main" formtarget="_top">go</button></form>', '<button>go</button>'],
    ['<button form="settings" type="submit">go</button><input type="image" src="http://evil.example/i" form="settings">', '<button type="submit">go</button><input type="image">'],
    ['<base href="http://evil.example/"><meta http-equiv="refresh" content="0;url=?view=main"><a href="page">x</a>', '<a href="page">x</a>'],
    ['<link rel="prefetch" href="http://evil.example/p"><portal src="?view=main"></portal>', ''],
  ])('leaves nothing that navigates in %s', (input, expected) => {
    const out = sanitizeHtml(input);
    expectInert(out);
    if (expected !== null) expect(out).toBe(expected);
    else expect(out).not.toMatch(/view=/);
  });

  it('keeps links to the web, mail and relative targets and drops other schemes', () => {
    expect(isAllowedUrl('a', 'href', 'mailto:a@b.c')).toBe(true);
    expect(isAllowedUrl('a', 'href', '#section')).toBe(true);
    expect(isAllowedUrl('a', 'href', 'file:///etc/passwd')).toBe(false);
    expect(isAllowedUrl('a', 'href', 'data:text/html,<script>')).toBe(false);
    expect(isAllowedUrl('img', 'src', 'assets/a.png')).toBe(true);
    expect(isAllowedUrl('video', 'poster', 'https://evil.example/a.png')).toBe(false);
  });
});

describe('rehypeSanitize in a Markdown view', () => {
  it('renders a hostile chapter inert and keeps its Markdown', () => {
    const chapter = [
      '# Title',
      '',
      'Text with <b onmouseover="alert(1)">bold</b> and <img src=x onerror=alert(1)>.',
      '',
      '<script>window.hacked = true</script>',
      '',
      '<iframe srcdoc="<script>parent.hacked=1</script>"></iframe>',
      '',
      '[click](javascript:alert(1)) and <a href="javascript:alert(2)">raw</a>',
      '',
      '<div style="background-image: url(https://evil.example/x)">styled</div>',
      '',
      '| a | b |',
      '|---|---|',
      '| 1 | 2 |',
      '',
      '```ts',
      'const a = "<script>";',
      '```',
    ].join('\n');
    const html = renderMarkdown(chapter);
    expectInert(html);
    expect(html).toContain('<h1>Title</h1>');
    expect(html).toContain('<b>bold</b>');
    expect(html).toContain('<td>1</td>');
    expect(html).toContain('<div>styled</div>');
    expect(html).toContain('<code class="language-ts">const a = "&lt;script&gt;";\n</code>');
  });
});

describe('Markdown views', () => {
  // Trees of plain Markdown skip parsing as HTML; what the view draws must not change.
  const cases: [string, string][] = [
    ['GFM', '# T\n\n| a | b | c |\n|:--|:-:|--:|\n| 1 | **2** | `3` |\n\n- [x] done\n- [ ] open\n\n~~gone~~ <https://example.org> www.example.com\n\n3. three\n4. four\n\n> quote\n\n---\nline  \nbreak'],
    ['addresses', '[a](javascript:alert(1)) [b](https://example.org/x "t") [c](docs/a.md#top) [d](mailto:a@b.c) [e](file:///etc/passwd)\n\n![r](https://evil.example/a.png) ![l](assets/a.png "x") ![d](data:image/png;base64,AAAA) ![s](//evil.example/b.png)'],
    ['inference markers', markInferenceLabels('**[Inference]** first.\n\nIn the middle [Inference] and `code`.\n\n[Inference]')],
    ['raw HTML beside markers', markInferenceLabels('[Inference] and <b onclick="x()">bold</b>\n\n<details><summary>s</summary>\n\nbody\n\n</details>')],
    ['footnotes', 'Text[^1].\n\n[^1]: The note.'],
    ['line ends', 'one\r\ntwo\r\n\r\n- a\r\n- b\r\n'],
    ['escapes', 'a &amp; b &lt; c \\<not html\\> & "q" \'s\' \u00a0nbsp'],
  ];
  const chapters = Object.entries({ zhChapter1, enChapter2, enChapter3 }).map(([name, text]): [string, string] => [
    `the sample's ${name}`,
    prepareChapterMarkdown(text, 'en-US'),
  ]);

  it.each([...cases, ...chapters])('draws %s as the thorough sanitiser does', (_name, text) => {
    expect(renderMarkdown(text)).toBe(renderMarkdown(text, [rehypeRaw, thoroughSanitize]));
  });
});

describe('sanitizeDiagramSvg', () => {
  it.each([
    ['a reference inside the diagram', '.node rect{fill:#eee;filter:url(#drop-shadow)}', true],
    ['a quoted reference inside the diagram', ".node rect{fill:#eee;filter:url('#drop-shadow')}", true],
    ['a remote image', '.node rect{fill:#eee;background:url(http://example.test/a.png)}', false],
    ['an import', '@import "http://example.test/a.css"; .node rect{fill:#eee}', false],
  ])("keeps the diagram's stylesheet unless it loads something (%s)", (_what, css, kept) => {
    const svg = sanitizeDiagramSvg(`<svg xmlns="http://www.w3.org/2000/svg"><style>${css}</style><rect class="node"/></svg>`);
    expect(svg.includes('fill:#eee')).toBe(kept);
  });
});
