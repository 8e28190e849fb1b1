// The interface's one sanitiser: every piece of HTML that comes from a
// language model or a book file passes through here before it reaches the
// DOM. It keeps the ordinary markup views render (headings, lists, tables,
// code, links, images from the application itself) and drops everything that
// runs code, loads from elsewhere or embeds another document.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';
import type { Element, ElementContent, Root, RootContent } from 'hast';
import { raw } from 'hast-util-raw';
import { toHtml } from 'hast-util-to-html';

/** Elements removed (the text of a plain container such as a form stays). */
const FORBIDDEN_TAGS = [
  'script',
  'style',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
  'portal',
  'base',
  'link',
  'meta',
  'form',
  'template',
  'noscript',
];

/**
 * Attributes removed wherever they appear: documents in attributes, what
 * submits or tags along with a navigation, and a control's tie to a form of
 * the application's own page elsewhere.
 */
const FORBIDDEN_ATTRIBUTES = [
  'srcdoc',
  'action',
  'formaction',
  'formtarget',
  'form',
  'ping',
  'download',
  'background',
  'manifest',
];

/** Attributes that make the browser fetch what they name. */
const LOADING_ATTRIBUTES = new Set(['src', 'srcset', 'poster', 'data', 'href', 'xlink:href', 'lowsrc', 'dynsrc']);

/** Links may navigate to these; anything else with a scheme is dropped. */
const LINK_SCHEMES = /^(?:https?|mailto):/i;
/** A link that opens outside, in the system's browser. */
const WEB_LINK = /^https?:\/\//i;
/**
 * The elements whose address may stay: links, and images that load it. Any
 * other element with an address (a MathML element, for one) is a link of its
 * own in the browser.
 */
