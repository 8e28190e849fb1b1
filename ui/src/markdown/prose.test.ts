import { describe, expect, it } from 'vitest';
import { hasChapterProse, proseLetterCount } from './prose';

const markers = Array.from({ length: 40 }, (_, i) => `[FACT:src/main.go:${i + 1}-${i + 3}]`).join(' ');

describe('the prose of a chapter', () => {
  it.each([
    ['markers alone', markers, 0],
    ['headings, markers and a self-test of markers', `# Chapter 2\n\n${markers}\n\n## Self-test\n\n- ${markers}`, 0],
    ['labels in every form', '**[INFERENCE]** 〔推論〕 [추론] 【注意】 `cfg.Load()`', 0],
    ['code blocks, also with a longer fence inside', '````md\n```go\nfunc main() {}\n```\nstill code\n````\n~~~\ntext\n~~~', 0],
    ['a link: its text counts, its address not', '[the loader](https://example.com/loader/docs) [FACT:a.go:1]', 9],
    ['an HTML comment', '<!-- a long note the reader never sees -->ok', 2],
    ['CJK prose beside a marker', '本章讲解入口 [FACT:main.go:1-3]。', 6],
  ])('%s', (_name, text, letters) => {
    expect(proseLetterCount(text)).toBe(letters);
  });

  it('counts as written from a few sentences on, in any script', () => {
    expect(hasChapterProse(`${markers}\n\nThe server starts in main and reads its configuration first.`)).toBe(true);
    expect(hasChapterProse('サーバーは main から起動し、最初に設定ファイルを読み込みます。その後、各ハンドラーを登録して待ち受けを始めます。')).toBe(true);
    expect(hasChapterProse(`# A long heading that says a great deal about the chapter\n\n${markers}`)).toBe(false);
  });
});
