// The two direct requests of the model settings page: listing a service's
// models and a one-message connection test.
import { errorText } from '../api/invoke';
import { transportCause, transportReason } from '../api/transport';
import { selectHttpFetch } from './fetch';
import { normalizeBaseUrl } from './settings';
import { ANTHROPIC_DOMAIN, ANTHROPIC_KEY_PREFIX, DEEPSEEK_DOMAIN, QWEN_PAYG_HOST, builtInText, type TranslateFn } from './providers';

/** One result text of the model requests, in the interface language. */
const say = (t: TranslateFn, key: string, defaultValue: string, values: Record<string, unknown> = {}) =>
  t(`setupTexts.modelResults.${key}`, { defaultValue, ...values });

/**
 * Why a request could not be sent or answered, in the interface language when
 * the host's client names a cause this application knows; else the client's
 * words without the address they name.
 */
function connectionWords(t: TranslateFn, error: unknown): string {
  const text = errorText(error);
  const reason = transportReason(text) || text;
  const cause = transportCause(text);
  return cause ? t(`messages.transport.${cause}`, { defaultValue: reason }) : reason;
}

/** The service's own words after a result text ("：…"). */
const detailOf = (t: TranslateFn, text: string) => (text ? say(t, 'detail', '：{{text}}', { text }) : '');

export interface ModelListResult {
  success: boolean;
  models: string[];
  message?: string;
}

export interface ConnectionTestResult {
  success: boolean;
  message: string;
  latencyMs?: number;
}

const NON_CHAT_WORDS = [
  'embedding', 'embed', 'bge-', 'text-embedding', 'whisper', 'tts', 'dall-e', 'moderation',
  'rerank', 'flux', 'stable-diffusion', 'midjourney', 'image', 'wanx', 'video', 'cosyvoice',
  'sensevoice', 'voice', 'audio', 'speech', 'realtime', 'asr',
];

const QWEN_FIRST = [
  'qwen-plus', 'qwen2.5-coder-32b-instruct', 'qwen-max', 'qwen-turbo', 'qwq-32b',
  'qwen2.5-coder-14b-instruct', 'qwen2.5-coder-7b-instruct', 'qwen2.5-72b-instruct',
  'qwen2.5-32b-instruct', 'qwen-long',
];

const ANTHROPIC_VERSION = '2023-06-01';

export function isChatModelId(id: string): boolean {
  const lower = id.toLowerCase();
  return !NON_CHAT_WORDS.some((w) => lower.includes(w));
}

function isAlibaba(baseUrl: string): boolean {
  return ['qianwen', 'dashscope', 'aliyun'].some((w) => baseUrl.includes(w));
}

/** Ascending by UTF-16 code units. */
function byCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

async function ollamaTags(baseUrl: string): Promise<string[] | null> {
  try {
    const response = await selectHttpFetch()(`${baseUrl.replace(/\/v1$/, '')}/api/tags`);
    if (!response.ok) return null;
    const json = (await response.json()) as { models?: unknown };
    if (!Array.isArray(json.models) || json.models.length === 0) return null;
    return json.models
      .map((m) => (m && typeof m === 'object' ? (m as { name?: unknown }).name : undefined))
      .filter((n): n is string => typeof n === 'string' && n !== '');
  } catch {
    return null;
  }
}

