// The fixture of the reader suites: a project of one file and a book about it
// written to disk.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { bridgeCall, openReaderWindow, waitFor } from './support.mjs';

export const BOOK_ID = 'tools-book';

/** A project of one file and a two-chapter book about it, each chapter with a diagram. */
export function writeFixtureBook(booksDir, projectDir) {
  mkdirSync(join(projectDir, 'src'), { recursive: true });
  writeFileSync(
    join(projectDir, 'src', 'ledger.ts'),
    [
      'export class Ledger {',
      '  private entries: number[] = [];',
      '',
      '  record(amount: number): void {',
      '    this.entries.push(amount);',
      '  }',
      '',
      '  balance(): number {',
      '    return this.entries.reduce((sum, value) => sum + value, 0);',
      '  }',
      '}',
      '',
    ].join('\n'),
  );
  const book = join(booksDir, 'tools-group', BOOK_ID);
  mkdirSync(join(book, 'chapters'), { recursive: true });
  writeFileSync(
    join(book, 'meta.json'),
    JSON.stringify({ id: BOOK_ID, title: 'Ledger Notes', projectName: 'ledger-demo', sourcePath: projectDir, status: 'completed', bookLanguage: 'en-US' }),
  );
  writeFileSync(
    join(book, 'outline.json'),
    JSON.stringify({
      bookTitle: 'Ledger Notes',
      summary: 'How the ledger adds up.',
      chapters: [
        { id: 'l-1', order: 1, title: 'Recording', summary: 'Entries.', keyFiles: ['src/ledger.ts'] },
        { id: 'l-2', order: 2, title: 'Balance', summary: 'Sums.', keyFiles: ['src/ledger.ts'] },
      ],
    }),
  );
  writeFileSync(join(book, 'glossary.json'), JSON.stringify({ terms: [] }));
  writeFileSync(join(book, 'state.json'), JSON.stringify({ bookId: BOOK_ID, phase: 'done' }));
  writeFileSync(
    join(book, 'chapters', '01-recording.md'),
    [
      '# Recording',
      '',
      'Every amount is appended to a private list of entries [FACT:src/ledger.ts:1-2], one call per amount [FACT:src/ledger.ts:4-6].',
      '',
      '```mermaid',
      'graph LR',
      'A[record] --> B[entries]',
      '```',
    ].join('\n'),
  );
  writeFileSync(
    join(book, 'chapters', '02-balance.md'),
    [
      '# Balance',
      '',
      'The balance folds the entries into one sum [FACT:src/ledger.ts:8-10].',
      '',
      '```mermaid',
      'graph TD',
      'E[entries] --> S[sum]',
      '```',
    ].join('\n'),
  );
  return book;
}

/**
 * Writes the fixture book into the running application's books folder, its
 * project beside the data folder, and (with `index`) builds its knowledge
 * index; answers the book's and the project's paths.
 */
export async function placeLedgerBook(driver, { index = false } = {}) {
  const info = (await bridgeCall(driver, 'get_data_directory_info')).value;
  const projectDir = join(info.currentDataDir, '..', 'ledger-demo');
  const bookPath = writeFixtureBook(info.booksDir, projectDir);
  if (index) {
    const built = await bridgeCall(driver, 'rebuild_knowledge_index_command', { bookPath, sourcePath: projectDir });
    assert.equal(built.ok, true, JSON.stringify(built.value));
  }
  return { bookPath, projectDir };
}

/** Opens the fixture book's reader window from the main window at its first chapter. */
export async function openLedgerReader(driver, mainHandle, bookPath) {
  await openReaderWindow(driver, mainHandle, { id: BOOK_ID, bookPath, title: 'Ledger Notes' });
  await driver.executeScript('document.querySelector(\'.reader-toc-entry[data-section-id="l-1"]\').click()');
  await waitFor('chapter 1', async () =>
    driver.executeScript("return document.querySelector('.reader-section-title')?.textContent === 'Recording'"),
  );
}
