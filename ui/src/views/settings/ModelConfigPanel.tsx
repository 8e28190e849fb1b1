import { useEffect, useRef, useState } from 'react';
import i18next from 'i18next';
import { useTranslation } from 'react-i18next';
import { getLlmConfig, setLlmConfig } from '../../api';
import type { LlmConfig } from '../../api';
import {
  LLM_PROVIDERS,
  QWEN_PAYG_HOST,
  findProviderPreset,
  listProviderModels,
  providerDescription,
  providerDisplayName,
  providerKeyPlaceholder,
  testModelConnection,
  type ConnectionTestResult,
  type ModelListResult,
  type TranslateFn,
} from '../../llm';
import { CheckCircleIcon, ExternalLinkIcon, SparkleIcon } from './icons';
import {
  DASHSCOPE_BASE_URL,
  DASHSCOPE_HOST,
  LM_STUDIO_BASE_URL,
  OLLAMA_LOCAL_BASE_URL,
  QWEN_PAYG_BASE_URL,
  QWEN_TOKEN_PLAN_BASE_URL,
  configToSave,
  configWithout,
  effectiveBaseUrl,
  formFor,
  isQwenPlatform,
  isStoredConfigured,
  isUsableAfterSave,
  uniqueModels,
} from './modelConfigLogic';
import { errorText, openUrlWithOpener } from './shellOps';
import { deferredLookup, failureText, keyed, noticeText, worded, type NoticeText } from '../../app/notices';
import './settings.css';
import { formatMilliseconds } from '../../locales/format';

/** Recommended Qwen models: label, model id, message key and built-in text of the note after the label. */
const QWEN_MODEL_CHIPS: [string, string, string, string][] = [
  ['🌟 qwen-plus', 'qwen-plus', 'chipMain', '推荐主力'],
  ['💻 qwen2.5-coder-32b', 'qwen2.5-coder-32b-instruct', 'chipCoder', '代码专用'],
  ['🧠 qwen-max', 'qwen-max', 'chipMax', '旗舰推理'],
  ['⚡ qwen-turbo', 'qwen-turbo', 'chipTurbo', '极速'],
  ['💡 qwq-32b', 'qwq-32b', 'chipQwq', '深度思考'],
];

export interface ModelConfigPanelProps {
  onConfigChange?: (configured: boolean) => void;
}

