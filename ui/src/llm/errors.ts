// The one place that turns a failed language-model call into the text users see.
import i18next from 'i18next';
import { lastConfiguredProviderId } from './settings';
import { providerShortName } from './providers';

/**
 * A structured request that failed both ways (with the format required and
 * as plain text); its message names both failures in the interface language.
 */
export class StructuredReplyError extends Error {
  constructor(first: unknown, second: unknown) {
    super(i18next.t('messages.llm.structuredFailed', { error: describeLlmError(first), detail: describeLlmError(second) }));
    this.name = 'StructuredReplyError';
  }
}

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
  if (error == null || error === '' || error === false) return i18next.t('messages.llm.unknown');
  const message = error instanceof Error ? error.message : String(error);
  const cause = causeText(error);
  const detail = cause ? i18next.t('messages.llm.detail', { detail: cause }) : '';

  if (message.includes('Failed to process successful response')) {
    return i18next.t('messages.llm.streamCut', { detail });
  }
  if (message.includes('fetch failed') || message.includes('Failed to fetch')) {
    return i18next.t('messages.llm.network', {
      detail: cause ? i18next.t('messages.llm.networkDetail', { detail: cause }) : '',
      name: failedProvider(error, providerName),
    });
  }
  if (message.includes('Invalid JSON response')) {
    return i18next.t('messages.llm.invalidJson');
  }
  if (
    error instanceof StructuredReplyError ||
    ['No object generated', 'the model did not return a response', '模型返回为空'].some((m) => message.includes(m))
  ) {
    return i18next.t('messages.llm.emptyReply', { detail });
  }
  if (cause && !message.includes(cause)) return `${message} (${cause})`;
  return message;
}