export async function listProviderModels(
  baseUrlInput: string,
  apiKey: string,
  t: TranslateFn = builtInText,
): Promise<ModelListResult> {
  const baseUrl = normalizeBaseUrl(baseUrlInput);
  if (!baseUrl) {
    return {
      success: false,
      models: [],
      message: t('settings.modelConfig.baseUrlRequired', { defaultValue: '请先填写 API 接口地址 (Base URL)' }),
    };
  }
  const key = (apiKey ?? '').trim();
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (key) headers.Authorization = `Bearer ${key}`;
  if (baseUrl.includes(ANTHROPIC_DOMAIN) || key.startsWith(ANTHROPIC_KEY_PREFIX)) {
    delete headers.Authorization;
    headers['x-api-key'] = key;
    headers['anthropic-version'] = ANTHROPIC_VERSION;
  }
  try {
    const response = await selectHttpFetch()(`${baseUrl}/models`, { method: 'GET', headers });
    if (!response.ok) {
      if (baseUrl.includes('11434') || baseUrl.includes('ollama')) {
        const names = await ollamaTags(baseUrl);
        if (names) return { success: true, models: names };
      }
      const text =
        response.statusText || say(t, 'listNotOffered', '接口未开放模型查询列表，请在输入框直接填写模型名');
      const message = say(t, 'listHttpFailed', '拉取失败 [HTTP {{status}}]{{detail}}', {
        status: response.status,
        detail: detailOf(t, text),
      });
      return { success: false, models: [], message };
    }
    const json = (await response.json()) as { data?: unknown; models?: unknown };
    let ids: string[] = [];
    const field = (entry: unknown, name: string): string => {
      const v = entry && typeof entry === 'object' ? (entry as Record<string, unknown>)[name] : undefined;
      return typeof v === 'string' ? v : '';
    };
    if (Array.isArray(json.data)) ids = json.data.map((e) => field(e, 'id'));
    else if (Array.isArray(json.models)) ids = json.models.map((e) => field(e, 'name') || field(e, 'id'));
    ids = ids.filter((id) => id !== '');
    if (ids.length === 0) {
      const message = say(t, 'listEmpty', '接口返回成功但模型列表为空，请在输入框手动填入模型名');
      return { success: false, models: [], message };
    }
    const chat = ids.filter(isChatModelId);
    let models = chat.length > 0 ? chat : ids;
    if (isAlibaba(baseUrl)) {
      const undated = models.filter((id) => !/-\d{4,8}$/.test(id));
      if (undated.length > 0) models = undated;
      const first = QWEN_FIRST.filter((id) => models.includes(id));
      const rest = [...new Set(models.filter((id) => !QWEN_FIRST.includes(id)))].sort(byCodeUnits);
      models = [...first, ...rest];
    } else {
      models = [...models].sort(byCodeUnits);
    }
    return {
      success: true,
      models,
      message: say(t, 'listSuccess', '成功拉取到 {{count}} 个可用对话模型（已自动过滤文生图、音频及历史快照）', {
        count: models.length,
      }),
    };
  } catch (error) {
    return {
      success: false,
      models: [],
      message: say(t, 'listNetwork', '网络连接异常：{{error}}。如无法直连，请检查 Base URL 或代理设置', {
        error: connectionWords(t, error),
      }),
    };
  }
}

/**
 * Sends one tiny chat request. The Messages protocol is used for the
 * Anthropic service itself; without a provider id, an Anthropic address or key
 * decides. Services that merely serve Claude models (OpenRouter) speak the
 * OpenAI-compatible protocol.
 */
export async function testModelConnection(
  baseUrlInput: string,
  apiKey: string,
  modelInput: string,
  providerId?: string,
  t: TranslateFn = builtInText,
): Promise<ConnectionTestResult> {
  const baseUrl = normalizeBaseUrl(baseUrlInput);
  if (!baseUrl) return { success: false, message: say(t, 'baseUrlMissing', '请填写 API 接口地址 (Base URL)') };
  const model = (modelInput ?? '').trim();
  if (!model) return { success: false, message: say(t, 'modelMissing', '请填写或选择需要测试的模型名称') };
  const lower = model.toLowerCase();
  if (['image', 'wanx', 'flux', 'midjourney', 'dall-e', 'stable-diffusion'].some((w) => lower.includes(w))) {
    return {
      success: false,
      message: say(
        t,
        'imageModel',
        '模型类型不匹配：「{{model}}」为图像生成（文生图）模型，不支持文本与代码对话接口（/chat/completions）。Quorvelant 需要用于代码阅读与分析的语言大模型，请在模型列表中选择「qwen-plus」或输入「qwen2.5-coder-32b-instruct」。',
        { model },
      ),
    };
  }

  const send = selectHttpFetch();
  const start = performance.now();
  const elapsed = () => Math.round(performance.now() - start);
  const key = (apiKey ?? '').trim();
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (key) headers.Authorization = `Bearer ${key}`;

  const anthropic =
    providerId !== undefined && providerId !== ''
      ? providerId === 'anthropic'
      : baseUrl.includes(ANTHROPIC_DOMAIN) || key.startsWith(ANTHROPIC_KEY_PREFIX);
  const v4 = (baseUrl.includes(DEEPSEEK_DOMAIN) || lower.startsWith('deepseek-v4')) && lower.includes('v4');
  const reasoning = /reasoner|r1|o1|o3|qwq/i.test(model);

  const body: Record<string, unknown> = { model, messages: [{ role: 'user', content: 'Hi' }] };
  if (anthropic) {
    body.max_tokens = 16;
    delete headers.Authorization;
    headers['x-api-key'] = key;
    headers['anthropic-version'] = ANTHROPIC_VERSION;
  } else if (v4) {
    body.thinking = { type: 'disabled' };
    body.max_tokens = 32;
  } else {
    body.max_tokens = reasoning ? 32 : 16;
  }

  let response: Response;
  let latencyMs: number;
  try {
    response = await send(`${baseUrl}${anthropic ? '/messages' : '/chat/completions'}`, {
      method: 'POST',
      headers,
      body: JSON.stringify(body),
    });
    latencyMs = elapsed();
  } catch (error) {
    // Said by its cause: a service that closed the connection without a word was reached, a refusal
    // or an unknown host is no time-out, and each has its own way on.
    const cause = transportCause(errorText(error));
    const message =
      cause === 'reset'
        ? say(t, 'dropped', '服务未作任何应答就关闭了连接，请检查 Base URL 及中间的代理')
        : cause === 'refused'
          ? say(t, 'refused', '无法连接：该地址上没有服务接受连接。请确认服务正在运行，并核对 Base URL 是否正确')
          : cause === 'dns'
            ? say(t, 'hostNotFound', '无法连接：找不到 Base URL 中的主机名。请核对 Base URL 和网络')
            : say(t, 'unreachable', '网络连接超时或无法触达：{{error}}', { error: connectionWords(t, error) });
    return { success: false, message, latencyMs: elapsed() };
  }

  if (response.ok) {
    return {
      success: true,
      message: say(t, 'success', '验证成功！模型「{{model}}」响应正常 (延迟 {{ms}}ms)，API 密钥与额度有效。', {
        model,
        ms: latencyMs,
      }),
      latencyMs,
    };
  }

  let detail = '';
  try {
    const json = (await response.json()) as { error?: { message?: unknown } };
    const text = json?.error?.message;
    if (typeof text === 'string' && text !== '') detail = detailOf(t, text);
  } catch {
    // not JSON: no detail
  }
  return { success: false, message: statusMessage(t, response.status, response.statusText, detail, model, baseUrl) };
}

