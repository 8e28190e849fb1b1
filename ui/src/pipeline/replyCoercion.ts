// Lenient coercions of model replies: each turns a loosely typed JSON value
// into the type a schema then checks strictly. Shared by every structured
// reply of the pipeline (outline, project map).
import { z } from 'zod';

/** null or absent: the empty text; anything else: its text, trimmed. */
export const asText = (value: unknown): string =>
  (value == null ? '' : typeof value === 'string' ? value : String(value)).trim();

/** A list of texts from an array, an object's values, or one text or number; empty texts dropped. */
export function asTextList(value: unknown): string[] {
  let items: unknown[];
  if (Array.isArray(value)) items = value;
  else if (value !== null && typeof value === 'object') items = Object.values(value);
  else if (typeof value === 'string' || typeof value === 'number') items = [value];
  else return [];
  return items.filter((item) => item != null).map((item) => String(item).trim()).filter((item) => item !== '');
}

/** A base-10 integer from a number or from the start of a text; 1 when there is none. */
export function asOrder(value: unknown): number {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.floor(value) : 1;
  if (typeof value === 'string') {
    const parsed = Number.parseInt(value, 10);
    return Number.isNaN(parsed) ? 1 : parsed;
  }
  return 1;
}

/** Like asOrder, but null, the empty text and anything unreadable give no value. */
export function asOptionalInt(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.floor(value) : undefined;
  if (typeof value === 'string') {
    const parsed = Number.parseInt(value, 10);
    return Number.isNaN(parsed) ? undefined : parsed;
  }
  return undefined;
}

/** An array unchanged, an object's values, anything else an empty list. */
export const asList = (value: unknown): unknown[] =>
  Array.isArray(value) ? value : value !== null && typeof value === 'object' ? Object.values(value) : [];

export const requiredText = z.preprocess(asText, z.string().min(1));
export const optionalText = z.preprocess(asText, z.string());
export const textList = z.preprocess(asTextList, z.array(z.string()));
