import { useCallback, useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { getApiKeyStatus } from '../../api';
import { LanguageMenu } from '../../app/LanguageMenu';
import { ChipIcon, FolderIcon, PersonIcon, SpeechIcon } from './icons';
import { LegalDocumentViewer } from './LegalDocumentViewer';
import { ModelConfigPanel } from './ModelConfigPanel';
import { failureText, noticeText, type NoticeText } from '../../app/notices';
import { StorageSettingsPanel } from './StorageSettingsPanel';
import './settings.css';

export type SettingsTabId = 'model' | 'account' | 'storage' | 'feedback';

export interface SettingsTab {
  id: SettingsTabId;
  label: string;
  icon: ReactNode;
}

// The account panel and the feedback form belong to the account views; they
// are picked up from there when present.
type AccountPanelType = ComponentType<{ onState?: (state: unknown) => void; onOpenPolicy?: (id: string) => void }>;
interface AccountViews {
  AccountPanel?: AccountPanelType;
  FeedbackForm?: ComponentType;
}
const accountViews = Object.values(
  import.meta.glob<AccountViews>(['../account/*.tsx', '!../account/*.test.tsx'], { eager: true }),
);
const AccountPanel = accountViews.find((m) => m.AccountPanel)?.AccountPanel;
const FeedbackForm = accountViews.find((m) => m.FeedbackForm)?.FeedbackForm;

export const OPEN_ACCOUNT_SETTINGS_DOM_EVENT = 'qvl_open_settings';
export const OPEN_STORAGE_SETTINGS_DOM_EVENT = 'qvl_open_storage_settings';

export interface SettingsPageProps {
  initialTab?: string;
}

/** The settings view: model, account, storage and feedback tabs, and the legal documents. */
export function SettingsPage({ initialTab = 'model' }: SettingsPageProps) {
  const { t } = useTranslation();
  const [tab, setTab] = useState<string>(initialTab);
  const [apiKeyReady, setApiKeyReady] = useState(false);
  const [error, setError] = useState<NoticeText | null>(null);
  const [loading, setLoading] = useState(true);
  const [policyDoc, setPolicyDoc] = useState<string | null>(null);

  useEffect(() => {
    if (initialTab) setTab(initialTab);
  }, [initialTab]);

  useEffect(() => {
    let alive = true;
    setError(null);
    getApiKeyStatus()
      .then((status) => alive && setApiKeyReady(Boolean(status?.configured)))
      .catch((e: unknown) => alive && setError(failureText(e)))
      .finally(() => alive && setLoading(false));
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    const toAccount = () => setTab('account');
    const toStorage = () => setTab('storage');
    window.addEventListener(OPEN_ACCOUNT_SETTINGS_DOM_EVENT, toAccount);
    window.addEventListener(OPEN_STORAGE_SETTINGS_DOM_EVENT, toStorage);
    return () => {
      window.removeEventListener(OPEN_ACCOUNT_SETTINGS_DOM_EVENT, toAccount);
      window.removeEventListener(OPEN_STORAGE_SETTINGS_DOM_EVENT, toStorage);
    };
  }, []);

  const closePolicy = useCallback(() => setPolicyDoc(null), []);

  if (loading) {
    return <div className="page">{t('common.loading', { defaultValue: '加载中...' })}</div>;
  }

  const tabs: SettingsTab[] = [
    { id: 'model', label: t('settings.tabs.model', { defaultValue: 'AI 模型配置' }), icon: <ChipIcon size={15} /> },
    { id: 'account', label: t('settings.tabs.account', { defaultValue: '账号与同步' }), icon: <PersonIcon size={15} /> },
    { id: 'storage', label: t('settings.tabs.storage', { defaultValue: '数据与存储' }), icon: <FolderIcon size={15} /> },
    { id: 'feedback', label: t('settings.tabs.about', { defaultValue: '问题与协议' }), icon: <SpeechIcon size={15} /> },
  ];

  return (
    <div className="page settings-page-container">
      <header className="page-header settings-clean-header">
        <div>
          <h1>{t('settings.title', { defaultValue: '系统设置' })}</h1>
          <p className="muted">
            {t('settings.subtitle', { defaultValue: '管理大模型服务、账号、数据目录与反馈。' })}
          </p>
        </div>
        <div className="muted settings-language-row" style={{ fontSize: 13 }}>
          {t('settings.language.title', { defaultValue: '界面显示语言' })}:
          <LanguageMenu placement="bottom" />
        </div>
      </header>

      <nav className="settings-nav-tabs" aria-label={t('settings.navAria', { defaultValue: '设置分组' })}>
        {tabs.map((item) => (
          <button
            key={item.id}
            type="button"
            data-tab={item.id}
            className={`settings-nav-tab${tab === item.id ? ' active' : ''}`}
            onClick={() => setTab(item.id)}
          >
            {item.icon}
            <span>{item.label}</span>
            {item.id === 'model' && apiKeyReady && (
              <span className="settings-tab-dot active" title={t('settings.apiKeyReady', { defaultValue: 'API Key 已就绪' })} />
            )}
          </button>
        ))}
      </nav>

      {error && <div className="error-banner">{noticeText(error, t)}</div>}

      <div className="settings-tab-pane">
        {tab === 'model' && <ModelConfigPanel onConfigChange={setApiKeyReady} />}
        {tab === 'account' && AccountPanel && <AccountPanel onOpenPolicy={(id) => setPolicyDoc(id)} />}
        {tab === 'storage' && <StorageSettingsPanel />}
        {tab === 'feedback' && (
          <>
            {FeedbackForm && <FeedbackForm />}
            <section className="panel" style={{ marginTop: 16 }}>
              <h2>{t('settings.legalTitle', { defaultValue: '合规政策与服务协议' })}</h2>
              <p className="muted">
                {t('settings.legalDesc', { defaultValue: '您可以随时查阅 Quorvelant 的各项服务条款与保障规范：' })}
              </p>
              <div className="button-row">
                <button type="button" className="secondary-button" onClick={() => setPolicyDoc('terms')}>
                  {t('settings.viewTerms', { defaultValue: '📄 查看《用户协议》' })}
                </button>
                <button type="button" className="secondary-button" onClick={() => setPolicyDoc('privacy')}>
                  {t('settings.viewPrivacy', { defaultValue: '🔒 查看《隐私政策》' })}
                </button>
              </div>
            </section>
          </>
        )}
      </div>

      <LegalDocumentViewer docId={policyDoc} onClose={closePolicy} />
    </div>
  );
}
