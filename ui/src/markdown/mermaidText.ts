// Diagram text from a language model, made fit for the Mermaid library: the
// fence and any preamble removed, a header added when missing, and the
// usual slips in flowchart and state lines repaired. Also the settings the
// library runs with and the geometry of the enlarged view.
import i18next from 'i18next';
import type { MermaidConfig } from 'mermaid';

export type DiagramTheme = 'light' | 'dark';

const THEME_VARIABLES: Record<string, [string, string]> = {
  darkMode: ['false', 'true'],
  background: ['#ffffff', '#161b22'],
  mainBkg: ['#eff6ff', '#1e293b'],
  textColor: ['#1e293b', '#f1f5f9'],
  lineColor: ['#475569', '#cbd5e1'],
  primaryColor: ['#dbeafe', '#1e293b'],
  primaryTextColor: ['#0f172a', '#f8fafc'],
  primaryBorderColor: ['#64748b', '#94a3b8'],
  secondaryColor: ['#f1f5f9', '#334155'],
  secondaryTextColor: ['#0f172a', '#f8fafc'],
  secondaryBorderColor: ['#94a3b8', '#94a3b8'],
  tertiaryColor: ['#f8fafc', '#0f172a'],
  tertiaryTextColor: ['#0f172a', '#f8fafc'],
  tertiaryBorderColor: ['#cbd5e1', '#64748b'],
  nodeTextColor: ['#0f172a', '#f8fafc'],
  titleColor: ['#0f172a', '#f8fafc'],
  edgeLabelBackground: ['#ffffff', '#161b22'],
  clusterBkg: ['#f8fafc', '#1e293b'],
  clusterBorder: ['#cbd5e1', '#64748b'],
  defaultLinkColor: ['#475569', '#cbd5e1'],
  actorBkg: ['#eff6ff', '#1e293b'],
  actorBorder: ['#64748b', '#94a3b8'],
  actorTextColor: ['#0f172a', '#f8fafc'],
  actorLineColor: ['#64748b', '#94a3b8'],
  signalColor: ['#475569', '#94a3b8'],
  signalTextColor: ['#0f172a', '#f8fafc'],
  labelBoxBkgColor: ['#eff6ff', '#1e293b'],
  labelBoxBorderColor: ['#64748b', '#64748b'],
  labelTextColor: ['#0f172a', '#f8fafc'],
  loopTextColor: ['#0f172a', '#f8fafc'],
  activationBkgColor: ['#dbeafe', '#334155'],
  activationBorderColor: ['#64748b', '#94a3b8'],
  sequenceNumberColor: ['#0f172a', '#f8fafc'],
  noteBkgColor: ['#fef9c3', '#3d3520'],
  noteBorderColor: ['#ca8a04', '#d4a72c'],
  noteTextColor: ['#713f12', '#fef3c7'],
  stateBkg: ['#eff6ff', '#1e293b'],
  stateLabelColor: ['#0f172a', '#f8fafc'],
  stateBorder: ['#64748b', '#94a3b8'],
  labelColor: ['#0f172a', '#f8fafc'],
  altBackground: ['#f8fafc', '#0f172a'],
  compositeBackground: ['#f8fafc', '#0f172a'],
  compositeBorder: ['#cbd5e1', '#64748b'],
  compositeTitleBackground: ['#e2e8f0', '#1e293b'],
  specialStateColor: ['#0284c7', '#38bdf8'],
  innerEndBackground: ['#0f172a', '#f8fafc'],
  transitionColor: ['#475569', '#cbd5e1'],
  transitionLabelColor: ['#0f172a', '#f8fafc'],
  dividerMargin: ['10px', '10px'],
  fontSize: ['15px', '15px'],
};

/**
 * Settings a diagram's own text may not change (its init directives and
 * front matter): HTML labels, the label sanitiser's rules and the style sheet
 * and fonts, which could load from elsewhere while the diagram is laid out.
 */
const LOCKED_SETTINGS = [
  'secure',
  'securityLevel',
  'startOnLoad',
  'maxTextSize',
  'suppressErrorRendering',
  'maxEdges',
  'htmlLabels',
  'dompurifyConfig',
  'themeCSS',
  'fontFamily',
  'altFontFamily',
];