/** The "model" tab: choose a provider, enter its key, address and model, test and save. */
export function ModelConfigPanel({ onConfigChange }: ModelConfigPanelProps) {
  const { t, i18n } = useTranslation();
  const tf = t as unknown as TranslateFn;
  /** A text of the model form that the catalogue leaves inline. */
  const formText = (key: string, defaultValue: string, values: Record<string, unknown> = {}) =>
    tf(`setupTexts.modelForm.${key}`, { defaultValue, ...values });
  /** The same, kept to be worded when shown. */
  const formNotice = (key: string, defaultValue: string) => keyed(`setupTexts.modelForm.${key}`, { defaultValue });
  const [stored, setStored] = useState<LlmConfig | null>(null);
  const [providerId, setProviderId] = useState('deepseek');
  const [apiKey, setApiKey] = useState('');
  const [baseUrl, setBaseUrl] = useState('');
  const [selectedModel, setSelectedModel] = useState('');
  const [customModel, setCustomModel] = useState('');
  const [options, setOptions] = useState<string[]>([]);
  const [showKey, setShowKey] = useState(false);
  const [saving, setSaving] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [testing, setTesting] = useState(false);
  // Kept as what they say, so the lines on screen follow a language switch.
  const [testResult, setTestResult] = useState<(Omit<ConnectionTestResult, 'message'> & { message: NoticeText }) | null>(null);
  const [notice, setNotice] = useState<NoticeText | null>(null);
  const [error, setError] = useState<NoticeText | null>(null);
  const mounted = useRef(true);

  const fill = (config: LlmConfig | null, id: string) => {
    const form = formFor(config, id);
    setApiKey(form.apiKey);
    setBaseUrl(form.baseUrl);
    setSelectedModel(form.selectedModel);
    setCustomModel('');
    setOptions(form.options);
    setTestResult(null);
    setNotice(null);
    setError(null);
  };

  useEffect(() => {
    mounted.current = true;
    getLlmConfig()
      .then((config) => {
        if (!mounted.current) return;
        const id = config.activeProviderId || 'deepseek';
        setStored(config);
        setProviderId(id);
        fill(config, id);
      })
      .catch((e: unknown) => {
        if (!mounted.current) return;
        setError(keyed('settings.modelConfig.loadFail', { defaultValue: '加载大模型设置失败：{{err}}', err: failureText(e) }));
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  const preset = findProviderPreset(providerId);
  const name = providerDisplayName(preset, tf);
  // The provider's name in a kept line, worded with it.
  const shownName = worded(() => providerDisplayName(preset, i18next.t as unknown as TranslateFn));
  const targetModel = customModel.trim() || selectedModel;
  const configured = isStoredConfigured(providerId, stored?.providers?.[providerId]);
  const onQwen = isQwenPlatform(baseUrl);

  const choose = (id: string) => {
    setProviderId(id);
    fill(stored, id);
  };

  const pickModel = (model: string) => {
    setSelectedModel(model);
    setCustomModel('');
    setTestResult(null);
  };

  const editBase = (value: string) => {
    setBaseUrl(value);
    if (providerId === 'custom' && isQwenPlatform(value) && !selectedModel.toLowerCase().includes('qwen')) {
      setSelectedModel('qwen-plus');
    }
  };

  const fetchModels = async () => {
    setFetching(true);
    setTestResult(null);
    setNotice(null);
    setError(null);
    const words = deferredLookup();
    const result = await listProviderModels(baseUrl, apiKey, words.t).catch(
      (e: unknown): ModelListResult => ({ success: false, models: [], message: errorText(e) }),
    );
    if (!mounted.current) return;
    setFetching(false);
    if (result.success && result.models.length > 0) {
      const listed = uniqueModels(result.models, preset.presetModels, [selectedModel]);
      setOptions(listed);
      // The list (and what saving keeps) also holds the preset's models and
      // the selected one: the notice counts what is listed, not only what came.
      const fetched = uniqueModels(result.models).length;
      setNotice(
        listed.length > fetched
          ? keyed('settings.modelConfig.fetchModelsListed', { fetched, count: listed.length })
          : result.message
            ? words.keep(result.message)
            : keyed('settings.modelConfig.fetchModelsSuccess', { count: listed.length }),
      );
    } else {
      setError(
        result.message
          ? words.keep(result.message)
          : keyed('settings.modelConfig.fetchModelsFail', { defaultValue: '未能获取模型列表，您可在下方手动输入模型名称' }),
      );
    }
  };

  const test = async () => {
    const base = effectiveBaseUrl(providerId, baseUrl);
    if (!base) {
      setError(keyed('settings.modelConfig.baseUrlRequired', { defaultValue: '请先填写 API 接口地址 (Base URL)' }));
      return;
    }
    if (providerId !== 'ollama' && providerId !== 'custom' && apiKey.trim() === '') {
      setError(
        keyed('settings.modelConfig.apiKeyRequiredForTest', {
          defaultValue: '请先填入「{{name}}」的 API Key 密钥，才能测试模型有效性。',
          name: shownName,
        }),
      );
      return;
    }
    if (!targetModel) {
      setError(keyed('settings.modelConfig.modelRequiredForTest', { defaultValue: '请选择或手动输入需要测试的模型名称' }));
      return;
    }
    setTesting(true);
    setTestResult(null);
    setNotice(null);
    setError(null);
    const words = deferredLookup();
    const result = await testModelConnection(base, apiKey, targetModel, providerId, words.t).catch(
      (e: unknown): ConnectionTestResult => ({ success: false, message: errorText(e) }),
    );
    if (!mounted.current) return;
    setTesting(false);
    setTestResult({ ...result, message: words.keep(result.message) });
  };

  const save = async () => {
    setSaving(true);
    setNotice(null);
    setError(null);
    try {
      const next = configToSave(stored, { providerId, apiKey, baseUrl, selectedModel, customModel, options });
      if (next && next.providers[providerId].model === '') {
        setError(formNotice('modelRequired', '请选择或手动输入要使用的模型名称'));
        return;
      }
      if (!next) {
        setError(keyed('settings.modelConfig.baseUrlRequired', { defaultValue: '请先填写 API 接口地址 (Base URL)' }));
        return;
      }
      await setLlmConfig(next);
      if (!mounted.current) return;
      setStored(next);
      const entry = next.providers[providerId];
      if (customModel.trim()) {
        setSelectedModel(entry.model);
        setOptions(entry.customModels);
        setCustomModel('');
      }
      onConfigChange?.(isUsableAfterSave(providerId, entry.baseUrl, entry.apiKey));
      setNotice(keyed('settings.modelConfig.saveSuccess', { defaultValue: '已成功保存并启用「{{name}}」模型配置！', name: shownName }));
    } catch (e) {
      if (mounted.current) {
        setError(keyed('settings.modelConfig.saveFail', { defaultValue: '保存失败：{{err}}', err: failureText(e) }));
      }
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  const clear = async () => {
    setApiKey('');
    setBaseUrl(preset.defaultBaseUrl);
    setSelectedModel(preset.defaultModel);
    setCustomModel('');
    setTestResult(null);
    setOptions(uniqueModels(preset.presetModels));
    setError(null);
    if (stored) {
      const next = configWithout(stored, providerId);
      try {
        await setLlmConfig(next);
        if (!mounted.current) return;
        setStored(next);
      } catch (e) {
        // The form is reset, but the stored entry is still there: say so.
        if (mounted.current) {
          setError(keyed('settings.modelConfig.saveFail', { defaultValue: '保存失败：{{err}}', err: failureText(e) }));
        }
        return;
      }
    }
    onConfigChange?.(false);
    setNotice(keyed('settings.modelConfig.clearSuccess', { defaultValue: '已清除「{{name}}」的已保存密钥与自定义配置', name: shownName }));
  };

  const resetList = () => {
    setOptions(uniqueModels(preset.presetModels));
    setSelectedModel(preset.defaultModel);
    setCustomModel('');
    setTestResult(null);
    setNotice(formNotice('resetModelsSuccess', '已恢复为官方精简推荐模型列表'));
  };

  const openKeyPage = async () => {
    try {
      await openUrlWithOpener(preset.docsUrl);
    } catch {
      window.open(preset.docsUrl, '_blank', 'noopener,noreferrer');
    }
  };

  const chip = (label: string, active: boolean, onClick: () => void, title?: string) => (
    <button key={label} type="button" className={`quick-chip${active ? ' active' : ''}`} title={title} onClick={onClick}>
      {label}
    </button>
  );

  return (
    <div className="model-config-panel-container">
      <div className="provider-selector-section">
        <div className="section-title-wrap">
          <h2>{t('settings.modelConfig.title', { defaultValue: '选择大模型服务商' })}</h2>
          <p className="muted">{t('settings.modelConfig.desc', { defaultValue: '选择一个服务商并填写密钥，保存后即可开始生成。' })}</p>
        </div>
        <div className="provider-grid">
          {LLM_PROVIDERS.map((p) => {
            const entry = stored?.providers?.[p.id];
            const hasKey = isStoredConfigured(p.id, entry);
            const configuredText = t('settings.modelConfig.configured', { defaultValue: '已配置' });
            return (
              <button
                key={p.id}
                type="button"
                data-provider={p.id}
                className={`provider-card${p.id === providerId ? ' selected' : ''}${hasKey ? ' has-key' : ''}`}
                onClick={() => choose(p.id)}
              >
                <div className="provider-card-header">
                  <span className="provider-card-icon">{p.icon}</span>
                  {hasKey && (
                    <span className="provider-status-badge" title={configuredText}>
                      <CheckCircleIcon size={12} /> {configuredText}
                    </span>
                  )}
                  {hasKey && p.id === stored?.activeProviderId && (
                    <span className="provider-active-badge">
                      {t('settings.modelConfig.activeBadge', { defaultValue: '当前生效中' })}
                    </span>
                  )}
                </div>
                <div className="provider-card-info">
                  <span className="provider-card-name">{providerDisplayName(p, tf)}</span>
                </div>
                <div className="provider-card-default-model">
                  {entry?.model || (p.id === 'custom' ? formText('customModel', '自定义模型') : p.defaultModel)}
                </div>
              </button>
            );
          })}
        </div>
      </div>

      <section className="panel provider-details-panel">
        <div className="panel-header-row">
          <div className="active-provider-header">
            <span className="active-provider-icon">{preset.icon}</span>
            <h3>{t('settings.modelConfig.configTitle', { defaultValue: '{{name}} 配置', name })}</h3>
            {configured ? (
              <span className="badge badge-status status-done">
                <CheckCircleIcon size={13} />{' '}
                {providerId === stored?.activeProviderId
                  ? t('settings.modelConfig.activeBadge', { defaultValue: '当前生效中' })
                  : t('settings.modelConfig.configured', { defaultValue: '已配置' })}
              </span>
            ) : (
              <span className="badge badge-status status-generating">
                {t('settings.modelConfig.unconfiguredBadge', { defaultValue: '⚠️ 待配置密钥' })}
              </span>
            )}
          </div>
          <p className="muted">{providerDescription(preset, tf)}</p>
          {preset.docsUrl && (
            <button
              type="button"
              className="secondary-button compact"
              title={t('settings.modelConfig.getKeyTitle', { defaultValue: '前往服务商控制台获取密钥' })}
              onClick={openKeyPage}
            >
              {t('settings.modelConfig.getKey', { defaultValue: '获取密钥' })} <ExternalLinkIcon size={13} />
            </button>
          )}
        </div>

        {error && <div className="error-banner">{noticeText(error, t)}</div>}
        {notice && <div className="message">{noticeText(notice, t)}</div>}

        <div className="provider-form-body">
          <div className="settings-input-group">
            <label className="stack-label">
              {t('settings.modelConfig.apiKeyLabel', { defaultValue: 'API Key 密钥' })}
              <div className="password-input-wrap">
                <input
                  type={showKey ? 'text' : 'password'}
                  value={apiKey}
                  placeholder={providerKeyPlaceholder(preset, tf)}
                  autoComplete="off"
                  spellCheck={false}
                  onChange={(e) => setApiKey(e.target.value)}
                />
                {apiKey !== '' && (
                  <button
                    type="button"
                    className="password-toggle-btn"
                    title={
                      showKey
                        ? t('settings.modelConfig.hideKey', { defaultValue: '隐藏密钥' })
                        : t('settings.modelConfig.showKey', { defaultValue: '显示密钥' })
                    }
                    onClick={() => setShowKey((v) => !v)}
                  >
                    {showKey ? t('common.hide', { defaultValue: '隐藏' }) : t('common.show', { defaultValue: '显示' })}
                  </button>
                )}
              </div>
            </label>
            <p className="input-field-hint">
              {t('settings.modelConfig.keySecurityNote', { defaultValue: '密钥只保存在本机，不会上传到任何服务器。' })}
            </p>
          </div>

          <div className="settings-input-group">
            <div className="settings-label-row">
              <label htmlFor="model-config-base-url">
                {t('settings.modelConfig.baseUrlLabel', { defaultValue: 'API 接口地址 (Base URL)' })}
              </label>
              {preset.defaultBaseUrl && baseUrl !== preset.defaultBaseUrl && (
                <button type="button" className="text-action-btn" onClick={() => setBaseUrl(preset.defaultBaseUrl)}>
                  {t('common.resetDefault', { defaultValue: '恢复默认' })}
                </button>
              )}
            </div>
            <input
              id="model-config-base-url"
              type="text"
              value={baseUrl}
              placeholder={
                providerId === 'custom'
                  ? formText('customBaseUrlPlaceholder', '例如：{{url}}', { url: QWEN_PAYG_BASE_URL })
                  : preset.defaultBaseUrl
              }
              onChange={(e) => editBase(e.target.value)}
            />
            {providerId === 'qwen' && (
              <div className="quick-url-chips">
                <span className="quick-chip-label">{formText('qwenNodes', '官方节点快速填入：')}</span>
                {chip(
                  formText('qwenPayg', '按量付费 ({{host}})', { host: QWEN_PAYG_HOST }),
                  baseUrl === QWEN_PAYG_BASE_URL,
                  () => setBaseUrl(QWEN_PAYG_BASE_URL),
                  formText('qwenPaygTip', '千问控制台最新按量付费官方 OpenAI 兼容接口'),
                )}
                {chip(
                  formText('qwenClassic', '百炼经典 ({{host}})', { host: DASHSCOPE_HOST }),
                  baseUrl === DASHSCOPE_BASE_URL,
                  () => setBaseUrl(DASHSCOPE_BASE_URL),
                  formText('qwenClassicTip', '阿里云百炼经典兼容接口'),
                )}
                {chip(
                  formText('qwenTokenPlan', 'Token Plan 订阅 (北京)'),
                  baseUrl === QWEN_TOKEN_PLAN_BASE_URL,
                  () => setBaseUrl(QWEN_TOKEN_PLAN_BASE_URL),
                  formText('qwenTokenPlanTip', '千问 Token Plan 订阅套餐专用接口 (北京)'),
                )}
              </div>
            )}
            {providerId === 'custom' && (
              <div className="quick-url-chips">
                <span className="quick-chip-label">{formText('templates', '常用模板快捷填入：')}</span>
                {chip(formText('templateQwen', '千问开放平台'), baseUrl === QWEN_PAYG_BASE_URL, () => {
                  setBaseUrl(QWEN_PAYG_BASE_URL);
                  setSelectedModel('qwen-plus');
                })}
                {chip(formText('templateOllama', '本地 Ollama'), baseUrl === OLLAMA_LOCAL_BASE_URL, () => {
                  setBaseUrl(OLLAMA_LOCAL_BASE_URL);
                  setSelectedModel('deepseek-r1:14b');
                })}
                {chip('LM Studio', baseUrl === LM_STUDIO_BASE_URL, () => {
                  setBaseUrl(LM_STUDIO_BASE_URL);
                  setSelectedModel('local-model');
                })}
              </div>
            )}
            <p className="input-field-hint">
              {t('settings.modelConfig.baseUrlHint', { defaultValue: '一般无需修改；使用代理或私有网关时再填写。' })}
            </p>
          </div>

          <div className="settings-input-group">
            <div className="model-selection-header-bar">
              <label htmlFor="model-config-model">{t('settings.modelConfig.modelLabel', { defaultValue: '模型' })}</label>
              <div className="model-header-action-group">
                {preset.supportsFetchModels && (
                  <button
                    type="button"
                    className="secondary-button compact"
                    disabled={fetching || (apiKey.trim() === '' && providerId !== 'ollama')}
                    onClick={fetchModels}
                  >
                    <SparkleIcon size={13} /> 🔄{' '}
                    {fetching
                      ? t('settings.modelConfig.fetchingModels', { defaultValue: '正在拉取...' })
                      : t('settings.modelConfig.fetchModels', { defaultValue: '拉取模型列表' })}
                  </button>
                )}
                {options.length > preset.presetModels.length && (
                  <button
                    type="button"
                    className="secondary-button compact"
                    title={formText('resetModelsTitle', '清空在线探测到的庞大模型库，恢复为清爽的官方精选推荐模型')}
                    onClick={resetList}
                  >
                    🧹 {formText('resetModels', '恢复精简列表')}
                  </button>
                )}
              </div>
            </div>
            <div className="model-selection-row">
              <select
                id="model-config-model"
                className="model-select-dropdown"
                value={selectedModel}
                onChange={(e) => {
                  setSelectedModel(e.target.value);
                  setTestResult(null);
                }}
              >
                {selectedModel === '' && (
                  <option value="" disabled>
                    {formText('chooseModel', '— 选择模型 —')}
                  </option>
                )}
                {(selectedModel && !options.includes(selectedModel) ? [...options, selectedModel] : options).map((m) => (
                  <option key={m} value={m}>
                    {m}
                  </option>
                ))}
              </select>
              <input
                type="text"
                className="model-custom-input"
                value={customModel}
                placeholder={t('settings.modelConfig.customModelOption', { defaultValue: '或手动输入模型名称' })}
                onChange={(e) => {
                  setCustomModel(e.target.value);
                  setTestResult(null);
                }}
              />
            </div>
            <p className="input-field-hint">
              {t('settings.modelConfig.targetModelHint', { defaultValue: '将使用的模型：' })}{' '}
              <strong style={{ color: 'var(--brand-primary)' }}>{targetModel}</strong>
            </p>
            {(providerId === 'qwen' || (providerId === 'custom' && onQwen)) && (
              <div className="quick-url-chips">
                <span className="quick-chip-label">{formText('qwenModels', '千问推荐模型：')}</span>
                {QWEN_MODEL_CHIPS.map(([label, id, key, note]) =>
                  chip(`${label} (${formText(key, note)})`, targetModel === id, () => pickModel(id)),
                )}
              </div>
            )}
            {onQwen && !targetModel.toLowerCase().includes('qwen') && (
              <div className="qwen-model-warning">
                <span>
                  {formText('qwenWarning', '⚠️ 当前连接的是阿里千问平台，不提供「{{model}}」模型（该平台仅支持千问自家模型）。', {
                    model: targetModel,
                  })}
                </span>
                <button type="button" className="secondary-button compact" onClick={() => pickModel('qwen-plus')}>
                  {formText('switchToQwenPlus', '一键切换为 qwen-plus')}
                </button>
              </div>
            )}
            {testing && (
              <div className="connection-test-card testing">
                <div className="test-card-content">
                  <span className="test-spinner" />
                  <span className="test-card-text">
                    {t('settings.modelConfig.testingConnection', { defaultValue: '正在测试连接...' })}
                  </span>
                </div>
              </div>
            )}
            {!testing && testResult && (
              <div className={`connection-test-card ${testResult.success ? 'success' : 'failure'}`}>
                <span className="test-card-icon">{testResult.success ? '✅' : '❌'}</span>
                <div className="test-card-body">
                  <span className="test-card-text">{noticeText(testResult.message, t)}</span>
                  {testResult.success && (
                    <div className="test-card-tags">
                      <span className="model-tag-chip">{name}</span>
                      <span className="model-tag-chip">{targetModel}</span>
                      {testResult.latencyMs !== undefined && (
                        <span className="model-tag-chip latency">⚡ {formatMilliseconds(testResult.latencyMs, i18n.language)}</span>
                      )}
                      <span className="model-tag-chip verified">{t('common.success', { defaultValue: '成功' })}</span>
                    </div>
                  )}
                </div>
              </div>
            )}
          </div>
        </div>

        <div className="button-row">
          <button type="button" className="primary-button" disabled={saving} onClick={save}>
            {saving ? t('common.saving', { defaultValue: '保存中...' }) : t('settings.modelConfig.saveConfig', { defaultValue: '保存并启用' })}
          </button>
          <button type="button" className="secondary-button model-test-btn" disabled={testing} onClick={test}>
            {testing
              ? t('settings.modelConfig.testingConnection', { defaultValue: '正在测试连接...' })
              : `⚡ ${t('settings.modelConfig.testConnection', { defaultValue: '测试连接' })}`}
          </button>
          {configured && (
            <button type="button" className="secondary-button" disabled={saving} onClick={clear}>
              {t('settings.modelConfig.clearConfig', { defaultValue: '清除配置' })}
            </button>
          )}
        </div>

        <div className="model-security-notice">
          {[
            ['🛡️', 'localSafeTitle', '本地安全', 'localSafeDesc', '密钥与配置只保存在您的电脑上。'],
            ['🔒', 'directConnectTitle', '直连服务商', 'directConnectDesc', '请求直接发往您选择的服务商，不经过中转。'],
            ['🦙', 'offlineTitle', '离线可用', 'offlineDesc', '使用 Ollama 等本地模型时无需联网。'],
          ].map(([icon, titleKey, titleDefault, descKey, descDefault]) => (
            <div key={titleKey} className="notice-item">
              <span className="notice-icon">{icon}</span>
              <div>
                <strong>{t(`settings.modelConfig.${titleKey}`, { defaultValue: titleDefault })}</strong>
                <p>{t(`settings.modelConfig.${descKey}`, { defaultValue: descDefault })}</p>
              </div>
            </div>
          ))}
        </div>
      </section>
    </div>
  );
}
