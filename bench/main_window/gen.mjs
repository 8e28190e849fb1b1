// Makes the knowledge benchmark's generated book one the application lists
// (a title, a status, an outline title) and adds a 20,000-line TypeScript
// file to its project, as the source viewer's benchmark generates it.
//   node gen.mjs <book folder> <project folder>
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ledgerFile } from '../source_viewer/ledger.mjs';

const [book, project] = process.argv.slice(2);
const meta = JSON.parse(readFileSync(join(book, 'meta.json'), 'utf8'));
writeFileSync(
  join(book, 'meta.json'),
  JSON.stringify({ ...meta, id: 'bench-knowledge', title: 'Knowledge benchmark book', projectName: 'bench', status: 'completed' }),
);
const outline = JSON.parse(readFileSync(join(book, 'outline.json'), 'utf8'));
writeFileSync(join(book, 'outline.json'), JSON.stringify({ ...outline, bookTitle: 'Knowledge benchmark book' }));
writeFileSync(join(book, 'state.json'), JSON.stringify({ bookId: 'bench-knowledge', phase: 'done' }));

writeFileSync(join(project, 'src', 'ledger.ts'), ledgerFile(20000));
