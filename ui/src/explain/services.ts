// The model services that explain code and book passages: a symbol or a range
// of lines in four layers (with line-by-line notes on request), a selection in
// the source viewer, and a passage of the book reader with its deeper second
// pass. Each loads its template anew, fills it, checks lengths before any
// call and sends one structured request through the model client.
import { KeyedError } from '../app/notices';
import type { z } from 'zod';
import { getApiKeyStatus } from '../api/commands';
import type { CodeLineExplanationRecord, FourLayerExplainRecord } from '../api/types';
import { MODEL_ROLES, createLanguageModel, generateStructured } from '../llm';
import { extractPromptSection, fillTemplate, loadPromptTemplate } from '../pipeline/prompts';
import { inAnswerLanguage } from './answerLanguage';

/** What `explainFourLayer` returns: a stored record without its id, owner and time. */
export type FourLayerExplanation = Omit<FourLayerExplainRecord, 'id' | 'projectId' | 'updatedAt'>;

export interface SelectionExplanation {
  quote: string;
  professional: string;
  plainExplanation: string;
  metaphor: string;
}

export interface FourLayerRequest {
  projectName: string;
  filePath: string;
  symbolName: string;
  language: string;
  codeSnippet: string;
  snippetStartLine: number;
  snippetEndLine: number;
  includeLineByLine?: boolean;
  fileContext: string;
  signal?: AbortSignal;
}

export interface CodeSelectionRequest {
  projectName: string;
  filePath: string;
  language: string;
  selectedText: string;
  surroundingContext: string;
  fileContext: string;
  signal?: AbortSignal;
}

export interface ReaderSelectionRequest {
  bookTitle: string;
  sectionLabel: string;
  sectionTitle: string;
  selectedText: string;
  signal?: AbortSignal;
}

export interface DeepenRequest extends ReaderSelectionRequest {
  professional: string;
  plainExplanation: string;
  metaphor: string;
}

/** Whether a model is configured; a failed check counts as none. */
export async function modelConfigured(): Promise<boolean> {
  try {
    return (await getApiKeyStatus()).configured;
  } catch {
    return false;
  }
}

/** The symbol name of an explanation that was given none. */
export const UNNAMED_BLOCK = '选定代码块';
const NO_FILE_CONTEXT = '暂无额外文件上下文';
const MAX_SELECTION = 4000;

const NOTES_ITEM = /6\. \*\*按句解释[\s\S]*?(?=要求：)/;
const NO_NOTES_ITEM = '6. **按句解释（lineByLine）**：当前为 code_fragment，**禁止**输出 lineByLine 字段。\n\n';

// The reply checks load with the first explanation asked for, not with the code view.
const replySchemas = () => import('./replySchemas');

async function sections(name: string): Promise<{ system: string; user: string }> {
  const template = await loadPromptTemplate(name);
  return {
    system: inAnswerLanguage(extractPromptSection(template, 'System Prompt')),
    user: extractPromptSection(template, 'User Prompt'),
  };
}

async function chapterModel() {
  const select = await createLanguageModel();
  return select(MODEL_ROLES.chapter);
}

/** One structured call on a template whose system section is sent as written. */
async function ask<T>(
  name: string,
  values: Map<string, string>,
  schema: z.ZodType<T>,
  temperature: number,
  signal?: AbortSignal,
): Promise<T> {
  const model = await chapterModel();
  const template = await sections(name);
  return generateStructured({
    model,
    schema,
    system: template.system,
    prompt: fillTemplate(template.user, values),
    temperature,
    abortSignal: signal,
  });
}

