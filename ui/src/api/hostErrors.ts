// The host answers some failures in fixed words of its own (English or
// Chinese). The views show each of these known failures in the interface
// language, from the message tables, with the host's detail after it.
import i18next from 'i18next';

interface KnownHostError {
  pattern: RegExp;
  key: string;
  /** The interpolation value the captured detail fills. */
  slot?: 'path' | 'detail';
}

const KNOWN_HOST_ERRORS: KnownHostError[] = [
  { pattern: /^File not found: ([^]+)$/, key: 'messages.host.fileNotFound', slot: 'path' },
  { pattern: /^Book path not found: ([^]+)$/, key: 'messages.host.bookNotFound', slot: 'path' },
  { pattern: /^Ambiguous file path: ([^]+)$/, key: 'messages.host.ambiguousPath', slot: 'detail' },
  { pattern: /^Failed to read directory ([^]+)$/, key: 'messages.host.readFolderFailed', slot: 'detail' },
  { pattern: /^打开资源管理器失败: ?([^]+)$/, key: 'messages.host.openFolderFailed', slot: 'detail' },
  { pattern: /^路径不能为空$/, key: 'messages.host.emptyPath' },
  { pattern: /^项目地图尚未生成。请使用 AI 生成项目地图。$/, key: 'messages.host.mapMissing' },
];

function match(text: string): { known: KnownHostError; detail: string } | null {
  for (const known of KNOWN_HOST_ERRORS) {
    const found = known.pattern.exec(text);
    if (found) return { known, detail: found[1] ?? '' };
  }
  return null;
}

/** A host's failure text in the interface language; texts it does not know stay as they are. */
export function hostErrorText(text: string): string {
  if (!i18next.isInitialized) return text;
  const found = match(text);
  if (!found) return text;
  const { known, detail } = found;
  return i18next.t(known.key, known.slot ? { [known.slot]: detail } : {});
}

/**
 * Only the host's own detail of a known failure (for a view whose text
 * already says what failed); the whole text of any other.
 */
export function hostErrorDetail(text: string): string {
  const found = match(text);
  return found?.known.slot ? found.detail : text;
}
