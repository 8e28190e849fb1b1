// The generated TypeScript file the source-viewer benchmarks show: `lines`
// lines of small documented functions, with strings, templates and comments
// for the highlighter to colour.
export function ledgerFile(lines = 20000) {
  const out = [];
  for (let i = 0; out.length < lines; i++) {
    out.push(
      `/** Keeps entry ${i} of the ledger balanced. */`,
      `export function settle${i}(entry: Entry, amount: number): Promise<Entry> {`,
      `  const total = entry.debit - entry.credit + amount * ${i % 7}; // running sum`,
      `  if (total < 0 && entry.kind === "transfer<${i}>") throw new Error(\`negative \${total}\`);`,
      `  return Promise.resolve({ ...entry, balance: total, label: 'settled-${i}' });`,
      `}`,
      ``,
    );
  }
  return out.slice(0, lines).join('\n');
}