/** What HTML the library lets into a label where it still draws one: nothing that loads or leads elsewhere. */
const LABEL_PURIFIER = {
  FORBID_TAGS: ['style', 'img', 'image', 'picture', 'source', 'video', 'audio', 'track', 'input', 'link', 'a', 'area', 'form', 'svg', 'math'],
  FORBID_ATTR: ['style', 'src', 'srcset', 'href', 'xlink:href', 'background', 'poster', 'action', 'formaction', 'ping'],
};

/**
 * The library's settings for a theme. Diagrams run in strict mode: labels are
 * sanitised by the library and click handlers in diagram text do nothing.
 * Labels are drawn as SVG text, never as HTML: the library lays a diagram out
 * in the live page, where HTML in a label (an image, a background) would load.
 */
export function mermaidConfig(
  theme: DiagramTheme,
  options: { fontSize?: number | string; useMaxWidth?: boolean } = {},
): MermaidConfig {
  const column = theme === 'dark' ? 1 : 0;
  const themeVariables: Record<string, string> = {};
  for (const [name, values] of Object.entries(THEME_VARIABLES)) themeVariables[name] = values[column];
  themeVariables.fontSize = options.fontSize === undefined ? '15px' : String(options.fontSize);
  return {
    startOnLoad: false,
    securityLevel: 'strict',
    secure: LOCKED_SETTINGS,
    htmlLabels: false,
    dompurifyConfig: LABEL_PURIFIER,
    theme: 'base',
    fontFamily: '"Segoe UI", "PingFang SC", "Microsoft YaHei", sans-serif',
    themeVariables,
    flowchart: {
      useMaxWidth: options.useMaxWidth ?? true,
      htmlLabels: false,
      curve: 'basis',
      padding: 18,
      nodeSpacing: 50,
      rankSpacing: 70,
    },
    state: { dividerMargin: 10, sizeUnit: 5 },
  };
}

/**
 * Inline HTML a model writes into labels (bold, a span, an image). Labels are
 * drawn as SVG text, where such tags would show as written; they go, their
 * text stays. Line breaks and anything else in angle brackets (a type's
 * parameters, "Queue<T>") stay.
 */
const LABEL_MARKUP =
  /<\/?(?:a|b|big|center|code|div|em|font|i|img|mark|p|s|small|span|strong|sub|sup|u)(?:\s[^<>]*)?\/?>/gi;

/** A diagram's text without the inline HTML of its labels. */
export function withoutLabelMarkup(text: string): string {
  return text.replace(LABEL_MARKUP, '');
}

// --------------------------------------------------------------- headers

const DIAGRAM_WORDS = [
  'stateDiagram-v2',
  'stateDiagram',
  'sequenceDiagram',
  'classDiagram-v2',
  'classDiagram',
  'erDiagram',
  'gitGraph',
  'gantt',
  'pie',
  'mindmap',
  'timeline',
  'quadrantChart',
  'sankey-beta',
  'sankey',
  'xychart-beta',
  'xychart',
  'block-beta',
  'block',
  'packet-beta',
  'packet',
  'architecture-beta',
  'architecture',
  'C4Context',
  'C4Container',
  'C4Component',
  'C4Dynamic',
  'C4Deployment',
  'requirementDiagram',
];

const HEADER = new RegExp(
  String.raw`^\s*(?:(?:flowchart|graph)\s+(?:TD|TB|LR|RL|BT)\b|(?:${DIAGRAM_WORDS.join('|')})(?![\w-]))`,
  'i',
);
const DIAGRAM_START = /^\s*(?:\[\*\]\s*-->|participant |actor |subgraph |class )/;

/** Whether a text's first line begins with a known diagram header. */
export function hasMermaidHeader(text: string): boolean {
  return HEADER.test(text.split('\n', 1)[0]);
}

/** The diagram body: without its fence and without the prose a model put before it. */
export function extractMermaidText(text: string): string {
  let body = text.trim();
  const whole = /^```(?:mermaid)?[ \t]*\r?\n([\s\S]*?)```$/i.exec(body);
  if (whole) body = whole[1].trim();
  else body = body.replace(/^```(?:mermaid)?/i, '').replace(/```$/, '').trim();
  const lines = body.split('\n');
  const first = lines.findIndex((line) => HEADER.test(line) || DIAGRAM_START.test(line));
  return first > 0 ? lines.slice(first).join('\n') : body;
}

