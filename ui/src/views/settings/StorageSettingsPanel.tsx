import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getDataDirectoryInfo, openInFileManager, resetDataDirectory, setDataDirectory } from '../../api';
import { hostErrorDetail } from '../../api/hostErrors';
import { failureText, keyed, noticeText, type NoticeText } from '../../app/notices';
import type { DataDirInfo } from '../../api';
import { CopyIcon } from './icons';
import { announceBooksChanged, confirmBox, copyText, errorText, openPathWithOpener, pickFolder } from './shellOps';
import './settings.css';

/** Books that would be worth migrating: the current folder's, else the default folder's. */
export function migratableBooks(info: DataDirInfo | null): number {
  if (!info) return 0;
  return info.currentBooksCount || info.existingBooksCountInDefault || 0;
}

/** Opens a folder with the host's file manager command, else the shell opener. */
export async function openFolder(path: string): Promise<void> {
  try {
    await openInFileManager(path);
  } catch (error) {
    console.warn('openInFileManager failed, falling back to openPath:', error);
    await openPathWithOpener(path);
  }
}

const CUSTOM_BADGE = {
  color: '#22c55e',
  background: 'rgba(34, 197, 94, 0.15)',
  border: '1px solid rgba(34, 197, 94, 0.3)',
};
const DEFAULT_BADGE = {
  color: '#f59e0b',
  background: 'rgba(245, 158, 11, 0.15)',
  border: '1px solid rgba(245, 158, 11, 0.3)',
};

