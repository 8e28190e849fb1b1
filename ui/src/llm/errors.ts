// The one place that turns a failed language-model call into the text users see.
import { lastConfiguredProviderId } from './settings';
import { providerShortName } from './providers';

function causeText(error: unknown): string {
  if (!(error instanceof Error)) return '';
  const cause = (error as { cause?: unknown }).cause;
  if (cause == null) return '';
  if (cause instanceof Error) return cause.message;
  return String(cause);
}

/** The service a failed request went to: tagged on the error, else the last configured one. */
function failedProvider(error: unknown, explicit?: string): string {
  if (explicit) return explicit;
  let current: unknown = error;
  for (let depth = 0; depth < 4 && current instanceof Error; depth++) {
    const tag = (current as { llmProvider?: unknown }).llmProvider;
    if (typeof tag === 'string' && tag) return tag;
    current = (current as { cause?: unknown }).cause;
  }
  const last = lastConfiguredProviderId();
  return last ? providerShortName(last) : 'DeepSeek';
}

/**
 * The user's text for any failure of a language-model call. `providerName`
 * names the service in the network-failure text when the error does not.
 */
export function describeLlmError(error: unknown, providerName?: string): string {
  if (error == null || error === '' || error === false) return '未知错误';
  const message = error instanceof Error ? error.message : String(error);
  const cause = causeText(error);

  if (message.includes('Failed to process successful response')) {
    const detail = cause ? `（底层信息：${cause}）` : '';
    return `DeepSeek API 传输中断${detail}：已与接口建立连接（HTTP 200），但在读取正文流数据时网络中断或超时。通常由 DeepSeek 官方高并发峰值抖动、大文本响应超时或网络代理长连接中断导致，建议稍后重新点击生成。`;
  }
  if (message.includes('fetch failed') || message.includes('Failed to fetch')) {
    const detail = cause ? `（${cause}）` : '';
    const provider = failedProvider(error, providerName);
    return `网络连接失败${detail}：无法连接到 ${provider} API，请检查网络连接、系统代理或科学上网工具设置。`;
  }
  if (message.includes('Invalid JSON response')) {
    return '模型返回的内容未能解析为标准 JSON 格式（可能因内容被截断或含有未转义字符），建议重新尝试生成。';
  }
  if (
    ['No object generated', 'the model did not return a response', '模型返回为空', '结构化 JSON 解析失败'].some(
      (m) => message.includes(m),
    )
  ) {
    const detail = cause ? `（底层信息：${cause}）` : '';
    return `大模型返回正文为空${detail}：模型在响应中未包含有效正文。通常由于：1. 当前使用的是推理思考模型且内部思考消耗过多 Token；2. 网络代理或连接中断；3. 服务商并发限流。系统已针对 V4-Pro 启用自动关闭思考优化，若仍报错建议切换为 deepseek-chat 重试。`;
  }
  if (cause && !message.includes(cause)) return `${message} (${cause})`;
  return message;
}
