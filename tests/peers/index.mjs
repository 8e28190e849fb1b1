export { startOpenAiPeer } from './openai.mjs';
export { startAnthropicPeer } from './anthropic.mjs';
export { startOllamaPeer } from './ollama.mjs';
export { startAccountPeer, NO_UPDATE, CAPTCHA, CAPTCHA_TOLERANCE, DEV_CODE, DEFAULT_PASSWORD } from './account.mjs';
export { startScriptedPeer, classifyRequest, slicedFiles } from './scripted.mjs';
export { startServer, Script } from './common.mjs';
export { startGitPeer } from './git.mjs';