/** The "storage" tab: the data directory, its folders, changing and resetting it. */
export function StorageSettingsPanel() {
  const { t } = useTranslation();
  const [info, setInfo] = useState<DataDirInfo | null>(null);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState(false);
  // Kept as what they say, so the lines on screen follow a language switch.
  const [message, setMessage] = useState<NoticeText | null>(null);
  const [error, setError] = useState<NoticeText | null>(null);
  const [copied, setCopied] = useState(false);
  const [pendingDir, setPendingDir] = useState<string | null>(null);
  const mounted = useRef(true);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    mounted.current = true;
    setLoading(true);
    setError(null);
    getDataDirectoryInfo()
      .then((next) => mounted.current && setInfo(next))
      .catch((e: unknown) => mounted.current && setError(failureText(e)))
      .finally(() => mounted.current && setLoading(false));
    return () => {
      mounted.current = false;
      if (copyTimer.current) clearTimeout(copyTimer.current);
    };
  }, []);

  const apply = async (folder: string, migrate: boolean) => {
    setBusy(true);
    setMessage(null);
    setError(null);
    try {
      const next = await setDataDirectory(folder, migrate);
      if (!mounted.current) return;
      setInfo(next);
      setPendingDir(null);
      setMessage(
        keyed('settings.storage.switchSuccess', {
          defaultValue: '✓ 数据目录已成功切换至：{{dir}}{{migrated}}',
          dir: folder,
          migrated: migrate ? keyed('settings.storage.migratedNote', { defaultValue: '（已自动同步迁移旧目录书籍）' }) : '',
        }),
      );
      announceBooksChanged();
    } catch (e) {
      if (mounted.current) setError(failureText(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const change = async () => {
    setMessage(null);
    setError(null);
    let chosen: string | string[] | null;
    try {
      chosen = await pickFolder(t('settings.storage.pickDataTitle', { defaultValue: '选择 Quorvelant 专属数据目录' }));
    } catch (e) {
      setError(failureText(e));
      return;
    }
    if (!chosen || Array.isArray(chosen)) return;
    if (migratableBooks(info) > 0 && chosen !== info?.currentDataDir) {
      setPendingDir(chosen);
    } else {
      await apply(chosen, true);
    }
  };

  const reset = async () => {
    const yes = await confirmBox(
      t('settings.storage.confirmResetDefault'),
    );
    if (!yes || !mounted.current) return;
    setBusy(true);
    setMessage(null);
    setError(null);
    try {
      const next = await resetDataDirectory();
      if (!mounted.current) return;
      setInfo(next);
      setMessage(keyed('settings.storage.resetSuccess', { defaultValue: '已恢复为系统默认数据目录。' }));
      announceBooksChanged();
    } catch (e) {
      if (mounted.current) setError(failureText(e));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const open = async (path: string | undefined) => {
    if (!path) {
      setError(keyed('settings.storage.invalidPath', { defaultValue: '未指定有效文件夹路径。' }));
      return;
    }
    setError(null);
    try {
      await openFolder(path);
    } catch (e) {
      if (mounted.current) {
        setError(
          keyed('settings.storage.openFolderFail', { err: hostErrorDetail(errorText(e)) }),
        );
      }
    }
  };

  const copy = async () => {
    const done = await copyText(info?.currentDataDir ?? '');
    if (!mounted.current) return;
    if (!done) {
      setError(keyed('setupTexts.copyFailed'));
      return;
    }
    setCopied(true);
    if (copyTimer.current) clearTimeout(copyTimer.current);
    copyTimer.current = setTimeout(() => mounted.current && setCopied(false), 2000);
  };

  const title = t('settings.storage.dataDirTitle', { defaultValue: 'Quorvelant 本地专著存储目录' });
  if (loading) {
    return (
      <section className="panel">
        <h2>{title}</h2>
        <p className="muted">{t('settings.storage.readingStatus', { defaultValue: '正在读取数据目录状态...' })}</p>
      </section>
    );
  }

  const cards = [
    {
      id: 'books',
      emoji: '📚',
      name: t('settings.storage.booksDir', { defaultValue: '书籍目录 (books/)' }),
      desc: t('settings.storage.booksDirDesc', {
        defaultValue: '存放所有生成的源码解析专著、大纲、章节缓存、阅读进度与划线笔记。',
      }),
      extra: t('settings.storage.booksArchived', {
        defaultValue: '{{count}} 本书籍已归档',
        count: info?.currentBooksCount ?? 0,
      }),
      path: info?.booksDir,
      button: t('settings.storage.enterBooksDir', { defaultValue: '进入书籍目录' }),
    },
    {
      id: 'exports',
      emoji: '📄',
      name: t('settings.storage.exportsDir', { defaultValue: '导出目录 (exports/)' }),
      desc: t('settings.storage.exportsDirDesc', {
        defaultValue: '导出 EPUB 电子书与排版 PDF 文档默认集中归档在此处，随心查阅与同步。',
      }),
      extra: null,
      path: info?.exportsDir,
      button: t('settings.storage.enterExportsDir', { defaultValue: '进入导出目录' }),
    },
    {
      id: 'projects',
      emoji: '🗂️',
      name: t('settings.storage.projectsDir', { defaultValue: '工程图谱 (projects/)' }),
      desc: t('settings.storage.projectsDirDesc', {
        defaultValue: '本地源码库架构拓扑与全景知识图谱的持久化索引与分析缓存。',
      }),
      extra: null,
      path: info?.projectsDir,
      button: t('settings.storage.enterProjectsDir', { defaultValue: '进入工程目录' }),
    },
  ];

  return (
    <div className="data-directory-settings-container">
      <section className="panel">
        <div className="storage-heading-row">
          <h2>{title}</h2>
          {info?.isCustom ? (
            <span className="badge" style={CUSTOM_BADGE}>
              {t('settings.storage.customEnabled', { defaultValue: '✓ 已启用专属目录' })}
            </span>
          ) : (
            <span className="badge" style={DEFAULT_BADGE}>
              {t('settings.storage.defaultNotice', { defaultValue: '⚠️ 系统默认存储（未配置专属路径）' })}
            </span>
          )}
        </div>
        <p className="muted">
          {t('settings.storage.dataDirDesc', {
            defaultValue: '保存所有已生成的全书 Markdown、章节草稿、知识图谱切片与 AST 索引缓存。',
          })}
        </p>
        <div className="data-dir-box">
          <p className="mono path data-dir-path">{info?.currentDataDir}</p>
          <button type="button" className="secondary-button compact" title={t('common.copy', { defaultValue: '复制' })} onClick={copy}>
            <CopyIcon size={13} />{' '}
            {copied ? t('common.copied', { defaultValue: '已复制' }) : t('common.copy', { defaultValue: '复制' })}
          </button>
          <button
            type="button"
            className="secondary-button compact"
            title={t('common.openFolder', { defaultValue: '打开文件夹' })}
            onClick={() => open(info?.currentDataDir)}
          >
            📂 {t('common.openFolder', { defaultValue: '打开文件夹' })}
          </button>
        </div>
        <div className="button-row">
          <button type="button" className="primary-button" disabled={busy} onClick={change}>
            📁 {t('settings.storage.changeDir', { defaultValue: '更换存储目录...' })}
          </button>
          {info?.isCustom && (
            <button type="button" className="secondary-button" disabled={busy} onClick={reset}>
              ↺ {t('settings.storage.resetDefault', { defaultValue: '重置为默认目录' })}
            </button>
          )}
        </div>
        {message && <p className="message">{noticeText(message, t)}</p>}
        {error && <p className="error-banner">{noticeText(error, t)}</p>}
      </section>

      <section className="panel">
        <h2>📂 {t('settings.storage.dataDirTreeTitle', { defaultValue: '统一数据目录树说明' })}</h2>
        <p className="muted">
          {t('settings.storage.dataDirTreeDesc', {
            defaultValue: '数据目录下的子文件遵循清晰的标准结构，您可以随时拷贝带走或备份：',
          })}
        </p>
        <div className="storage-card-grid">
          {cards.map((card) => (
            <div key={card.id} className="storage-card" data-card={card.id}>
              <div className="storage-card-emoji">{card.emoji}</div>
              <strong>{card.name}</strong>
              <p className="muted">{card.desc}</p>
              {card.extra && <p className="storage-card-extra">{card.extra}</p>}
              <button type="button" className="secondary-button compact" onClick={() => open(card.path)}>
                {card.button}
              </button>
            </div>
          ))}
        </div>
      </section>

      {pendingDir !== null && (
        <div className="legal-modal-overlay" role="dialog" aria-modal="true">
          <div className="legal-modal-card" style={{ maxWidth: 520 }}>
            <div className="legal-modal-header">
              <h3>📦 {t('settings.storage.migrateTitle', { defaultValue: '检测到旧目录已有专著数据' })}</h3>
            </div>
            <div className="legal-modal-body">
              {t('settings.storage.migrateSwitchPrompt', { defaultValue: '您即将把数据目录切换至：' })}
              <br />
              <code className="mono path" style={{ display: 'block' }}>
                {pendingDir}
              </code>
              {t('settings.storage.migrateCountPrompt', {
                defaultValue:
                  '检测到您当前目录中有 {{count}} 本已生成的书籍。建议同步迁移，以便在新目录下直接继续阅读和维护！',
                count: migratableBooks(info),
              })}
            </div>
            <div className="button-row" style={{ justifyContent: 'flex-end' }}>
              <button type="button" className="secondary-button" disabled={busy} onClick={() => setPendingDir(null)}>
                {t('common.cancel', { defaultValue: '取消' })}
              </button>
              <button type="button" className="secondary-button" disabled={busy} onClick={() => apply(pendingDir, false)}>
                {t('settings.storage.skipMigrate', { defaultValue: '仅切换新目录（不迁移）' })}
              </button>
              <button type="button" className="primary-button" disabled={busy} onClick={() => apply(pendingDir, true)}>
                {t('settings.storage.migrateConfirm', { defaultValue: '一键迁移并切换' })}
              </button>
            </div>
          </div>
        </div>
      )}
    </div>
  );
}
