// Reply forms whose every field has a default accept any JSON object, an
// empty one included. These rules hold such a reply to its content: a reply
// with none of the form's fields is of another form, and one whose content is
// empty fails as blank, so that neither passes for the model's work.
import { z } from 'zod';

/** A field of a reply, by its path. */
export type ReplyPath = (string | number)[];

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);

/** Text that holds more than white space. */
export const hasText = (value: unknown): boolean => typeof value === 'string' && value.trim() !== '';

/**
 * `schema` with two more rules. A reply object that holds none of the
 * schema's fields fails with `mainFields` missing. A reply that passes the
 * schema fails as blank at every path `blankPaths` names.
 */
export function replyWithContent<S extends z.ZodObject>(
  schema: S,
  mainFields: readonly string[],
  blankPaths: (value: z.output<S>) => ReplyPath[],
) {
  const fields = Object.keys(schema.shape);
  const checked = schema.superRefine((value, ctx) => {
    for (const path of blankPaths(value)) {
      ctx.addIssue({ code: 'custom', path, message: 'empty', params: { blank: true } });
    }
  });
  return z.preprocess((raw, ctx) => {
    if (isRecord(raw) && !fields.some((field) => field in raw)) {
      for (const field of mainFields) ctx.addIssue({ code: 'custom', path: [field], message: 'missing', input: raw });
    }
    return raw;
  }, checked);
}
