// The Prism engine: the first and fallback highlighter of the source viewer,
// with its grammars loaded in dependency order.
import './prismSetup';
import Prism from 'prismjs';
import 'prismjs/components/prism-clike';
import 'prismjs/components/prism-markup';
import 'prismjs/components/prism-css';
import 'prismjs/components/prism-javascript';
import 'prismjs/components/prism-typescript';
import 'prismjs/components/prism-c';
import 'prismjs/components/prism-cpp';
import 'prismjs/components/prism-csharp';
import 'prismjs/components/prism-java';
import 'prismjs/components/prism-kotlin';
import 'prismjs/components/prism-go';
import 'prismjs/components/prism-rust';
import 'prismjs/components/prism-python';
import 'prismjs/components/prism-ruby';
import 'prismjs/components/prism-markup-templating';
import 'prismjs/components/prism-php';
import 'prismjs/components/prism-swift';
import 'prismjs/components/prism-scala';
import 'prismjs/components/prism-lua';
import 'prismjs/components/prism-dart';
import 'prismjs/components/prism-json';
import 'prismjs/components/prism-markdown';
import { escapeHtml } from './languages';

function grammarOf(language: string): Prism.Grammar {
  return Prism.languages[language] ?? Prism.languages.clike;
}

/** Prism's HTML for a text; the escaped text when Prism fails. */
export function prismHighlight(text: string, language: string): string {
  try {
    return Prism.highlight(text, grammarOf(language), language);
  } catch {
    return escapeHtml(text);
  }
}

/** One line on its own; an empty line becomes a single space so its row keeps its height. */
export function prismHighlightLine(line: string, language: string): string {
  return line === '' ? ' ' : prismHighlight(line, language);
}
