// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { isLoopbackUrl, sourceLeavesMachine } from './locality';

const settings = (providerId: string, baseUrl: string, apiKey = '') => ({ providerId, baseUrl, apiKey, model: 'm' });

describe('source locality', () => {
  it.each([
    ['http://localhost:11434/v1', true],
    ['http://LOCALHOST:1234/v1', true],
    ['http://127.0.0.1:8080', true],
    ['http://127.8.9.10/', true],
    ['http://[::1]:1234/v1', true],
    ['https://api.example.com/v1', false],
    ['http://192.168.1.20:11434', false],
    ['http://127.0.0.1.example.com/', false],
    ['not a url', false],
  ])('%s is loopback: %s', (url, loopback) => expect(isLoopbackUrl(url)).toBe(loopback));

  it.each([
    [settings('deepseek', 'https://api.deepseek.com', ''), false],
    [settings('deepseek', 'https://api.deepseek.com', 'sk-0123456789'), true],
    [settings('ollama', 'http://localhost:11434/v1'), false],
    [settings('ollama', 'http://10.0.0.5:11434/v1'), true],
    [settings('custom', 'http://127.0.0.1:1234/v1'), false],
    [settings('custom', 'https://llm.corp.example/v1'), true],
    [settings('custom', ''), false],
  ])('%o sends source away: %s', (value, away) => expect(sourceLeavesMachine(value)).toBe(away));
});
