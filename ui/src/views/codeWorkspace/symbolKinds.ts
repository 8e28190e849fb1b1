// A symbol's kind as the host's scanner writes it ("function", "class", …),
// shown in the interface language; a kind it does not know stays as written.
type Translate = (key: string) => string;

const KNOWN = new Set([
  'function',
  'class',
  'method',
  'const',
  'interface',
  'type',
  'struct',
  'enum',
  'trait',
  'impl',
  'module',
  'namespace',
  'record',
  'typedef',
  'union',
  'variable',
]);

export function symbolKindLabel(kind: string | null | undefined, t: Translate): string {
  const key = (kind ?? '').trim().toLowerCase();
  return KNOWN.has(key) ? t(`codeWorkspace.symbolKinds.${key}`) : (kind ?? '');
}
