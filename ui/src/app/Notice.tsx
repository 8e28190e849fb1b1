// A notice above a view: one or two sentences, an optional details toggle
// (for a model's raw reply or validation errors), and a close button. Its
// height is bounded, so a long text scrolls inside it and never pushes the
// view it sits on out of sight; a failure is never dressed as a success.
import { createContext, useCallback, useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import {
  noticeText,
  raised,
  withNotice,
  withoutNotices,
  type NoticeData,
  type NoticeFilter,
  type NoticeKind,
  type ShownNotice,
} from './notices';

export type NoticeTone = NoticeKind;

export interface NoticeProps {
  tone: NoticeTone;
  children: ReactNode;
  /** Longer text shown only on request. */
  details?: string | null;
  /** Shows the close button. */
  onClose?: () => void;
  className?: string;
  testId?: string;
}

export function Notice({ tone, children, details, onClose, className, testId }: NoticeProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  return (
    <div
      className={`notice ${tone}-banner${open ? ' notice-open' : ''}${className ? ` ${className}` : ''}`}
      role={tone === 'error' ? 'alert' : 'status'}
      data-testid={testId}
      data-tone={tone}
    >
      <div className="notice-body">
        <div className="notice-text">{children}</div>
        {details && (
          <>
            <button type="button" className="notice-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
              {open ? t('common.hideDetails') : t('common.viewDetails')}
            </button>
            {open && <pre className="notice-details">{details}</pre>}
          </>
        )}
      </div>
      {onClose && (
        <button type="button" className="notice-close" aria-label={t('common.close')} title={t('common.close')} onClick={onClose} />
      )}
    </div>
  );
}

/** The notices of a window (or of a view shown alone) and the ways to raise and clear them. */
export interface NoticeBoard {
  notices: readonly ShownNotice[];
  /** Raises a notice: it replaces its concern's older one, and every success said before goes. */
  show: (notice: NoticeData) => void;
  /** Clears the notices the filter names (all without one). */
  clear: (filter?: NoticeFilter) => void;
}

const NoticeBoardContext = createContext<NoticeBoard | null>(null);

function useNoticeBoardState(): NoticeBoard {
  const [notices, setNotices] = useState<readonly ShownNotice[]>([]);
  const show = useCallback((notice: NoticeData) => {
    const shown = raised(notice);
    setNotices((list) => withNotice(list, shown));
  }, []);
  const clear = useCallback((filter?: NoticeFilter) => {
    setNotices((list) => {
      const left = withoutNotices(list, filter);
      return left.length === list.length ? list : left;
    });
  }, []);
  return useMemo(() => ({ notices, show, clear }), [notices, show, clear]);
}

/** Gives the views inside one board of notices (a window's), which the window shows in its dock. */
export function NoticeBoardProvider({ children }: { children?: ReactNode }) {
  const board = useNoticeBoardState();
  return <NoticeBoardContext.Provider value={board}>{children}</NoticeBoardContext.Provider>;
}

/** The window's board of notices; null outside a provider. */
export function useNoticeBoard(): NoticeBoard | null {
  return useContext(NoticeBoardContext);
}

/**
 * The board a view raises its notices on: its window's, or, for a view shown
 * on its own, one of its own, with the dock the view then shows itself.
 */
export function useViewNotices(): { board: NoticeBoard; ownDock: ReactNode; shared: boolean } {
  const shared = useContext(NoticeBoardContext);
  const own = useNoticeBoardState();
  const board = shared ?? own;
  return { board, ownDock: shared ? null : <NoticeList notices={own.notices} onClose={own.clear} />, shared: shared !== null };
}

/** One notice, worded in the language of the moment. */
export function NoticeView({ notice, onClose }: { notice: ShownNotice; onClose?: () => void }) {
  const { t } = useTranslation();
  return (
    <Notice tone={notice.kind} details={noticeText(notice.details, t) || null} onClose={onClose} testId={`${notice.concern}-notice`}>
      {noticeText(notice.message, t)}
    </Notice>
  );
}

/** Notices in the order they were raised, each closable. */
export function NoticeList({ notices, onClose }: { notices: readonly ShownNotice[]; onClose: (filter: NoticeFilter) => void }) {
  return (
    <>
      {notices.map((notice) => (
        <NoticeView key={notice.id} notice={notice} onClose={() => onClose({ concern: notice.concern })} />
      ))}
    </>
  );
}

/**
 * The window's notices, where they never push a view down (nor what is under
 * the pointer): beside the view (the main window's sidebar), or over its
 * bottom right corner, with room below the window's content to scroll it out
 * from under them.
 */
export function NoticeDock({
  notices,
  onClose,
  children,
}: {
  notices: readonly ShownNotice[];
  onClose: (filter: NoticeFilter) => void;
  /** A status said beside the notices while it holds (a scan under way). */
  children?: ReactNode;
}) {
  const dock = useRef<HTMLDivElement | null>(null);
  useLayoutEffect(() => {
    const element = dock.current;
    const root = document.documentElement;
    if (!element) return;
    // Only a dock over the view takes room from it.
    const room = () => {
      const over = window.getComputedStyle(element).position === 'fixed';
      root.style.setProperty('--notice-dock-room', `${over ? Math.ceil(element.getBoundingClientRect().height) : 0}px`);
    };
    room();
    if (typeof ResizeObserver === 'undefined') return () => root.style.removeProperty('--notice-dock-room');
    const observer = new ResizeObserver(room);
    observer.observe(element);
    return () => {
      observer.disconnect();
      root.style.removeProperty('--notice-dock-room');
    };
  }, []);
  return (
    <div className="notice-dock" ref={dock} data-testid="notice-dock">
      {children}
      <NoticeList notices={notices} onClose={onClose} />
    </div>
  );
}
