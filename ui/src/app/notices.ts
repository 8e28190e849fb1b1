// What a notice says is kept as a message key with its values, not as text
// put together when it was raised, so a notice already on screen follows a
// language switch. A window holds one notice per concern (a flow: the
// project, the outline, a run...): the newest replaces the older one of its
// concern, and a success goes once anything later is said, since a later
// step or a failure is what holds now.
import i18next, { type TFunction } from 'i18next';
import { HostError, hostErrorText } from '../api/hostErrors';

export type NoticeKind = 'success' | 'warning' | 'error';

/** A message key with its values; a value may itself be a text of any form below. */
export interface KeyedText {
  key: string;
  values?: Readonly<Record<string, NoticeText | number>>;
}

/** A text worded when shown, by a function (a failure worded by the model client). */
export interface WordedText {
  say: () => string;
}

/**
 * A text as it is kept until shown:
 * - a plain string is already text (a provider's own words, a path) and is shown as it is;
 * - a keyed text is looked up in the language of the moment;
 * - a worded text calls its function when shown;
 * - a list is its parts one after the other, blank-separated.
 * (No bare function: a state setter would take one for an update.)
 */
export type NoticeText = string | KeyedText | WordedText | readonly NoticeText[];

export interface NoticeData {
  /** The flow the notice belongs to: one notice per concern. */
  concern: string;
  kind: NoticeKind;
  message: NoticeText;
  /** Longer text shown only on request (a model's raw reply). */
  details?: NoticeText | null;
}

export interface ShownNotice extends NoticeData {
  /** Grows with every notice raised in the window. */
  id: number;
}

/** A keyed text. */
export const keyed = (key: string, values?: KeyedText['values']): KeyedText => (values ? { key, values } : { key });

/** A text worded by `say` whenever it is shown. */
export const worded = (say: () => string): WordedText => ({ say });

function isKeyed(text: NoticeText): text is KeyedText {
  return typeof (text as KeyedText).key === 'string';
}

/** The text in the current language (or the given lookup's). */
export function noticeText(text: NoticeText | null | undefined, t: TFunction = i18next.t): string {
  if (text === null || text === undefined) return '';
  if (typeof text === 'string') return text;
  if (Array.isArray(text)) {
    return (text as readonly NoticeText[])
      .map((part) => noticeText(part, t).trim())
      .filter(Boolean)
      .join(' ');
  }
  if (isKeyed(text)) {
    const values: Record<string, string | number> = {};
    for (const [name, value] of Object.entries(text.values ?? {})) {
      // A number stays one, so a count still picks its plural form.
      values[name] = typeof value === 'number' ? value : noticeText(value, t);
    }
    return String(t(text.key, values));
  }
  return (text as WordedText).say();
}

/**
 * A failure of the application's own, said by a message key: its message is
 * the text in the language it was raised in, and a notice made from it is
 * worded again in the language it is shown in.
 */
export class KeyedError extends Error {
  readonly text: KeyedText;
  constructor(key: string, values?: KeyedText['values'], options?: ErrorOptions) {
    const text = keyed(key, values);
    super(noticeText(text), options);
    this.text = text;
  }
}

/**
 * What a caught failure says, kept so that it follows a language switch: the
 * application's own keyed failures and the host's known ones are worded when
 * shown; any other through `describe` (the model client's wording) when
 * given, else by its message as it is.
 */
export function failureText(error: unknown, describe?: (error: unknown) => string): NoticeText {
  if (error instanceof KeyedError) return error.text;
  if (error instanceof HostError) {
    const { hostText } = error;
    return worded(() => hostErrorText(hostText));
  }
  if (describe) return worded(() => describe(error));
  return error instanceof Error ? error.message : String(error);
}

// Where a deferred lookup's answer stands for the text it was asked for.
const PART = /\uE000(\d+)\uE001/g;

/**
 * A lookup that words nothing yet, for code that words its results through a
 * lookup it is given: each text asked of it is noted and answered with a mark,
 * and `keep` turns a text put together from those answers into one worded
 * anew, every part in the language it is shown in.
 */
export function deferredLookup() {
  const parts: { key: string; options: Record<string, unknown> }[] = [];
  const lookup = (key: string, options: Record<string, unknown> = {}): string => {
    parts.push({ key, options });
    return `\uE000${parts.length - 1}\uE001`;
  };
  const word = (text: string, t: TFunction): string =>
    text.replace(PART, (_, at: string) => {
      const part = parts[Number(at)];
      const options: Record<string, unknown> = {};
      for (const [name, value] of Object.entries(part.options)) options[name] = typeof value === 'string' ? word(value, t) : value;
      return String(t(part.key, options));
    });
  return { t: lookup, keep: (text: string): NoticeText => (text.includes('\uE000') ? worded(() => word(text, i18next.t)) : text) };
}

let lastId = 0;

/** A notice raised now: it takes the next number. */
export function raised(notice: NoticeData): ShownNotice {
  lastId += 1;
  return { ...notice, id: lastId };
}

/**
 * The notices after `notice` is raised: the older one of its concern goes,
 * and so does every success said before it.
 */
export function withNotice(notices: readonly ShownNotice[], notice: ShownNotice): ShownNotice[] {
  return [...notices.filter((shown) => shown.concern !== notice.concern && shown.kind !== 'success'), notice];
}

export interface NoticeFilter {
  /** Only these concerns (all when absent). */
  concern?: string | readonly string[];
  /** Only these kinds (all when absent). */
  kind?: NoticeKind | readonly NoticeKind[];
}

const listOf = <T>(value: T | readonly T[] | undefined): readonly T[] | null =>
  value === undefined ? null : Array.isArray(value) ? (value as readonly T[]) : [value as T];

/** The notices without those the filter names. */
export function withoutNotices(notices: readonly ShownNotice[], filter: NoticeFilter = {}): ShownNotice[] {
  const concerns = listOf(filter.concern);
  const kinds = listOf(filter.kind);
  return notices.filter(
    (shown) => !((concerns === null || concerns.includes(shown.concern)) && (kinds === null || kinds.includes(shown.kind))),
  );
}