const ADDRESSED_ELEMENTS = new Set(['a', 'area', 'image']);
const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';
/** Inline images that need no fetch. */
const INLINE_IMAGE = /^data:image\/(?:png|gif|jpe?g|webp|bmp);base64,/i;
/** Anything with a scheme, or a protocol-relative address. */
const HAS_SCHEME = /^(?:[a-z][a-z0-9+.-]*:|\/\/)/i;
/** CSS that fetches or runs something. */
const ACTIVE_CSS = /url\s*\(|image-set\s*\(|@import|expression\s*\(|behavior\s*:|-moz-binding/i;
/** The same, but a reference to a fragment of the document itself (`url(#arrowhead)`) loads nothing. */
const ACTIVE_SHEET_CSS = /url\s*\(\s*(?!["']?#)|image-set\s*\(|@import|expression\s*\(|behavior\s*:|-moz-binding/i;

const CONFIG: Config = {
  FORBID_TAGS: FORBIDDEN_TAGS,
  FORBID_ATTR: FORBIDDEN_ATTRIBUTES,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  // Our own URL rules below decide; this only lets them see every value.
  ALLOWED_URI_REGEXP: /^/,
};

/** Strips control characters and white space that browsers ignore inside a scheme. */
function plainUrl(value: string): string {
  // eslint-disable-next-line no-control-regex
  return value.replace(/[\u0000-\u0020\u007f-\u00a0\u00ad\u200b-\u200f\u2028\u2029\ufeff]/g, '');
}

/** Whether a URL attribute may stay on an element. */
export function isAllowedUrl(element: string, attribute: string, value: string): boolean {
  const isAddress = attribute === 'href' || attribute === 'xlink:href';
  if (isAddress && !ADDRESSED_ELEMENTS.has(element)) return false;
  const url = plainUrl(value);
  // An area of an image map has no text to read as a citation: it only ever leads outside.
  if (isAddress && element === 'area') return WEB_LINK.test(url);
  if (url === '') return true;
  if (isAddress && element === 'a') return !HAS_SCHEME.test(url) || LINK_SCHEMES.test(url);
  if (attribute === 'srcset') {
    return value
      .split(',')
      .map((candidate) => plainUrl(candidate.trim().split(/\s+/)[0] ?? ''))
      .every((candidate) => candidate === '' || !HAS_SCHEME.test(candidate));
  }
  return !HAS_SCHEME.test(url) || (element === 'img' && INLINE_IMAGE.test(url));
}

let purifier: Purifier | null = null;

/** A private instance, so hooks of other users of the library (diagrams) never mix with ours. */
function instance(): Purifier {
  if (purifier) return purifier;
  const created = DOMPurify(window);
  created.addHook('uponSanitizeAttribute', (node, data) => {
    const name = data.attrName.toLowerCase();
    const element = node.nodeName.toLowerCase();
    if (LOADING_ATTRIBUTES.has(name) && !isAllowedUrl(element, name, data.attrValue)) {
      data.keepAttr = false;
    } else if (name === 'style' && ACTIVE_CSS.test(data.attrValue)) {
      data.keepAttr = false;
    }
  });
  // A link to the web opens in the system's browser, never in this window,
  // and tells the site nothing of where it came from.
  created.addHook('afterSanitizeAttributes', (node) => {
    const element = node.nodeName.toLowerCase();
    if (element !== 'a' && element !== 'area') return;
    const href = plainUrl(node.getAttribute('href') ?? node.getAttribute('xlink:href') ?? '');
    if (WEB_LINK.test(href)) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noopener noreferrer');
      return;
    }
    node.removeAttribute('target');
    // A link inside a picture has no text to read as a citation either.
    if (node.namespaceURI === SVG_NAMESPACE) {
      node.removeAttribute('href');
      node.removeAttribute('xlink:href');
    }
  });
  purifier = created;
  return created;
}

/**
 * A rendered diagram as safe SVG. The diagram library lays labels out as HTML
 * inside the picture and keeps what model-written label text asks for, so the
 * picture passes the same rules as any other HTML: its own stylesheet and
 * label boxes stay, anything that would load from elsewhere goes.
 */
export function sanitizeDiagramSvg(svg: string): string {
  if (svg === '') return '';
  const purify = instance();
  const dropActiveStyle = (node: Node) => {
    if (node.nodeName.toLowerCase() === 'style' && ACTIVE_SHEET_CSS.test(node.textContent ?? '')) node.textContent = '';
  };
  purify.addHook('uponSanitizeElement', dropActiveStyle);
  try {
    return purify.sanitize(svg, {
      ...CONFIG,
      FORBID_TAGS: FORBIDDEN_TAGS.filter((tag) => tag !== 'style'),
      ADD_TAGS: ['foreignObject', 'style'],
      USE_PROFILES: { svg: true, svgFilters: true, html: true },
      HTML_INTEGRATION_POINTS: { foreignobject: true },
      RETURN_TRUSTED_TYPE: false,
    }) as string;
  } finally {
    purify.removeHook('uponSanitizeElement');
  }
}

/** Safe HTML for an HTML text from a model or a book file. */
export function sanitizeHtml(html: string): string {
  if (html === '') return '';
  return instance().sanitize(html, { ...CONFIG, RETURN_TRUSTED_TYPE: false }) as string;
}

/** The inline HTML the chapter view writes for an inference label (see chapterText). */
const INFERENCE_OPEN = '<span data-inference="true">';
const INFERENCE_CLOSE = '</span>';

type Parent = Root | Element;
type Child = RootContent | ElementContent;

/** Each inference marker (its two raw tags, side by side) as the empty element it stands for. */
function foldInferenceMarkers(parent: Parent): void {
  const children = parent.children as Child[];
  for (let i = 0; i < children.length; i++) {
    const child = children[i];
    if (child.type === 'element') {
      foldInferenceMarkers(child);
    } else if (child.type === 'raw' && child.value === INFERENCE_OPEN) {
      const next = children[i + 1];
      if (next?.type === 'raw' && next.value === INFERENCE_CLOSE) {
        const marker: Element = { type: 'element', tagName: 'span', properties: { dataInference: 'true' }, children: [] };
        children.splice(i, 2, marker);
      }
    }
  }
}

function containsRaw(parent: Parent): boolean {
  return (parent.children as Child[]).some((child) => child.type === 'raw' || (child.type === 'element' && containsRaw(child)));
}

/**
 * A rehype step for Markdown views: raw HTML in the text becomes elements.
 * A text whose only raw HTML is the chapter view's own inference markers is
 * not parsed again as HTML: the markers become their elements directly.
 */
export function rehypeRawHtml() {
  return (tree: Root, file: NonNullable<Parameters<typeof raw>[1]>['file']): Root => {
    foldInferenceMarkers(tree);
    return containsRaw(tree) ? (raw(tree, { file }) as Root) : tree;
  };
}

/** The elements Markdown (with tables, task lists and strike-through) makes, and the inference marker. */
const MARKDOWN_TAGS = new Set([
  'a', 'blockquote', 'br', 'code', 'del', 'em', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'hr', 'img', 'input', 'li',
  'ol', 'p', 'pre', 'span', 'strong', 'table', 'tbody', 'td', 'th', 'thead', 'tr', 'ul',
]);
/** Their properties. Ids (footnotes) are not among them: the sanitiser guards ids against clobbering. */
const MARKDOWN_PROPERTIES = new Set(['href', 'title', 'src', 'alt', 'className', 'align', 'checked', 'disabled', 'type', 'start', 'dataInference']);
/** Characters that reading HTML rewrites in text (line ends, NUL). */
const REWRITTEN_TEXT = /[\r\0]/;

/**
 * Whether the tree holds only what Markdown itself makes (no raw HTML, no
 * comment, known elements and properties): for such a tree the sanitiser's
 * only work is on the addresses of links and images.
 */
function isPlainMarkdown(parent: Parent): boolean {
  return (parent.children as Child[]).every((child) => {
    if (child.type === 'text') return !REWRITTEN_TEXT.test(child.value);
    if (child.type !== 'element' || !MARKDOWN_TAGS.has(child.tagName)) return false;
    for (const [name, value] of Object.entries(child.properties)) {
      if (!MARKDOWN_PROPERTIES.has(name)) return false;
      if (typeof value === 'string' && REWRITTEN_TEXT.test(value)) return false;
    }
    return isPlainMarkdown(child);
  });
}

/**
 * The same rules as the sanitiser's on a plain Markdown tree: disallowed
 * addresses go, a link to the web opens outside without a referrer, and false
 * flags go (HTML has none).
 */
function cleanPlainMarkdown(parent: Parent): void {
  for (const child of parent.children as Child[]) {
    if (child.type !== 'element') continue;
    const properties = child.properties;
    for (const name of ['href', 'src'] as const) {
      const value = properties[name];
      if (value === undefined || value === null) continue;
      if (!isAllowedUrl(child.tagName, name, String(value))) delete properties[name];
    }
    if (child.tagName === 'a' && typeof properties.href === 'string' && WEB_LINK.test(plainUrl(properties.href))) {
      properties.target = '_blank';
      properties.rel = ['noopener', 'noreferrer'];
    }
    for (const [name, value] of Object.entries(properties)) {
      if (value === false || value === null || value === undefined) delete properties[name];
    }
    cleanPlainMarkdown(child);
  }
}

/**
 * A rehype step for Markdown views: the tree (raw HTML already turned into
 * elements, or still raw) is written out, sanitised, and read back, so the
 * Markdown renderer only ever hands safe elements to the view. A tree of
 * plain Markdown, which can hold nothing the sanitiser removes but addresses,
 * has those checked in place with the same rules.
 */
export function rehypeSanitize() {
  return (tree: Root): Root => {
    if (isPlainMarkdown(tree)) {
      cleanPlainMarkdown(tree);
      return tree;
    }
    const html = toHtml(tree, { allowDangerousHtml: true });
    const clean = sanitizeHtml(html);
    const parsed = raw({ type: 'root', children: [{ type: 'raw', value: clean }] }) as Root;
    return { type: 'root', children: parsed.children };
  };
}
