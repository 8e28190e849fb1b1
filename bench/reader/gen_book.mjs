// Writes two generated books of 25 chapters (about 2 MB of Markdown each)
// with 500 fact links and 20 diagrams, and the project they cite, for the
// reader benchmark: "bench-book" ("Generated benchmark book") and
// "bench-book-2" ("Second benchmark book").
//   node gen_book.mjs <books folder> <project folder>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [booksDir, projectDir] = process.argv.slice(2);
const CHAPTERS = 25;
const FACTS_PER_CHAPTER = 20;
const TARGET_BYTES = 2 * 1024 * 1024;

mkdirSync(join(projectDir, 'src'), { recursive: true });
const files = [];
for (let f = 0; f < 10; f++) {
  const lines = [];
  for (let i = 1; i <= 400; i++) lines.push(`export function step${f}_${i}(value: number): number { return value * ${i} + ${f}; }`);
  const name = `src/module${f}.ts`;
  writeFileSync(join(projectDir, name), lines.join('\n') + '\n');
  files.push(name);
}

function writeBook(id, title) {
  const book = join(booksDir, 'bench-group', id);
  mkdirSync(join(book, 'chapters'), { recursive: true });
  const outline = {
    bookTitle: title,
    summary: 'A large generated book.',
    chapters: Array.from({ length: CHAPTERS }, (_, i) => ({
      id: `ch-${i + 1}`,
      order: i + 1,
      title: `Chapter ${i + 1}`,
      summary: `Summary ${i + 1}`,
      keyFiles: [files[i % files.length]],
    })),
  };
  writeFileSync(join(book, 'meta.json'), JSON.stringify({ id, title: outline.bookTitle, projectName: 'bench', sourcePath: projectDir, status: 'completed' }));
  writeFileSync(join(book, 'outline.json'), JSON.stringify(outline));
  writeFileSync(join(book, 'glossary.json'), JSON.stringify({ terms: [] }));
  writeFileSync(join(book, 'state.json'), JSON.stringify({ bookId: id, phase: 'done' }));

  const perChapter = Math.floor(TARGET_BYTES / CHAPTERS);
  const DIAGRAM = ['```mermaid', 'flowchart LR', '  A[queue] --> B[worker]', '  B --> C[(store)]', '  C --> A', '```', ''];
  const filler =
    'The scheduler keeps every pending job in order and hands each one to the worker that asked first; ' +
    'nothing here is clever, which is exactly why it is easy to follow when something goes wrong. ';
  for (let c = 0; c < CHAPTERS; c++) {
    const parts = [`# Chapter ${c + 1}`, ''];
    for (let k = 0; k < FACTS_PER_CHAPTER; k++) {
      const file = files[(c + k) % files.length];
      const start = 1 + ((k * 17 + c) % 380);
      parts.push(`## Part ${k + 1}`, '', `${filler}See [FACT:${file}:${start}-${start + 3}] for the lines.`, '');
      if (k % 5 === 0) parts.push('```ts', `export function step${k}(value: number): number {`, '  return value + 1;', '}', '```', '');
      // Chapter 2's diagram stands in its first screen: the benchmark times the first diagram drawn as a chapter opens.
      if (c === 1 && k === 0) parts.push(...DIAGRAM);
    }
    if (c < 20 && c !== 1) parts.push(...DIAGRAM);
    let text = parts.join('\n');
    while (text.length < perChapter) text += `\n${filler}${filler}\n`;
    writeFileSync(join(book, 'chapters', `${String(c + 1).padStart(2, '0')}-chapter-${c + 1}.md`), text);
  }
  return book;
}

console.log(writeBook('bench-book', 'Generated benchmark book'));
writeBook('bench-book-2', 'Second benchmark book');
