/** The four note colours; the first is the default and the fallback. */
export const NOTE_COLORS = [
  { key: 'amber', background: 'rgba(245, 158, 11, 0.15)', border: '#f59e0b' },
  { key: 'green', background: 'rgba(16, 185, 129, 0.15)', border: '#10b981' },
  { key: 'blue', background: 'rgba(59, 130, 246, 0.15)', border: '#3b82f6' },
  { key: 'purple', background: 'rgba(168, 85, 247, 0.15)', border: '#a855f7' },
] as const;

export type NoteColor = (typeof NOTE_COLORS)[number];

/** The colour of a stored key; amber for a key outside the four. */
export function noteColor(key: string | null | undefined): NoteColor {
  return NOTE_COLORS.find((color) => color.key === key) ?? NOTE_COLORS[0];
}

/** "note-" + the time in milliseconds + "-" + five random base-36 characters. */
export function newNoteId(now = Date.now()): string {
  let suffix = '';
  while (suffix.length < 5) suffix += Math.floor(Math.random() * 36).toString(36);
  return `note-${now}-${suffix}`;
}
