// The fixed table of language-model services the settings page offers, and the
// model roles and prompt versions every generating view shares.
import i18next from 'i18next';

export interface LlmProviderPreset {
  id: string;
  name: string;
  icon: string;
  /** OpenAI-compatible base address (Messages base for Anthropic); empty for `custom`. */
  defaultBaseUrl: string;
  defaultModel: string;
  presetModels: string[];
  /** Where a user gets a key; empty when there is none. */
  docsUrl: string;
  description: string;
  placeholderKey: string;
  supportsFetchModels: boolean;
}

export const DEEPSEEK_DEFAULT_BASE_URL = 'https://api.deepseek.com/v1';
export const ANTHROPIC_DEFAULT_BASE_URL = 'https://api.anthropic.com/v1';
/** Host of Qwen's pay-as-you-go endpoint. */
export const QWEN_PAYG_HOST = 'dashscope.aliyuncs.com';
/** Registrable domains used to recognise a service by its address. */
export const DEEPSEEK_DOMAIN = 'deepseek.com';
export const ANTHROPIC_DOMAIN = 'anthropic.com';
export const ANTHROPIC_KEY_PREFIX = 'sk-ant-';

export const LLM_PROVIDERS: readonly LlmProviderPreset[] = [
  {
    id: 'deepseek',
    name: 'DeepSeek (深度求索)',
    icon: '🐳',
    defaultBaseUrl: DEEPSEEK_DEFAULT_BASE_URL,
    defaultModel: 'deepseek-chat',
    presetModels: ['deepseek-chat', 'deepseek-v4-pro', 'deepseek-reasoner'],
    docsUrl: 'https://platform.deepseek.com/api_keys',
    description: '极高性价比、代码理解世界顶尖（支持 V3、V4-Pro 及 R1 满血版推理）',
    placeholderKey: '粘贴 DeepSeek 密钥：sk-...',
    supportsFetchModels: true,
  },
  {
    id: 'qwen',
    name: '阿里通义千问 (百炼)',
    icon: '☁️',
    defaultBaseUrl: `https://${QWEN_PAYG_HOST}/compatible-mode/v1`,
    defaultModel: 'qwen-plus',
    presetModels: [
      'qwen-plus',
      'qwen-max',
      'qwen-turbo',
      'qwen-long',
      'qwen2.5-coder-32b-instruct',
      'qwen2.5-coder-14b-instruct',
      'qwen2.5-coder-7b-instruct',
      'qwen2.5-72b-instruct',
      'qwen2.5-32b-instruct',
      'qwq-32b',
    ],
    docsUrl: 'https://bailian.console.aliyun.com/?apiKey=1#/api-key',
    description:
      '通义千问官方 OpenAI 兼容接口，支持按量付费与 Token Plan，Qwen2.5-Coder 代码专精，国内响应极快',
    placeholderKey: '粘贴通义千问/百炼密钥：sk-...',
    supportsFetchModels: false,
  },
  {
    id: 'zhipu',
    name: '智谱清言 (GLM)',
    icon: '🧠',
    defaultBaseUrl: 'https://open.bigmodel.cn/api/paas/v4',
    defaultModel: 'glm-4-plus',
    presetModels: ['glm-4-plus', 'glm-4-air', 'glm-4-flash', 'glm-4-long', 'glm-4-0520'],
    docsUrl: 'https://open.bigmodel.cn/usercenter/apikeys',
    description: '智谱新一代基座大模型，GLM-4-Flash 超低成本，支持超长上下文',
    placeholderKey: '粘贴智谱开放平台 API Key',
    supportsFetchModels: true,
  },
  {
    id: 'siliconflow',
    name: '硅基流动 (SiliconFlow)',
    icon: '⚡',
    defaultBaseUrl: 'https://api.siliconflow.cn/v1',
    defaultModel: 'deepseek-ai/DeepSeek-V3',
    presetModels: [
      'deepseek-ai/DeepSeek-V3',
      'deepseek-ai/DeepSeek-V4-Pro',
      'deepseek-ai/DeepSeek-R1',
      'Qwen/Qwen2.5-Coder-32B-Instruct',
      'meta-llama/Llama-3.3-70B-Instruct',
      'THUDM/glm-4-9b-chat',
    ],
    docsUrl: 'https://cloud.siliconflow.cn/account/ak',
    description: '国内算力聚合平台，全托管 DeepSeek V3/R1 与 Qwen Coder，并发稳定',
    placeholderKey: '粘贴硅基流动密钥：sk-...',
    supportsFetchModels: true,
  },
  {
    id: 'moonshot',
    name: '月之暗面 (Kimi)',
    icon: '🌙',
    defaultBaseUrl: 'https://api.moonshot.cn/v1',
    defaultModel: 'moonshot-v1-32k',
    presetModels: ['moonshot-v1-8k', 'moonshot-v1-32k', 'moonshot-v1-128k'],
    docsUrl: 'https://platform.moonshot.cn/console/api-keys',
    description: '长文本超长上下文无损记忆，擅长超大型工程代码全景剖析',
    placeholderKey: '粘贴 Moonshot 密钥：sk-...',
    supportsFetchModels: true,
  },
  {
    id: 'anthropic',
    name: 'Anthropic (Claude)',
    icon: '🎭',
    defaultBaseUrl: ANTHROPIC_DEFAULT_BASE_URL,
    defaultModel: 'claude-3-7-sonnet-20250219',
    presetModels: [
      'claude-3-7-sonnet-20250219',
      'claude-3-5-sonnet-20241022',
      'claude-3-5-haiku-20241022',
      'claude-3-opus-20240229',
    ],
    docsUrl: 'https://console.anthropic.com/settings/keys',
    description: '业界公认代码理解与架构设计最强基准，原生支持 Claude 3.7 / 3.5 Sonnet',
    placeholderKey: `粘贴 Anthropic 密钥：${ANTHROPIC_KEY_PREFIX}...`,
    supportsFetchModels: true,
  },
  {
    id: 'gemini',
    name: 'Google Gemini',
    icon: '✨',
    defaultBaseUrl: 'https://generativelanguage.googleapis.com/v1beta/openai',
    defaultModel: 'gemini-2.5-flash',
    presetModels: [
      'gemini-2.5-flash',
      'gemini-2.5-pro',
      'gemini-2.0-flash',
      'gemini-2.0-flash-lite',
      'gemini-1.5-pro',
      'gemini-1.5-flash',
    ],
    docsUrl: 'https://aistudio.google.com/app/apikey',
    description: 'Google 旗舰基座模型，百万级超长上下文（1M-2M Token），高性价比与极高吞吐',
    placeholderKey: '粘贴 Google AI Studio 密钥：AIza...',
    supportsFetchModels: true,
  },
  {
    id: 'openai',
    name: 'OpenAI',
    icon: '🌐',
    defaultBaseUrl: 'https://api.openai.com/v1',
    defaultModel: 'gpt-4o',
    presetModels: ['gpt-4o', 'gpt-4o-mini', 'o1', 'o1-mini', 'gpt-4-turbo'],
    docsUrl: 'https://platform.openai.com/api-keys',
    description: 'GPT-4o 旗舰基准模型，需要自备有效境外或代理网络',
    placeholderKey: '粘贴 OpenAI 密钥：sk-...',
    supportsFetchModels: true,
  },
  {
    id: 'openrouter',
    name: 'OpenRouter',
    icon: '🔀',
    defaultBaseUrl: 'https://openrouter.ai/api/v1',
    defaultModel: 'anthropic/claude-3.7-sonnet',
    presetModels: [
      'anthropic/claude-3.7-sonnet',
      'anthropic/claude-3.5-sonnet',
      'openai/gpt-4o',
      'deepseek/deepseek-r1',
      'google/gemini-2.0-flash-001',
    ],
    docsUrl: 'https://openrouter.ai/keys',
    description: '一个 Key 聚合全球顶级模型（Claude 3.7、GPT-4o 等），按量透明计费',
    placeholderKey: '粘贴 OpenRouter 密钥：sk-or-...',
    supportsFetchModels: true,
  },
  {
    id: 'ollama',
    name: 'Ollama (本地私有)',
    icon: '🦙',
    defaultBaseUrl: 'http://localhost:11434/v1',
    defaultModel: 'qwen2.5-coder:32b',
    presetModels: [
      'qwen2.5-coder:32b',
      'qwen2.5-coder:14b',
      'deepseek-r1:14b',
      'deepseek-r1:32b',
      'llama3.3:latest',
    ],
    docsUrl: 'https://ollama.com',
    description: '100% 离线运行本地模型，零 API 费用，源码绝不出本机',
    placeholderKey: '本地服务无需密钥，可留空',
    supportsFetchModels: true,
  },
  {
    id: 'custom',
    name: '自定义 (OpenAI 兼容)',
    icon: '🛠️',
    defaultBaseUrl: '',
    // Nothing is proposed for an unknown service: the user fetches its models or types one.
    defaultModel: '',
    presetModels: [
      'qwen-plus',
      'qwen2.5-coder-32b-instruct',
      'qwen-max',
      'deepseek-chat',
      'gpt-4o',
      'gpt-4o-mini',
      'claude-3-7-sonnet',
    ],
    docsUrl: '',
    description:
      '支持任意第三方中转站（OneAPI / NewAPI / FastGPT）或本地企业网关（LM Studio / vLLM / LocalAI）',
    placeholderKey: '填入自定义 API Key（本地私有网关无密钥可留空）',
    supportsFetchModels: true,
  },
];