/** The text with a header guessed from its lines when it has none. */
export function ensureMermaidHeader(text: string): string {
  if (hasMermaidHeader(text)) return text;
  const lines = text.split('\n');
  if (lines.some((line) => /^\s*\[\*\]\s*-->/.test(line))) return `stateDiagram-v2\n${text}`;
  if (lines.some((line) => /^\s*(?:participant |actor |\w+\s*->>\s*\w)/.test(line))) return `sequenceDiagram\n${text}`;
  if (lines.some((line) => /^\s*class \w/.test(line))) return `classDiagram-v2\n${text}`;
  return `flowchart TD\n${text}`;
}

// -------------------------------------------------------- line repairs

const KEEP_FLOW_LINE = /^(?:subgraph|end|style|classDef|class|click|linkStyle|%%)/i;
const ID_CHAR = /[A-Za-z0-9_\u4e00-\u9fa5]/;
const ID_BOUNDARY = new Set([' ', '\t', '-', '>', '|', '&', ';', ',', '(']);
const RESERVED_IDS = new Set(['subgraph', 'end', 'if', 'for']);
const CLOSERS: Record<string, string> = { '[': ']', '(': ')', '{': '}' };
const NEEDS_QUOTES = /[(){}[\]<>":;,&?]/;

const toApostrophes = (text: string) => text.replace(/\\?"/g, "'");

/** Index of the bracket that closes the one at `open`, or -1. */
function matchingBracket(line: string, open: number): number {
  const opener = line[open];
  const closer = CLOSERS[opener];
  let depth = 0;
  let quoted = false;
  for (let i = open; i < line.length; i += 1) {
    const ch = line[i];
    if (ch === '"' && line[i - 1] !== '\\') quoted = !quoted;
    if (quoted) continue;
    if (ch === opener) depth += 1;
    else if (ch === closer) {
      depth -= 1;
      if (depth === 0) return i;
    }
  }
  return -1;
}

function repairLabel(label: string): string {
  const trimmed = label.trim();
  if (trimmed.length >= 2 && trimmed.startsWith('"') && trimmed.endsWith('"')) {
    return `"${toApostrophes(trimmed.slice(1, -1))}"`;
  }
  return NEEDS_QUOTES.test(trimmed) ? `"${toApostrophes(trimmed)}"` : trimmed;
}

/** Quotes node labels that hold punctuation and takes double quotes out of edge labels. */
export function repairFlowchartLine(line: string): string {
  if (KEEP_FLOW_LINE.test(line.trim())) return line;
  let out = '';
  let i = 0;
  while (i < line.length) {
    const ch = line[i];
    const before = line.slice(Math.max(0, i - 2), i);
    if (ch === '|' && (before === '--' || before === '==' || before === '..')) {
      const end = line.indexOf('|', i + 1);
      if (end > i) {
        out += `|${toApostrophes(line.slice(i + 1, end))}|`;
        i = end + 1;
        continue;
      }
    }
    if (ID_CHAR.test(ch) && (i === 0 || ID_BOUNDARY.has(line[i - 1]))) {
      let j = i;
      while (j < line.length && ID_CHAR.test(line[j])) j += 1;
      const id = line.slice(i, j);
      const bracket = line[j];
      if (bracket in CLOSERS && !RESERVED_IDS.has(id.toLowerCase())) {
        const close = matchingBracket(line, j);
        if (close > j) {
          out += `${id}${bracket}${repairLabel(line.slice(j + 1, close))}${line[close]}`;
          i = close + 1;
          continue;
        }
      }
      out += id;
      i = j;
      continue;
    }
    out += ch;
    i += 1;
  }
  return out;
}

/** "stateDiagram" becomes "stateDiagram-v2"; "A -->B:go" becomes "A --> B : go". */
export function repairStateLine(line: string): string {
  if (line.trim() === 'stateDiagram') return line.replace('stateDiagram', 'stateDiagram-v2');
  return line.replace(/(-->|--)\s*([A-Za-z0-9_\u4e00-\u9fa5]+) *:(.*)$/, (_all, arrow: string, name: string, label: string) =>
    `${arrow} ${name} : ${label.trim()}`,
  );
}

/** The diagram drawn for empty text: one node that says so, in the interface language. */
function emptyDiagram(): string {
  return `flowchart TD\n  empty["${i18next.t('messages.map.emptyDiagram').replace(/["[\]<>#;]/g, '')}"]`;
}

/** Diagram text ready for the library. */
export function normalizeMermaidText(text: string): string {
  const extracted = extractMermaidText(text);
  const withHeader = ensureMermaidHeader(extracted === '' ? emptyDiagram() : extracted);
  const lines = withHeader.split('\n').map((line) => line.replace(/;\s*$/, ''));
  const head = lines[0].trimStart();
  const repair = /^(?:flowchart|graph)/i.test(head)
    ? repairFlowchartLine
    : /^stateDiagram/i.test(head)
      ? repairStateLine
      : null;
  return (repair ? lines.map(repair) : lines).join('\n');
}

// ------------------------------------------------------------ rendered SVG

/** Whether the library answered with its syntax-error picture. */
export function isMermaidErrorSvg(svg: string): boolean {
  return (
    /Syntax error in text|class="error-icon"|aria-roledescription="error"/i.test(svg) ||
    /id="dmermaid-[^"]*-error"/.test(svg)
  );
}

export interface SvgSize {
  width: number;
  height: number;
}

const svgTag = (svg: string) => /<svg\b[^>]*>/i.exec(svg)?.[0] ?? '';
const attribute = (tag: string, name: string) => new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`, 'i').exec(tag)?.[1];

/** The drawing's size from its viewBox, its width and height, or its max-width. */
export function svgSize(svg: string): SvgSize | null {
  const tag = svgTag(svg);
  const box = attribute(tag, 'viewBox')?.trim().split(/[\s,]+/).map(Number);
  if (box && box.length === 4 && box.every(Number.isFinite) && box[2] > 0 && box[3] > 0) {
    return { width: box[2], height: box[3] };
  }
  const pixels = (value: string | undefined) => (value && /^\s*[\d.]+\s*(?:px)?\s*$/i.test(value) ? parseFloat(value) : NaN);
  const width = pixels(attribute(tag, 'width'));
  const height = pixels(attribute(tag, 'height'));
  if (width > 0 && height > 0) return { width, height };
  const maxWidth = /max-width:\s*([\d.]+)px/i.exec(attribute(tag, 'style') ?? '');
  if (maxWidth && parseFloat(maxWidth[1]) > 0) {
    const w = parseFloat(maxWidth[1]);
    return { width: w, height: w * 0.65 };
  }
  return null;
}

/** The SVG with a fixed pixel size, so the enlarged view can scale it freely. */
export function fixSvgSize(svg: string): { svg: string; width: number; height: number } {
  const { width, height } = svgSize(svg) ?? { width: 800, height: 500 };
  const tag = svgTag(svg);
  if (!tag) return { svg, width, height };
  const stripped = tag.replace(/\s(?:width|height|style)\s*=\s*"[^"]*"/gi, '');
  const style = `width: ${width}px !important; height: ${height}px !important; max-width: none !important; display: block;`;
  const fixed = stripped.replace(/^<svg\b/i, `<svg width="${width}" height="${height}" style="${style}"`);
  return { svg: svg.replace(tag, fixed), width, height };
}

export interface ZoomLevels {
  fitScreen: number;
  clearLarge: number;
  initial: number;
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const round2 = (value: number) => Math.round(value * 100) / 100;

/** The whole-diagram and readable zoom levels for a box and a diagram. */
export function diagramZoomLevels(boxWidth: number, boxHeight: number, width: number, height: number): ZoomLevels {
  const usableWidth = Math.max(200, boxWidth - 48);
  const usableHeight = Math.max(200, boxHeight - 48);
  const fit = Math.min((usableWidth * 0.88) / width, (usableHeight * 0.88) / height);
  const aspect = width / height;
  let large: number;
  if (aspect >= 1.8) large = clamp((usableHeight * 0.65) / height, 1.8, 3);
  else if (aspect <= 0.55) large = clamp((usableWidth * 0.65) / width, 1.8, 3);
  else if (fit < 1) large = Math.max(fit * 1.5, 0.9);
  else large = clamp(fit, 1.6, 2.8);
  return { fitScreen: round2(Math.max(0.2, fit)), clearLarge: round2(large), initial: round2(large) };
}
