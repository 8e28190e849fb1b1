// Why a connection failed, told from the words of the host's HTTP client (or
// of the operating system) and said in the interface language. The raw words
// name the address and are in English; views show the cause instead and keep
// the raw text for details at most.
import i18next from 'i18next';

export type TransportCause = 'refused' | 'dns' | 'timeout' | 'tls' | 'reset' | 'closed';

// The first rule that matches decides: a connect that timed out is a time-out, not a refusal.
const RULES: [RegExp, TransportCause][] = [
  [/could not resolve|couldn't resolve|name or service not known|name resolution|getaddrinfo|no address associated|enotfound|eai_again/i, 'dns'],
  [/\bssl\b|\btls\b|certificate|handshake/i, 'tls'],
  [/timed out|timeout|etimedout/i, 'timeout'],
  [/transfer closed with|partial file|error reading response body/i, 'closed'],
  [/empty reply from server|connection reset|recv failure|send failure|broken pipe|connection aborted|connection closed|closed the connection|other side closed|socket hang up|econnreset|epipe/i, 'reset'],
  [/couldn't connect|could not connect|failed to connect|\brefused\b|network is unreachable|no route to host|host is unreachable|econnrefused|enetunreach/i, 'refused'],
];

/** The cause a transport error text names, or null when it names none this application knows. */
export function transportCause(text: string): TransportCause | null {
  for (const [pattern, cause] of RULES) if (pattern.test(text)) return cause;
  return null;
}

/** A transport error text without the address its client put in front of the reason. */
export function transportReason(text: string): string {
  return text
    .replace(/^\s*(?:Failed to fetch:\s*)?/, '')
    .replace(/^error (?:sending request for|reading response body from) url \([^)]*\):\s*/i, '')
    .replace(/https?:\/\/\S+/g, '…')
    .trim();
}

/** The cause in the interface language, as a short note ("connection refused"). */
export function transportCauseText(cause: TransportCause): string {
  return i18next.t(`messages.transport.${cause}`);
}