/** The preset with this id; `custom` for an unknown or empty id. */
export function findProviderPreset(id: string | null | undefined): LlmProviderPreset {
  return LLM_PROVIDERS.find((p) => p.id === id) ?? LLM_PROVIDERS[LLM_PROVIDERS.length - 1];
}

/** The message function of the current language (i18next's `t` fits). */
export type TranslateFn = (key: string, options?: { defaultValue?: string; [name: string]: unknown }) => string;

/** Without a translator: the built-in (Chinese) text with its {{values}} filled in. */
export const builtInText: TranslateFn = (_key, options = {}) =>
  (options.defaultValue ?? '').replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(options[name] ?? ''));

export function providerDisplayName(preset: LlmProviderPreset, t: TranslateFn): string {
  return t(`settings.providers.${preset.id}.name`, { defaultValue: preset.name });
}

export function providerDescription(preset: LlmProviderPreset, t: TranslateFn): string {
  return t(`settings.providers.${preset.id}.description`, { defaultValue: preset.description });
}

export function providerKeyPlaceholder(preset: LlmProviderPreset, t: TranslateFn): string {
  return t(`settings.providers.${preset.id}.placeholder`, { defaultValue: preset.placeholderKey });
}

/**
 * The name of a service in messages: the one the model settings show for it,
 * in the interface language of the moment. An unknown id is named as it is.
 */
export function providerMessageName(id: string): string {
  const preset = LLM_PROVIDERS.find((p) => p.id === id);
  if (!preset) return id || providerDisplayName(LLM_PROVIDERS[0], i18next.t as TranslateFn);
  return providerDisplayName(preset, i18next.t as TranslateFn);
}

/** The model id each kind of request asks the selector for. */
export const MODEL_ROLES = {
  analysis: 'deepseek-chat',
  chapter: 'deepseek-chat',
  polish: 'deepseek-chat',
} as const;

export const PROMPT_VERSIONS = {
  architecture: 'architecture-v2',
  chapter: 'chapter-v2',
  adjacent: 'adjacent-v1',
  frontmatter: 'book-frontmatter-v2',
  projectMap: 'project-map-v3',
} as const;
