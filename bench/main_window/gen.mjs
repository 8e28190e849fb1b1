// Makes the knowledge benchmark's generated book one the application lists
// (a title, a status, an outline title) and adds a 20,000-line TypeScript
// file to its project, as the source viewer's benchmark generates it.
//   node gen.mjs <book folder> <project folder>
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [book, project] = process.argv.slice(2);
const meta = JSON.parse(readFileSync(join(book, 'meta.json'), 'utf8'));
writeFileSync(
  join(book, 'meta.json'),
  JSON.stringify({ ...meta, id: 'bench-knowledge', title: 'Knowledge benchmark book', projectName: 'bench', status: 'completed' }),
);
const outline = JSON.parse(readFileSync(join(book, 'outline.json'), 'utf8'));
writeFileSync(join(book, 'outline.json'), JSON.stringify({ ...outline, bookTitle: 'Knowledge benchmark book' }));
writeFileSync(join(book, 'state.json'), JSON.stringify({ bookId: 'bench-knowledge', phase: 'done' }));

const lines = [];
for (let i = 0; lines.length < 20000; i++) {
  lines.push(
    `/** Keeps entry ${i} of the ledger balanced. */`,
    `export function settle${i}(entry: Entry, amount: number): Promise<Entry> {`,
    `  const total = entry.debit - entry.credit + amount * ${i % 7}; // running sum`,
    `  if (total < 0 && entry.kind === "transfer<${i}>") throw new Error(\`negative \${total}\`);`,
    `  return Promise.resolve({ ...entry, balance: total, label: 'settled-${i}' });`,
    `}`,
    ``,
  );
}
writeFileSync(join(project, 'src', 'ledger.ts'), lines.slice(0, 20000).join('\n'));
