// The title of each kind of window, in the interface language, and how a page
// names its window: through the document's title, which the shell shows in the
// title bar of every window but the main one (always "Quorvelant"). A window
// names itself again when the interface language changes.
import i18next from 'i18next';
import { useEffect } from 'react';

const TITLE_SUFFIX = ' — Quorvelant';

export const readerWindowTitle = (bookTitle: string) => `${bookTitle}${TITLE_SUFFIX}`;

export const codeWindowTitle = (projectName?: string | null) =>
  `${i18next.t('messages.windows.codeTitle', { name: projectName || i18next.t('messages.windows.codeDefaultName') })}${TITLE_SUFFIX}`;

export const mapWindowTitle = (projectName?: string | null) =>
  `${projectName || i18next.t('messages.windows.mapDefaultName')}${TITLE_SUFFIX}`;

export const representationWindowTitle = (tier: 'paragraphs' | 'topics', projectName: string) =>
  `${i18next.t(tier === 'paragraphs' ? 'messages.windows.paragraphsTitle' : 'messages.windows.topicsTitle')} · ${projectName}${TITLE_SUFFIX}`;

/** Names the window this page runs in. */
export function showWindowTitle(title: string): void {
  document.title = title;
}

/** Keeps the window named `title` (nothing while it is empty); pass a title made in the current language. */
export function useWindowTitle(title: string | null | undefined): void {
  useEffect(() => {
    if (title) showWindowTitle(title);
  }, [title]);
}
