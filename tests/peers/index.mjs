export { startOpenAiPeer } from './openai.mjs';
export { startAnthropicPeer } from './anthropic.mjs';
export { startOllamaPeer } from './ollama.mjs';
export { startAccountPeer, NO_UPDATE } from './account.mjs';
export { startServer, Script } from './common.mjs';
