// A run's failure as it is kept with the book's state and told to the other
// windows. Beside the reason as text (which older versions read, and which is
// shown when nothing better is known) goes what the failure says: the
// application's own message keys with their values, the host's text as the
// host said it, a model failure as its record. Those are worded when shown,
// so a failure on screen follows a language switch, also after a restart.
import i18next from 'i18next';
import { HostError, hostErrorText } from '../api/hostErrors';
import { KeyedError, type NoticeText } from '../app/notices';
import { asSentence, modelFailureClause, modelFailureRecord, type ModelFailure } from '../llm/errors';

export type FailureWords =
  | string
  | { key: string; values?: Record<string, FailureWords | number> }
  /** The host's own text, worded as the host's known failures are. */
  | { host: string }
  /** A model request's failure: its clause, or its sentence with `sentence`. */
  | { model: ModelFailure; sentence?: boolean };

/** A part of a keyed text that is worded from a failure record; `stored` is what is kept of it. */
export interface StoredWords {
  say: () => string;
  stored: FailureWords;
}

/** The clause of a model request's failure, as a value of a keyed failure text. */
export function modelClause(error: unknown): StoredWords {
  const stored = { model: modelFailureRecord(error) };
  return { say: () => wordFailure(stored) ?? '', stored };
}

function wordsOfText(text: NoticeText): FailureWords | null {
  if (typeof text === 'string') return text;
  if (Array.isArray(text)) return null;
  if ('key' in text) {
    const values: Record<string, FailureWords | number> = {};
    for (const [name, value] of Object.entries(text.values ?? {})) {
      const kept = typeof value === 'number' ? value : wordsOfText(value);
      if (kept === null) return null;
      values[name] = kept;
    }
    return text.values ? { key: text.key, values } : { key: text.key };
  }
  return (text as Partial<StoredWords>).stored ?? null;
}

/** What is kept of a run's failure besides its text; null when it is worded only by its text. */
export function failureWordsOf(error: unknown): FailureWords | null {
  if (error instanceof KeyedError) return wordsOfText(error.text);
  if (error instanceof HostError) return { host: error.hostText };
  if (error instanceof Error && 'failure' in error) return { model: modelFailureRecord(error), sentence: true };
  return null;
}

const isRecord = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/** Kept words as they are read back (from a stored state or an event); null for anything else. */
export function failureWordsFrom(value: unknown): FailureWords | null {
  if (typeof value === 'string') return value;
  if (!isRecord(value)) return null;
  if (typeof value.host === 'string') return { host: value.host };
  if (isRecord(value.model) && typeof value.model.kind === 'string') {
    return { model: value.model as unknown as ModelFailure, ...(value.sentence === true ? { sentence: true } : {}) };
  }
  if (typeof value.key !== 'string') return null;
  if (value.values === undefined) return { key: value.key };
  if (!isRecord(value.values)) return null;
  const values: Record<string, FailureWords | number> = {};
  for (const [name, part] of Object.entries(value.values)) {
    const kept = typeof part === 'number' ? part : failureWordsFrom(part);
    if (kept === null) return null;
    values[name] = kept;
  }
  return { key: value.key, values };
}

/** The failure in the language of the moment; null when the words cannot be read. */
export function wordFailure(words: FailureWords | null | undefined): string | null {
  const checked = failureWordsFrom(words);
  if (checked === null) return null;
  if (typeof checked === 'string') return checked;
  if ('host' in checked) return hostErrorText(checked.host);
  if ('model' in checked) {
    const clause = modelFailureClause(checked.model);
    return checked.sentence ? asSentence(clause) : clause;
  }
  const values: Record<string, unknown> = {};
  for (const [name, part] of Object.entries(checked.values ?? {})) {
    const worded = typeof part === 'number' ? part : wordFailure(part);
    // A part that cannot be worded leaves the whole to the reason as stored.
    if (worded === null) return null;
    values[name] = worded;
  }
  // A key this version has no text for (stored by another version, or by
  // anyone who can write the state) is not said as the key itself.
  if (!i18next.exists(checked.key, values)) return null;
  return String(i18next.t(checked.key, values));
}

/**
 * A failure as it is said: worded from what it says when that can be read,
 * else its reason as stored (a host's text in the interface language), else
 * a general line.
 */
export function storedFailureText(words: unknown, reason: string): string {
  const said = reason.trim();
  return wordFailure(words as FailureWords | null | undefined) ?? (said ? hostErrorText(said) : String(i18next.t('messages.llm.unknown')));
}