export async function explainFourLayer(request: FourLayerRequest): Promise<FourLayerExplanation> {
  const snippet = request.codeSnippet.trim();
  if (snippet.length < 5) throw new KeyedError('messages.explain.snippetTooShort');
  const withNotes = request.includeLineByLine !== false;
  const start = Math.max(1, request.snippetStartLine);
  const end = Math.max(start, request.snippetEndLine);
  const symbolName = request.symbolName || UNNAMED_BLOCK;

  const model = await chapterModel();
  const template = await sections('four-layer-explain');
  const range = { snippetStartLine: String(start), snippetEndLine: String(end) };
  let system = template.system;
  if (!withNotes) system = system.replace(NOTES_ITEM, NO_NOTES_ITEM);
  system = fillTemplate(system, range);
  const user = fillTemplate(
    template.user,
    new Map([
      ['projectName', request.projectName || 'CodeProject'],
      ['filePath', request.filePath],
      ['symbolName', symbolName],
      ['explainTargetKind', withNotes ? 'function' : 'code_fragment'],
      ['snippetStartLine', range.snippetStartLine],
      ['snippetEndLine', range.snippetEndLine],
      ['language', request.language || 'code'],
      ['codeSnippet', snippet],
      ['fileContext', request.fileContext || NO_FILE_CONTEXT],
    ]),
  );
  const common = { model, system, prompt: user, temperature: 0.3, abortSignal: request.signal };
  const result: FourLayerExplanation = { symbolName, filePath: request.filePath } as FourLayerExplanation;
  if (withNotes) {
    const { fourLayerWithNotesSchema } = await replySchemas();
    const reply = await generateStructured({ ...common, schema: fourLayerWithNotesSchema });
    const { lineByLine, ...rest } = reply;
    Object.assign(result, rest, { snippetStartLine: start, snippetEndLine: end });
    const notes = normalizeLineByLine(snippet, start, end, lineByLine);
    if (notes) result.lineByLine = notes;
  } else {
    const { fourLayerSchema } = await replySchemas();
    Object.assign(result, await generateStructured({ ...common, schema: fourLayerSchema }));
  }
  if (result.summary === undefined) delete result.summary;
  return result;
}

export async function explainCodeSelection(request: CodeSelectionRequest): Promise<SelectionExplanation> {
  const selected = request.selectedText.trim();
  if (!selected) throw new KeyedError('messages.explain.selectCodeFirst');
  if (selected.length > MAX_SELECTION) throw new KeyedError('messages.explain.codeTooLong');
  const values = new Map([
    ['projectName', request.projectName || 'CodeProject'],
    ['filePath', request.filePath],
    ['language', request.language || 'code'],
    ['selectedText', selected],
    ['surroundingContext', request.surroundingContext || selected],
    ['fileContext', request.fileContext || NO_FILE_CONTEXT],
  ]);
  const reply = await ask('code-selection-explain', values, (await replySchemas()).selectionSchema, 0.35, request.signal);
  return { quote: selected, ...reply };
}

export async function explainReaderSelection(request: ReaderSelectionRequest): Promise<SelectionExplanation> {
  const selected = request.selectedText.trim();
  if (selected.length < 8) throw new KeyedError('messages.explain.textTooShort');
  if (selected.length > MAX_SELECTION) throw new KeyedError('messages.explain.textTooLong');
  const values = new Map([
    ['bookTitle', request.bookTitle],
    ['sectionLabel', request.sectionLabel],
    ['sectionTitle', request.sectionTitle],
    ['selectedText', selected],
  ]);
  const reply = await ask('selection-explain', values, (await replySchemas()).selectionSchema, 0.35, request.signal);
  return { quote: selected, ...reply };
}

export async function deepenReaderSelection(request: DeepenRequest): Promise<string> {
  const values = new Map([
    ['bookTitle', request.bookTitle],
    ['sectionLabel', request.sectionLabel],
    ['sectionTitle', request.sectionTitle],
    ['selectedText', request.selectedText.trim()],
    ['professional', request.professional],
    ['plainExplanation', request.plainExplanation],
    ['metaphor', request.metaphor || '暂无'],
  ]);
  const reply = await ask('selection-explain-deep', values, (await replySchemas()).deepDiveSchema, 0.4, request.signal);
  return reply.deepDive;
}

// ------------------------------------------------------------ line notes

/** A note's number read as absolute when inside the range, else as a 1-based position within it. */
export function remapLineNumber(n: unknown, start: number, end: number): unknown {
  if (typeof n !== 'number' || Number.isNaN(n)) return n;
  const s = Math.max(1, start);
  const e = Math.max(s, end);
  if (n >= s && n <= e) return n;
  if (n >= 1 && n <= e - s + 1) return s + n - 1;
  return n;
}

export function remapLineNumbers(
  notes: CodeLineExplanationRecord[] | null | undefined,
  start: number,
  end: number,
): CodeLineExplanationRecord[] | undefined {
  if (!notes || notes.length === 0) return undefined;
  const s = Math.max(1, start);
  const e = Math.max(s, end);
  return notes.map((note) => ({ ...note, lineNumber: remapLineNumber(note.lineNumber, s, e) as number | undefined }));
}

