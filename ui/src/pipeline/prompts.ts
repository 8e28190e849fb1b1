// Prompt templates: Markdown files served from the application's own origin
// under /prompts/v1. Each holds a "## System Prompt" and a "## User Prompt"
// section, each one fenced block, with {{key}} placeholders that the caller
// fills. The loader knows nothing of any particular template.

export const PROMPT_TEMPLATE_BASE = '/prompts/v1';

export type PromptSectionName = 'System Prompt' | 'User Prompt';

/**
 * Fetches a template anew on every call. A missing asset is answered by the
 * application's entry page, so an HTML answer counts as a failure too.
 */
export async function loadPromptTemplate(name: string): Promise<string> {
  const failure = () => new Error(`Failed to load prompt template: ${name}`);
  let response: Response;
  try {
    response = await fetch(`${PROMPT_TEMPLATE_BASE}/${name}.md`, { cache: 'no-store' });
  } catch {
    throw failure();
  }
  const type = response.headers.get('content-type') ?? '';
  if (!response.ok || type.toLowerCase().startsWith('text/html')) throw failure();
  return response.text();
}

/** Optional spaces or tabs, three backticks, then the rest of the line. */
const FENCE = /^[ \t]*```(.*)$/;

function isFenceLine(line: string): boolean {
  return FENCE.test(line);
}

/** A fence line with an info string opens an inner block; a bare one closes. */
function isBareFence(line: string): boolean {
  const match = FENCE.exec(line);
  return match !== null && /^[ \t]*$/.test(match[1]);
}

/**
 * The text of one section's fenced block, or '' when the heading or its block
 * is missing. Inner fenced blocks (a Mermaid sample, a code block with an info
 * string) stay in the section whole, with what follows them.
 */
export function extractPromptSection(template: string, section: PromptSectionName | string): string {
  const text = template.replace(/\r\n/g, '\n');
  const heading = `## ${section}`;
  const at = text.indexOf(heading);
  if (at < 0) return '';
  const rest = text.slice(at + heading.length);

  // The remaining text's start counts as a line start, like every line feed.
  const lines = rest.split('\n');
  let open = -1;
  for (let i = 0; i < lines.length; i++) {
    if (isFenceLine(lines[i])) {
      open = i;
      break;
    }
  }
  if (open < 0) return '';

  const body = lines.slice(open + 1);
  let depth = 0;
  for (let i = 0; i < body.length; i++) {
    const line = body[i];
    if (!isFenceLine(line)) continue;
    if (!isBareFence(line)) {
      depth++;
    } else if (depth > 0) {
      depth--;
    } else {
      return body.slice(0, i).join('\n').trim();
    }
  }
  return body.join('\n').trim();
}

/**
 * Replaces each key's {{key}} placeholder by its value, literally, in the
 * map's insertion order; placeholders without a value stay as written.
 */
export function fillTemplate(text: string, values: Record<string, string> | Map<string, string>): string {
  const entries = values instanceof Map ? [...values.entries()] : Object.entries(values);
  let out = text;
  for (const [key, value] of entries) {
    out = out.split(`{{${key}}}`).join(value);
  }
  return out;
}

/** Loads a template and fills both sections with the same values. */
export async function loadPromptPair(
  name: string,
  systemValues: Record<string, string>,
  userValues: Record<string, string>,
): Promise<{ system: string; user: string }> {
  const template = await loadPromptTemplate(name);
  return {
    system: fillTemplate(extractPromptSection(template, 'System Prompt'), systemValues),
    user: fillTemplate(extractPromptSection(template, 'User Prompt'), userValues),
  };
}
