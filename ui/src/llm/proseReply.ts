// A reply asked for as prose (a chapter, an overview, an answer to a
// question) is held to being prose: JSON data, or citation markers and
// headings alone, is no answer, however it is formed. One check for every
// consumer of prose replies, without the form library, which windows load
// only with their first request.
import { proseLetterCount } from '../markdown/prose';
import { ModelRequestError, classifyModelError, clipReply } from './errors';

/** A reply that is one JSON object or list and nothing else, in a code fence or not. */
export function isJsonReply(text: string): boolean {
  let body = text.trim();
  const fenced = /^```[\w-]*[ \t]*\n([\s\S]*?)\n?```$/.exec(body);
  if (fenced) body = fenced[1].trim();
  if (!/^[[{]/.test(body)) return false;
  try {
    const value: unknown = JSON.parse(body);
    return value !== null && typeof value === 'object';
  } catch {
    return false;
  }
}

/**
 * Refuses a reply asked for as prose that is none: JSON data (`json`), or
 * fewer than `minLetters` letters of prose beside its citation markers and
 * headings (`noProse`). The one check of every consumer of prose replies.
 */
export function checkProseReply(text: string, minLetters: number): void {
  if (isJsonReply(text)) throw new ModelRequestError({ kind: 'json', raw: clipReply(text) });
  if (proseLetterCount(text) < minLetters) throw new ModelRequestError({ kind: 'noProse', raw: clipReply(text) });
}

/** A prose reply refused by checkProseReply for what it held: its text is no answer to show. */
export function isRefusedProse(error: unknown): boolean {
  const { kind } = classifyModelError(error);
  return kind === 'json' || kind === 'noProse';
}