const isBlank = (text: string) => text.trim() === '';

/**
 * The model's notes as records on absolute lines within the snippet's range:
 * positions are remapped, notes that still fall outside the range are
 * dropped, the first note for a line wins, lines inside the snippet carry the
 * snippet's own text, and the list is sorted by line.
 */
export function normalizeLineByLine(
  snippet: string,
  start: number,
  end: number,
  notes: unknown,
): CodeLineExplanationRecord[] | undefined {
  if (!Array.isArray(notes) || notes.length === 0) return undefined;
  const lines = snippet.split('\n');
  const last = start + Math.max(0, lines.length - 1);
  const top = Math.max(end, last);
  const taken = new Set<number>();
  const out: CodeLineExplanationRecord[] = [];
  for (const note of notes as unknown[]) {
    if (typeof note !== 'object' || note === null) continue;
    const { lineNumber, sourceLine, explanation } = note as Record<string, unknown>;
    if (typeof explanation !== 'string' || isBlank(explanation)) continue;
    let number: number;
    if (typeof lineNumber === 'number') number = lineNumber;
    else if (Number(lineNumber)) number = Number(lineNumber);
    else number = start;
    const line = remapLineNumber(number, start, top) as number;
    // A note that lands outside the explained lines would be shown against
    // a line it does not describe.
    if (!(line >= start && line <= top) || taken.has(line)) continue;
    taken.add(line);
    let source = typeof sourceLine === 'string' ? sourceLine : '';
    const at = line - start;
    if (at >= 0 && at < lines.length && !isBlank(lines[at])) source = lines[at];
    out.push({ lineNumber: line, sourceLine: source, explanation: explanation.trim() });
  }
  out.sort((a, b) => (a.lineNumber ?? 0) - (b.lineNumber ?? 0));
  return out.length > 0 ? out : undefined;
}

/** Whether a symbol name is a line-range label such as "L12-40". */
export function isLineRangeLabel(name: string): boolean {
  return /^L\d+-\d+$/.test(name.trim());
}

// ------------------------------------------------------------ context

export interface ContextFact {
  chapterId: string;
  chapterTitle?: string;
  startLine: number;
  endLine: number;
  contextSnippet?: string;
}

/** The file-context text sent with a code explanation: the file's size and the book's facts about it. */
export function buildFileContext(
  filePath: string,
  totalLines: number,
  symbolCount: number,
  facts: ContextFact[],
  range?: { startLine: number; endLine: number } | null,
): string {
  const lines = [`当前文件: ${filePath} (总行数: ${totalLines}, 检测符号数: ${symbolCount})`];
  let chosen = range
    ? facts.filter((f) => Math.max(f.startLine, range.startLine) <= Math.min(f.endLine, range.endLine))
    : [];
  if (chosen.length === 0) chosen = facts.slice(0, 2);
  if (chosen.length > 0) {
    lines.push('【配套解读书籍中的相关论述与章节背景（请保持解读口径与此一致）】:');
    for (const fact of chosen) {
      const title = fact.chapterTitle ? `《${fact.chapterTitle}》` : `章节 ${fact.chapterId}`;
      const snippet = fact.contextSnippet ? `：${fact.contextSnippet}` : '';
      lines.push(`- ${title} (关联代码行 L${fact.startLine}-L${fact.endLine})${snippet}`);
    }
  }
  return lines.join('\n');
}

/** The text a selection explanation is about: the selection, else the pinned text, else its lines. */
export function resolveSelectionText(
  content: string | null | undefined,
  selection: { text?: string | null; startLine: number; endLine: number },
  pinnedText?: string | null,
): string {
  const own = (selection.text ?? '').trim();
  if (own) return own;
  const pinned = (pinnedText ?? '').trim();
  if (pinned) return pinned;
  if (!content || selection.startLine < 1 || selection.endLine < selection.startLine) return '';
  return content
    .split('\n')
    .slice(selection.startLine - 1, selection.endLine)
    .join('\n')
    .trim();
}

/** The selection's lines with up to 8 lines on each side, untrimmed. */
export function sliceSurroundingContext(content: string, startLine: number, endLine: number): string {
  const lines = content.split('\n');
  const from = Math.max(1, startLine - 8);
  const to = Math.min(lines.length, endLine + 8);
  return lines.slice(from - 1, to).join('\n');
}