function statusMessage(
  t: TranslateFn,
  status: number,
  statusText: string,
  detail: string,
  model: string,
  baseUrl: string,
): string {
  const lower = model.toLowerCase();
  switch (status) {
    case 400: {
      const hint = ['image', 'wanx', 'video', 'audio', 'voice'].some((w) => lower.includes(w))
        ? say(
            t,
            'hint400',
            '（提示：「{{model}}」为多媒体/图像生成模型，不支持标准文本对话与代码分析接口。请更换为「qwen-plus」或「qwen2.5-coder-32b-instruct」等文本大模型）。',
            { model },
          )
        : '';
      return say(t, 'status400', '请求参数无效或模型不兼容 [400]{{detail}}{{hint}}', {
        detail: detail || detailOf(t, 'Bad Request'),
        hint,
      });
    }
    case 401: {
      const hint = baseUrl.includes('token-plan')
        ? say(
            t,
            'hint401',
            '（提示：当前选中的是「Token Plan 订阅」专用节点。若您的 API Key 是在控制台「按量付费」标签下创建的，请切换为上方第一个【按量付费 ({{host}})】节点即可正常验证）。',
            { host: QWEN_PAYG_HOST },
          )
        : '';
      return say(t, 'status401', '认证失败 [401]：API Key 无效或未授权，请检查密钥是否正确复制。{{detail}}{{hint}}', {
        detail,
        hint,
      });
    }
    case 402:
      return say(t, 'status402', '账户余额不足 [402]：API 额度已用尽或账户欠费，请前往服务商控制台充值。{{detail}}', {
        detail,
      });
    case 404: {
      const hint =
        isAlibaba(baseUrl) && !lower.includes('qwen')
          ? say(
              t,
              'hint404',
              '（提示：阿里通义千问接口仅支持通义千问系列模型，未提供「{{model}}」这类第三方模型。请在模型列表中选择「qwen-plus」或输入「qwen2.5-coder-32b-instruct」、「qwen-max」等千问官方模型）。',
              { model },
            )
          : '';
      return say(t, 'status404', '模型不存在 [404]：该服务商未提供名为「{{model}}」的模型，请核对模型名称是否准确。{{detail}}{{hint}}', {
        model,
        detail,
        hint,
      });
    }
    case 429:
      return say(t, 'status429', '调用受限 [429]：并发超过限额或调用配额耗尽。{{detail}}', { detail });
    default:
      return say(t, 'statusOther', '连接失败 [HTTP {{status}}]{{detail}}', {
        status,
        detail: detail || detailOf(t, statusText),
      });
  }
}
